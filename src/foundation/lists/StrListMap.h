// Analyzer lists grouped by a signed 32-bit key (a day's start time), created on first use and
// owned by the map. Belongs to one processor; no lock.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>

#include "foundation/lists/AnalyzerStrList.h"

namespace qvx {

class CStrListMap {
 public:
  using Map = std::unordered_map<int32_t, std::unique_ptr<CAnalyzerStrList>>;

  // cache: the lookup-cache flag handed to every list the map creates.
  explicit CStrListMap(bool cache = false) : cacheLookups(cache) {}
  CStrListMap(const CStrListMap&) = delete;
  CStrListMap& operator=(const CStrListMap&) = delete;
  ~CStrListMap() { DeleteAll(); }

  // The list of key, created empty on first use; null for key 0, which is never a list key.
  // The map keeps ownership.
  CAnalyzerStrList* GetList(int32_t key);
  // Destroys every list (running their nodes' destructors) and forgets the last key.
  void DeleteAll();
  // Sets the lookup-cache flag of the map and of every list, and clears every list's cache.
  void SetNodeFlagForAll(bool flag);

  // Iteration over (key, list) in no defined order.
  Map::const_iterator begin() const { return m_lists.begin(); }
  Map::const_iterator end() const { return m_lists.end(); }
  size_t size() const { return m_lists.size(); }

  bool cacheLookups;
  int32_t lastKey = 0;
  CAnalyzerStrList* lastList = nullptr;

 private:
  Map m_lists;
};

}  // namespace qvx

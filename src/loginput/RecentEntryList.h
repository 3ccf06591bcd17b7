// RecentEntryList: owned cache entries indexed by key and chained from the least to the most
// recently used, with a maximum count. No lock: each cache guards (or confines) its own list.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/lists/HList.h"

namespace qvx {

// Base of an entry type T of a RecentEntryList; T also provides CompareKey for the index.
// older/newer form the recency chain.
template <class T>
struct RecentEntryNode : HListSimpleNode<T> {
  T* older = nullptr;
  T* newer = nullptr;
};

template <class T>
class RecentEntryList {
 public:
  explicit RecentEntryList(int32_t maxItemCount) : m_maxItemCount(maxItemCount) {}

  // The entry whose key equals probe's, or null.
  T* Find(const T& probe) const { return m_index.Find(&probe); }
  // Takes the entry in as the newest in place of any entry with the same key, then drops the
  // oldest entries beyond the maximum.
  void Put(std::unique_ptr<T> entry) {
    if (T* same = Find(*entry)) Remove(same);
    T* e = entry.release();
    m_index.Insert(e);
    LinkNewest(e);
    ++m_count;
    DropOldestBeyondMax();
    m_changed = true;
  }
  // Unlinks and deletes the entry.
  void Remove(T* entry) {
    Unlink(entry);
    m_index.Remove(entry);
    delete entry;
    --m_count;
    m_changed = true;
  }
  void MoveToNewest(T* entry) {
    if (entry == m_newest) return;
    Unlink(entry);
    LinkNewest(entry);
    m_changed = true;
  }
  void Clear() {
    m_index.RemoveAll();
    m_count = 0;
    m_oldest = m_newest = nullptr;
    m_changed = true;
  }
  // Below 1 counts as 10; drops the oldest entries beyond the new maximum.
  void SetMaxItemCount(int32_t maxItems) {
    m_maxItemCount = maxItems < 1 ? 10 : maxItems;
    DropOldestBeyondMax();
  }

  // Start of the recency chain; walk it along `newer`.
  const T* Oldest() const { return m_oldest; }
  int32_t GetCount() const { return m_count; }
  int32_t GetMaxItemCount() const { return m_maxItemCount; }
  // Set by every change above; the owner clears it once the entries match its file.
  bool IsChanged() const { return m_changed; }
  void SetChanged(bool changed) { m_changed = changed; }

 private:
  void Unlink(T* entry) {
    if (entry->older != nullptr) entry->older->newer = entry->newer;
    if (entry->newer != nullptr) entry->newer->older = entry->older;
    if (m_oldest == entry) m_oldest = entry->newer;
    if (m_newest == entry) m_newest = entry->older;
    entry->older = entry->newer = nullptr;
  }
  void LinkNewest(T* entry) {
    entry->older = m_newest;
    entry->newer = nullptr;
    if (m_newest != nullptr) m_newest->newer = entry;
    m_newest = entry;
    if (m_oldest == nullptr) m_oldest = entry;
  }
  void DropOldestBeyondMax() {
    while (m_count > m_maxItemCount && m_oldest != nullptr) Remove(m_oldest);
  }

  HList<T> m_index;  // owns the entries
  T* m_oldest = nullptr;
  T* m_newest = nullptr;
  int32_t m_count = 0;
  int32_t m_maxItemCount;
  bool m_changed = false;
};

}  // namespace qvx

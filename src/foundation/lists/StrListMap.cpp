/*
 * Hands out lists by key and remembers the last one, so runs of the same key skip the hash lookup.
 */
#include "foundation/lists/StrListMap.h"

namespace qvx {

CAnalyzerStrList* CStrListMap::GetList(int32_t key) {
  if (key == 0) return nullptr;
  if (key == lastKey) return lastList;
  std::unique_ptr<CAnalyzerStrList>& slot = m_lists[key];
  if (!slot) slot = std::make_unique<CAnalyzerStrList>(cacheLookups);
  lastKey = key;
  lastList = slot.get();
  return lastList;
}

void CStrListMap::DeleteAll() {
  m_lists.clear();
  // The remembered pointer belongs to a list just destroyed, so GetList must not return it again.
  lastKey = 0;
  lastList = nullptr;
}

void CStrListMap::SetNodeFlagForAll(bool flag) {
  cacheLookups = flag;
  for (auto& [key, list] : m_lists) {
    list->cacheLookups = flag;
    list->lastHit = nullptr;
  }
}

}  // namespace qvx

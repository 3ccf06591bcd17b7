#include "tableengine/CustomTableGroup.h"

#include <cstring>

#include "tableengine/CustomTableProcessor.h"

namespace qvx {

CCustomTableGroup::CCustomTableGroup() : CDataProcessor(nullptr, false, false) {
  m_flags = kReceivesVisits;
}

KeyAgentMemo* CCustomTableGroup::DictionaryMemo(std::string_view agent) {
  const uint64_t hash = HashKeyText(agent);
  if (KeyAgentMemo** known = m_agentIndex.Find(agent, hash)) return *known;
  if (m_agentIndex.Size() >= kMaxAgents) return nullptr;
  KeyAgentMemo& memo = m_agentDictionary.emplace_back();
  memo.serial = ++m_serial;
  m_agentIndex.Add(std::string_view(m_memoryManager->CopyText(agent), agent.size()), hash, &memo);
  return &memo;
}

void CCustomTableGroup::ShareAgentNames() {
  if (m_agentMemos.size() < m_hits.size()) m_agentMemos.resize(m_hits.size());
  std::size_t used = 0;
  for (std::size_t i = 0; i < m_hits.size(); ++i) {
    KeyHit& hit = m_hits[i];
    if (i > 0 && std::strcmp(hit.agent, m_hits[i - 1].agent) == 0) {
      hit.agentMemo = m_hits[i - 1].agentMemo;
      continue;
    }
    hit.agentMemo = DictionaryMemo(hit.agent);
    if (hit.agentMemo != nullptr) continue;
    KeyAgentMemo& memo = m_agentMemos[used++];
    memo = KeyAgentMemo{};
    memo.serial = ++m_serial;
    hit.agentMemo = &memo;
  }
}

const KeyVisit& CCustomTableGroup::MakeKeys(const VisitRecord& visit) {
  m_keys = KeyVisitOf(visit, m_hits);
  ShareAgentNames();
  m_search = KeySearchMemo{};
  m_keys.searchMemo = &m_search;
  return m_keys;
}

const KeyVisit& CCustomTableGroup::MakeKeys(const StoredVisitRecord& visit, StoredHitList hits) {
  m_keys = KeyVisitOf(visit, hits, m_hits);
  return m_keys;
}

void CCustomTableGroup::ProcessVisit(const VisitRecord& visit) {
  if (m_tables.empty()) return;
  const KeyVisit& keys = MakeKeys(visit);
  for (CCustomTableProcessor* table : m_tables) table->ProcessKeyVisit(keys);
}

void CCustomTableGroup::ProcessStoredVisit(const StoredVisitRecord& visit, StoredHitList hits) {
  if (m_tables.empty()) return;
  const KeyVisit& keys = MakeKeys(visit, hits);
  for (CCustomTableProcessor* table : m_tables) table->ProcessKeyVisit(keys);
}

}  // namespace qvx

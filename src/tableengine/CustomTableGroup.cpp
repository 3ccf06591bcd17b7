#include "tableengine/CustomTableGroup.h"

#include <cstring>

#include "tableengine/CustomTableProcessor.h"

namespace qvx {

CCustomTableGroup::CCustomTableGroup() : CDataProcessor(nullptr, false, false) {
  m_flags = kReceivesVisits;
}

KeyAgentMemo* CCustomTableGroup::DictionaryMemo(std::string_view agent) {
  const uint64_t hash = HashKeyText(agent);
  if (!m_agentIndex.empty()) {
    const std::size_t mask = m_agentIndex.size() - 1;
    for (std::size_t i = hash & mask; m_agentIndex[i].text != nullptr; i = (i + 1) & mask) {
      const AgentSlot& slot = m_agentIndex[i];
      if (slot.hash == hash && slot.size == agent.size() &&
          std::memcmp(slot.text, agent.data(), agent.size()) == 0) {
        return slot.memo;
      }
    }
  }
  if (m_agentDictionary.size() >= kMaxAgents) return nullptr;
  if ((m_agentDictionary.size() + 1) * 2 > m_agentIndex.size()) {
    std::vector<AgentSlot> old = std::move(m_agentIndex);
    m_agentIndex.assign(old.empty() ? 256 : old.size() * 2, AgentSlot{});
    const std::size_t mask = m_agentIndex.size() - 1;
    for (const AgentSlot& slot : old) {
      if (slot.text == nullptr) continue;
      std::size_t i = slot.hash & mask;
      while (m_agentIndex[i].text != nullptr) i = (i + 1) & mask;
      m_agentIndex[i] = slot;
    }
  }
  KeyAgentMemo& memo = m_agentDictionary.emplace_back();
  memo.serial = ++m_serial;
  const std::size_t mask = m_agentIndex.size() - 1;
  std::size_t i = hash & mask;
  while (m_agentIndex[i].text != nullptr) i = (i + 1) & mask;
  m_agentIndex[i] =
      AgentSlot{hash, m_memoryManager->CopyText(agent), static_cast<uint32_t>(agent.size()), &memo};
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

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

namespace {

const char* TextOf(const KeyHit& hit, int32_t field) {
  switch (field) {
    case kTextPath:
      return hit.path;
    case kTextHost:
      return hit.host;
    case kTextUser:
      return hit.user;
    case kTextQuery:
      return hit.query;
    case kTextReferrer:
      return hit.referrer;
    default:
      return hit.agent;
  }
}

}  // namespace

uint32_t CCustomTableGroup::TextNumber(int32_t field, std::string_view text) {
  CTextSlots<uint32_t>& numbers = m_textNumbers[field];
  const uint64_t hash = HashKeyText(text);
  if (const uint32_t* known = numbers.Find(text, hash)) return *known;
  if (numbers.Size() >= kMaxTexts) return 0;
  const auto number = static_cast<uint32_t>(numbers.Size() + 1);
  numbers.Add(std::string_view(m_memoryManager->CopyText(text), text.size()), hash, number);
  return number;
}

void CCustomTableGroup::NumberTexts(uint32_t fields) {
  for (int32_t field = 0; field < kKeyTextCount; ++field) {
    if ((fields & (1u << field)) == 0) continue;
    for (std::size_t i = 0; i < m_hits.size(); ++i) {
      KeyHit& hit = m_hits[i];
      const char* text = TextOf(hit, field);
      // Hits of a visit often repeat the text of the hit before (host, agent, user).
      if (i > 0 && std::strcmp(text, TextOf(m_hits[i - 1], field)) == 0) {
        hit.textIds[field] = m_hits[i - 1].textIds[field];
      } else {
        hit.textIds[field] = TextNumber(field, text);
      }
    }
  }
}

const KeyVisit& CCustomTableGroup::MakeKeys(const VisitRecord& visit) {
  m_keys = KeyVisitOf(visit, m_hits);
  ShareAgentNames();
  uint32_t fields = 0;
  for (const CCustomTableProcessor* table : m_tables) fields |= table->NumberedTexts();
  if (fields != 0) {
    NumberTexts(fields);
    m_keys.textNumbering = this;
  }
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

#include "tableengine/CustomTableGroup.h"

#include <bit>
#include <cstring>

#include "foundation/text/KeyedHash.h"
#include "records/PackedHit.h"
#include "records/VisitRecord.h"
#include "tableengine/CustomTableProcessor.h"
#include "tableengine/LongVisitTurn.h"

namespace qvx {

CCustomTableGroup::CCustomTableGroup() : CDataProcessor(nullptr, false, false) {
  m_flags = kReceivesVisits;
}

KeyAgentMemo* CCustomTableGroup::DictionaryMemo(std::string_view agent) {
  const uint64_t hash = HashLogText(agent);
  if (KeyAgentMemo** known = m_agentIndex.Find(agent, hash)) return *known;
  if (m_agentIndex.Size() >= kMaxAgents) return nullptr;
  KeyAgentMemo& memo = m_agentDictionary.emplace_back();
  memo.serial = ++m_serial;
  m_agentIndex.Add(std::string_view(m_memoryManager->CopyText(agent), agent.size()), hash, &memo);
  return &memo;
}

void CCustomTableGroup::ShareAgentNames(bool number) {
  if (m_agentMemos.size() < m_hits.size()) m_agentMemos.resize(m_hits.size());
  std::size_t used = 0;
  for (std::size_t i = 0; i < m_hits.size(); ++i) {
    KeyHit& hit = m_hits[i];
    if (i > 0 && std::strcmp(hit.agent, m_hits[i - 1].agent) == 0) {
      hit.agentMemo = m_hits[i - 1].agentMemo;
      hit.textIds[kTextAgent] = m_hits[i - 1].textIds[kTextAgent];
      continue;
    }
    hit.agentMemo = DictionaryMemo(hit.agent);
    if (hit.agentMemo == nullptr) {
      KeyAgentMemo& memo = m_agentMemos[used++];
      memo = KeyAgentMemo{};
      memo.serial = ++m_serial;
      hit.agentMemo = &memo;
    }
    if (number) {
      // The agent's memo keeps its number (a dictionary memo all run long).
      uint32_t& known = hit.agentMemo->textNumber;
      if (known == 0) known = TextNumber(kTextAgent, hit.agent);
      hit.textIds[kTextAgent] = known;
    }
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
  const uint64_t hash = HashLogText(text);
  if (const uint32_t* known = numbers.Find(text, hash)) return *known;
  if (numbers.Size() >= kMaxTexts) return 0;
  const auto number = static_cast<uint32_t>(numbers.Size() + 1);
  numbers.Add(std::string_view(m_memoryManager->CopyText(text), text.size()), hash, number);
  return number;
}

void CCustomTableGroup::NumberHitTexts(std::size_t i, uint32_t fields) {
  KeyHit& hit = m_hits[i];
  const KeyHit* before = i > 0 ? &m_hits[i - 1] : nullptr;
  // Only the fields asked for (their bits, lowest first).
  for (uint32_t left = fields & ((1u << kKeyTextCount) - 1); left != 0; left &= left - 1) {
    const auto field = static_cast<int32_t>(std::countr_zero(left));
    const char* text = TextOf(hit, field);
    // Hits of a visit often repeat the text of the hit before (host, user).
    if (before != nullptr && std::strcmp(text, TextOf(*before, field)) == 0) {
      hit.textIds[field] = before->textIds[field];
    } else {
      hit.textIds[field] = TextNumber(field, text);
    }
  }
}

uint32_t CCustomTableGroup::NumberedFields() {
  if (m_fieldsKnown) return m_fields;
  uint32_t fields = 0;
  for (const CCustomTableProcessor* table : m_tables) fields |= table->NumberedTexts();
  for (const CCustomTableGroup* follower : m_followers) {
    for (const CCustomTableProcessor* table : follower->m_tables) fields |= table->NumberedTexts();
  }
  m_fields = fields;
  m_fieldsKnown = true;
  return fields;
}

void CCustomTableGroup::FollowKeysOf(CCustomTableGroup& leader) {
  if (&leader == this || m_leader != nullptr) return;
  m_leader = &leader;
  leader.m_followers.push_back(this);
  leader.m_fieldsKnown = false;
}

bool CCustomTableGroup::TakeSharedKeys(const VisitRecord& visit) {
  if (m_keysShares == 0 || m_keysVisit != &visit || m_keysHead != visit.hitList.head ||
      m_keysFirstTime != visit.firstTime || m_keysLastTime != visit.lastTime) {
    return false;
  }
  --m_keysShares;
  return true;
}

const KeyVisit& CCustomTableGroup::MakeKeys(const VisitRecord& visit) {
  m_keysShares = 0;
  m_followersCounted = false;
  const uint32_t fields = NumberedFields();
  // One walk of the hit list makes each hit's values and numbers its texts (the agent's after
  // the agent names are shared), while the next hit's block is fetched: the blocks lie apart in
  // memory, and the numbering hides the wait for the next one.
  const uint32_t walkFields = fields & ~(1u << kTextAgent);
  if (visit.hitCount <= CLongVisitTurn::kLongVisitHits) {
    // Arrays of a long visit made outside a turn (MakeKeys called by itself) are not kept.
    ReleaseLongVisitArray(m_hits);
    ReleaseLongVisitArray(m_agentMemos);
  }
  m_hits.clear();
  m_hits.reserve(static_cast<std::size_t>(visit.hitCount));
  for (const PackedHit* hit = visit.hitList.head; hit != nullptr; hit = hit->next) {
    if (const PackedHit* next = hit->next; next != nullptr) {
      const char* block = reinterpret_cast<const char*>(next);
      for (int line = 0; line < 5; ++line) __builtin_prefetch(block + line * 64);
    }
    FillKeyHit(m_hits.emplace_back(), *hit);
    if (walkFields != 0) NumberHitTexts(m_hits.size() - 1, walkFields);
  }
  m_keys = KeyVisitOf(visit, std::span<const KeyHit>(m_hits));
  ShareAgentNames((fields & (1u << kTextAgent)) != 0);
  if ((fields & kVisitReferrerText) != 0) {
    // The visit's referrer is mostly its first hit's.
    const std::string_view referrer(m_keys.referrer);
    const bool firstHits = !m_hits.empty() && m_hits.front().textIds[kTextReferrer] != 0 &&
                           referrer == m_hits.front().referrer;
    m_keys.referrerId = firstHits ? m_hits.front().textIds[kTextReferrer]
                                  : TextNumber(kTextReferrer, referrer);
  }
  if (fields != 0) m_keys.textNumbering = this;
  m_search = KeySearchMemo{};
  m_searchReferrer = m_keys.referrer;
  m_searchHash = HashLogText(m_searchReferrer);
  KeySearchMemo** known = m_searchIndex.Find(m_searchReferrer, m_searchHash);
  m_searchKnown = known != nullptr;
  if (m_searchKnown) m_search = **known;
  m_keys.searchMemo = &m_search;
  m_keysVisit = &visit;
  m_keysHead = visit.hitList.head;
  m_keysFirstTime = visit.firstTime;
  m_keysLastTime = visit.lastTime;
  m_keysShares = m_followers.size();
  return m_keys;
}

const KeyVisit& CCustomTableGroup::MakeKeys(const StoredVisitRecord& visit, StoredHitList hits) {
  m_keys = KeyVisitOf(visit, hits, m_hits);
  m_keysShares = 0;
  m_followersCounted = false;
  return m_keys;
}

void CCustomTableGroup::ProcessVisit(const VisitRecord& visit) {
  if (m_tables.empty()) return;
  // A follower counts under its leader's keys of the visit (their search detection is kept
  // by the leader), unless the leader counted the visit for it already.
  if (m_leader != nullptr && m_leader->TakeSharedKeys(visit)) {
    if (m_leader->m_followersCounted) return;
    for (CCustomTableProcessor* table : m_tables) table->ProcessKeyVisit(m_leader->m_keys);
    m_leader->KeepSearch();
    return;
  }
  // A long visit's key values are made in turn with the other threads' sets, in the array the
  // turn lends. The array goes back when the turn ends, so a leader's followers (on this
  // thread, next) count a long visit here, within the turn: one such array at a time, whatever
  // the number of lanes.
  CLongVisitTurn turn(visit.hitCount, true);
  const CLongVisitArray hits(turn, m_hits);
  const CLongVisitArray agentMemos(turn, m_agentMemos);
  const KeyVisit& keys = MakeKeys(visit);
  for (CCustomTableProcessor* table : m_tables) table->ProcessKeyVisit(keys);
  if (turn.Held()) {
    for (const CCustomTableGroup* follower : m_followers) {
      for (CCustomTableProcessor* table : follower->m_tables) table->ProcessKeyVisit(keys);
    }
    m_followersCounted = true;
    // Nothing may point into the lent arrays once they went back.
    m_keys.hits = {};
  }
  KeepSearch();
}

void CCustomTableGroup::KeepSearch() {
  if (m_searchKnown || !m_search.done || m_searchIndex.Size() >= kMaxSearches) return;
  KeySearchMemo& kept = m_searches.emplace_back(m_search);
  const std::string_view text(m_memoryManager->CopyText(m_searchReferrer), m_searchReferrer.size());
  m_searchIndex.Add(text, m_searchHash, &kept);
  m_searchKnown = true;
}

void CCustomTableGroup::ProcessStoredVisit(const StoredVisitRecord& visit, StoredHitList hits) {
  if (m_tables.empty()) return;
  const KeyVisit& keys = MakeKeys(visit, hits);
  for (CCustomTableProcessor* table : m_tables) table->ProcessKeyVisit(keys);
}

}  // namespace qvx

// CCustomTableGroup: hands each visit to several custom table processors, making the visit's
// key values (its hits' fields, the agent names they lead to, the referrer's search detection)
// once for all of them instead of once per table. The processors stay owned by their creator and
// must outlive the group; the group and its processors are driven by one thread.
#pragma once

#include <deque>
#include <string_view>
#include <vector>

#include "engine/processors/DataProcessor.h"
#include "tableengine/ItemKeyBuilder.h"
#include "tableengine/TextSlots.h"

namespace qvx {

class CCustomTableProcessor;

class CCustomTableGroup : public CDataProcessor {
 public:
  CCustomTableGroup();

  // Adds a configured processor; visits reach the processors in the order they were added.
  void Add(CCustomTableProcessor& processor) {
    m_tables.push_back(&processor);
    m_fieldsKnown = false;
    if (m_leader != nullptr) m_leader->m_fieldsKnown = false;
  }
  const std::vector<CCustomTableProcessor*>& GetTables() const { return m_tables; }

  // The key values of a visit with fresh shared memos, valid until the next call (what
  // ProcessVisit hands to every table).
  const KeyVisit& MakeKeys(const VisitRecord& visit);
  const KeyVisit& MakeKeys(const StoredVisitRecord& visit, StoredHitList hits);

  void ProcessVisit(const VisitRecord& visit) override;
  void ProcessStoredVisit(const StoredVisitRecord& visit, StoredHitList hits) override;

  // Lets this group count each live visit under the key values leader made for it just
  // before: the caller hands every visit to leader and then to this group on one thread.
  // leader numbers the texts this group's tables ask for too, and must outlive this group's
  // use of it. A visit leader did not make keys for gets this group's own; a long visit
  // (CLongVisitTurn) leader counts for this group's tables itself, within its turn.
  void FollowKeysOf(CCustomTableGroup& leader);

 private:
  // The texts (bits by KeyText, and kVisitReferrerText) the tables of this group and of its
  // followers number (asked once after the tables were added: their configuration is done by
  // then).
  uint32_t NumberedFields();
  // Whether this (the leader) made keys for the visit that not every follower took yet; takes
  // one follower's share.
  bool TakeSharedKeys(const VisitRecord& visit);
  // Gives every run of hits with the same agent text one shared memo: the dictionary's memo of
  // that text, kept across visits (the agent tables answer a text the same way all run long),
  // or, once the dictionary is full, a memo of this visit.
  // number: the agent texts are numbered too (KeyHit::textIds).
  void ShareAgentNames(bool number);
  KeyAgentMemo* DictionaryMemo(std::string_view agent);
  // Numbers the texts of the hit at index i (the hits before it numbered already) of the kinds
  // in fields (bits by KeyText, the agent's left to ShareAgentNames) that some table keeps keys
  // under: equal texts get one number all run long, so a table makes the key of a text once;
  // past kMaxTexts distinct texts of a kind, new ones stay unnumbered (0).
  void NumberHitTexts(std::size_t i, uint32_t fields);
  uint32_t TextNumber(int32_t field, std::string_view text);

  static constexpr std::size_t kMaxTexts = std::size_t{1} << 20;

  static constexpr std::size_t kMaxAgents = std::size_t{1} << 16;

  std::vector<CCustomTableProcessor*> m_tables;
  std::vector<KeyHit> m_hits;
  std::vector<KeyAgentMemo> m_agentMemos;
  std::deque<KeyAgentMemo> m_agentDictionary;
  CTextSlots<KeyAgentMemo*> m_agentIndex;
  CTextSlots<uint32_t> m_textNumbers[kKeyTextCount];
  KeySearchMemo m_search;
  // The search detections of the visit referrers met so far, up to kMaxSearches of them: a
  // referrer is detected the same way all run long, and the detection is slow (it tries every
  // search engine). The referrer whose detection m_search may hold once the tables ran.
  static constexpr std::size_t kMaxSearches = std::size_t{1} << 14;
  std::deque<KeySearchMemo> m_searches;
  CTextSlots<KeySearchMemo*> m_searchIndex;
  std::string_view m_searchReferrer;
  uint64_t m_searchHash = 0;
  bool m_searchKnown = false;
  // Keeps the detection the tables made for the visit's referrer.
  void KeepSearch();
  KeyVisit m_keys;
  uint64_t m_serial = 0;
  // The groups that take this group's keys, and the group this one takes them from.
  std::vector<const CCustomTableGroup*> m_followers;
  CCustomTableGroup* m_leader = nullptr;
  uint32_t m_fields = 0;
  bool m_fieldsKnown = false;
  // The live visit whose keys m_keys holds (its address, first hit and times) and how many
  // followers may still take them.
  const VisitRecord* m_keysVisit = nullptr;
  const void* m_keysHead = nullptr;
  int32_t m_keysFirstTime = 0;
  int32_t m_keysLastTime = 0;
  std::size_t m_keysShares = 0;
  // Whether the followers' tables counted the visit of m_keys already (a long visit, counted
  // while the turn lent its arrays).
  bool m_followersCounted = false;
};

}  // namespace qvx

// CRawDataProcessor: keeps the raw visits and hits of the analysed days for the web-reporting
// library: every finished visit becomes a stored visit record and one stored hit record per hit,
// their texts interned once in the processor's pool; SaveData writes each day (a string table of
// tag-3 records, then each visit record and its hit records) into the raw-data folder. A visit
// spanning midnight is stored once per day it touches. In memory the records are kept in their
// stored form with the processor's text numbers, renumbered per day when saved. Writes no
// report. One thread at a time.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/processors/DataProcessor.h"
#include "foundation/options/GeoIPLookup.h"
#include "records/StoredRecordForm.h"
#include "records/StoredRecords.h"

namespace qvx {

class COptions;

// The data folder of the raw visits and hits.
inline constexpr char kRawDataFolder[] = "DA2E9C2F-0206-4F7E-9386-C19D6759048C";

// Tags of the raw-data day records.
inline constexpr int32_t kRawVisitTag = 1;
inline constexpr int32_t kRawHitTag = 2;
inline constexpr int32_t kRawTextTag = 3;

// A hit in its stored form (kStoredHitSize bytes) in the pool, linked after its visit's
// previous hit. Its text fields hold the processor's text ids, renumbered per day when saved.
struct RawHitNode {
  RawHitNode* next;
  uint8_t bytes[96];
};

// A visit in its stored form (kStoredVisitSize bytes) with its hits, in the pool, linked after
// the day's previous visit; text fields as in RawHitNode.
struct RawVisitNode {
  RawVisitNode* next;
  RawHitNode* firstHit;
  RawHitNode* lastHit;
  uint8_t bytes[72];
};

// The visits of one day in the order they were added.
struct RawDayList {
  RawVisitNode* head = nullptr;
  RawVisitNode* tail = nullptr;
};

class CRawDataProcessor : public CDataProcessor {
 public:
  // options: the agent tables classify the hits' user agents (their caches change, so the
  // options are not const); also set as the processor's options. May be null (no names, no
  // search engines, no countries).
  CRawDataProcessor(CAnalyzerMemoryManager* pool, bool reportMode, COptions* options);
  ~CRawDataProcessor() override = default;

  void ProcessVisit(const VisitRecord& visit) override;
  bool SaveData(CAnalysisDatabase& db) override;
  // -1 in analysis (kept in the list), 0 in report mode (dropped from report runs).
  int32_t GetWriteWeight() override { return m_reportMode ? 0 : -1; }
  int32_t GetSaveWeight() override { return static_cast<int32_t>(m_visitCount / 100); }

  uint32_t GetVisitCount() const { return m_visitCount; }
  std::size_t GetTextCount() const { return m_texts.size(); }

 private:
  // Interned texts: each stored once in the pool behind its id and length; ids count from 1.
  struct TextHeader {
    uint32_t id;
    uint32_t length;
  };
  // The interned copy of text (null for an empty one).
  const char* Intern(std::string_view text);
  // Intern for a hit's text field: the field's last text answers a repeat (the hits of a visit
  // mostly share their agent, method, referrer ...) without hashing.
  const char* InternField(StoredHitText field, const char* text) {
    if (text[0] == '\0') return nullptr;
    const char*& last = m_lastTexts[static_cast<std::size_t>(field)];
    if (last != nullptr && (last == text || std::strcmp(last, text) == 0)) return last;
    last = Intern(text);
    return last;
  }
  static uint32_t IdOf(const char* interned) {
    TextHeader header;
    std::memcpy(&header, interned - sizeof header, sizeof header);
    return header.id;
  }
  RawVisitNode* NewVisitNode(int32_t time);
  void AddVisitHits(const VisitRecord& visit, RawVisitNode& visitNode);
  // Classifies an interned agent text (null: the empty agent); the last one answers a repeat.
  void ClassifyAgent(const char* agent);
  // numbers: by text id, all 0 (left so); the day's numbers while the day is written.
  bool SaveDay(CAnalysisDatabase& db, int32_t day, const RawDayList& list,
               std::vector<uint32_t>& numbers);

  COptions* m_agentOptions;
  IPGeoInfo m_geo{};
  uint32_t m_lastAddress = 0;
  uint32_t m_visitCount = 0;
  const char* m_lastAgent = nullptr;  // interned
  bool m_agentKnown = false;
  const char* m_browser = nullptr;
  const char* m_os = nullptr;
  const char* m_deviceType = nullptr;
  const char* m_spider = nullptr;
  std::unordered_map<int32_t, RawDayList> m_days;
  int32_t m_lastDay = 0;
  RawDayList* m_lastList = nullptr;
  // Open addressing over the interned texts, at most half full.
  struct TextSlot {
    const char* text = nullptr;  // null: a free slot
    uint32_t hash = 0;           // 32 bits of the text's hash
    uint32_t length = 0;
  };
  std::vector<TextSlot> m_slots;
  std::vector<const char*> m_texts;  // by id - 1
  std::array<const char*, kStoredHitTextCount> m_lastTexts{};
  TextInterner m_interner;
  TextNumberOf m_idOf;
};

}  // namespace qvx

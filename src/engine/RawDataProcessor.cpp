/*
 * Turns finished visits and their hits into stored records, held in memory in one list per day,
 * and writes those lists out day by day. ProcessVisit fills the visit record, then AddVisitHits
 * appends the hits and copies the visit into the other days its hits fall on. Texts are interned
 * on the way in, so equal strings share one pointer, and SaveDay depends on that when it numbers
 * texts by pointer. Nodes and texts are taken from the memory manager and are not released here.
 */
#include "engine/RawDataProcessor.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "engine/AnalysisDatabase.h"
#include "engine/DayCounters.h"
#include "foundation/AgentTable.h"
#include "foundation/CountryCodes.h"
#include "foundation/Options.h"
#include "foundation/SearchEngines.h"
#include "profile/Profile.h"
#include "records/StoredRecordForm.h"

namespace qvx {

CRawDataProcessor::CRawDataProcessor(CAnalyzerMemoryManager* pool, bool reportMode,
                                     COptions* options)
    : CDataProcessor(pool, reportMode, false), m_agentOptions(options) {
  // Hits are not asked for one by one: AddVisitHits walks the hit list of the visit instead.
  m_flags = kReceivesVisits;
  SetOptions(options);
  // The callback captures this, so a copied or moved processor would still intern into the old
  // object.
  m_interner = [this](std::string_view text) { return Intern(text); };
}

// Empty text becomes null, which SaveDay later stores as number 0.
const char* CRawDataProcessor::Intern(std::string_view text) {
  if (text.empty()) return nullptr;
  const auto found = m_texts.find(text);
  if (found != m_texts.end()) return found->data();
  const char* copy = m_memoryManager->CopyText(text);
  // The set's key views the pool copy and not the caller's text, which may be a local buffer such
  // as the country code in ProcessVisit.
  m_texts.insert(std::string_view(copy, text.size()));
  return copy;
}

// Appends an empty node to the list of the day the time falls on. Outside report mode a time of 0
// gives null and the caller drops the visit.
RawVisitNode* CRawDataProcessor::NewVisitNode(int32_t time) {
  if (!m_reportMode && time == 0) return nullptr;
  const int32_t day = DayKeyOf(time);
  RawDayList* list = m_lastList;
  if (list == nullptr || day != m_lastDay) {
    // This address is kept across later inserts into m_days, so the container must not move its
    // elements when it grows.
    list = &m_days[day];
    m_lastDay = day;
    m_lastList = list;
  }
  auto* node = ::new (m_memoryManager->Alloc(sizeof(RawVisitNode))) RawVisitNode();
  if (list->tail != nullptr) {
    list->tail->next = node;
  } else {
    list->head = node;
  }
  list->tail = node;
  ++m_visitCount;
  return node;
}

// Repeated agents are answered from the last result. m_agentKnown tells "nothing classified yet"
// from an empty agent text. A spider match returns early and leaves browser, system and device
// null.
void CRawDataProcessor::ClassifyAgent(const char* agent) {
  if (m_agentKnown && m_lastAgent == agent) return;
  m_lastAgent.assign(agent);
  m_agentKnown = true;
  m_browser = m_os = m_deviceType = m_spider = nullptr;
  if (m_agentOptions == nullptr) return;
  m_spider = m_agentOptions->spiderTable.Lookup(agent);
  if (m_spider != nullptr && m_spider[0] != '\0') return;
  // An empty table answer counts as no spider; with null here AddVisitHits can test the pointer
  // alone.
  m_spider = nullptr;
  m_browser = m_agentOptions->browserTable.Lookup(agent);
  m_os = m_agentOptions->osTable.Lookup(agent);
  m_deviceType = m_agentOptions->deviceTable.Lookup(agent);
}

void CRawDataProcessor::ProcessVisit(const VisitRecord& visit) {
  try {
    RawVisitNode* node = NewVisitNode(visit.firstTime);
    if (node == nullptr) return;
    std::string engineText;
    std::string phrase;
    int32_t ranking = 0;
    if (m_options != nullptr) {
      const CSearchEngineNode* engine = nullptr;
      std::string raw;
      int32_t position = 0;
      if (ExtractSearchPhrase(m_options->searchEngines, visit.visitReferrer, &engine, &position,
                              raw) &&
          DecodeSearchPhrase(raw, *engine, phrase)) {
        const int32_t level =
            m_profile != nullptr ? m_profile->MatchLandingPages(visit, engine->name) : 0;
        // The level is packed into the first character, counted up from a space: level 0 with
        // engine "X" gives " X", level 1 gives "!X".
        engineText.assign(1, static_cast<char>(' ' + level));
        engineText += engine->name;
        ranking = std::max(position, 0);
      } else {
        // Whatever a failed attempt left in the phrase must not reach the record.
        phrase.clear();
      }
    }
    StoredVisitRecord& record = node->record;
    record = MakeStoredVisit(visit, engineText, phrase, m_interner);
    // Set after MakeStoredVisit, whose result replaces the whole record.
    record.searchRanking = ranking;
    record.continuation = 0;

    // m_geo holds the answer for the last address, so consecutive visits from one address share a
    // lookup.
    if (visit.numericAddress != m_lastAddress) {
      m_lastAddress = visit.numericAddress;
      if (m_options != nullptr && m_options->geoIPLookup != nullptr) {
        m_options->geoIPLookup->Lookup(visit.numericAddress, m_geo);
      } else {
        // Zeroed fields read as empty texts, which Intern turns into null.
        std::memset(&m_geo, 0, sizeof m_geo);
      }
    }
    if (m_options != nullptr) {
      char code[kCountryCodeBufferSize];
      if (GetCountryCode(m_geo.Country, visit.visitorKey, code, m_options->domains)) {
        record.country = Intern(code);
      }
    }
    record.city = Intern(m_geo.City);
    record.region = Intern(m_geo.State);
    record.organization = Intern(m_geo.Org);
    // This comes last because AddVisitHits copies the finished visit record, place names included,
    // into other days.
    AddVisitHits(visit, *node);
  } catch (const std::bad_alloc&) {
    HandleOutOfMemory();
  }
}

// The first pass builds the visit's own hit list and one copy of the visit for each other day; the
// second gives each copy the full hit list. Take a visit with hits on days 10, 10 and 11: day 10
// stores otherDay 0, 0, 1, and the copy under day 11 has continuation 1 and stores 1, 1, 0.
void CRawDataProcessor::AddVisitHits(const VisitRecord& visit, RawVisitNode& visitNode) {
  const int32_t visitDay = DayKeyOf(visit.firstTime);
  std::vector<std::pair<int32_t, RawVisitNode*>> continuations;
  for (const PackedHit* hit = visit.hitList.head; hit != nullptr; hit = hit->next) {
    auto* hitNode = ::new (m_memoryManager->Alloc(sizeof(RawHitNode))) RawHitNode();
    ClassifyAgent(hit->UserAgent());
    StoredAgentNames names;
    std::string prefetcher;
    // A spider found in the table wins over the hit's own flag. A hit flagged as spider but
    // neither in the table nor marked by tracking is stored without agent names.
    if (m_spider != nullptr) {
      names.spider = m_spider;
    } else if (!hit->IsSpider()) {
      names.browser = m_browser;
      names.os = m_os;
      names.deviceType = m_deviceType;
    } else if (hit->IsRobotByTracking()) {
      prefetcher = MakePrefetcherName(m_browser);
      // The name points into the local string, which therefore has to live until MakeStoredHit has
      // interned it.
      names.spider = prefetcher.c_str();
    }
    hitNode->record = MakeStoredHit(*hit, names, m_interner);
    if (visitNode.lastHit != nullptr) {
      visitNode.lastHit->next = hitNode;
    } else {
      visitNode.firstHit = hitNode;
    }
    visitNode.lastHit = hitNode;

    const int32_t hitDay = DayKeyOf(hit->Time());
    if (hitDay == visitDay) continue;
    hitNode->record.otherDay = 1;
    const bool known = std::any_of(continuations.begin(), continuations.end(),
                                   [&](const auto& c) { return c.first == hitDay; });
    if (known) continue;
    RawVisitNode* copy = NewVisitNode(hit->Time());
    if (copy == nullptr) continue;
    copy->record = visitNode.record;
    copy->record.continuation = 1;
    // Both times come from the first hit met on that day, so they lie within the day the copy is
    // filed under.
    copy->record.firstTime = copy->record.lastTime = hit->Time();
    continuations.emplace_back(hitDay, copy);
  }
  // Needs the complete hit list, so it cannot be merged into the loop above. The copied records
  // share the interned text pointers.
  for (const auto& [day, copy] : continuations) {
    for (const RawHitNode* h = visitNode.firstHit; h != nullptr; h = h->next) {
      auto* hitNode = ::new (m_memoryManager->Alloc(sizeof(RawHitNode))) RawHitNode();
      hitNode->record = h->record;
      hitNode->record.otherDay = DayKeyOf(h->record.time) != day ? 1 : 0;
      if (copy->lastHit != nullptr) {
        copy->lastHit->next = hitNode;
      } else {
        copy->firstHit = hitNode;
      }
      copy->lastHit = hitNode;
    }
  }
}

// Stops at the first day that fails; days written before it stay written.
bool CRawDataProcessor::SaveData(CAnalysisDatabase& db) {
  for (const auto& [day, list] : m_days) {
    if (!SaveDay(db, day, list)) return false;
  }
  return true;
}

// Writes the day's texts first, then each visit directly followed by its hits. No visit number is
// passed with a hit, so this order is what ties the two together.
bool CRawDataProcessor::SaveDay(CAnalysisDatabase& db, int32_t day, const RawDayList& list) {
  if (!db.OpenDayWriteStream({kRawDataFolder}, day)) return false;
  // The day's string table: numbers in the order the texts are first met, field by field.
  std::unordered_map<const char*, uint32_t> numbers;
  std::vector<const char*> texts;
  auto number = [&](const char* text) {
    if (text == nullptr) return;
    // Numbers start at 1 because 0 stands for no text. A text met again keeps its first number.
    if (numbers.emplace(text, static_cast<uint32_t>(texts.size() + 1)).second) {
      texts.push_back(text);
    }
  };
  for (const RawVisitNode* v = list.head; v != nullptr; v = v->next) {
    const StoredVisitRecord& r = v->record;
    // A text field left out of this list or the one for hits would get no number here, and
    // numberOf would then report it as 0, like a missing text.
    for (const char* text : {r.referrer, r.searchEngine, r.searchPhrase, r.visitorKey, r.country,
                             r.city, r.region, r.organization, r.entryPage, r.exitPage}) {
      number(text);
    }
    for (const RawHitNode* h = v->firstHit; h != nullptr; h = h->next) {
      const StoredHitRecord& x = h->record;
      for (const char* text : {x.path, x.user, x.referrer, x.userAgent, x.method, x.virtualHost,
                               x.query, x.browser, x.os, x.deviceType, x.spider, x.server}) {
        number(text);
      }
    }
  }
  // Only the writing order is sorted; the numbers stay as given. Texts met as "b", "a" are
  // numbered 1 and 2, then written as "a" with 2 and "b" with 1.
  std::vector<const char*> sorted = texts;
  std::sort(sorted.begin(), sorted.end(),
            [](const char* a, const char* b) { return std::strcmp(a, b) < 0; });
  const TextNumberOf numberOf = [&numbers](const char* text) -> uint32_t {
    const auto found = numbers.find(text);
    return found != numbers.end() ? found->second : 0;
  };
  // Low byte first, the order ReadStoredInt32 reads: 258 becomes 02 01 00 00.
  auto tagBytes = [](int32_t tag) {
    const auto u = static_cast<uint32_t>(tag);
    return std::array<uint8_t, 4>{static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8),
                                  static_cast<uint8_t>(u >> 16), static_cast<uint8_t>(u >> 24)};
  };
  const auto textTag = tagBytes(kRawTextTag);
  const auto visitTag = tagBytes(kRawVisitTag);
  const auto hitTag = tagBytes(kRawHitTag);
  bool written = true;
  for (const char* text : sorted) {
    if (!written) break;
    const uint32_t n = numbers[text];
    const uint8_t numberBytes[4] = {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8),
                                    static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 24)};
    written = db.WriteDayRecord(day, textTag.data(), 4, text,
                                static_cast<uint32_t>(std::strlen(text) + 1), numberBytes, 4);
  }
  std::array<uint8_t, kStoredVisitSize> visitBytes;
  std::array<uint8_t, kStoredHitSize> hitBytes;
  for (const RawVisitNode* v = list.head; v != nullptr && written; v = v->next) {
    EncodeStoredVisit(v->record, numberOf, visitBytes);
    written = db.WriteDayRecord(day, visitTag.data(), 4, visitBytes.data(), kStoredVisitSize);
    for (const RawHitNode* h = v->firstHit; h != nullptr && written; h = h->next) {
      EncodeStoredHit(h->record, numberOf, hitBytes);
      written = db.WriteDayRecord(day, hitTag.data(), 4, hitBytes.data(), kStoredHitSize);
    }
  }
  // The streams are closed even after a failed write, and a failed close also fails the day.
  const bool closed = db.CloseStreams();
  return written && closed;
}

}  // namespace qvx

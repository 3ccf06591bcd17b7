/*
 * Turns each finished visit into fixed-size byte records held in the pool and later writes them
 * day by day. ProcessVisit encodes the visit, then AddVisitHits appends its hits and makes the
 * copies for other days. Texts pass through Intern, so a record holds just ids and equal texts
 * share one pointer, which ClassifyAgent relies on. NewVisitNode files the records into per-day
 * lists in arrival order, and SaveDay swaps the ids for numbers that restart at 1 each day. The
 * caches of the last day, agent, address and field texts carry over between visits, so calls must
 * not overlap.
 */
#include "engine/builtin/RawDataProcessor.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "engine/database/AnalysisDatabase.h"
#include "engine/processors/DayCounters.h"
#include "foundation/options/Options.h"
#include "foundation/rules/AgentTable.h"
#include "foundation/rules/CountryCodes.h"
#include "foundation/rules/SearchEngines.h"
#include "foundation/text/KeyedHash.h"
#include "profile/settings/Profile.h"
#include "records/StoredRecordForm.h"

namespace qvx {

namespace {

// The text fields of the stored forms, in the order a day's texts are numbered.
constexpr std::array<std::size_t, 10> kVisitTextOffsets = {16, 20, 24, 32, 36, 40, 44, 48, 52, 56};
// Offset 88 stands before 40 because the list gives the numbering order, not the layout;
// reordering it changes the numbers a day's texts get.
constexpr std::array<std::size_t, 12> kHitTextOffsets = {4,  8,  12, 16, 20, 24,
                                                         28, 32, 36, 88, 40, 44};
// Byte positions inside the encoded records, for the fields that are patched after encoding.
constexpr std::size_t kVisitFirstTime = 8, kVisitLastTime = 12, kVisitContinuation = 65;
constexpr std::size_t kHitTime = 0, kHitOtherDay = 85;

// Reads low byte first, one byte at a time, so neither the field's alignment nor the machine's
// byte order matters: 01 02 00 00 gives 513.
uint32_t Get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void Put32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

}  // namespace

CRawDataProcessor::CRawDataProcessor(CAnalyzerMemoryManager* pool, bool reportMode,
                                     COptions* options)
    : CDataProcessor(pool, reportMode, false), m_agentOptions(options) {
  m_flags = kReceivesVisits;
  SetOptions(options);
  // The size must stay a power of two, since Intern uses size - 1 as its probe mask.
  m_slots.resize(1024);
  // This callback holds the object's address, so the processor must stay where it was built.
  m_interner = [this](std::string_view text) { return Intern(text); };
  m_idOf = [](const char* text) { return IdOf(text); };
}

// Looks the text up by linear probing and copies it into the pool when it is new. Equal texts give
// the same pointer, so callers may compare pointers instead of characters.
const char* CRawDataProcessor::Intern(std::string_view text) {
  if (text.empty()) return nullptr;
  const auto hash = static_cast<uint32_t>(HashLogText(text));
  const std::size_t mask = m_slots.size() - 1;
  std::size_t at = hash & mask;
  for (; m_slots[at].text != nullptr; at = (at + 1) & mask) {
    const TextSlot& slot = m_slots[at];
    // Hash and length are tested first, so the bytes are compared just for a likely match.
    if (slot.hash == hash && slot.length == text.size() &&
        std::memcmp(slot.text, text.data(), text.size()) == 0) {
      return slot.text;
    }
  }
  // The header sits right before the characters, so IdOf finds the id from the text pointer alone.
  auto* block = static_cast<char*>(m_memoryManager->Alloc(sizeof(TextHeader) + text.size() + 1));
  // The id is taken before the text is added to m_texts, so the first text gets 1 and 0 stays free
  // to mean no text in a record.
  const TextHeader header{static_cast<uint32_t>(m_texts.size() + 1),
                          static_cast<uint32_t>(text.size())};
  std::memcpy(block, &header, sizeof header);
  char* copy = block + sizeof header;
  std::memcpy(copy, text.data(), text.size());
  copy[text.size()] = '\0';
  m_texts.push_back(copy);
  m_slots[at] = TextSlot{copy, hash, header.length};
  // With 1024 slots the 513th text triggers this (1026 > 1024) and the table grows to 2048. The
  // free half also guarantees that the probe loops end.
  if (m_texts.size() * 2 > m_slots.size()) {
    // Grow to keep the table at most half full.
    std::vector<TextSlot> old(m_slots.size() * 2);
    old.swap(m_slots);
    const std::size_t newMask = m_slots.size() - 1;
    // The stored texts are all different, so they are placed by their saved hash without comparing
    // them again.
    for (const TextSlot& slot : old) {
      if (slot.text == nullptr) continue;
      std::size_t s = slot.hash & newMask;
      while (m_slots[s].text != nullptr) s = (s + 1) & newMask;
      m_slots[s] = slot;
    }
  }
  return copy;
}

// Appends an empty node to the list of the time's day, or returns null for time 0 in analysis.
// Copies made for other days come through here too, so m_visitCount counts them as well.
RawVisitNode* CRawDataProcessor::NewVisitNode(int32_t time) {
  if (!m_reportMode && time == 0) return nullptr;
  const int32_t day = DayKeyOf(time);
  RawDayList* list = m_lastList;
  if (list == nullptr || day != m_lastDay) {
    // The pointer can be kept in m_lastList because elements of an unordered_map do not move when
    // it grows.
    list = &m_days[day];
    m_lastDay = day;
    m_lastList = list;
  }
  // The pool gives raw memory, so the links are set by hand; the caller has to fill bytes.
  auto* node = static_cast<RawVisitNode*>(m_memoryManager->Alloc(sizeof(RawVisitNode)));
  node->next = nullptr;
  node->firstHit = node->lastHit = nullptr;
  if (list->tail != nullptr) {
    list->tail->next = node;
  } else {
    list->head = node;
  }
  list->tail = node;
  ++m_visitCount;
  return node;
}

// Leaves either m_spider or the browser, system and device names set, not both. m_agentKnown tells
// a null agent already classified from no agent seen yet.
void CRawDataProcessor::ClassifyAgent(const char* interned) {
  // Interned texts are equal exactly when their copies are the same.
  if (m_agentKnown && m_lastAgent == interned) return;
  m_lastAgent = interned;
  m_agentKnown = true;
  const char* agent = interned != nullptr ? interned : "";
  m_browser = m_os = m_deviceType = m_spider = nullptr;
  if (m_agentOptions == nullptr) return;
  m_spider = m_agentOptions->spiderTable.Lookup(agent);
  if (m_spider != nullptr && m_spider[0] != '\0') return;
  // An empty spider name counts as no match and becomes null, since AddVisitHits tests just for
  // null.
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
        // The landing page level is packed into the first character and the engine name follows:
        // level 0 gives a space, level 3 gives '#'.
        engineText.assign(1, static_cast<char>(' ' + level));
        engineText += engine->name;
        ranking = std::max(position, 0);
      } else {
        // A failed decode may leave part of a phrase behind, which must not be stored without an
        // engine.
        phrase.clear();
      }
    }
    StoredVisitRecord record = MakeStoredVisit(visit, engineText, phrase, m_interner);
    record.searchRanking = ranking;
    record.continuation = 0;

    // Successive visits from one address reuse m_geo without another lookup.
    if (visit.numericAddress != m_lastAddress) {
      m_lastAddress = visit.numericAddress;
      if (m_options != nullptr && m_options->geoIPLookup != nullptr) {
        m_options->geoIPLookup->Lookup(visit.numericAddress, m_geo);
      } else {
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
    // The visit must be encoded before its hits are added, because AddVisitHits copies these bytes
    // for the other days.
    EncodeStoredVisit(record, m_idOf, std::span<uint8_t, kStoredVisitSize>(node->bytes));
    AddVisitHits(visit, *node);
  } catch (const std::bad_alloc&) {
    HandleOutOfMemory();
  }
}

// Encodes the hits in order and notes each further day they fall on, then gives every such day a
// copy of the visit with all its hits. For a visit with hits at 23:50 and 00:10, the first day
// flags the second hit as belonging to another day and the copy flags the first, so
// DispatchStoredVisit passes each hit on once.
void CRawDataProcessor::AddVisitHits(const VisitRecord& visit, RawVisitNode& visitNode) {
  const int32_t visitDay = DayKeyOf(visit.firstTime);
  std::vector<std::pair<int32_t, RawVisitNode*>> continuations;
  auto append = [this](RawVisitNode& to) {
    auto* hitNode = static_cast<RawHitNode*>(m_memoryManager->Alloc(sizeof(RawHitNode)));
    hitNode->next = nullptr;
    if (to.lastHit != nullptr) {
      to.lastHit->next = hitNode;
    } else {
      to.firstHit = hitNode;
    }
    to.lastHit = hitNode;
    return hitNode;
  };
  for (const PackedHit* hit = visit.hitList.head; hit != nullptr; hit = hit->next) {
    RawHitNode* hitNode = append(visitNode);
    const char* agent = InternField(StoredHitText::kUserAgent, hit->UserAgent());
    ClassifyAgent(agent);
    StoredAgentNames names;
    // Declared outside the branches because names.spider points into it until the hit has been
    // encoded below.
    std::string prefetcher;
    // A spider from the table wins; an ordinary hit gets the browser, system and device names; a
    // hit marked as a robot by tracking gets a name made from its browser. Other spider hits stay
    // unnamed.
    if (m_spider != nullptr) {
      names.spider = m_spider;
    } else if (!hit->IsSpider()) {
      names.browser = m_browser;
      names.os = m_os;
      names.deviceType = m_deviceType;
    } else if (hit->IsRobotByTracking()) {
      prefetcher = MakePrefetcherName(m_browser);
      names.spider = prefetcher.c_str();
    }
    EncodeStoredHitWith(
        MakeStoredHitWith(*hit, names,
                          [this, agent](StoredHitText field, const char* text) {
                            return field == StoredHitText::kUserAgent ? agent
                                                                      : InternField(field, text);
                          }),
        [](const char* text) { return IdOf(text); },
        std::span<uint8_t, kStoredHitSize>(hitNode->bytes));

    const int32_t hitDay = DayKeyOf(hit->Time());
    if (hitDay == visitDay) continue;
    hitNode->bytes[kHitOtherDay] = 1;
    const bool known = std::any_of(continuations.begin(), continuations.end(),
                                   [&](const auto& c) { return c.first == hitDay; });
    if (known) continue;
    RawVisitNode* copy = NewVisitNode(hit->Time());
    if (copy == nullptr) continue;
    std::memcpy(copy->bytes, visitNode.bytes, kStoredVisitSize);
    copy->bytes[kVisitContinuation] = 1;
    // Both times move to the first hit met on that day, so the copy's own time agrees with the day
    // it is filed under.
    Put32(copy->bytes + kVisitFirstTime, static_cast<uint32_t>(hit->Time()));
    Put32(copy->bytes + kVisitLastTime, static_cast<uint32_t>(hit->Time()));
    continuations.emplace_back(hitDay, copy);
  }
  // Runs after the main loop because the copies need the complete hit list. The flag is worked out
  // anew, as it depends on the day of the copy.
  for (const auto& [day, copy] : continuations) {
    for (const RawHitNode* h = visitNode.firstHit; h != nullptr; h = h->next) {
      RawHitNode* hitNode = append(*copy);
      std::memcpy(hitNode->bytes, h->bytes, kStoredHitSize);
      const auto time = static_cast<int32_t>(Get32(h->bytes + kHitTime));
      hitNode->bytes[kHitOtherDay] = DayKeyOf(time) != day ? 1 : 0;
    }
  }
}

bool CRawDataProcessor::SaveData(CAnalysisDatabase& db) {
  // Indexed by text id, hence the extra entry for the unused 0. One vector serves all days because
  // SaveDay clears the entries it set.
  std::vector<uint32_t> numbers(m_texts.size() + 1, 0);
  for (const auto& [day, list] : m_days) {
    if (!SaveDay(db, day, list, numbers)) return false;
  }
  return true;
}

bool CRawDataProcessor::SaveDay(CAnalysisDatabase& db, int32_t day, const RawDayList& list,
                                std::vector<uint32_t>& numbers) {
  if (!db.OpenDayWriteStream({kRawDataFolder}, day)) return false;
  // The day's string table: numbers in the order the texts are first met, field by field.
  std::vector<uint32_t> ids;
  // Ids met in the order 7, 3, 7 give text 7 the number 1 and text 3 the number 2; a zero entry
  // means not numbered yet.
  auto number = [&](const uint8_t* field) {
    const uint32_t id = Get32(field);
    if (id != 0 && numbers[id] == 0) {
      ids.push_back(id);
      numbers[id] = static_cast<uint32_t>(ids.size());
    }
  };
  for (const RawVisitNode* v = list.head; v != nullptr; v = v->next) {
    for (const std::size_t offset : kVisitTextOffsets) number(v->bytes + offset);
    for (const RawHitNode* h = v->firstHit; h != nullptr; h = h->next) {
      for (const std::size_t offset : kHitTextOffsets) number(h->bytes + offset);
    }
  }
  // Sorting a copy changes just the order in which the texts are written; their numbers stay as
  // first met.
  std::vector<uint32_t> sorted = ids;
  std::sort(sorted.begin(), sorted.end(), [this](uint32_t a, uint32_t b) {
    return std::strcmp(m_texts[a - 1], m_texts[b - 1]) < 0;
  });
  auto tagBytes = [](int32_t tag) {
    std::array<uint8_t, 4> out;
    Put32(out.data(), static_cast<uint32_t>(tag));
    return out;
  };
  const auto textTag = tagBytes(kRawTextTag);
  const auto visitTag = tagBytes(kRawVisitTag);
  const auto hitTag = tagBytes(kRawHitTag);
  // After a failed write the loops stop, but control still reaches the clearing of numbers and the
  // closing of the stream.
  bool written = true;
  for (const uint32_t id : sorted) {
    if (!written) break;
    uint8_t numberBytes[4];
    Put32(numberBytes, numbers[id]);
    const char* text = m_texts[id - 1];
    // The terminating NUL is written too: NextRawRecord finds the text's end by it and expects
    // exactly four bytes after it.
    written = db.WriteDayRecord(day, textTag.data(), 4, text,
                                static_cast<uint32_t>(std::strlen(text) + 1), numberBytes, 4);
  }
  // Applied to local copies of the records, so the nodes in the pool keep their text ids.
  auto renumber = [&numbers](uint8_t* field) {
    const uint32_t id = Get32(field);
    if (id != 0) Put32(field, numbers[id]);
  };
  std::array<uint8_t, kStoredVisitSize> visitBytes;
  std::array<uint8_t, kStoredHitSize> hitBytes;
  // The order matters to the reader: texts come first because decoding looks them up, and each
  // visit precedes its hits because a hit joins the visit read last.
  for (const RawVisitNode* v = list.head; v != nullptr && written; v = v->next) {
    std::memcpy(visitBytes.data(), v->bytes, kStoredVisitSize);
    for (const std::size_t offset : kVisitTextOffsets) renumber(visitBytes.data() + offset);
    written = db.WriteDayRecord(day, visitTag.data(), 4, visitBytes.data(), kStoredVisitSize);
    for (const RawHitNode* h = v->firstHit; h != nullptr && written; h = h->next) {
      std::memcpy(hitBytes.data(), h->bytes, kStoredHitSize);
      for (const std::size_t offset : kHitTextOffsets) renumber(hitBytes.data() + offset);
      written = db.WriteDayRecord(day, hitTag.data(), 4, hitBytes.data(), kStoredHitSize);
    }
  }
  // Clears just the entries this day used, which is cheaper than wiping the whole vector for each
  // day.
  for (const uint32_t id : ids) numbers[id] = 0;
  // Closed even when a write failed, and a failed close also makes the day fail.
  const bool closed = db.CloseStreams();
  return written && closed;
}

}  // namespace qvx

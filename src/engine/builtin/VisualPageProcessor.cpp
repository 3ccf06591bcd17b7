/*
 * Counts for each page its hits, its visitors, the pages before and after it, and the referrers
 * and search phrases of visits that began there. ProcessHit and ProcessVisit fill m_pages during
 * analysis, SaveData writes an index of page names and then the full pages, and LoadData merges
 * stored pages back into the same list for WriteReport. Nodes and their texts come from the memory
 * manager's pool, and running out of it is caught while analysing and loading. WritePage and
 * ReadPage must agree on the layout: tag 1 opens a group, tag 3 carries an entry, tag 2 closes a
 * group.
 */
#include "engine/builtin/VisualPageProcessor.h"

#include <array>
#include <new>
#include <set>

#include "engine/database/AnalysisDatabase.h"
#include "engine/processors/DayCounters.h"
#include "foundation/lists/AnalyzerStrListSorter.h"
#include "foundation/options/OptionFunctions.h"
#include "foundation/options/Options.h"
#include "foundation/rules/SearchEngines.h"
#include "foundation/run/RunContext.h"
#include "foundation/run/RunProgress.h"
#include "foundation/text/TextUtils.h"
#include "foundation/text/UrlUtils.h"
#include "profile/settings/Profile.h"
#include "records/PackedHit.h"
#include "records/VisitRecord.h"
#include "report/api/ReportBuilder.h"

namespace qvx {

namespace {

constexpr char kCategory[] = "VisualReport";
// Loaded pages between two memory-limit tests.
constexpr int32_t kPagesPerMemoryTest = 100;

struct NamedList {
  const char* name;
  CAnalyzerStrList CVisualPageNode::*list;
};
// Shared by writing, reading and reporting. The names are stored as section names, so changing one
// would leave that list in existing data unread.
constexpr std::array<NamedList, 3> kTextLists = {{{"Referrers", &CVisualPageNode::referrers},
                                                  {"PrevPages", &CVisualPageNode::previousPages},
                                                  {"NextPages", &CVisualPageNode::nextPages}}};

}  // namespace

CVisualPageProcessor::CVisualPageProcessor(CAnalyzerMemoryManager* pool, bool reportMode)
    : CDataProcessor(pool, reportMode, false) {
  m_flags = kReceivesHits | kReceivesVisits | kOnlySuccessfulHits | kNoSpiderHits | kNoSpiderVisits;
}

void CVisualPageProcessor::Configure() {
  m_domainHost = m_profile != nullptr ? m_profile->GetDomainHost() : std::string();
}

CVisualPageNode* CVisualPageProcessor::FindOrAddPage(std::string_view path) {
  // Find takes a terminated string, which a string_view does not promise, hence the copy.
  const std::string key(path);
  if (CAnalyzerStrNode* found = m_pages.Find(key.c_str())) {
    return static_cast<CVisualPageNode*>(found);
  }
  auto* node = new (*m_memoryManager) CVisualPageNode();
  node->SetText(path, *m_memoryManager);
  m_pages.Insert(node);
  return node;
}

// The text is set before Insert because later calls find the entry by it. Callers add to the value
// of the returned entry, whether it is new or old.
CAnalyzerStrNode* CVisualPageProcessor::FindOrAddText(std::string_view text,
                                                      CAnalyzerStrList& list) {
  const std::string key(text);
  if (CAnalyzerStrNode* found = list.Find(key.c_str())) return found;
  auto* node = new (*m_memoryManager) CAnalyzerStrNode();
  node->SetText(text, *m_memoryManager);
  list.Insert(node);
  return node;
}

CSENode* CVisualPageProcessor::FindOrAddSearchEngine(CVisualPageNode& page, std::string_view name) {
  const std::string key(name);
  if (CAnalyzerStrNode* found = page.searchEngines.Find(key.c_str())) {
    return static_cast<CSENode*>(found);
  }
  auto* node = new (*m_memoryManager) CSENode(*m_memoryManager);
  node->SetText(name, *m_memoryManager);
  page.searchEngines.Insert(node);
  return node;
}

void CVisualPageProcessor::ProcessHit(const PackedHit& hit) {
  // Only file kind 1 counts as a page. Status and spider tests are left to the flags set in the
  // constructor.
  if (hit.FileKind() != 1) return;
  try {
    ++FindOrAddPage(hit.Path())->hits;
  } catch (const std::bad_alloc&) {
    HandleOutOfMemory();
  }
}

// Walks the visit's pages in order and links each with the one before. A visit to /a, /b, /a gives
// both pages one visitor; /a gets the next pages /b and empty and the previous page /b, while /b
// gets /a as previous and next page, each counted once. The first page also records how the visit
// arrived.
void CVisualPageProcessor::ProcessVisit(const VisitRecord& visit) {
  try {
    CVisualPageNode* previous = nullptr;
    for (const PackedHit* hit = visit.hitList.head; hit != nullptr; hit = hit->next) {
      // A negative status becomes a large unsigned number and is skipped like 400 and above.
      // Skipped hits do not break the link between the pages around them.
      if (hit->FileKind() != 1 || static_cast<uint32_t>(hit->Status()) > 399) continue;
      const std::string_view path = hit->Path();
      CVisualPageNode* page = nullptr;
      const auto found = m_visitPages.find(path);
      if (found != m_visitPages.end()) {
        page = found->second;
      } else {
        page = FindOrAddPage(path);
        // The key views the page's own text rather than the hit's. A page found in this map has
        // already had its visitor counted for the visit.
        m_visitPages.emplace(std::string_view(page->text), page);
        ++page->visitors;
        ++page->value;
      }
      if (previous != nullptr) {
        ++FindOrAddText(path, previous->nextPages)->value;
        ++FindOrAddText(previous->text, page->previousPages)->value;
      } else {
        AddEntryReferrer(*page, visit);
      }
      previous = page;
    }
    // An empty next page stands for the end of the visit, counted on its last page. previous is
    // null when the visit had no page.
    if (previous != nullptr) ++FindOrAddText("", previous->nextPages)->value;
  } catch (const std::bad_alloc&) {
    HandleOutOfMemory();
  }
  // Stands outside the try, so that a visit cut short by lack of memory leaves no pages marked for
  // the next one.
  m_visitPages.clear();
}

// Adds the visit to one of three places: the empty referrer when there is no host or it is the
// profile's own, a search engine and its phrase, or the referrer's address.
void CVisualPageProcessor::AddEntryReferrer(CVisualPageNode& page, const VisitRecord& visit) {
  std::string host(GetUrlHost(visit.visitReferrer));
  for (char& c : host) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
  }
  if (host.empty() || host == m_domainHost) {
    ++FindOrAddText("", page.referrers)->value;
    return;
  }
  if (m_options != nullptr) {
    const CSearchEngineNode* engine = nullptr;
    std::string raw;
    std::string phrase;
    int32_t position = 0;
    // Both steps must succeed, and engine is read only after the first has. Otherwise the visit
    // falls through to the plain referrer below.
    if (ExtractSearchPhrase(m_options->searchEngines, visit.visitReferrer, &engine, &position,
                            raw) &&
        DecodeSearchPhrase(raw, *engine, phrase)) {
      const int32_t kind =
          m_profile != nullptr ? m_profile->MatchLandingPages(visit, engine->name) : 0;
      std::string name = engine->name;
      // The suffix is part of the entry's name, so one engine can have three entries on a page:
      // plain, Organic and Paid. Without a profile, kind is 0 and the name stays plain.
      if (kind == 1) name += " Organic";
      if (kind == 2) name += " Paid";
      CSENode* node = FindOrAddSearchEngine(page, name);
      ++node->value;
      ++FindOrAddText(phrase, node->phrases)->value;
      return;
    }
  }
  // A copy, because TruncateUrl shortens its argument and the visit is const. Referrers that
  // differ only in the part cut off then share one entry.
  std::string referrer = visit.visitReferrer;
  if (m_options != nullptr) {
    TruncateUrl(referrer, m_options->TruncateReferrerAfterQuestion,
                m_options->TruncateReferrerAfterSharp);
  }
  ++FindOrAddText(referrer, page.referrers)->value;
}

int32_t CVisualPageProcessor::GetWriteWeight() {
  if (m_pages.count == 0) return -1;
  // One unit per ten pages, rounded up: 10 pages give 1 and 11 give 2. WriteReport advances in the
  // same steps.
  return (m_pages.count + 9) / 10;
}

int32_t CVisualPageProcessor::GetBuildWeight(CAnalysisDatabase& db, int32_t periodStart,
                                             int32_t periodEnd) {
  SetPeriod(periodStart, periodEnd);
  std::vector<std::string> names;
  if (!ListStoredPages(db, names)) return 0;
  return static_cast<int32_t>((names.size() + 9) / 10);
}

int32_t CVisualPageProcessor::GetLoadWeight(CAnalysisDatabase& db) {
  std::vector<std::string> names;
  if (!ListStoredPages(db, names)) return 0;
  return static_cast<int32_t>(names.size());
}

// Reads the index streams, which hold names without counts. The set drops names repeated in
// several streams and yields byte order. Cancelling returns true with the names read so far.
bool CVisualPageProcessor::ListStoredPages(CAnalysisDatabase& db, std::vector<std::string>& names) {
  std::vector<std::string> streams;
  db.ListStreams({kVisualPageFolder, kVisualPageIndexFolder}, streams, 0, 0);
  std::set<std::string> found;
  for (const std::string& stream : streams) {
    if (IsCancelled()) break;
    if (!db.OpenReadStream(stream, false)) return false;
    int32_t tag = 0;
    const char* key = nullptr;
    const uint8_t* values = nullptr;
    int32_t count = 0;
    while (ReadRecord(db, tag, key, values, count, nullptr)) {
      if (tag == 3 && key != nullptr && count == 0) found.insert(key);
    }
    if (!db.CloseStreams()) return false;
  }
  names.assign(found.begin(), found.end());
  return true;
}

void CVisualPageProcessor::ShowProgress() {
  if (m_context != nullptr) ReportProgressText(*m_context, m_progress);
}

// Writes a group named after the page, which holds the groups Summary, the three text lists and
// SearchEngines. ReadPage takes the Summary values by position, hits first and visitors second.
bool CVisualPageProcessor::WritePage(CAnalysisDatabase& db, const CVisualPageNode& page) {
  auto section = [&](const char* name) { return WriteRecord(db, 1, name, nullptr, 0, 0); };
  auto end = [&] { return WriteRecord(db, 2, nullptr, nullptr, 0, 0); };
  const int64_t summary[2] = {static_cast<int64_t>(page.hits), static_cast<int64_t>(page.visitors)};
  if (!section(page.text) || !section("Summary") || !WriteRecord(db, 3, "", summary, 2, 0) ||
      !end()) {
    return false;
  }
  for (const NamedList& named : kTextLists) {
    if (!section(named.name)) return false;
    for (const CAnalyzerStrNode* n = (page.*named.list).Head(); n != nullptr; n = n->next) {
      if (!WriteRecord(db, 3, n->text, &n->value, 1, 0)) return false;
    }
    if (!end()) return false;
  }
  if (!section("SearchEngines")) return false;
  for (const CAnalyzerStrNode* e = page.searchEngines.Head(); e != nullptr; e = e->next) {
    const auto* engine = static_cast<const CSENode*>(e);
    // An engine is a tag-3 record without values, followed by a nameless group with its phrases.
    if (!WriteRecord(db, 3, engine->text, nullptr, 0, 0) ||
        !WriteRecord(db, 1, nullptr, nullptr, 0, 0)) {
      return false;
    }
    for (const CAnalyzerStrNode* p = engine->phrases.Head(); p != nullptr; p = p->next) {
      if (!WriteRecord(db, 3, p->text, &p->value, 1, 0)) return false;
    }
    if (!end()) return false;
  }
  // The first closes SearchEngines, the second the page.
  return end() && end();
}

bool CVisualPageProcessor::SaveData(CAnalysisDatabase& db) {
  if (m_pages.count == 0) return true;
  m_progress = 0;
  if (!db.OpenNewWriteStream({kVisualPageFolder, kVisualPageIndexFolder}, false)) return false;
  bool written = WriteRecord(db, 1, nullptr, nullptr, 0, 0);
  for (const CAnalyzerStrNode* n = m_pages.Head(); n != nullptr && written; n = n->next) {
    written = WriteRecord(db, 3, n->text, nullptr, 0, 0);
  }
  written = written && WriteRecord(db, 2, nullptr, nullptr, 0, 0);
  // CloseStreams stands first so that the stream is closed even after a failed write.
  if (!db.CloseStreams() || !written) return false;

  if (!db.OpenNewWriteStream({kVisualPageFolder}, false)) return false;
  for (const CAnalyzerStrNode* n = m_pages.Head(); n != nullptr; n = n->next) {
    if (!WritePage(db, *static_cast<const CVisualPageNode*>(n))) {
      db.CloseStreams();
      return false;
    }
    ++m_progress;
    ShowProgress();
  }
  return db.CloseStreams();
}

// Expects the page's opening record to be read already and consumes everything up to its closing
// tag 2. Returns false when the records run out before that, which LoadData treats as damage.
// Counts are added to what the page holds, so a page stored in several streams is merged.
bool CVisualPageProcessor::ReadPage(CAnalysisDatabase& db, CVisualPageNode& page) {
  int32_t tag = 0;
  const char* key = nullptr;
  const uint8_t* values = nullptr;
  int32_t count = 0;
  while (ReadRecord(db, tag, key, values, count, nullptr)) {
    if (tag == 2) return true;  // the page's end
    if (tag != 1 || key == nullptr) continue;
    // Copied because the reads below overwrite key.
    const std::string section = key;
    CAnalyzerStrList* list = nullptr;
    for (const NamedList& named : kTextLists) {
      if (section == named.name) list = &(page.*named.list);
    }
    bool ended = false;
    while (!ended && ReadRecord(db, tag, key, values, count, nullptr)) {
      if (tag == 2) {
        ended = true;
      } else if (tag != 3) {
        continue;
      } else if (section == "Summary") {
        if (count != 2) continue;
        page.hits = AddSaturated(page.hits, static_cast<uint64_t>(StorageValue(values, 0)));
        const int64_t visitors = StorageValue(values, 1);
        page.visitors = AddSaturated(page.visitors, static_cast<uint64_t>(visitors));
        page.value = AddSaturated(page.value, visitors);
      } else if (list != nullptr) {
        if (count == 1 && key != nullptr) {
          CAnalyzerStrNode* node = FindOrAddText(key, *list);
          node->value = AddSaturated(node->value, StorageValue(values, 0));
        }
      } else if (section == "SearchEngines" && key != nullptr) {
        // The loop below passes over the group's opening record and ends at its tag 2. Phrases
        // with 3 and 2 visits raise the engine's value by 5.
        CSENode* engine = FindOrAddSearchEngine(page, key);
        bool groupEnded = false;
        while (!groupEnded && ReadRecord(db, tag, key, values, count, nullptr)) {
          if (tag == 2) {
            groupEnded = true;
          } else if (tag == 3 && count == 1 && key != nullptr) {
            const int64_t visits = StorageValue(values, 0);
            CAnalyzerStrNode* phrase = FindOrAddText(key, engine->phrases);
            phrase->value = AddSaturated(phrase->value, visits);
            // The engine's own count is not stored: it is the sum of its phrases' visits, so
            // engines order by visits after a load as they do after an analysis.
            engine->value = AddSaturated(engine->value, visits);
          }
        }
        if (!groupEnded) return false;
      }
    }
    if (!ended) return false;
  }
  return false;
}

bool CVisualPageProcessor::LoadData(CAnalysisDatabase& db, int32_t periodStart, int32_t periodEnd,
                                    bool& damaged, std::string& message) {
  SetPeriod(periodStart, periodEnd);
  m_loaded = true;
  std::vector<std::string> streams;
  db.ListStreams({kVisualPageFolder}, streams, 0, 0);
  int32_t pages = 0;
  return ReadEachStream(*this, db, streams, damaged, [&] {
    int32_t tag = 0;
    const char* key = nullptr;
    const uint8_t* values = nullptr;
    int32_t count = 0;
    try {
      while (ReadRecord(db, tag, key, values, count, nullptr)) {
        if (tag != 1 || key == nullptr || count != 0) continue;
        if (!ReadPage(db, *FindOrAddPage(key))) {
          damaged = true;
          return false;
        }
        // The counter runs on across streams. Pages 1 to 100 skip the test; the 101st makes it and
        // restarts the count.
        if (++pages <= kPagesPerMemoryTest) continue;
        pages = 0;
        if (IsMemoryLimitExceeded()) {
          // Too little memory does not mean bad data, so damaged is cleared and the message gives
          // the reason.
          damaged = false;
          message = kVisualMemoryMessage;
          return false;
        }
      }
    } catch (const std::bad_alloc&) {
      // A pool that cannot grow is the memory limit reached.
      HandleOutOfMemory();
      damaged = false;
      message = kVisualMemoryMessage;
      return false;
    }
    return true;
  });
}

void CVisualPageProcessor::WriteReport(CReportBuilder& builder) {
  m_progress = 0;
  CAnalyzerStrListSorter pages(m_pages, false, true, true);
  auto row = [&](const std::string& label, int64_t value) {
    const std::array<std::string, 2> cells = {label, builder.FormatInteger(value)};
    builder.AddRow(kRowAlternating, cells, {}, false);
  };
  std::size_t written = 0;
  for (CAnalyzerStrNode* n : pages.Nodes()) {
    if (IsCancelled()) break;
    const auto* page = static_cast<const CVisualPageNode*>(n);
    const std::string section = page->text;
    builder.BeginTable(kCategory, section, "Summary", "", "", 2, {});
    row("Hits", static_cast<int64_t>(page->hits));
    row("Visitors", static_cast<int64_t>(page->visitors));
    builder.EndTable();
    for (const NamedList& named : kTextLists) {
      const CAnalyzerStrList& list = page->*named.list;
      // An empty list gets no table, while Summary is written for each page reached.
      if (list.count == 0) continue;
      builder.BeginTable(kCategory, section, named.name, "", "", 2, {});
      CAnalyzerStrListSorter entries(list, false, true, true);
      for (CAnalyzerStrNode* entry : entries.Nodes()) row(entry->text, entry->value);
      builder.EndTable();
    }
    if (page->searchEngines.count != 0) {
      builder.BeginTable(kCategory, section, "SearchEngines", "", "", 2, {});
      CAnalyzerStrListSorter engines(page->searchEngines, false, true, true);
      for (CAnalyzerStrNode* e : engines.Nodes()) {
        // The engine's name heads the rows of its phrases; its own total is not written.
        builder.AddSolidRow(e->text, false);
        CAnalyzerStrListSorter phrases(static_cast<CSENode*>(e)->phrases, false, true, true);
        for (CAnalyzerStrNode* phrase : phrases.Nodes()) row(phrase->text, phrase->value);
      }
      builder.EndTable();
    }
    if (++written % 10 == 0) {
      ++m_progress;
      ShowProgress();
    }
  }
  // Counts the last, incomplete group of ten: 25 pages give 2 steps in the loop and 1 here, which
  // equals the write weight (25 + 9) / 10 = 3.
  if (written % 10 != 0) {
    ++m_progress;
    ShowProgress();
  }
}

}  // namespace qvx

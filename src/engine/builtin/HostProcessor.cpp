/*
 * Counts hits, visits and bytes per visitor host and writes them as the Top Hosts table or its
 * short dashboard form. In analysis ProcessVisit feeds nodes kept per day, and SaveData writes one
 * stream a day. In a report LoadData merges those streams into the single list m_totals, or
 * ProcessStoredHit and ProcessStoredVisit count stored raw records into it; when the hosts do not
 * fit in memory, LoadBounded keeps only the ranked rows. RankHosts then serves both tables.
 * Configure has to run before loading or counting stored records, because the sort column it picks
 * decides what goes into a node's value, where -1 means not listed.
 */
#include "engine/builtin/HostProcessor.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <string_view>
#include <vector>

#include "engine/builtin/SummaryProcessor.h"
#include "engine/processors/DataProcLink.h"
#include "engine/processors/DayCounters.h"
#include "engine/processors/ProcessorSet.h"
#include "foundation/lists/AnalyzerStrListSorter.h"
#include "foundation/options/Options.h"
#include "foundation/rules/CountryCodes.h"
#include "foundation/run/RunContext.h"
#include "foundation/run/RunProgress.h"
#include "foundation/text/KeyedHash.h"
#include "foundation/text/TextUtils.h"
#include "profile/reports/ReportDest.h"
#include "profile/settings/Profile.h"
#include "records/PackedHit.h"
#include "records/VisitRecord.h"
#include "report/api/ReportBuilder.h"
#include "tables/CustomReportTable.h"
#include "tables/DataTypes.h"

namespace qvx {

namespace {

// Taken records between two memory-limit tests while loading.
constexpr int32_t kRecordsPerMemoryTest = 10000;
// The order counts: GetSortColumn and VisiblePositionOf number the shown ones of these from 4
// upwards, so reordering them would change what a stored sort choice means.
constexpr std::array<uint64_t, 3> kValueColumns = {kColHits, kColVisitors, kColBandwidth};
// The rows of the dashboard form.
constexpr int32_t kDashboardRows = 12;

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

}  // namespace

CHostProcessor::CHostProcessor(CAnalyzerMemoryManager* pool, bool reportMode)
    : CDataProcessor(pool, reportMode, false) {
  // In analysis the hits come with their visit (kNoSpiderHits and kOnlySuccessfulHits still
  // choose them); stored hits come one by one.
  m_flags = (reportMode ? kReceivesHits : 0) | kReceivesVisits | kNoSpiderHits;
}

CHostProcessor::~CHostProcessor() { m_dayLists.DeleteAll(); }

// GetSortColumn also sets m_ascending. The column must be known before stored records arrive,
// since UpdateSortValue copies only that column's count into a node's value.
void CHostProcessor::Configure() {
  m_sortColumn = GetSortColumn(m_ascending);
  m_hostsReportOn = !IsHostsReportOff(m_profile, m_options);
  m_spidersAreVisitors = SpidersCountAsVisitors(m_profile, m_options);
  m_exchangesNamedValues = m_hostsReportOn;
}

// The view state holds the reader's choice as a signed number: its size is a column position
// counted from 4 over the columns not hidden, its minus sign means ascending. With Hits hidden,
// Visitors is 4 and Bandwidth 5, so -5 gives Bandwidth ascending. A number that matches no
// position, 0 included, leaves the default column in descending order.
uint64_t CHostProcessor::GetSortColumn(bool& ascending) const {
  ascending = false;
  uint64_t column = GetContentsSortColumns(kHostsTableId, kItemTable);
  if (m_viewState == nullptr) return column;
  const int32_t n = GetStrStatsValue3(*m_viewState, kHostsTableId);
  const int32_t wanted = n < 0 ? -n : n;
  int32_t position = 4;
  const uint64_t hidden =
      m_profile != nullptr ? m_profile->reportContents.GetHiddenColumns(kHostsTableId, kItemTable)
                           : 0;
  for (const uint64_t code : kValueColumns) {
    if ((hidden & code) != 0) continue;
    if (position == wanted) {
      ascending = n < 0;
      return code;
    }
    ++position;
  }
  return column;
}

// Counts positions the way GetSortColumn does, so that the sort mark lands on the column sorted
// by. Returns 0 for a hidden column, which callers read as not there.
int32_t CHostProcessor::VisiblePositionOf(uint64_t column) const {
  int32_t position = 4;
  for (const uint64_t code : kValueColumns) {
    if (!IsContentsColumnShown(kHostsTableId, kItemTable, code)) continue;
    if (code == column) return position;
    ++position;
  }
  return 0;
}

// In a report the time is ignored and a host has one node for the whole period, which is why the
// report callers pass 0. In analysis the node belongs to the host and the day of the time, and may
// be null.
CHostNode* CHostProcessor::GetHostNode(int32_t time, const char* host) {
  if (!m_reportMode) return GetDayHostNode(time, host);
  if (CAnalyzerStrNode* found = m_totals.Find(host)) return static_cast<CHostNode*>(found);
  auto* node = new (*m_memoryManager) CHostNode();
  node->SetText(host, *m_memoryManager);
  m_totals.Insert(node);
  // The list's lastHit is set by hand to the node just inserted.
  m_totals.lastHit = node;
  return node;
}

// Finds or makes the node of a host on one day through an open-addressed hash table per day. A new
// node goes into the table and into m_newHosts, but reaches the day's sorted list only in
// FileNewHosts, so counting needs no ordered insert. Returns null when the day has no list.
CHostNode* CHostProcessor::LookUpDayHost(int32_t day, const char* host) {
  if (m_currentDay == nullptr || day != m_currentDayKey) {
    // The day's list is made when the day is first met, as the list map's order depends on it.
    if (m_dayLists.GetList(day) == nullptr) return nullptr;
    m_currentDay = &m_dayHosts[day];
    m_currentDayKey = day;
  }
  DayHosts& hosts = *m_currentDay;
  const std::string_view text(host);
  const auto hash = static_cast<uint32_t>(HashLogText(text));
  // The table is kept at most half full, so the probe below is sure to meet an empty slot and end.
  // An empty table gets 256 slots; with 128 hosts in it, (128 + 1) * 2 = 258 exceeds 256 and it
  // doubles to 512. Sizes stay powers of two, which the masks rely on.
  if ((hosts.count + 1) * 2 > hosts.slots.size()) {
    std::vector<HostSlot> old(std::max<std::size_t>(hosts.slots.size() * 2, 256));
    // After the swap the member holds the larger empty table and the local one the former slots.
    old.swap(hosts.slots);
    const std::size_t mask = hosts.slots.size() - 1;
    for (const HostSlot& slot : old) {
      if (slot.node == nullptr) continue;
      // The stored hash is enough to place a slot again; no texts are compared, since the slots
      // hold distinct hosts.
      std::size_t at = slot.hash & mask;
      while (hosts.slots[at].node != nullptr) at = (at + 1) & mask;
      hosts.slots[at] = slot;
    }
  }
  const std::size_t mask = hosts.slots.size() - 1;
  std::size_t at = hash & mask;
  for (; hosts.slots[at].node != nullptr; at = (at + 1) & mask) {
    const HostSlot& slot = hosts.slots[at];
    // Hash and length are tested first, so the bytes are compared only for a near-certain match,
    // and the equal lengths keep memcmp inside both texts.
    if (slot.hash == hash && slot.length == text.size() &&
        std::memcmp(slot.node->text, text.data(), text.size()) == 0) {
      m_lastNode = slot.node;
      m_lastDay = day;
      return slot.node;
    }
  }
  // The probe stopped at the empty slot where this host belongs. Everything that can throw comes
  // before the slot is filled and counted, so a refused allocation leaves the table without a
  // half-made entry.
  auto* node = new (*m_memoryManager) CHostNode();
  node->SetText(text, *m_memoryManager);
  m_newHosts.emplace_back(day, node);
  hosts.slots[at] = HostSlot{hash, static_cast<uint32_t>(text.size()), node};
  ++hosts.count;
  m_lastNode = node;
  m_lastDay = day;
  return node;
}

// Moves the nodes gathered by LookUpDayHost into their days' lists, sorted by day and then by
// text. Until this has run the lists lack those hosts, so it has to come before any walk over
// m_dayLists. Clearing m_newHosts keeps a second call from inserting a node twice.
void CHostProcessor::FileNewHosts() {
  if (m_newHosts.empty()) return;
  std::sort(m_newHosts.begin(), m_newHosts.end(), [](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first < b.first;
    return CompareNodeText(a.second->text, b.second->text) < 0;
  });
  // The list exists, because LookUpDayHost queues a node only after getting the list of its day.
  for (const auto& [day, node] : m_newHosts) m_dayLists.GetList(day)->Insert(node);
  m_newHosts.clear();
}

void CHostProcessor::SetCountry(CHostNode& node, uint32_t address) {
  // The first country found for a host stays; later addresses of the same host do not change it.
  if (node.szCountry[0] != '\0') return;
  // The located place is kept for the last address, so a run of hits from one address costs one
  // lookup. Without a lookup object the place is zeroed, and the country can then come from the
  // host text alone.
  if (address != m_lastAddress) {
    m_lastAddress = address;
    if (m_options != nullptr && m_options->geoIPLookup != nullptr) {
      m_options->geoIPLookup->Lookup(address, m_geo);
    } else {
      std::memset(&m_geo, 0, sizeof m_geo);
    }
  }
  if (m_options == nullptr) return;
  // The code depends on the located country and the host text only: a host that just got none
  // for this address gets none again.
  if (&node == m_noCountryNode && address == m_noCountryAddress) return;
  char code[kCountryCodeBufferSize];
  if (!GetCountryCode(m_geo.Country, node.text, code, m_options->domains) || code[0] == '\0') {
    m_noCountryNode = &node;
    m_noCountryAddress = address;
    return;
  }
  node.szCountry[0] = LowerAscii(code[0]);
  node.szCountry[1] = LowerAscii(code[1]);
}

// Counts one visit and its hits into the host's nodes, per day. The hits go to the days of their
// own times, the visit to the day it began, so a visit running past midnight may touch two nodes.
// It is counted after its hits.
void CHostProcessor::ProcessVisit(const VisitRecord& visit) {
  try {
    // The hits first, as if handed one by one: all of them are the visit host's, so its node is
    // looked up once per day the hits touch and no hit's host text is read.
    const uint32_t hitFlags = m_flags | kReceivesHits;
    int32_t nodeDay = 0;
    CHostNode* node = nullptr;
    for (const PackedHit* hit = visit.hitList.head; hit != nullptr; hit = hit->next) {
      if (!WantsHit(hitFlags, hit->Status(), hit->IsSpider())) continue;
      const int32_t time = hit->Time();
      // The node is fetched again only when the day changes. If none could be had, the next hit
      // tries anew, since node is still null.
      if (node == nullptr || DayKeyOf(time) != nodeDay) {
        node = GetHostNode(time, visit.visitorKey);
        if (node == nullptr) continue;
        nodeDay = DayKeyOf(time);
      }
      ++node->nHits;
      node->nBytes = AddSaturated(node->nBytes, static_cast<uint64_t>(hit->Bytes()));
      // A host that an earlier spider visit marked as not listed gets listed again once a hit
      // counts for it.
      if (node->value == -1) node->value = 0;
      UpdateCountry(*node, hit->NumericAddress());
    }

    node = GetHostNode(visit.firstTime, visit.visitorKey);
    if (node == nullptr) return;
    // A spider's visit adds no visitor unless the settings count spiders as visitors. A host with
    // nothing else counted is marked -1 and stays out of the tables; one that already has hits or
    // visits keeps its place.
    if (visit.spiderVisit && !m_spidersAreVisitors) {
      if (node->nHits == 0 && node->nVisits == 0) node->value = -1;
      return;
    }
    ++node->nVisits;
    if (node->value == -1) node->value = 0;
    UpdateCountry(*node, visit.numericAddress);
  } catch (const std::bad_alloc&) {
    HandleOutOfMemory();
  }
}

// Like SetCountry, keeps the first country a host gets. The empty test comes before the copy, so
// reading the second character stays within the string: a one-letter code yields the terminator.
void CHostProcessor::CountStoredCountry(CHostNode& node, const char* country, bool lower) {
  if (node.szCountry[0] != '\0' || country == nullptr || country[0] == '\0') return;
  node.szCountry[0] = lower ? LowerAscii(country[0]) : country[0];
  node.szCountry[1] = lower ? LowerAscii(country[1]) : country[1];
}

// Writes the count into value only if the given column is the one sorted by. Callers invoke it
// after each change of a count, which keeps value in step with the count it mirrors; passing
// m_sortColumn itself refreshes it after a merge.
void CHostProcessor::UpdateSortValue(CHostNode& node, uint64_t column) {
  if (m_sortColumn != column) return;
  if (column == kColHits) node.value = static_cast<int64_t>(node.nHits);
  if (column == kColVisitors) node.value = static_cast<int64_t>(node.nVisits);
  if (column == kColBandwidth) node.value = static_cast<int64_t>(node.nBytes);
}

void CHostProcessor::ProcessStoredHit(const StoredVisitRecord& visit, const StoredHitRecord& hit) {
  if (!m_reportMode) return;
  try {
    CHostNode* node = GetHostNode(0, visit.visitorKey != nullptr ? visit.visitorKey : "");
    ++node->nHits;
    node->nBytes = AddSaturated(node->nBytes, static_cast<uint64_t>(hit.bytes));
    // Needed besides the two updates below: when the table is sorted by visitors neither of them
    // touches value, and a host with hits would remain marked as not listed.
    if (node->value == -1) node->value = 0;
    UpdateSortValue(*node, kColHits);
    UpdateSortValue(*node, kColBandwidth);
    // Lower-cased like the visit's, so a host's country reads the same whichever record set it.
    CountStoredCountry(*node, visit.country, true);
  } catch (const std::bad_alloc&) {
    HandleOutOfMemory();
  }
}

void CHostProcessor::ProcessStoredVisit(const StoredVisitRecord& visit, StoredHitList) {
  // A record with a nonzero continuation adds no visitor. The hit list handed over is ignored, as
  // hits are counted in ProcessStoredHit and would otherwise count twice.
  if (!m_reportMode || visit.continuation != 0) return;
  try {
    CHostNode* node = GetHostNode(0, visit.visitorKey != nullptr ? visit.visitorKey : "");
    if (visit.spiderVisit != 0 && !m_spidersAreVisitors) {
      if (node->nHits == 0 && node->nVisits == 0) node->value = -1;
      return;
    }
    ++node->nVisits;
    if (node->value == -1) node->value = 0;
    UpdateSortValue(*node, kColVisitors);
    CountStoredCountry(*node, visit.country, true);
  } catch (const std::bad_alloc&) {
    HandleOutOfMemory();
  }
}

// The number of hosts comes from the bounded merge if that one ran, because the list is empty
// then. The merge's count includes hosts marked -1, so it can exceed the number of rows listed.
std::string CHostProcessor::GetNamedValue(const std::string& name) {
  if (name == kUniqueIPsName && m_hostsReportOn) {
    return std::to_string(m_bounded.active ? m_bounded.count : int64_t{m_totals.count});
  }
  return {};
}

void CHostProcessor::PublishNamedValues() {
  if (m_hostsReportOn && m_link != nullptr) m_link->Register(kUniqueIPsName, this);
}

// Tests the same two conditions as WriteReport, so that a table which will not be written adds no
// weight.
int32_t CHostProcessor::GetWriteWeight() {
  return IsContentsItemVisible(kHostsTableId, kItemTable) && m_hostsReportOn ? 1 : 0;
}

// Writes one stream per day: a record with tag 1, one with tag 3 per host, and one with tag 2 at
// the end. The loading side takes only tag 3 records with exactly five values, so the number and
// order of the values must match AddStoredRecord. Stops with false at the first day that fails.
bool CHostProcessor::SaveData(CAnalysisDatabase& db) {
  FileNewHosts();
  for (const auto& [day, list] : m_dayLists) {
    if (!db.OpenDayWriteStream({kHostsFolder}, day)) return false;
    bool written = WriteRecord(db, 1, nullptr, nullptr, 0, day);
    for (CAnalyzerStrNode* n = list->Head(); n != nullptr && written; n = n->next) {
      const auto* node = static_cast<const CHostNode*>(n);
      const auto c1 = static_cast<int64_t>(static_cast<signed char>(node->szCountry[0]));
      const auto c2 = static_cast<int64_t>(static_cast<signed char>(node->szCountry[1]));
      // The country travels as one number, first character times 256 plus the second: "us" is 117
      // * 256 + 115 = 30067, which AddStoredRecord splits again by division and remainder. No
      // country is stored as 0.
      const int64_t values[5] = {
          node->value, static_cast<int64_t>(node->nHits), static_cast<int64_t>(node->nVisits),
          static_cast<int64_t>(node->nBytes), node->szCountry[0] != '\0' ? c1 * 256 + c2 : 0};
      written = WriteRecord(db, 3, node->text, values, 5, day);
    }
    written = written && WriteRecord(db, 2, nullptr, nullptr, 0, day);
    // Closed before the result is tested, so that a failed write does not leave the stream open.
    const bool closed = db.CloseStreams();
    if (!written || !closed) return false;
  }
  return true;
}

// Merges one stored day of a host into its node. The counts are added in either case, but a record
// whose value is -1 brings neither country nor sort value, and marks the node -1 only while
// nothing is counted for it. A host unlisted on one day but with hits on another therefore ends up
// listed, whichever day is read first.
void CHostProcessor::AddStoredRecord(CHostNode& node, const uint8_t* values) {
  node.nHits = AddSaturated(node.nHits, static_cast<uint64_t>(StorageValue(values, 1)));
  node.nVisits = AddSaturated(node.nVisits, static_cast<uint64_t>(StorageValue(values, 2)));
  node.nBytes = AddSaturated(node.nBytes, static_cast<uint64_t>(StorageValue(values, 3)));
  if (StorageValue(values, 0) != -1) {
    const int64_t country = StorageValue(values, 4);
    node.szCountry[0] = static_cast<char>(country / 256);
    node.szCountry[1] = static_cast<char>(country % 256);
    UpdateSortValue(node, m_sortColumn);
  } else if (node.nHits == 0 && node.nVisits == 0) {
    node.value = -1;
  }
}

bool CHostProcessor::LoadData(CAnalysisDatabase& db, int32_t periodStart, int32_t periodEnd,
                              bool& damaged, std::string& message) {
  if (!m_hostsReportOn) return true;
  SetPeriod(periodStart, periodEnd);
  if (m_loaded) return true;
  // Set before reading, so a load that fails is not tried again and no day is added twice.
  m_loaded = true;
  std::vector<std::string> streams;
  db.ListStreams({kHostsFolder}, streams, m_periodStart, m_periodEnd);
  int32_t taken = 0;
  bool overLimit = false;
  const bool loaded = ReadEachStream(*this, db, streams, damaged, [&] {
    int32_t tag = 0;
    const char* key = nullptr;
    const uint8_t* values = nullptr;
    int32_t count = 0;
    int32_t day = 0;
    try {
      while (ReadRecord(db, tag, key, values, count, &day)) {
        // Skips the opening and closing records and whatever lacks a host text or the five values
        // AddStoredRecord reads.
        if (tag != 3 || key == nullptr || key[0] == '\0' || count != 5) continue;
        AddStoredRecord(*GetHostNode(0, key), values);
        // The limits are tested on every 10,001st taken record, as the tests would cost too much
        // on each one.
        if (++taken <= kRecordsPerMemoryTest) continue;
        taken = 0;
        // Memory is tested before time. Going over it is no failure yet: overLimit makes the code
        // after the loop start again with LoadBounded.
        if (IsMemoryLimitExceeded()) {
          overLimit = true;
          return false;
        }
        if (IsTimeLimitExceeded()) {
          damaged = false;
          message = kTimeoutText;
          return false;
        }
      }
    } catch (const std::bad_alloc&) {
      // A pool that cannot grow is the memory limit reached.
      HandleOutOfMemory();
      // overLimit is still false here, so the load ends with this message and does not go on to
      // the bounded passes.
      damaged = false;
      message = kHostsMemoryMessage;
      return false;
    }
    return true;
  });
  if (!overLimit) return loaded;
  // The period's hosts do not fit: drop the partial list (and its pool when it is this
  // processor's own) and merge the period again in bounded passes.
  std::destroy_at(&m_totals);
  std::construct_at(&m_totals, true);
  // The nodes of the dropped list were made in this pool, hence the list is replaced first. A pool
  // passed in from outside may hold nodes of others and is left alone.
  if (OwnsMemoryManager()) m_memoryManager->FreeAll();
  return LoadBounded(db, streams, damaged, message);
}

namespace {

// Heap bytes of one host held by a bounded pass besides a text too long for the string itself:
// the map node (tree links and colour), the key string, the host node and the allocator's share.
constexpr std::size_t kBoundedHostBytes = 48 + sizeof(std::string) + sizeof(CHostNode);
// A pass may always hold this many hosts, so the passes get on when other pools take the memory.
constexpr std::size_t kMinPassHosts = 1024;

// The form of a merged host in the spill file: value, hits, visits, bytes, the two country
// characters, the text's length, the text.
bool WriteSpilled(std::FILE* file, const std::string& text, const CHostNode& node) {
  const int64_t numbers[4] = {node.value, static_cast<int64_t>(node.nHits),
                              static_cast<int64_t>(node.nVisits),
                              static_cast<int64_t>(node.nBytes)};
  const auto length = static_cast<uint32_t>(text.size());
  return std::fwrite(numbers, sizeof numbers, 1, file) == 1 &&
         std::fwrite(node.szCountry, 2, 1, file) == 1 &&
         std::fwrite(&length, sizeof length, 1, file) == 1 &&
         (length == 0 || std::fwrite(text.data(), length, 1, file) == 1);
}

// Reads the fields in exactly the order WriteSpilled wrote them; a change to one needs the same
// change in the other. A short read gives false, with text and node possibly half filled.
bool ReadSpilled(std::FILE* file, std::string& text, CHostNode& node) {
  int64_t numbers[4] = {};
  uint32_t length = 0;
  if (std::fread(numbers, sizeof numbers, 1, file) != 1 ||
      std::fread(node.szCountry, 2, 1, file) != 1 ||
      std::fread(&length, sizeof length, 1, file) != 1) {
    return false;
  }
  text.resize(length);
  if (length != 0 && std::fread(text.data(), length, 1, file) != 1) return false;
  node.value = numbers[0];
  node.nHits = static_cast<uint64_t>(numbers[1]);
  node.nVisits = static_cast<uint64_t>(numbers[2]);
  node.nBytes = static_cast<uint64_t>(numbers[3]);
  return true;
}

// The first need listed items (value not -1) in the sorter's value order of items, which are in
// list order: only the prefix that holds them is sorted (the unlisted ones come first when
// ascending), the whole list when that prefix falls short. restore puts items back into list
// order; items are left permuted.
template <class T, class Value, class Restore>
std::vector<T> FirstListed(std::vector<T>& items, std::size_t need, std::size_t unlisted,
                           bool ascending, const Value& value, const Restore& restore) {
  std::vector<T> chosen;
  if (need == 0) return chosen;
  // In ascending order the hosts with -1 sort ahead of the listed ones, so the prefix has to cover
  // them too: for 12 rows and 3 unlisted hosts it is 15 long, in descending order 12.
  const std::size_t prefix = need + (ascending ? unlisted : 0);
  SortPrefixByValue(items, prefix, !ascending, value);
  for (std::size_t i = 0; i < items.size() && i < prefix && chosen.size() < need; ++i) {
    if (value(items[i]) != -1) chosen.push_back(items[i]);
  }
  if (chosen.size() == need) return chosen;
  // The first sort has left the items permuted, so list order is put back before sorting anew; the
  // outcome is then the same as that of one full sort from list order.
  restore(items);
  SortPrefixByValue(items, items.size(), !ascending, value);
  chosen.clear();
  for (std::size_t i = 0; i < items.size() && chosen.size() < need; ++i) {
    if (value(items[i]) != -1) chosen.push_back(items[i]);
  }
  return chosen;
}

}  // namespace

// Merges the period in passes over all its streams, each taking only the texts within a range that
// fits the budget. Ranges follow one another in text order, so appending each pass to the file
// leaves every host there once, complete and in text order. A host's place in that order, its
// ordinal, then stands for it until the shown rows are chosen and read back.
bool CHostProcessor::LoadBounded(CAnalysisDatabase& db, const std::vector<std::string>& streams,
                                 bool& damaged, std::string& message) {
  auto refuse = [&] {
    damaged = false;
    message = kHostsMemoryMessage;
    return false;
  };
  const uint64_t limit =
      m_context != nullptr ? m_context->limits.memoryLimit : kAnalyzerMemoryLimit;
  // The merged hosts in text order go to a file, from which the shown rows are taken once the
  // order of the table is known.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> spill(std::tmpfile(), &std::fclose);
  // A file from std::tmpfile is deleted when closed, so the many early returns below leave nothing
  // behind.
  if (!spill) return refuse();
  try {
    // The sort values of the hosts in text order, and the hosts' places in that order to be
    // sorted by them: 12 bytes a host, the one part of the merge that grows with the hosts.
    std::vector<int64_t> sortValues;
    std::vector<uint32_t> ranked;
    HostRanking ranking;
    std::map<std::string, CHostNode> hosts;
    std::string low;  // the pass takes texts after low (after the previous pass's range)
    bool first = true;
    int32_t taken = 0;
    for (;;) {
      // The pass may hold what the memory limit leaves beside the pools (at least an eighth of
      // the limit); the sort values and places (12 bytes a host) come on top.
      const uint64_t used = CAnalyzerMemoryManager::GetProcessAllocatedBytes();
      // For example, with a limit of 800 MB and 750 MB in use, 50 MB are left but an eighth is 100
      // MB, so the pass may hold 100 MB. The third term guarantees progress under a very small
      // limit.
      const uint64_t budget = std::max<uint64_t>(
          {limit > used ? limit - used : 0, limit / 8, kMinPassHosts * kBoundedHostBytes});
      hosts.clear();
      uint64_t held = 0;
      std::string high;  // once set, texts after high are left to later passes
      bool cut = false;
      // Estimates the heap a host takes: a text of up to 15 characters is counted as lying inside
      // the string, one of 20 adds 21 bytes with its terminator.
      auto bytesOf = [](const std::string& text) {
        return kBoundedHostBytes + (text.size() > 15 ? text.size() + 1 : 0);
      };
      bool refused = false;
      auto readPass = [&] {
        int32_t tag = 0;
        const char* key = nullptr;
        const uint8_t* values = nullptr;
        int32_t count = 0;
        int32_t day = 0;
        while (ReadRecord(db, tag, key, values, count, &day)) {
          if (tag != 3 || key == nullptr || key[0] == '\0' || count != 5) continue;
          // Merged and written by an earlier pass already; taking it again would put the host in
          // the file twice. strcmp and the map both order texts by unsigned bytes, so the range
          // tests agree with the map's order.
          if (!first && std::strcmp(key, low.c_str()) <= 0) continue;
          // Records of this text may have been dropped at a cut, so a sum begun now would be
          // incomplete. The whole host waits for a later pass. As high only falls within a pass,
          // texts up to it have had all their records taken so far.
          if (cut && std::strcmp(key, high.c_str()) > 0) continue;
          auto [at, inserted] = hosts.try_emplace(key);
          if (inserted) held += bytesOf(at->first);
          AddStoredRecord(at->second, values);
          // Of 1024 hosts 1024 - 256 = 768 are kept. With two or three hosts nothing is dropped,
          // but the range still closes at the last text, so no further host is added beyond it. At
          // least one host stays, which makes rbegin below valid.
          if (held > budget && hosts.size() > 1) {
            // Keep the lower three quarters of the texts; the rest wait for a later pass.
            auto from = std::next(hosts.begin(), static_cast<std::ptrdiff_t>(std::max<std::size_t>(
                                                     1, hosts.size() - hosts.size() / 4)));
            for (auto it = from; it != hosts.end(); ++it) held -= bytesOf(it->first);
            hosts.erase(from, hosts.end());
            high = hosts.rbegin()->first;
            cut = true;
          }
          if (++taken <= kRecordsPerMemoryTest) continue;
          taken = 0;
          // Only time is tested here, because the budget already bounds what the pass holds.
          if (IsTimeLimitExceeded()) {
            damaged = false;
            message = kTimeoutText;
            return false;
          }
        }
        return true;
      };
      // A refused allocation ends the stream's reading here, so the stream is closed.
      const bool read = ReadEachStream(*this, db, streams, damaged, [&] {
        try {
          return readPass();
        } catch (const std::bad_alloc&) {
          refused = true;
          return false;
        }
      });
      // Tested before the read result, so a refused allocation reports the memory message.
      if (refused) return refuse();
      if (!read) return false;
      // A cancelled run returns true without a ranking: m_bounded stays inactive.
      if (IsCancelled()) return true;
      for (const auto& [text, node] : hosts) {
        // Ordinals are kept in 32 bits, so more hosts than that can number are refused.
        if (sortValues.size() >= UINT32_MAX) return refuse();
        ranked.push_back(static_cast<uint32_t>(sortValues.size()));
        sortValues.push_back(node.value);
        // Unlisted hosts stay out of the sums but still get an ordinal and a place in the file,
        // otherwise the ordinals would no longer match the file's records.
        if (node.value != -1) {
          ++ranking.listed;
          ranking.hits = AddSaturated(ranking.hits, node.nHits);
          ranking.visits = AddSaturated(ranking.visits, node.nVisits);
          ranking.bytes = AddSaturated(ranking.bytes, node.nBytes);
        }
        if (!WriteSpilled(spill.get(), text, node)) return refuse();
      }
      // Without a cut the pass has taken all texts above low, so the merge is complete. After a
      // cut, low moves up to a text that was kept, so each pass gets further.
      if (!cut) break;
      low = high;
      first = false;
    }
    hosts.clear();
    const auto count = static_cast<int64_t>(sortValues.size());

    // The rows the tables show: the page of the Top Hosts table, the dashboard's first twelve.
    int64_t firstRow = 0, lastRow = 0;
    int32_t page = 1, rowsPerPage = 1;
    PageRows(ranking.listed, firstRow, lastRow, page, rowsPerPage);
    // Rows are kept from the first rank on, not from the page's first row, as the table indexes
    // them by absolute rank and the dashboard wants the top. Page 2 of 20 rows among 500 hosts
    // ends at row 39 and needs 40; with no listed host lastRow is -1 and need is 0.
    const auto need = static_cast<std::size_t>(
        std::min<int64_t>(ranking.listed, std::max<int64_t>(lastRow + 1, kDashboardRows)));
    const std::vector<uint32_t> chosen = FirstListed(
        ranked, need, static_cast<std::size_t>(count - ranking.listed), m_ascending,
        [&sortValues](uint32_t ordinal) { return sortValues[ordinal]; },
        [](std::vector<uint32_t>& items) { std::sort(items.begin(), items.end()); });
    ranked = {};
    sortValues = {};
    std::vector<std::pair<int64_t, std::size_t>> wanted;  // (ordinal, row)
    for (std::size_t row = 0; row < chosen.size(); ++row) wanted.emplace_back(chosen[row], row);
    // Sorted by ordinal, the rows can be picked up in one forward read of the file, each
    // remembering its place in the table. Chosen ordinals 7, 2, 5 become (2, 1), (5, 2), (7, 0),
    // so ordinal 2 is read first and stored as row 1.
    std::sort(wanted.begin(), wanted.end());
    ranking.rows.assign(chosen.size(), nullptr);
    // The C standard requires a repositioning or flush between writing and reading the same
    // stream.
    if (std::fseek(spill.get(), 0, SEEK_SET) != 0) return refuse();
    std::string text;
    CHostNode read;
    std::size_t next = 0;
    for (int64_t ordinal = 0; ordinal < count && next < wanted.size(); ++ordinal) {
      if (!ReadSpilled(spill.get(), text, read)) return refuse();
      if (wanted[next].first != ordinal) continue;
      // Made in the pool and not in local storage, since ranking.rows keeps bare pointers that are
      // used after this method returns.
      auto* node = new (*m_memoryManager) CHostNode();
      node->SetText(text, *m_memoryManager);
      node->value = read.value;
      node->nHits = read.nHits;
      node->nVisits = read.nVisits;
      node->nBytes = read.nBytes;
      node->szCountry[0] = read.szCountry[0];
      node->szCountry[1] = read.szCountry[1];
      ranking.rows[wanted[next++].second] = node;
    }
    if (next != wanted.size()) return refuse();
    // Set only once everything has succeeded; a refusal on the way leaves the bounded result
    // inactive.
    m_bounded.active = true;
    m_bounded.count = count;
    m_bounded.ranking = std::move(ranking);
    return true;
  } catch (const std::bad_alloc&) {
    return refuse();
  }
}

void CHostProcessor::WriteReport(CReportBuilder& builder) {
  if (!IsContentsItemVisible(kHostsTableId, kItemTable) || !m_hostsReportOn) return;
  if (builder.IsDashboard()) {
    WriteDashboardTable(builder);
  } else {
    WriteTopHostsTable(builder);
  }
}

// Gives the zero-based first and last row of the chosen page. With 45 listed hosts and 20 rows a
// page, page 3 is rows 40 to 44; page 4 would start at 60, beyond the end, and falls back to page
// 1. With none listed, lastRow is -1 and loops over the range do nothing. rowsPerPage of 0 becomes
// 1, as callers divide by it.
void CHostProcessor::PageRows(int64_t listed, int64_t& firstRow, int64_t& lastRow, int32_t& page,
                              int32_t& rowsPerPage) const {
  rowsPerPage = GetReportItemCount(kHostsTableId, kItemTable);
  if (rowsPerPage == 0) rowsPerPage = 1;
  page = m_viewState != nullptr ? GetStrStatsValue1(*m_viewState, kHostsTableId) : 0;
  if (page == 0) page = 1;
  firstRow = static_cast<int64_t>(page - 1) * rowsPerPage;
  if (firstRow > listed - 1) {
    firstRow = 0;
    page = 1;
  }
  lastRow = std::min<int64_t>(listed - 1, firstRow + rowsPerPage - 1);
}

// Returns the sums over all listed hosts and the rows needed, ranked from the first. After a
// bounded load the result is ready and is copied; otherwise the nodes of m_totals are ranked by
// the same rules, so both ways feed the tables alike.
HostRanking CHostProcessor::RankHosts() const {
  if (m_bounded.active) return m_bounded.ranking;
  HostRanking ranking;
  // The nodes in list order, as the sorter takes them; the sums need no order.
  auto inListOrder = [this](std::vector<const CHostNode*>& nodes) {
    nodes.clear();
    for (const CAnalyzerStrNode* n = m_totals.Head(); n != nullptr; n = n->next) {
      nodes.push_back(static_cast<const CHostNode*>(n));
    }
  };
  std::vector<const CHostNode*> nodes;
  nodes.reserve(static_cast<std::size_t>(std::max(m_totals.count, 0)));
  inListOrder(nodes);
  for (const CHostNode* node : nodes) {
    if (node->value == -1) continue;
    ++ranking.listed;
    ranking.hits = AddSaturated(ranking.hits, node->nHits);
    ranking.visits = AddSaturated(ranking.visits, node->nVisits);
    ranking.bytes = AddSaturated(ranking.bytes, node->nBytes);
  }
  int64_t firstRow = 0, lastRow = 0;
  int32_t page = 1, rowsPerPage = 1;
  PageRows(ranking.listed, firstRow, lastRow, page, rowsPerPage);
  const auto need = static_cast<std::size_t>(
      std::min<int64_t>(ranking.listed, std::max<int64_t>(lastRow + 1, kDashboardRows)));
  ranking.rows = FirstListed(
      nodes, need, nodes.size() - static_cast<std::size_t>(ranking.listed), m_ascending,
      [](const CHostNode* node) { return node->value; }, inListOrder);
  return ranking;
}

void CHostProcessor::WriteTopHostsTable(CReportBuilder& builder) {
  const std::array<std::string, 6> header = {"",
                                             AppendTitleMark("Host"),
                                             AppendTitleMark("Country"),
                                             AppendTitleMark("Hits"),
                                             AppendTitleMark("Visitors"),
                                             AppendTitleMark("Bandwidth&nbsp;(KB)")};
  const std::array<uint64_t, 6> codes = {0, 0, kColCountry, kColHits, kColVisitors, kColBandwidth};
  const std::array<std::string, 6> widths = {"0%", "0%", "0%", "0%", "0%", "0%"};
  std::array<std::string, 6> headerWidths = widths;
  headerWidths[1] = "100%";

  // One bit per shown sortable column, set at its position: with all three shown, bits 4, 5 and 6
  // make 112.
  uint64_t sortable = 0;
  std::vector<int32_t> visible;
  for (const uint64_t code : kValueColumns) {
    const int32_t position = VisiblePositionOf(code);
    if (position != 0) {
      sortable |= uint64_t{1} << position;
      visible.push_back(position);
    }
  }
  const int32_t n = m_viewState != nullptr ? GetStrStatsValue3(*m_viewState, kHostsTableId) : 0;
  int32_t sortPosition = 0;
  // Without a choice in the view state the default column is marked, negative when ascending. A
  // choice is passed on with its sign only if it names a shown position; otherwise the mark stays
  // 0.
  if (n == 0) {
    sortPosition = VisiblePositionOf(m_sortColumn);
    if (m_ascending) sortPosition = -sortPosition;
  } else {
    const int32_t wanted = n < 0 ? -n : n;
    for (const int32_t position : visible) {
      if (position == wanted) sortPosition = n;
    }
  }

  const HostRanking ranking = RankHosts();
  builder.BeginTable(AppendTitleMark("Visitors"), AppendTitleMark("Hosts"),
                     AppendTitleMark("Top Hosts"), kHostsTableId, kItemTable, 6, codes);
  builder.SetSortInfo(sortable, sortPosition);
  builder.AddRow(kRowTitle, header, headerWidths, false);

  const int64_t listed = ranking.listed;
  int64_t firstRow = 0, lastRow = 0;
  int32_t page = 1, rowsPerPage = 1;
  PageRows(listed, firstRow, lastRow, page, rowsPerPage);
  // The page count is rounded up: 45 hosts at 20 a page give (45 + 19) / 20 = 3.
  builder.SetPagingInfo(static_cast<int32_t>((listed + rowsPerPage - 1) / rowsPerPage), page,
                        static_cast<int32_t>(listed), rowsPerPage,
                        GetContentsItemCount(kHostsTableId, kItemTable));

  const CReportDest* server = m_profile != nullptr ? m_profile->GetServerDest() : nullptr;
  // Hosts are passed through PassText only when the server destination is enabled and saves raw
  // data.
  const bool drillDown =
      server != nullptr && server->DestEnabled && server->SaveRawData && !builder.IsDashboard();
  const SectionLookup lookup = [&builder](std::string_view section, std::string_view key) {
    return builder.TranslateInSection(std::string(section), std::string(key), "");
  };
  uint64_t shownHits = 0, shownVisits = 0, shownBytes = 0;
  // Some listed row lies outside the shown ones.
  const bool outside = listed > 0 && (firstRow > 0 || lastRow < listed - 1);
  for (int64_t i = std::max<int64_t>(firstRow, 0); i <= lastRow; ++i) {
    if (static_cast<std::size_t>(i) >= ranking.rows.size()) break;
    const CHostNode* node = ranking.rows[static_cast<std::size_t>(i)];
    shownHits = AddSaturated(shownHits, node->nHits);
    shownVisits = AddSaturated(shownVisits, node->nVisits);
    shownBytes = AddSaturated(shownBytes, node->nBytes);
    std::string host = builder.EscapeText(node->text, true);
    // The value handed over is built from the node's plain text, not from the escaped form shown
    // in the cell.
    if (drillDown) host = builder.PassText(host, std::string("0;") + node->text);
    // A node's two characters carry no terminator, so a terminated copy is made for the name
    // lookup.
    const char code[3] = {node->szCountry[0],
                          node->szCountry[0] != '\0' ? node->szCountry[1] : '\0', '\0'};
    std::string country;
    if (m_options != nullptr && code[0] != '\0') {
      country = GetCountryName(code, &lookup, m_options->domains);
    }
    // Covers both a host without a country code and a code for which no name was found.
    if (country.empty()) country = builder.TranslateReportText("Unknown");
    country = NonBreakingText(country + " ");
    const std::array<std::string, 6> cells = {
        std::to_string(i + 1),
        host,
        country,
        builder.FormatInteger(static_cast<int64_t>(node->nHits)),
        builder.FormatInteger(static_cast<int64_t>(node->nVisits)),
        builder.FormatInteger(static_cast<int64_t>(node->nBytes / 1024))};
    builder.AddRow(kRowAlternating, cells, {}, false);
  }
  // The sums are added up in bytes and divided only here, so they can exceed the column's visible
  // sum: two hosts of 1536 bytes show 1 KB each, their total 3 KB.
  auto totalRow = [&](const char* label, uint64_t hits, uint64_t visits, uint64_t bytes) {
    const std::array<std::string, 6> cells = {
        "",
        AppendTitleMark(label),
        "",
        builder.FormatInteger(static_cast<int64_t>(hits)),
        builder.FormatInteger(static_cast<int64_t>(visits)),
        builder.FormatInteger(static_cast<int64_t>(bytes / 1024))};
    builder.AddRow(kRowSummary, cells, {}, false);
  };
  if (outside) totalRow("Subtotal", shownHits, shownVisits, shownBytes);
  totalRow("Total", ranking.hits, ranking.visits, ranking.bytes);
  builder.EndTable();
}

// Shows a single value column, the one sorted by, or visitors when the sort column is neither hits
// nor bandwidth. The rows start at the first rank whatever page the view state names, and
// RankHosts supplies at least twelve of them when that many are listed.
void CHostProcessor::WriteDashboardTable(CReportBuilder& builder) {
  uint64_t column = kColVisitors;
  const char* title = "Visitors";
  if (m_sortColumn == kColHits) {
    column = kColHits;
    title = "Hits";
  } else if (m_sortColumn == kColBandwidth) {
    column = kColBandwidth;
    title = "Bandwidth&nbsp;(KB)";
  }
  const HostRanking ranking = RankHosts();
  const std::array<uint64_t, 3> codes = {0, 0, column};
  builder.BeginTable(AppendTitleMark("Visitors"), AppendTitleMark("Hosts"),
                     AppendTitleMark("Top Hosts"), kHostsTableId, kItemTable, 3, codes);
  const std::array<std::string, 3> header = {"", AppendTitleMark("Host"), AppendTitleMark(title)};
  const std::array<std::string, 3> widths = {"0%", "100%", "0%"};
  builder.AddRow(kRowTitle, header, widths, false);
  int32_t row = 0;
  for (const CHostNode* node : ranking.rows) {
    if (row >= kDashboardRows) break;
    const uint64_t value = column == kColHits        ? node->nHits
                           : column == kColBandwidth ? node->nBytes / 1024
                                                     : node->nVisits;
    const std::array<std::string, 3> cells = {std::to_string(++row),
                                              builder.EscapeText(node->text, true),
                                              builder.FormatInteger(static_cast<int64_t>(value))};
    builder.AddRow(kRowAlternating, cells, {}, false);
  }
  builder.EndTable();
}

}  // namespace qvx

// The stored raw-data reader over streams a fixture writes record by record: periods, visitor
// IDs, old and damaged hit records, the string table and its overflow, malformed records, the
// memory and time limits, cancelling and newest-first reading that the sink ends.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "../../common/RawRecordFixture.h"
#include "../BuiltinProcessorSupport.h"
#include "engine/builtin/RawDataProcessor.h"
#include "engine/builtin/RawDataReader.h"
#include "foundation/run/RunProgress.h"
#include "records/StoredRecordForm.h"

namespace qvx {
namespace {

using test::kDay;
using test::kOneDay;
using test::RawLe32;

using test::RawHit;
using test::RawText;
using test::RawVisit;

// The ID given here is the number that a visit's host field and a hit's path and device fields use
// to refer to the text.
std::string Str(int32_t day, const std::string& text, uint32_t id) {
  return RawText(day, text, id);
}
// A host of 0 refers to no text, so such a visit has an empty visitor key and its ID is followed
// by two spaces in the expected strings.
std::string Visit(int32_t day, int32_t time, uint32_t host = 0, bool continuation = false) {
  return RawVisit(day, {.time = time, .host = host, .continuation = continuation});
}
// The size can be set apart from the fields so that a case can write a shortened record (88 bytes)
// or a damaged one (90 bytes).
std::string Hit(int32_t day, uint32_t path, std::size_t size = kStoredHitSize, uint32_t device = 0,
                uint32_t port = 0) {
  return RawHit(day, {.path = path, .device = device, .port = port, .size = size});
}

// Records what reaches it: "id host [path device port, ...]" per visit.
class RecordingSink : public IStoredVisitSink {
 public:
  // A null visit marks the end of a stream, and the answer then decides whether reading goes on.
  // With a limit of 1 the first such call counts to 1, finds 1 < 1 false and ends the reading. A
  // real visit is always accepted.
  bool FilterStoredVisit(int32_t, StoredVisitRecord* visit, std::span<StoredHitRecord>& hits,
                         std::string&) override {
    if (visit == nullptr) {
      ++streamsDone;
      return streamsDone < streamLimit;
    }
    std::string shown =
        std::to_string(visit->visitorId) + " " + std::string(StoredText(visit->visitorKey));
    std::string hitText;
    // Texts are turned into strings at once, so the sink keeps no pointer into the reader's
    // records. A hit without path, device or port appears as "  0": two empty texts, their two
    // spaces and the port.
    for (const StoredHitRecord& h : hits) {
      if (!hitText.empty()) hitText += ", ";
      hitText += std::string(StoredText(h.path)) + " " + std::string(StoredText(h.deviceType)) +
                 " " + std::to_string(h.port);
    }
    visits.push_back(shown + " [" + hitText + "]");
    // The call comes after push_back, so the callback sees a count that already includes this
    // visit. The test's 1-based cancelAtVisit relies on that. An empty std::function would throw
    // when called, hence the check.
    if (onVisit) onVisit();
    return true;
  }
  // Long lists as the first, the last and the count.
  std::string Summary() const {
    std::string out;
    // Four visits are still listed in full. The limit cases, with 5000 visits, shrink to the
    // first, the last and "(5000)".
    if (visits.size() > 4) {
      return visits.front() + "; ...; " + visits.back() + " (" + std::to_string(visits.size()) +
             ")";
    }
    for (const std::string& v : visits) out += (out.empty() ? "" : "; ") + v;
    return out;
  }
  std::vector<std::string> visits;
  int streamsDone = 0;
  // The default lies far above the 30 streams of the largest case, so the sink ends the reading
  // just where a case lowers it.
  int streamLimit = 1000;
  std::function<void()> onVisit;
};

// ids of a day: visitor count times 65,536 plus the day number.
std::string Id(int64_t count, int32_t day = kDay) {
  // The count starts again at 0 with each day, so equal counts on two days differ in the day
  // number alone. The product is formed in 64 bits; the largest count used, 4999, gives
  // 327,614,464 before the day is added.
  return std::to_string(count * 65536 + day / kOneDay);
}

class RawDataReader : public test::ProcessorTest {};

TEST_F(RawDataReader, Cases) {
  const int32_t day2 = kDay + kOneDay;
  // These are 12,000 records in visit and hit pairs, enough to pass the 10,001 at which the limit
  // cases stop. The first 10,000 make 5000 whole visits; record 10,001 opens visit number 5000,
  // which the sink is not expected to receive.
  std::vector<std::string> manyVisits;
  for (int i = 0; i < 6000; ++i) {
    manyVisits.push_back(Visit(kDay, kDay + i));
    manyVisits.push_back(Hit(kDay, 0));
  }
  test::RawStreams month;
  for (int d = 0; d < 30; ++d) {
    month.push_back({kDay + d * kOneDay, {Visit(kDay + d * kOneDay, kDay + d * kOneDay + 60)}});
  }
  // Every field has a default, so a case names just what it changes. The period includes both its
  // end days. Damage is reported by corrupt with an empty error text, while a limit sets the error
  // text and leaves corrupt false.
  struct Case {
    const char* name = "";
    test::RawStreams streams = {};
    int32_t first = kDay;
    int32_t last = kDay + kOneDay;
    std::string shown = "";
    bool result = true;
    bool corrupt = false;
    std::string error = "";
    bool newestFirst = false;
    int streamLimit = 1000;  // streams after which the sink wants no more
    bool lowMemoryLimit = false;
    bool pastTimeLimit = false;
    int cancelAtVisit = 0;  // the run is cancelled while this visit (1-based) is handed on
  };
  // In the overflow case, ID 70000 resolves for the first visit but not for the second: the string
  // record "/b" after the hits begins a new table, so the older IDs 1 and 70000 read as empty
  // there. ID 9 was never defined and reads as empty too, without counting as damage.
  const std::vector<Case> cases = {
      {.name = "no streams in the period",
       .streams = {{kDay, {Visit(kDay, kDay)}}},
       .first = kDay + 5 * kOneDay,
       .last = kDay + 6 * kOneDay},
      {.name = "records outside the period",
       .streams = {{kDay, {Visit(kDay - kOneDay, kDay - 10), Hit(kDay - kOneDay, 0)}}}},
      {.name = "visitor ids by day",
       .streams = {{kDay, {Visit(kDay, kDay + 5), Visit(kDay, kDay + 9)}},
                   {day2, {Visit(day2, day2 + 1)}}},
       .shown = Id(0) + "  []; " + Id(1) + "  []; " + Id(0, day2) + "  []"},
      {.name = "a continuation record takes a number",
       .streams =
           {{kDay, {Visit(kDay, kDay + 1), Visit(kDay, kDay + 2, 0, true), Visit(kDay, kDay + 3)}}},
       .shown = Id(0) + "  []; " + Id(1) + "  []; " + Id(2) + "  []"},
      {.name = "an 88-byte hit reads with a zero tail",
       .streams = {{kDay,
                    {Str(kDay, "/a", 1), Str(kDay, "PC", 2), Visit(kDay, kDay),
                     Hit(kDay, 1, 96, 2, 80), Hit(kDay, 1, 88, 2, 80)}}},
       .shown = Id(0) + "  [/a PC 80, /a  0]"},
      {.name = "a 90-byte hit is damage",
       .streams = {{kDay, {Visit(kDay, kDay), Hit(kDay, 0, 90)}}},
       .result = false,
       .corrupt = true},
      {.name = "a hit before any visit is damage",
       .streams = {{kDay, {Str(kDay, "/a", 1), Hit(kDay, 1)}}},
       .result = false,
       .corrupt = true},
      {.name = "overflow id, undefined id, a block's own table",
       .streams = {{kDay,
                    {Str(kDay, "big.example", 70000), Str(kDay, "/a", 1), Visit(kDay, kDay, 70000),
                     Hit(kDay, 1), Hit(kDay, 9), Str(kDay, "/b", 2), Visit(kDay, kDay + 1, 70000),
                     Hit(kDay, 1), Hit(kDay, 2)}}},
       .shown = Id(0) + " big.example [/a  0,   0]; " + Id(1) + "  [  0, /b  0]"},
      {.name = "a string record without its NUL ends its stream quietly",
       .streams = {{kDay,
                    {Str(kDay, "/a", 1), Visit(kDay, kDay), Hit(kDay, 1),
                     test::RawHead(kDay, kRawTextTag) + "/b" + RawLe32(2), Visit(kDay, kDay + 1)}},
                   {day2, {Visit(day2, day2)}}},
       .shown = Id(0) + "  [/a  0]; " + Id(0, day2) + "  []"},
      {.name = "the memory limit stops after 10,001 records",
       .streams = {{kDay, manyVisits}},
       .shown = Id(0) + "  [  0]; ...; " + Id(4999) + "  [  0] (5000)",
       .result = false,
       .error = kRawDataMemoryText,
       .lowMemoryLimit = true},
      {.name = "the time limit stops after 10,001 records",
       .streams = {{kDay, manyVisits}},
       .shown = Id(0) + "  [  0]; ...; " + Id(4999) + "  [  0] (5000)",
       .result = false,
       .error = kTimeoutText,
       .pastTimeLimit = true},
      {.name = "a cancel hands on the pending visit",
       .streams = {{kDay,
                    {Visit(kDay, kDay), Hit(kDay, 0), Visit(kDay, kDay + 1), Hit(kDay, 0),
                     Visit(kDay, kDay + 2)}},
                   {day2, {Visit(day2, day2)}}},
       .shown = Id(0) + "  [  0]; " + Id(1) + "  []",
       .cancelAtVisit = 1},
      {.name = "newest first, ended by the sink after one stream",
       .streams = month,
       .first = kDay,
       .last = kDay + 29 * kOneDay,
       .shown = Id(0, kDay + 29 * kOneDay) + "  []",
       .newestFirst = true,
       .streamLimit = 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case expects its own streams and no others, so nothing written for the case before may
    // remain in the store.
    test::WriteRawStreams(Db(), c.streams);
    CAnalysisDatabase db;
    ASSERT_TRUE(db.Open(Db(), CAnalysisDatabase::kModeReadOnly, nullptr));
    CRunContext run;
    // A limit of 0 is exceeded by whatever memory the process uses, so the case does not depend on
    // the machine.
    run.limits.memoryLimit = c.lowMemoryLimit ? 0 : kAnalyzerMemoryLimit;
    if (c.pastTimeLimit) {
      run.limits.startTime = 1;  // a second after 1970 began, with a limit of a second
      run.limits.timeLimit = 1;
    }
    CRawDataProcessor raw(nullptr, true, &m_options);
    raw.SetContext(&run);
    RecordingSink sink;
    sink.streamLimit = c.streamLimit;
    // A cancelAtVisit of 0 never matches, since the size is at least 1 here. In the cancel case
    // the first visit is handed on once the second visit record has been read; the second then
    // still arrives, without its hit, and nothing after it does.
    sink.onVisit = [&] {
      if (static_cast<int>(sink.visits.size()) == c.cancelAtVisit) run.Cancel();
    };
    bool corrupt = false;
    std::string error;
    // Cancelling and an end asked for by the sink both count as success; damage and the two limits
    // return false.
    EXPECT_EQ(ReadStoredRawData(c.first, c.last, raw, db, corrupt, error, sink, c.newestFirst),
              c.result);
    EXPECT_EQ(corrupt, c.corrupt);
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(sink.Summary(), c.shown);
    // The visit list alone would not show a stream that was read without yielding a visit, so the
    // number of end-of-stream calls is checked as well.
    if (c.streamLimit == 1) {
      EXPECT_EQ(sink.streamsDone, 1);
    }
    // The next case writes to the same path, so the store is closed first.
    db.Close();
  }
}

}  // namespace
}  // namespace qvx

// The activity log's records: the line format, disabled stores, appends of many processes at
// once that never mix their lines, and the records read back.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "../../common/TempDir.h"
#include "../../common/ZoneGuard.h"
#include "app/core/program/ActivityLog.h"

namespace qvx {
namespace {

TEST(ActivityLog, RecordLines) {
  const test::ZoneGuard zone("XYZ-2");  // local time two hours east of UTC
  CActivityLogFile log("/unused");
  log.SetSource("Quorvex");
  const int64_t t = 1704190272;  // 2024-01-02 10:11:12 UTC
  const struct {
    const char* text;
    int isError;
    const char* source;
    const char* line;
  } cases[] = {
      {"x", 1, "", "01/02/2024 12:11:12 | Error | Quorvex | x\n"},
      {"x", 2, "Scheduler", "01/02/2024 12:11:12 | Info | Scheduler | x\n"},  // only 1 is Error
      // CR and LF become blanks, so a record always stays one line; '|' is kept.
      {"a\r\nb | c\n", 0, "S\rrc", "01/02/2024 12:11:12 | Info | S rc | a  b | c \n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(log.FormatRecord(t, c.text, c.isError, c.source), c.line) << c.text;
  }
}

TEST(ActivityLog, DisabledStoreAndUnwritableFile) {
  test::TempDir temp;
  CActivityLogFile log(temp.Str() + "Schedule.log");
  log.SetEnabled(false);
  EXPECT_FALSE(log.AddRecord("lost", 0));
  EXPECT_FALSE(std::filesystem::exists(temp.Str() + "Schedule.log"));
  log.SetEnabled(true);
  EXPECT_TRUE(log.AddRecord("kept", 0));
  EXPECT_NE(test::TempDir::ReadFile(temp.Str() + "Schedule.log").find(" | Info |  | kept\n"),
            std::string::npos);
  log.SetFilePath(temp.Str() + "no/such/folder/Schedule.log");
  EXPECT_FALSE(log.AddRecord("lost", 1));
}

TEST(ActivityLog, ConcurrentWritersKeepWholeLines) {
  test::TempDir temp;
  const std::string path = temp.Str() + "Schedule.log";
  const std::string text(3000, 'x');  // longer than a pipe's atomic write
  constexpr int kWriters = 6;
  constexpr int kRecords = 60;
  for (int w = 0; w < kWriters; ++w) {
    if (fork() == 0) {
      CActivityLogFile log(path);
      log.SetSource("W" + std::to_string(w));
      for (int i = 0; i < kRecords; ++i) log.AddRecord(text, 0);
      _exit(0);
    }
  }
  for (int w = 0; w < kWriters; ++w) wait(nullptr);
  const std::string content = test::TempDir::ReadFile(path);
  int lines = 0;
  for (std::size_t at = 0; at < content.size(); ++lines) {
    const std::size_t end = content.find('\n', at);
    ASSERT_NE(end, std::string::npos);
    const std::string line = content.substr(at, end - at);
    EXPECT_EQ(line.substr(19, 10), " | Info | ");
    EXPECT_EQ(line.substr(line.size() - text.size() - 3), " | " + text);
    at = end + 1;
  }
  EXPECT_EQ(lines, kWriters * kRecords);
}

TEST(ActivityLog, ParseLine) {
  const test::ZoneGuard zone("XYZ-2");  // local time two hours east of UTC
  const int64_t t = 1704183072;         // 01/02/2024 10:11:12 local time
  const struct {
    const char* line;
    bool valid;
    int32_t kind;
    const char* source;
    const char* text;
  } cases[] = {
      {"01/02/2024 10:11:12 | Error | Quorvex | x", true, 1, "Quorvex", "x"},
      {"01/02/2024 10:11:12|Info|Scheduler|Started as application", true, 0, "Scheduler",
       "Started as application"},
      {"  01/02/2024 10:11:12 \t|  Error  |  Q  |  x y  ", true, 1, "Q", "x y"},
      {"01/02/2024 10:11:12 | Warning | S | t", true, 0, "S", "t"},  // only "Error" is 1
      {"01/02/2024 10:11:12 | error | S | t", true, 0, "S", "t"},
      // The writer does not escape '|': a text holding one is cut there.
      {"01/02/2024 10:11:12 | Info | S | a | b", true, 0, "S", "a"},
      // Runs of '|' make no field, so the fields move up.
      {"01/02/2024 10:11:12 || Error ||| S | t", true, 1, "S", "t"},
      {"01/02/2024 10:11:12 | Info || t", false, 0, "t", ""},
      {"01/02/2024 10:11:12 | Info |  | t", false, 0, "", "t"},  // a blank source field
      {"01/02/2024 10:11:12 | Info | S |", false, 0, "S", ""},
      {"01/02/2024 10:11:12 | Info | S |   ", false, 0, "S", ""},
      {"13/02/2024 10:11:12 | Info | S | t", false, 0, "S", "t"},  // no such month
      {"01/02/1970 10:11:12 | Info | S | t", false, 0, "S", "t"},
      {"garbage", false, 0, "", ""},
      {"", false, 0, "", ""},
      {"||||", false, 0, "", ""},
  };
  for (const auto& c : cases) {
    CActivityLogRecord record;
    record.Kind = 7;
    record.Source = "old";
    EXPECT_EQ(record.ParseLine(c.line), c.valid) << c.line;
    EXPECT_EQ(record.Kind, c.kind) << c.line;
    EXPECT_EQ(record.Source, c.source) << c.line;
    EXPECT_EQ(record.Text, c.text) << c.line;
    if (c.valid) {
      EXPECT_EQ(record.Time, t) << c.line;
    }
  }
}

class ActivityLogRead : public test::TempDirTest {};

TEST_F(ActivityLogRead, LoadRecordsInFileOrder) {
  const test::ZoneGuard zone("UTC0");
  // LF and CR LF lines (files written elsewhere), a line that is no record, and a last line
  // without its line end.
  const std::string path = m_temp
                               .WriteFile("Schedule.log",
                                          "01/02/2024 10:00:00 | Info | Scheduler | one\n"
                                          "not a record\r\n"
                                          "01/02/2024 10:00:01 | Error | Quorvex | two\r\n"
                                          "\n"
                                          "01/02/2024 10:00:02 | Info | Quorvex | three\r")
                               .string();
  CActivityLogFile log(path);
  std::vector<CActivityLogRecord> records(1);
  log.LoadRecords(records);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].Text, "one");
  EXPECT_EQ(records[1].Kind, 1);
  EXPECT_EQ(records[1].Text, "two");
  EXPECT_EQ(records[2].Text, "three");
  EXPECT_EQ(records[2].Time, 1704189602);

  for (const std::string& unreadable : {m_temp.Str() + "missing.log", m_temp.Str()}) {
    log.SetFilePath(unreadable);
    log.LoadRecords(records);
    EXPECT_TRUE(records.empty()) << unreadable;
  }
  // A store given no path reads and writes the data root's log; the program folder is
  // read-only once installed.
  EXPECT_EQ(CActivityLogFile("").GetFilePath(), DataRoot() + "Activity.log");
}

TEST_F(ActivityLogRead, RecordsBeingAppendedAreReadWhole) {
  const std::string path = m_temp.Str() + "Schedule.log";
  const std::string text(100000, 'x');  // a record far longer than one page
  constexpr int kWriters = 3;
  constexpr int kRecords = 40;
  for (int w = 0; w < kWriters; ++w) {
    if (fork() == 0) {
      CActivityLogFile log(path);
      log.SetSource("W" + std::to_string(w));
      for (int i = 0; i < kRecords; ++i) log.AddRecord(text, 0);
      _exit(0);
    }
  }
  CActivityLogFile log(path);
  std::vector<CActivityLogRecord> records;
  std::size_t lastCount = 0;
  int loads = 0;
  do {
    log.LoadRecords(records);
    ++loads;
    for (const CActivityLogRecord& record : records) {
      ASSERT_EQ(record.Text.size(), text.size()) << "load " << loads;
    }
    lastCount = records.size();
  } while (lastCount < static_cast<std::size_t>(kWriters * kRecords) && loads < 100000);
  for (int w = 0; w < kWriters; ++w) wait(nullptr);
  log.LoadRecords(records);
  EXPECT_EQ(records.size(), static_cast<std::size_t>(kWriters * kRecords));
}

}  // namespace
}  // namespace qvx

// The activity log's records: the line format, disabled stores, and appends of many processes at
// once that never mix their lines.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "../common/TempDir.h"
#include "../common/ZoneGuard.h"
#include "app/core/ActivityLog.h"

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

}  // namespace
}  // namespace qvx

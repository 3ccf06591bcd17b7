// tablecalc against counts made without the table code: awk over the log's fields and the
// classify tool's names for its user agents.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "../common/Shell.h"
#include "../common/TempDir.h"
#include "tableengine/ItemKey.h"

namespace qvx {
namespace {

namespace fs = std::filesystem;
using test::RunShell;
using test::ShellQuote;
using test::ToolPath;

// The tool gets the gzip file itself, while the shell counts unpack the same file with zcat, so
// both sides see the same lines.
const std::string kLog = QVX_TEST_DATA_DIR "/logs/generated-2000.log.gz";

// Empty fields are kept, because callers pick columns by position: "a\t\tb" gives three fields, a
// trailing tab adds an empty last one, and an empty line gives one empty field.
std::vector<std::vector<std::string>> Lines(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    std::size_t at = 0;
    while (true) {
      const std::size_t tab = line.find('\t', at);
      fields.push_back(line.substr(at, tab == std::string::npos ? std::string::npos : tab - at));
      if (tab == std::string::npos) break;
      at = tab + 1;
    }
    rows.push_back(fields);
  }
  return rows;
}

// Undoes the \xNN escapes of a printed key.
std::string Unescape(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // All four characters of an escape must be there; a shorter tail at the end of the text is
    // copied as it stands. The two characters after the x must start with a hex digit, or stoi
    // throws.
    if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x') {
      out += static_cast<char>(std::stoi(text.substr(i + 2, 2), nullptr, 16));
      // Together with the loop's own step this moves four characters on, so \x05 becomes the
      // single byte 5.
      i += 3;
    } else {
      out += text[i];
    }
  }
  return out;
}

// "count value" lines of uniq -c as value -> count.
std::map<std::string, int64_t> UniqCounts(const std::string& text) {
  std::map<std::string, int64_t> counts;
  std::istringstream in(text);
  int64_t count = 0;
  std::string value;
  // uniq -c pads its counts with spaces, which the extraction skips. getline then takes the rest
  // of the line, so a value with spaces inside it stays whole and only the blanks before it are
  // cut. The value must hold something other than spaces, as substr throws when nothing is found.
  while (in >> count) {
    std::getline(in, value);
    counts[value.substr(value.find_first_not_of(' '))] = count;
  }
  return counts;
}

// Gives the tests the two sides they compare: Run returns the rows tablecalc prints for the log,
// Awk the counts made from the log's own fields.
class TableCalc : public test::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    // A data root holding the rule files.
    test::CopyRuleFiles(DataRoot());
  }
  // The arguments go to the shell as written, so callers quote table names that contain spaces. A
  // wrong exit status is recorded as a failure but does not stop the test, and the output is still
  // returned.
  std::vector<std::vector<std::string>> Run(const std::string& args) {
    const auto [status, out] =
        RunShell("QUORVEX_DATA=" + ShellQuote(DataRoot()) + " " +
                 ShellQuote(ToolPath("tablecalc")) + " " + args + " " + ShellQuote(kLog));
    EXPECT_EQ(status, 0) << args;
    return Lines(out);
  }
  // The program prints one value per log line, and the result maps each value to its number of
  // lines. The sort is needed because uniq merges neighbouring equal lines only.
  std::map<std::string, int64_t> Awk(const std::string& program) {
    return UniqCounts(
        RunShell("zcat " + ShellQuote(kLog) + " | awk " + ShellQuote(program) + " | sort | uniq -c")
            .second);
  }
};

TEST_F(TableCalc, StatusCodesDaysAndHoursEqualAwk) {
  auto rows = Run("--table 'Status Codes' --total");
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows[0][0], "key");
  EXPECT_EQ(rows[0][1], "Hits");
  std::map<std::string, int64_t> status;
  // Row 0 holds the column titles, so counting starts at row 1.
  for (std::size_t i = 1; i < rows.size(); ++i) status[rows[i][0]] = std::stoll(rows[i][1]);
  EXPECT_EQ(status, Awk("{print $9}"));

  // Daily Hits per day: the per-day form names the day, and the key is that day's number.
  rows = Run("--table 'Daily Hits'");
  EXPECT_EQ(rows[0][0], "day");
  std::map<std::string, int64_t> days;
  for (std::size_t i = 1; i < rows.size(); ++i) {
    days[rows[i][0]] += std::stoll(rows[i][2]);
    // date gives the seconds of that day's UTC midnight, and the decoded key counts days since
    // 1970-01-01: 2024-01-01 is day 19723, and 19723 * 86400 = 1704067200. The key is printed
    // escaped, so it is unescaped before decoding.
    const std::string epoch = RunShell("date -u -d " + rows[i][0] + " +%s").second;
    EXPECT_EQ(DecodeSortableNumber(Unescape(rows[i][1])) * 86400, std::stoll(epoch));
  }
  std::map<std::string, int64_t> awkDays;
  // The fourth field looks like [10/Oct/2000:13:55:36; the 11 characters after the bracket are the
  // date.
  for (const auto& [date, count] : Awk("{print substr($4, 2, 11)}")) {
    // date does not read 10/Oct/2000, so it is rewritten as "10 Oct 2000". The output 2000-10-10
    // is then cut to ten characters, which drops the newline.
    const std::string day = date.substr(0, 2) + " " + date.substr(3, 3) + " " + date.substr(7, 4);
    awkDays[RunShell("date -u -d " + ShellQuote(day) + " +%F").second.substr(0, 10)] += count;
  }
  EXPECT_EQ(days, awkDays);
  EXPECT_EQ(days.size(), 3u);

  rows = Run("--table 'Activity by Hour of Day' --total");
  std::map<std::string, int64_t> hours;
  for (std::size_t i = 1; i < rows.size(); ++i) {
    char hour[8];
    // Two digits with a leading zero match the text in the log, where hour 5 is written 05.
    std::snprintf(hour, sizeof hour, "%02lld",
                  static_cast<long long>(DecodeSortableNumber(Unescape(rows[i][0]))));
    hours[hour] = std::stoll(rows[i][1]);
  }
  EXPECT_EQ(hours, Awk("{print substr($4, 14, 2)}"));
}

TEST_F(TableCalc, BrowserVersionsEqualClassify) {
  // A definition of the test's own, so the result does not hang on the settings of a built-in
  // table. The expected side below counts log lines, not visitors, hence the zero for one hit
  // value per visitor.
  m_temp.WriteFile(
      "browsers.cfg",
      "[11111111-2222-3333-4444-555555555555]\r\nTitle=Browser Versions\r\nCategory=Custom\r\n"
      "MainData=512\r\nColumns=2\r\nDefaultSort=2\r\nMainShowBrowserVersions=1\r\n"
      "MainOneHitValuePerVisitor=0\r\n");
  const auto rows = Run("--definitions " + ShellQuote(m_temp.Str() + "browsers.cfg") +
                        " --table 'Browser Versions' --total");
  std::map<std::string, int64_t> browsers;
  for (std::size_t i = 1; i < rows.size(); ++i) browsers[rows[i][0]] = std::stoll(rows[i][1]);
  // classify's browser name per line, the agent itself where it names none; spiders left out.
  const std::string agents = m_temp.Str() + "agents.txt";
  const std::string names = m_temp.Str() + "names.txt";
  // Split at double quotes, a line of the combined log format has the user agent as its sixth
  // piece. classify has to answer each agent with exactly one line, since paste pairs the two
  // files by line number.
  ASSERT_EQ(RunShell("zcat " + ShellQuote(kLog) + " | awk -F'\"' '{print $6}' > " +
                     ShellQuote(agents) + " && " + ShellQuote(ToolPath("classify")) + " --config " +
                     ShellQuote(DataRoot() + "Config/") + " < " + ShellQuote(agents) + " > " +
                     ShellQuote(names))
                .first,
            0);
  // The name fields come first and the agent is appended, so field 0 is the browser, field 3 the
  // spider and field 4 the agent.
  const std::string joined =
      RunShell("paste " + ShellQuote(names) + " " + ShellQuote(agents)).second;
  std::map<std::string, int64_t> expected;
  for (const auto& fields : Lines(joined)) {
    if (fields.size() < 5 || !fields[3].empty()) continue;  // a spider
    expected[fields[0].empty() ? fields[4] : fields[0]] += 1;
  }
  // Without this, two empty maps would compare equal and the test would prove nothing.
  EXPECT_FALSE(expected.empty());
  EXPECT_EQ(browsers, expected);
}

// The pages table counts, per path, the lines whose file the page rule names a page (a listed
// extension or a folder; the analysis takes a last path part without a dot for a folder) that its
// own settings keep: status below 400, no spider.
TEST_F(TableCalc, MostPopularPagesEqualAwkOverPageLines) {
  const auto rows = Run("--table 'Most Popular Pages' --total");
  std::map<std::string, int64_t> pages;
  for (std::size_t i = 1; i < rows.size(); ++i) pages[rows[i][0]] = std::stoll(rows[i][1]);
  const std::string agents = m_temp.Str() + "agents.txt";
  const std::string spiders = m_temp.Str() + "spiders.txt";
  // Keeps only the spider column, one line per log line and empty for an ordinary visitor, so that
  // it can be pasted beside the paths and status codes.
  ASSERT_EQ(RunShell("zcat " + ShellQuote(kLog) + " | awk -F'\"' '{print $6}' > " +
                     ShellQuote(agents) + " && " + ShellQuote(ToolPath("classify")) + " --config " +
                     ShellQuote(DataRoot() + "Config/") + " < " + ShellQuote(agents) +
                     " | cut -f4 > " + ShellQuote(spiders))
                .first,
            0);
  // The first field is the spider, the second "path status". The path is cut at ?, # or ;, so
  // "/shop?x=1 200" becomes /shop, has no dot in its last part, and is counted as /shop/.
  // "/a/Index.HTML 200" passes on its lowercased extension but is printed in its own case, and
  // /logo.png is dropped.
  const std::string program =
      "$1 == \"\" { split($2, a, \" \"); p = a[1]; sub(/[?#;].*/, \"\", p);"
      " n = split(p, x, \"/\"); if (index(x[n], \".\") == 0 && p !~ /\\/$/) p = p \"/\";"
      " e = \"\"; if (p ~ /\\/$/) e = \"/\";"
      " else if (index(x[n], \".\") > 0) { m = split(x[n], b, \".\"); e = tolower(b[m]) }"
      " if (a[2] < 400 && (e == \"/\" || e ~ /^(asp|aspx|cfm|htm|html|jsp|php|shtm|shtml)$/))"
      " print p }";
  // Awk must split at the tab alone: with its default splitting an empty spider field would vanish
  // and the path would move into its place.
  const std::string counted =
      RunShell("zcat " + ShellQuote(kLog) + " | awk '{print $7\" \"$9}' | paste -d '\t' " +
               ShellQuote(spiders) + " - | awk -F'\t' " + ShellQuote(program) + " | sort | uniq -c")
          .second;
  const auto expected = UniqCounts(counted);
  EXPECT_GT(expected.size(), 5u);
  EXPECT_EQ(pages, expected);
}

// Log lines with control bytes, bytes 1 to 4 and 10,000-byte texts: every table runs to its end
// and prints its keys escaped.
TEST_F(TableCalc, HostileLogPrintsEscapedKeys) {
  // This log is plain text and not kLog, which Run always passes, so the loop builds its own
  // command.
  const std::string log = QVX_TEST_DATA_DIR "/logs/hostile.log";
  for (const char* table : {"Status Codes", "Most Popular Pages", "Most Used Browsers",
                            "Top Referring URLs", "Activity by Hour of Day", "Top Search Keywords",
                            "Top Paths Through Site", "404 Errors", "Pages and Queries"}) {
    const auto [status, out] = RunShell("QUORVEX_DATA=" + ShellQuote(DataRoot()) + " " +
                                        ShellQuote(ToolPath("tablecalc")) + " --table " +
                                        ShellQuote(table) + " " + ShellQuote(log));
    EXPECT_EQ(status, 0) << table;
    // More than one line means that at least one row follows the titles.
    EXPECT_GT(Lines(out).size(), 1u) << table;
    for (const char c : out) {
      // Where char is signed, bytes from 0x80 up would be negative and fail the check below, so
      // they are compared as unsigned.
      const auto b = static_cast<unsigned char>(c);
      EXPECT_TRUE(b >= 0x20 || c == '\t' || c == '\n') << table << " prints byte " << int(b);
      // One bad byte is enough to fail a table; stopping here avoids a message for every further
      // one.
      if (b < 0x20 && c != '\t' && c != '\n') break;
    }
  }
}

}  // namespace
}  // namespace qvx

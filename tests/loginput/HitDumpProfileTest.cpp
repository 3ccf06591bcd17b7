// hitdump --profile on the real-server fixture logs, counted against awk.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../common/Shell.h"
#include "../common/TempDir.h"

namespace qvx {
namespace {

// Keeps only the text the command printed, so a test that needs the exit status has to end its
// command with "; echo $?".
std::string Shell(const std::string& command) { return test::RunShell(command).second; }

std::string Quote(const std::string& text) { return test::ShellQuote(text); }

struct FilterSpec {
  int type;  // 0 include, 1 exclude
  // Written unchanged as Filter<n>. The cases below pair 0 with host masks, 1 with requested
  // files, 3 with statuses, 13 with methods, 14 with users and 27 with the time taken.
  int field;
  const char* mask;
};

struct Case {
  const char* what;
  std::vector<FilterSpec> filters;
  // The program is pasted between single quotes, so it must not contain one. It must also print a
  // number when nothing matches, hence "n + 0": an unset n prints as a blank line, on which
  // std::stol throws.
  const char* awk;  // prints the number of accepted lines
  bool timedLog = false;
  const char* mainCfg = "";
  const char* ignoreLists = "";
};

class HitDumpProfileTest : public test::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    for (const char* name : {"Browsers.cfg", "OperatingSystems.cfg", "DeviceTypes.cfg",
                             "Spiders.cfg", "SearchEngines.cfg", "Domains.cfg"}) {
      std::filesystem::create_directories(DataRoot() + "Config");
      // copy_file throws if the source is missing or the target exists, so a broken setup fails
      // here and not as a wrong count later.
      std::filesystem::copy_file(std::string(QVX_SOURCE_DATA_DIR) + "/Config/" + name,
                                 DataRoot() + "Config/" + name);
    }
  }

  // Each call overwrites the same p.pfl, so a returned path describes only the latest case.
  std::string WriteProfile(const Case& c) {
    std::string text =
        "[General]\nIndexFile=index.html\n[Logs]\nSource=0\n"
        "LogFormat-Format=" +
        std::string(c.timedLog ? "1\nLogFormat-FormatSubType=5\n"
                                 "LogFormat-CustomFormat=%h %l %u %t \"%r\" %>s %b %D\n"
                               : "0\n") +
        "[TimeRange]\nType=0\n[Filters]\nCount=" + std::to_string(c.filters.size()) + "\n";
    // Keys are numbered from 0 to Count - 1. The filter {0, 3, "200 301"} at index 0 becomes
    // FilterType0=0, FilterCriteria0=0, Filter0=3, Mask0=200 301, CaseSensitive0=0 and Enabled0=1.
    for (std::size_t i = 0; i < c.filters.size(); ++i) {
      const std::string n = std::to_string(i);
      text += "FilterType" + n + "=" + std::to_string(c.filters[i].type) + "\nFilterCriteria" + n +
              "=0\nFilter" + n + "=" + std::to_string(c.filters[i].field) + "\nMask" + n + "=" +
              c.filters[i].mask + "\nCaseSensitive" + n + "=0\nEnabled" + n + "=1\n";
    }
    return m_temp.WriteFile("p.pfl", text).string();
  }

  std::string HitDump() const { return test::ToolPath("hitdump"); }

  // hitdump --accepted prints what awk counts, --rejected the rest; standard error ends with the
  // accepted count.
  void CheckCases(const std::vector<Case>& cases) {
    // Each path is quoted by itself and the results are joined with blanks, so the shell sees
    // three arguments. Quoting the joined string again would turn them into one.
    const std::string logs = Quote(test::TestDataPath("logs/apache-combined.log")) + " " +
                             Quote(test::TestDataPath("logs/nginx-combined.log")) + " " +
                             Quote(test::TestDataPath("logs/apache-combined-vhost.log"));
    const std::string timed = Quote(test::TestDataPath("logs/apache-timed.log"));
    const std::string err = Quote(m_temp.Str() + "err.txt");
    for (const Case& c : cases) {
      // Both files are written for every case, also when empty, so that no setting of the previous
      // case stays in force.
      m_temp.WriteFile("data/Config/Main.cfg", c.mainCfg);
      m_temp.WriteFile("data/Config/IgnoreLists.cfg", c.ignoreLists);
      const std::string pfl = Quote(WriteProfile(c));
      const std::string& files = c.timedLog ? timed : logs;
      // One awk run reads all the files, so n and NR add up over the three logs instead of
      // starting again for each.
      const std::string expected = Shell("awk -F'\"' '" + std::string(c.awk) + "' " + files);
      const std::string total = Shell("cat " + files + " | wc -l");
      // The two runs side by side: each loads the program options first.
      const std::string run = Quote(HitDump()) + " --profile " + pfl;
      // The first pipeline runs in the background, and "wait" holds the shell until it has
      // finished; without it file "a" could be read half written. Only the --accepted run writes
      // err.txt, so the two runs cannot mix their counts.
      Shell(run + " --accepted " + files + " 2>" + err + " | wc -l >" + Quote(m_temp.Str() + "a") +
            " & " + run + " --rejected " + files + " 2>/dev/null | wc -l >" +
            Quote(m_temp.Str() + "r") + "; wait");
      const std::string accepted = test::TempDir::ReadFile(m_temp.Str() + "a");
      const std::string rejected = test::TempDir::ReadFile(m_temp.Str() + "r");
      const std::string counts = test::TempDir::ReadFile(m_temp.Str() + "err.txt");
      // std::stol throws on empty text, so a run that left no output must stop here, with the name
      // of the case.
      ASSERT_FALSE(expected.empty() || accepted.empty() || rejected.empty()) << c.what;
      EXPECT_EQ(std::stol(accepted), std::stol(expected)) << c.what;
      EXPECT_EQ(std::stol(accepted) + std::stol(rejected), std::stol(total)) << c.what;
      // The number goes through std::stol to lose its line end. The "\n" put after it keeps
      // accepted=12 from matching accepted=120.
      EXPECT_NE(counts.find(" rejected=0 accepted=" + std::to_string(std::stol(accepted)) + "\n"),
                std::string::npos)
          << c.what << ": " << counts;
    }
  }
};

// awk reads '"'-separated fields: $2 the request, $3 status and bytes, $4 the referrer.
TEST_F(HitDumpProfileTest, HitFiltersMatchAnIndependentCount) {
  // Includes are alternatives and an exclude overrides them: in the last case a line needs status
  // 200 or a /private/ path, and is still dropped for HEAD, POST or alice. For page files,
  // "/a/b.HTML?x=1" loses its query, gives the extension "html" and counts, as does a path ending
  // in "/".
  CheckCases({
      {"status list",
       {{0, 3, "200 301"}},
       R"({split($3, s, " "); if (s[1] == "200" || s[1] == "301") n++} END {print n + 0})"},
      {"page files",
       {{0, 1, "%PageFiles%"}},
       R"({split($2, r, " "); p = r[2]; sub(/[?#;].*/, "", p); k = split(p, seg, "/");
          e = seg[k]; if (p ~ /\/$/) { n++; next }
          if (e ~ /\./) { sub(/.*\./, "", e); e = tolower(e);
            if (e ~ /^(asp|aspx|cfm|htm|html|jsp|php|shtm|shtml)$/) n++ } }
          END {print n + 0})"},
      {"host mask", {{0, 0, "127.0.0.?"}}, R"($1 ~ /^127\.0\.0\.1 / {n++} END {print n + 0})"},
      {"excluded host mask", {{1, 0, "127.*"}}, R"(END {print 0})"},
      {"includes and excludes",
       {{0, 3, "200"}, {0, 1, "/private/*"}, {1, 13, "HEAD POST"}, {1, 14, "alice"}},
       R"({split($2, r, " "); split($3, s, " "); u = $1; sub(/^[^ ]+ [^ ]+ /, "", u);
          sub(/ \[.*$/, "", u);
          if ((s[1] == "200" || r[2] ~ /^\/private\//) && r[1] != "HEAD" && r[1] != "POST" &&
              u != "alice") n++} END {print n + 0})"},
  });
}

TEST_F(HitDumpProfileTest, IgnoreListsAndTimeTakenMatchAnIndependentCount) {
  // The time-taken case rounds half up: 499 microseconds give 0 ms, 500 give 1, 2499 give 2 and
  // 2500 give 3, so the range 1-2 accepts 500 to 2499.
  CheckCases({
      {"referrer prefixes in the ignore list",
       {},
       R"(tolower($4) !~ /^(https:\/\/www\.google\.com\/|http:\/\/example\.org\/)/ {n++}
          END {print n + 0})",
       false,
       "[IgnoreLists]\nUseReferrerIgnoreList=1\n",
       "[Hit.Referrer]\r\nhttps://www.google.com/*\r\nhttp://EXAMPLE.org/*\r\n"},
      {"host entry in the ignore list, list switched off",
       {},
       R"(END {print NR})",
       false,
       "[IgnoreLists]\nUseHostIgnoreList=0\n",
       "[Hit.Host]\r\n127.0.0.1\r\n"},
      {"host entry in the ignore list",
       {},
       R"(END {print 0})",
       false,
       "[IgnoreLists]\nUseHostIgnoreList=1\n",
       "[Hit.Host]\r\n127.0.0.1\r\n"},
      {"time-taken range in microseconds rounded to milliseconds",
       {{0, 27, "1-2"}},
       R"({k = split($0, w, " "); t = int((w[k] + 500) / 1000); if (t >= 1 && t <= 2) n++}
          END {print n + 0})",
       true},
  });
}

TEST_F(HitDumpProfileTest, BadArgumentsAndMissingProfile) {
  const std::string log = Quote(test::TestDataPath("logs/apache-combined.log"));
  EXPECT_EQ(Shell(Quote(HitDump()) + " --accepted " + log + " >/dev/null 2>&1; echo $?"), "2\n");
  // x.pfl need not exist: status 2 instead of 1 shows that the clash of options is found before
  // the profile is opened.
  EXPECT_EQ(Shell(Quote(HitDump()) + " --profile x.pfl --format iis " + log +
                  " >/dev/null 2>&1; echo $?"),
            "2\n");
  const std::string missing = m_temp.Str() + "none.pfl";
  EXPECT_EQ(Shell(Quote(HitDump()) + " --profile " + Quote(missing) + " " + log + " 2>&1; echo $?"),
            "hitdump: Cannot open file " + missing + "\n1\n");
}

}  // namespace
}  // namespace qvx

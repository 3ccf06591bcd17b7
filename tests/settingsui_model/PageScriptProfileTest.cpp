// The page script runner's profile commands on fresh data roots: the New wizard, Edit and Copy,
// and what their stores leave for the analysis.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "../common/Shell.h"
#include "../common/TempDir.h"

namespace qvx {
namespace {

using test::RunShell;
using test::ShellQuote;
using test::ToolPath;

// Runs the pagescript tool as a separate process on a temporary data root, compares its transcript
// exactly, and then reads the profile it stored. Scripts are lines of TAB-separated fields that
// press buttons and set controls by number. Two tests go further and pass the stored profile to
// the analyze and hitdump tools, to show that what the dialogs write is what those tools read. Run
// overwrites the script and the error text, so Stderr must be read before the next Run.
class PageScriptProfileTest : public test::TempDirTest {
 protected:
  // Runs pagescript with args and the script; returns its exit status and standard output.
  std::pair<int, std::string> Run(const std::string& args, const std::string& script) {
    m_temp.WriteFile("script.txt", script);
    // The args go in unquoted so that they can hold several words, which leaves it to the caller
    // to quote a path inside them. Standard error goes to a file to keep it out of the transcript.
    return RunShell(ShellQuote(ToolPath("pagescript")) + " " + args + " " +
                    ShellQuote(m_temp.Str() + "script.txt") + " 2>" +
                    ShellQuote(m_temp.Str() + "stderr.txt"));
  }
  std::string Stderr() const { return Read(m_temp.Str() + "stderr.txt"); }
  std::string Profiles() const { return DataRoot() + "Profiles/"; }
  // Binary mode keeps the bytes as they are, which the comparison of a file before and after a
  // cancel relies on. A file that cannot be opened reads as empty text.
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // A profile file of the data root with the given [General] and [Report] keys.
  std::string WriteProfile(const std::string& name, const std::string& general,
                           const std::string& report = "") {
    // The general and report texts land inside their own sections and may hold several keys
    // separated by line breaks. The result ends with a line break, so a test can append a further
    // section.
    m_temp.WriteFile("data/Profiles/" + name,
                     "[Profile]\nName=Shop\n[General]\nIndexFile=index.htm\n" + general +
                         "\n[Logs]\nSource=0\nFilePath=/var/log/a.log\n[Report]\nDest=0\n" +
                         report + "\n");
    return Profiles() + name;
  }
  // True when the file text (LF or CR LF lines) holds the line.
  static bool Has(const std::string& text, const std::string& line) {
    // The leading line break lets the first line match like the others. Whole lines are compared,
    // so "Count=7" is not found in "PeriodCount=7", but the section a line stands in is not looked
    // at.
    std::string lines = "\n";
    for (char c : text) {
      if (c != '\r') lines += c;
    }
    return lines.find("\n" + line + "\n") != std::string::npos;
  }
};

TEST_F(PageScriptProfileTest, NewProfileWizardStoresWhatTheAnalysisReads) {
  const std::string log = m_temp.Str() + "access.log";
  const auto [genStatus, genOut] = RunShell("python3 " + ShellQuote(QVX_LOG_GENERATOR) +
                                            " --lines 300 --days 3 -o " + ShellQuote(log));
  ASSERT_EQ(genStatus, 0) << genOut;
  // The name and domain are typed with blanks, a scheme and a closing slash, to show below that
  // the stored values are cleaned. The script goes back from the log page while its path is still
  // empty, then forward again to fill it in.
  const auto [status, out] = Run("profile --new",
                                 "set\t1001\t  Shop \n"
                                 "set\t1011\t http://www.shop.example/ \n"
                                 "set\t1004\tindex.html\n"
                                 "next\n"
                                 "# Back from an empty path shows no message\n"
                                 "back\n"
                                 "next\n"
                                 "set\t1002\t" +
                                     log +
                                     "\n"
                                     "next\n"
                                     "set\t1093\tAll activity\n"
                                     "next\n"
                                     "next\n"
                                     "finish\n");
  ASSERT_EQ(status, 0) << Stderr();
  // The transcript has no message line, so going back from the empty path was silent. The fresh
  // data root has no profiles, which makes the new file number 1.
  EXPECT_EQ(out,
            "dialog\tProfile Properties\n"
            "closed\tProfile Properties\tok\n"
            "saved\t" +
                Profiles() + "1.pfl\n");
  const std::string pfl = Read(Profiles() + "1.pfl");
  EXPECT_TRUE(Has(pfl, "Name=Shop")) << pfl;
  EXPECT_TRUE(Has(pfl, "Domain=www.shop.example")) << pfl;
  // The stored form of the "All activity" choice.
  EXPECT_TRUE(Has(pfl, "Type=0")) << pfl;

  // The fixed time zone keeps the run independent of the machine's own, and the database goes into
  // the temporary folder.
  const auto [analyzeStatus, totals] = RunShell(
      "TZ=UTC " + ShellQuote(ToolPath("analyze")) + " --db " + ShellQuote(m_temp.Str() + "t.db") +
      " --totals " + ShellQuote(Profiles() + "1.pfl") + " 2>/dev/null");
  ASSERT_EQ(analyzeStatus, 0) << totals;
  // The generator wrote 300 lines and the period is unlimited, so the total must be 300. The TABs
  // on both sides rule out a longer number such as 3000.
  EXPECT_NE(totals.find("total\t300\t"), std::string::npos) << totals;
}

TEST_F(PageScriptProfileTest, WizardButtonsAndTimeRange) {
  // Going back from Time Range with a count of 0 is refused, unlike going back from an empty path.
  // The wizard stays on the page, so the 7 is typed into the same field and two more steps reach
  // the end.
  const auto [status, out] = Run("profile --new",
                                 "set\t1011\tshop.example\n"
                                 "set\t1004\tindex.htm\n"
                                 "next\n"
                                 "set\t1002\t/var/log/a.log\n"
                                 "next\n"
                                 "set\t1093\tLast <n> full days\n"
                                 "set\t1270\t0\n"
                                 "back\n"
                                 "set\t1270\t7\n"
                                 "next\n"
                                 "next\n"
                                 "finish\n");
  ASSERT_EQ(status, 0) << Stderr();
  // The one message belongs to the refused step back, and the focus line names the page and the
  // control that hold the bad value.
  EXPECT_EQ(out,
            "dialog\tProfile Properties\n"
            "message\tQuorvex\tEnter an integer between 1 and 1000.\n"
            "focus\tTime Range\t1270\n"
            "closed\tProfile Properties\tok\n"
            "saved\t" +
                Profiles() + "1.pfl\n");
  const std::string pfl = Read(Profiles() + "1.pfl");
  // The script sets no name, so the default is stored.
  EXPECT_TRUE(Has(pfl, "Name=New Profile")) << pfl;
  // The two sevens are unrelated: Type stands for the choice "Last <n> full days", and PeriodCount
  // is the number typed for n.
  EXPECT_TRUE(Has(pfl, "Type=7")) << pfl;
  EXPECT_TRUE(Has(pfl, "PeriodCount=7")) << pfl;

  // General has no Back; "ok" is no wizard step.
  const auto [backStatus, backOut] = Run("profile --new", "back\n");
  EXPECT_EQ(backStatus, 1);
  // A step that the page cannot do ends the tool with status 1, and the error names the script
  // line at fault.
  EXPECT_EQ(Stderr(), "pagescript: line 1: the page shows no \"back\" button\n");
}

TEST_F(PageScriptProfileTest, EditCancelKeepsTheFileAndOkSavesIt) {
  const std::string path =
      WriteProfile("shop.pfl", "Domain=quorvex-sample.example", "CreateSiteOverlay=1");
  // Taken before the first run, so that the cancelled edit can be compared byte for byte, not just
  // by the name that was typed.
  const std::string before = Read(path);
  const auto [cancelStatus, cancelOut] = Run("profile " + ShellQuote(path),
                                             "set\t1001\tOther\n"
                                             "cancel\n");
  ASSERT_EQ(cancelStatus, 0) << Stderr();
  EXPECT_EQ(cancelOut, "dialog\tProfile Properties\nclosed\tProfile Properties\tcancel\n");
  EXPECT_EQ(Read(path), before);

  // The script types nothing; it opens Tracking and confirms. The stored overlay setting of 1 is
  // expected to come back as 0.
  const auto [status, out] = Run("profile " + ShellQuote(path),
                                 "page\tTracking\n"
                                 "ok\n");
  ASSERT_EQ(status, 0) << Stderr();
  EXPECT_EQ(out,
            "dialog\tProfile Properties\n"
            "closed\tProfile Properties\tok\n"
            "saved\t" +
                path + "\n");
  EXPECT_TRUE(Has(Read(path), "CreateSiteOverlay=0")) << Read(path);
}

TEST_F(PageScriptProfileTest, CopyStoresTheNextFreeNumber) {
  const std::string path = WriteProfile("1.pfl", "Domain=www.shop.example");
  const auto [status, out] = Run("profile --copy " + ShellQuote(path), "ok\n");
  ASSERT_EQ(status, 0) << Stderr();
  // The source already has number 1, so the copy gets 2.
  EXPECT_EQ(out,
            "dialog\tProfile Properties\n"
            "closed\tProfile Properties\tok\n"
            "saved\t" +
                Profiles() + "2.pfl\n");
  const std::string copy = Read(Profiles() + "2.pfl");
  EXPECT_TRUE(Has(copy, "Name=Copy of Shop")) << copy;
  EXPECT_TRUE(Has(copy, "Domain=www.shop.example")) << copy;
  // The source must keep its own name. Has compares whole lines, so "Name=Copy of Shop" would not
  // satisfy this.
  EXPECT_TRUE(Has(Read(path), "Name=Shop"));
}

// Three filters built in the wizard, added out of order: shown and stored sorted, and applied to
// the hits as an independent count of the log says.
TEST_F(PageScriptProfileTest, FiltersBuiltInTheWizardAreStoredAndApplied) {
  const std::string log = m_temp.Str() + "access.log";
  const auto [genStatus, genOut] = RunShell("python3 " + ShellQuote(QVX_LOG_GENERATOR) +
                                            " --lines 2000 --days 3 -o " + ShellQuote(log));
  ASSERT_EQ(genStatus, 0) << genOut;
  // Campaign queries in the forms the Query filter must tell apart.
  const std::string agent = "\"-\" \"Mozilla/5.0 (X11; Linux x86_64; rv:120.0) Firefox/120.0\"";
  // Of these five hits two must be kept: the first, and the second, whose parameter differs in
  // case and position. The third has a longer value, the fourth is a redirection, and the fifth
  // asks for a style sheet with POST instead of GET. The temporary stream closes at the end of the
  // statement, so the lines are in the file before a tool reads it.
  std::ofstream(log, std::ios::app)
      << "10.0.0.1 - - [02/Mar/2024:10:00:00 +0000] \"GET /?utm_source=newsletter&utm_medium=email"
         " HTTP/1.1\" 200 100 " << agent << "\n"
      << "10.0.0.1 - - [02/Mar/2024:10:00:01 +0000] \"GET /sale.html?ref=mail&UTM_SOURCE=Newsletter"
         " HTTP/1.1\" 200 100 " << agent << "\n"
      << "10.0.0.1 - - [02/Mar/2024:10:00:02 +0000] \"GET /sale.html?utm_source=newsletter2"
         " HTTP/1.1\" 200 100 " << agent << "\n"
      << "10.0.0.1 - - [02/Mar/2024:10:00:03 +0000] \"GET /promo.html?utm_source=newsletter"
         " HTTP/1.1\" 301 100 " << agent << "\n"
      << "10.0.0.1 - - [02/Mar/2024:10:00:04 +0000] \"POST /css/site.css HTTP/1.1\" 200 100 "
      << agent << "\n";
  const std::string path = WriteProfile("shop.pfl", "", "");
  {
    std::string text = Read(path);
    // The 14 is the length of the placeholder path that WriteProfile puts in, so the two must
    // change together.
    text.replace(text.find("/var/log/a.log"), 14, log);
    // Type 0 is what "All activity" stores, so the period drops no hits and the filters alone
    // decide the count.
    m_temp.WriteFile("data/Profiles/shop.pfl", text + "[TimeRange]\nType=0\n");
  }
  const auto [status, out] =
      Run("profile " + ShellQuote(path), Read(test::TestDataPath("pagescript/profile-filters.txt")));
  ASSERT_EQ(status, 0) << Stderr();
  // Four filter dialogs open but the last is cancelled, which leaves three. In the list lines the
  // first flag marks the current row and the second the ticked ones. The rows come out in sorted
  // order, with the named filter between the exclude and the include.
  EXPECT_EQ(out,
            "dialog\tProfile Properties\n"
            "dialog\tNew Filter\n"
            "closed\tNew Filter\tok\n"
            "dialog\tNew Filter\n"
            "closed\tNew Filter\tok\n"
            "dialog\tNew Filter\n"
            "dialog\tNew Criteria\n"
            "closed\tNew Criteria\tok\n"
            "dialog\tNew Criteria\n"
            "closed\tNew Criteria\tok\n"
            "closed\tNew Filter\tok\n"
            "dialog\tNew Filter\n"
            "closed\tNew Filter\tcancel\n"
            "control\t1067\t1\t1\tGET styles and scripts\n"
            "line\t1067\t0\t1\tExclude - Status Code: 3*\n"
            "line\t1067\t1\t1\tGET styles and scripts\n"
            "line\t1067\t0\t1\tInclude - Query: utm_source=newsletter\n"
            "closed\tProfile Properties\tok\n"
            "saved\t" +
                path + "\n");
  const std::string pfl = Read(path);
  // The number at the end of a key is the filter's place in the sorted list, so the status filter
  // is 0 and the query filter 2. Filter 1 combines two criteria, numbered 0 and 1 in front of the
  // dash. FilterType is 1 for the exclude and 0 for the include.
  for (const char* line :
       {"Count=3", "FilterType0=1", "Filter0=3", "Mask0=3*", "FilterCriteria1=1",
        "FilterName1=GET styles and scripts", "Criteria0-Filter1=1", "Criteria0-Mask1=*.css *.js",
        "Criteria1-Filter1=13", "Criteria1-Mask1=GET", "FilterType2=0", "Filter2=16",
        "Mask2=utm_source=newsletter", "Enabled2=1"}) {
    EXPECT_TRUE(Has(pfl, line)) << line << "\n" << pfl;
  }

  // Kept: not a redirection, and a GET of a style sheet or script or a newsletter visit.
  const std::string awk =
      "awk -F'\"' '{ split($2, r, \" \"); split($3, s, \" \"); m = r[1]; u = r[2]; q = \"\"; "
      "i = index(u, \"?\"); if (i) { q = substr(u, i + 1); u = substr(u, 1, i - 1) } "
      "if (s[1] ~ /^3/) next; lu = tolower(u); lq = \"&\" tolower(q) \"&\"; "
      "if ((m == \"GET\" && lu ~ /\\.(css|js)$/) || lq ~ /&utm_source=newsletter&/) n++ } "
      "END { print n + 0 }' " +
      ShellQuote(log);
  // The awk program splits at the double quotes, so field 2 is the request and field 3 starts with
  // the status. It puts an ampersand on both ends of the query to match a whole parameter:
  // "&utm_source=newsletter2&" does not contain "&utm_source=newsletter&".
  const auto [awkStatus, expected] = RunShell(awk);
  ASSERT_EQ(awkStatus, 0);
  // The accepted hits are counted as output lines, to be compared with the awk count.
  const auto [dumpStatus, count] =
      RunShell(ShellQuote(ToolPath("hitdump")) + " --profile " + ShellQuote(path) +
               " --accepted " + ShellQuote(log) + " 2>/dev/null | wc -l");
  ASSERT_EQ(dumpStatus, 0);
  // The appended lines give exactly two kept hits, so a higher count shows that generated lines
  // pass the filters as well and the comparison below covers more than the special cases.
  EXPECT_GT(std::stoi(expected), 2);
  EXPECT_EQ(std::stoi(count), std::stoi(expected));
}

// Stored filters open in the wizard with their values shown: weekday boxes and ticked countries.
TEST_F(PageScriptProfileTest, StoredFiltersOpenWithTheirValues) {
  // Three countries keep the list short enough to check in full. Portugal is in no mask and serves
  // as the unticked row.
  m_temp.WriteFile("data/Config/Domains.cfg", "us=United States\nde=Germany\npt=Portugal\n");
  const std::string path = WriteProfile("shop.pfl", "", "");
  // The filters are written by hand without a type or a name, and the list still shows both as
  // Include.
  m_temp.WriteFile("data/Profiles/shop.pfl",
                   Read(path) +
                       "[Filters]\nCount=2\nFilter0=6\nMask0=Monday Sunday\nFilter1=17\n"
                       "Mask1=US DE\n");
  // A filter is selected by its full text in the list, then opened and taken one step on to the
  // page with its values. The inner cancels close the filter dialogs and the last one closes the
  // profile.
  const auto [status, out] = Run("profile " + ShellQuote(path),
                                 "page\tFilters\n"
                                 "select\t1067\tInclude - Day of Week: Monday Sunday\n"
                                 "click\t1030\n"
                                 "next\n"
                                 "show\t1108\n"
                                 "show\t1099\n"
                                 "show\t1100\n"
                                 "cancel\n"
                                 "select\t1067\tInclude - Country: US DE\n"
                                 "click\t1030\n"
                                 "next\n"
                                 "show\t1174\n"
                                 "cancel\n"
                                 "cancel\n");
  ASSERT_EQ(status, 0) << Stderr();
  // Two weekday boxes are ticked and a third, named in no mask, is not. The countries are sorted
  // by name and not in mask order, and the upper-case codes US and DE match the lower-case ones in
  // Domains.cfg.
  EXPECT_EQ(out,
            "dialog\tProfile Properties\n"
            "dialog\tEdit Filter\n"
            "control\t1108\t1\t1\t1\n"
            "control\t1099\t1\t1\t1\n"
            "control\t1100\t1\t1\t0\n"
            "closed\tEdit Filter\tcancel\n"
            "dialog\tEdit Filter\n"
            "control\t1174\t1\t1\tGermany\n"
            "line\t1174\t1\t1\tGermany\n"
            "line\t1174\t0\t0\tPortugal\n"
            "line\t1174\t0\t1\tUnited States\n"
            "closed\tEdit Filter\tcancel\n"
            "closed\tProfile Properties\tcancel\n");
}

}  // namespace
}  // namespace qvx

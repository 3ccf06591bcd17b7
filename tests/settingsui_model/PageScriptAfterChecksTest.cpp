// What an OK of the page script leaves for the program's other tools (the geolocation lookup,
// the ignore lists, a profile's snapshot), what Cancel leaves alone, and how the proxy password
// is stored. The unit tests run the scripts headless; the window tests run each one headless and
// again through the windows on the same data, and check the result of the windows' run.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <sstream>

#include "PageScriptFixture.h"

namespace qvx {
namespace {

using test::RunShell;
using test::ShellQuote;
using test::ToolPath;

class PageScriptAfterChecks : public test::PageScriptFixture,
                              public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    PageScriptFixture::SetUp();
    m_windows = GetParam();
  }
};

TEST_P(PageScriptAfterChecks, GeolocationRecordsAnswerTheLookup) {
  const auto [status, out] =
      Run("page\tGeolocation\n"
          "click\t1029\n"
          "set\t1357\t10.1.0.0\n"
          "set\t1358\t10.1.255.255\n"
          "select\t1339\tGermany\n"
          "set\t1360\tBerlin\n"
          "ok\n"
          "click\t1029\n"
          "set\t1357\t10.2.0.0\n"
          "set\t1358\t10.2.255.255\n"
          "select\t1339\tFrance\n"
          "set\t1360\tParis\n"
          "ok\n"
          "toggle\t1356\t#2\n"
          "show\t1356\n"
          "ok\n");
  ASSERT_EQ(status, 0) << Stderr();
  EXPECT_NE(out.find("line\t1356\t1\t0\t"), std::string::npos) << out;
  const auto [lookupStatus, answers] =
      RunShell("printf '10.1.2.3\\n10.2.3.4\\n' | " + ShellQuote(ToolPath("geolookup")) +
               " --custom " + ShellQuote(Config("Main.cfg")));
  ASSERT_EQ(lookupStatus, 0);
  std::istringstream lines(answers);
  std::string first, second;
  std::getline(lines, first);
  std::getline(lines, second);
  EXPECT_EQ(first.substr(0, 2), "DE");
  EXPECT_NE(first.find("Berlin"), std::string::npos);
  EXPECT_EQ(second.find_first_not_of('\t'), std::string::npos) << "unchecked record unused";
}

TEST_P(PageScriptAfterChecks, HostIgnoreListTypedInTheEditor) {
  const auto [status, out] =
      Run("page\tIgnore Lists\n"
          "set\t1265\t1\n"
          "click\t1266\n"
          "set\t1267\t  bot.example \\n\\n*.spam.example\n"
          "ok\n"
          "ok\n");
  ASSERT_EQ(status, 0) << Stderr();
  EXPECT_NE(out.find("dialog\tHost Ignore List\nclosed\tHost Ignore List\tok\n"),
            std::string::npos);
  const auto [ignoredStatus, ignored] = RunShell(
      ShellQuote(ToolPath("optdump")) + " --ignored host bot.example a.spam.example x.org");
  EXPECT_EQ(ignoredStatus, 0);
  EXPECT_EQ(ignored, "1\n1\n0\n");
}

TEST_P(PageScriptAfterChecks, CustomOffsetReachesAProfileSnapshot) {
  ASSERT_EQ(Run("page\tDate & Time\nset\t1014\t1\nset\t1017\t2\nok\n").first, 0) << Stderr();
  const auto [status, snapshot] = RunShell(ShellQuote(ToolPath("pfltool")) + " snapshot " +
                                           ShellQuote(DataRoot() + "Profiles/Sample.pfl"));
  ASSERT_EQ(status, 0);
  EXPECT_NE(snapshot.find("AnalysisSettings-nTimeZone=-7200"), std::string::npos);
}

TEST_P(PageScriptAfterChecks, CancelLeavesTheFilesAlone) {
  ASSERT_EQ(Run("ok\n").first, 0) << Stderr();
  const std::string mainCfg = Read(Config("Main.cfg"));
  const std::string ignoreLists = Read(Config("IgnoreLists.cfg"));
  const auto [status, out] =
      Run("page\tFiles\nset\t1009\tHTM\npage\tIgnore Lists\nset\t1267\t1\nclick\t1268\n"
          "set\t1267\tref.example\nok\ncancel\n");
  ASSERT_EQ(status, 0) << Stderr();
  EXPECT_TRUE(out.ends_with("closed\tOptions\tcancel\n")) << out;
  EXPECT_EQ(Read(Config("Main.cfg")), mainCfg);
  EXPECT_EQ(Read(Config("IgnoreLists.cfg")), ignoreLists);
  // A script that ends with the dialog open cancels it too.
  EXPECT_EQ(Run("page\tFiles\nset\t1009\tHTM\n").second,
            "dialog\tOptions\nclosed\tOptions\tcancel\n");
  EXPECT_EQ(Read(Config("Main.cfg")), mainCfg);
}

TEST_P(PageScriptAfterChecks, ProxyPasswordIsNeverShownOrStoredAsText) {
  ASSERT_EQ(Run("page\tProxy\nset\t1138\t1\nset\t1141\tproxy.example\n"
                "set\t1144\tS3cr\\tet!\nok\n")
                .first,
            0)
      << Stderr();
  EXPECT_EQ(Read(Config("Main.cfg")).find("S3cr"), std::string::npos);
  struct stat st {};
  ASSERT_EQ(stat(Config("Main.cfg").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const auto [status, out] = Run("page\tProxy\nshow\t1144\n");
  EXPECT_EQ(out, "dialog\tOptions\ncontrol\t1144\t1\t1\t********\nclosed\tOptions\tcancel\n");
}

// What the Log Cache and DNS pages do acts at once and stays when the dialog is cancelled.
#ifdef QVX_PAGESCRIPT_WINDOWS
INSTANTIATE_TEST_SUITE_P(Windows, PageScriptAfterChecks, ::testing::Values(true));
#else
INSTANTIATE_TEST_SUITE_P(Headless, PageScriptAfterChecks, ::testing::Values(false));
#endif

}  // namespace
}  // namespace qvx

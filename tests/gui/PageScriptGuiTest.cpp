// pagescript through the real windows: the same scripts give the same transcript as headless,
// on fresh data roots, and "shot" pictures the innermost window.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <tuple>

#include "../common/Shell.h"
#include "../common/TempDir.h"

namespace qvx {
namespace {

using test::RunShell;
using test::ShellQuote;
using test::ToolPath;

class PageScriptGuiTest : public test::TempDirTest {
 protected:
  // A script of the test data.
  static std::string ReadScript(const std::string& name) {
    std::ifstream in(test::TestDataPath(name), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // Runs pagescript with args before "options" and the script, on a fresh data root (and
  // without the folder the log cache is moved to).
  std::pair<int, std::string> Run(const std::string& args, const std::string& script) {
    std::filesystem::remove_all(DataRoot());
    std::filesystem::remove_all(m_temp.Str() + "cache");
    m_temp.WriteFile("script.txt", script);
    return RunShell(ShellQuote(ToolPath("pagescript")) + " " + args + " options " +
                    ShellQuote(m_temp.Str() + "script.txt") + " 2>&1");
  }
};

TEST_F(PageScriptGuiTest, WindowsGiveTheHeadlessTranscript) {
  const std::string scripts[] = {
      // a refusal with its focus, a drop list, help, then OK saves
      "page\tGeneral\nset\t1110\t0\nok\nset\t1110\t45\npage\tNetwork\nshow\t1086\nhelp\nok\n",
      // a sub-page with its own OK, a list line's check box
      "page\tGeolocation\nclick\t1029\nset\t1357\t10.1.0.0\nset\t1358\t10.1.255.255\n"
      "select\t1339\tGermany\nset\t1360\tBerlin\nok\nclick\t1029\nset\t1357\t10.2.0.0\n"
      "set\t1358\t10.2.255.255\nselect\t1339\tFrance\nset\t1360\tParis\nok\n"
      "toggle\t1356\t#2\nshow\t1356\nok\n",
      // a check box enabling an editor, a multi-line text, dialogs left open at the end
      "page\tIgnore Lists\nset\t1265\t1\nclick\t1266\nset\t1267\t  bot.example \\n\\nx.org\n"
      "show\t1267\n",
      // a password shown as stars, a step that cannot be done
      "page\tProxy\nset\t1138\t1\nset\t1144\tS3cr\\tet!\nshow\t1144\nset\t4242\t1\n",
      // a page whose counts load after painting, a chooser and questions answered
      "page\tLog Cache\nshow\t1155\nchoose\t" + m_temp.Str() +
          "cache\nanswer\tyes\nclick\t1084\nshow\t1280\npage\tDNS\nanswer\tyes\nclick\t1025\n"
          "cancel\n",
      // trees: a line named by its path, predefined tables' messages, Ctrl+Up's command, a
      // contents item unticked and its category partly ticked, "Change Report Items"
      "page\tTables\nselect\t1348\tGeneral Statistics > Summary\nclick\t1030\nclick\t1031\n"
      "click\t32788\nclick\t195\nclick\t32790\nclick\t194\nselect\t1348\tDaily Hits\n"
      "click\t197\nshow\t1348\npage\tContents\n"
      "toggle\t1094\tActivity Statistics > Daily Visitors > Daily Visitors\nshow\t1094\n"
      "click\t1098\nset\t1072\t1\ntoggle\t1271\tHits\nok\nok\n",
  };
  for (const std::string& script : scripts) {
    const auto headless = Run("", script);
    const auto windows = Run("--gui", script);
    EXPECT_EQ(windows.first, headless.first) << script;
    EXPECT_EQ(windows.second, headless.second) << script;
  }
}

// The profile commands: the wizard (Back from an empty path, Finish pressing Next until it
// shows, a refusal on the way, the pickers), the tabs of Edit with their sub-pages and
// sub-sheets, Cancel, and Copy; each run on a fresh data root holding one profile, with the
// same transcript and the same stored files both ways.
TEST_F(PageScriptGuiTest, ProfileCommandsGiveTheHeadlessTranscript) {
  struct Case {
    std::string args;  // after "profile"
    std::string script;
  };
  const std::string shop = DataRoot() + "Profiles/1.pfl";
  const Case cases[] = {
      {"--new",
       "set\t1001\t  Shop \nset\t1011\t http://www.shop.example/ \nset\t1004\tindex.html\n"
       "next\nback\nnext\nset\t1002\t/var/log/access.log\nnext\n"
       "set\t1093\tSpecified time range\nset\t1033\t2024-03-10\nset\t1034\t02:30:00\n"
       "show\t1034\nshow\t1035\nset\t1034\t25:00:00\n"},
      {"--new",
       "set\t1004\tindex.html\nset\t1011\tshop.example\nfinish\nset\t1002\t/var/log/a.log\n"
       "finish\n"},
      {ShellQuote(shop),
       "set\t1022\t1\nclick\t1321\npage\tDate & Time\nhelp\ncancel\npage\tTracking\n"
       "set\t1023\t1\nclick\t1322\nclick\t1029\nset\t1335\t1\nset\t1317\tsrc\nok\n"
       "show\t1331\nok\nclick\t1029\nset\t1030\tzeta.htm\nok\nclick\t1029\n"
       "set\t1030\talpha.htm\nok\nshow\t1028\npage\tLog Files\nselect\t1422\tApache\n"
       "click\t1423\nselect\t1426\tCustom\nset\t1424\t%h %t\nshow\t1425\nok\nok\n"},
      {ShellQuote(shop), "set\t1001\tOther\npage\tTime Range\nok\nshow\t1001\ncancel\n"},
      {"--copy " + ShellQuote(shop), "page\tGeneral\nok\n"},
      // the filter wizards, nested, with buttons that follow the mode
      {ShellQuote(shop), ReadScript("pagescript/profile-filters.txt")},
      {ShellQuote(shop),
       "page\tFilters\nclick\t1029\nset\t1310\tMultiple (Visitors)\nfinish\nclick\t1029\n"
       "next\nset\t1062\t/a.htm\nfinish\nset\t1310\tSingle\nset\t1446\t1\nnext\n"
       "toggle\t1174\t#1\nclick\t1095\nclick\t1096\nfinish\nback\nset\t1310\t"
       "Multiple (Visitors)\nfinish\nshow\t1067\nok\n"},
  };
  // The data root's profiles, one text.
  const auto stored = [&] {
    std::string text;
    for (const auto& entry : std::filesystem::directory_iterator(DataRoot() + "Profiles")) {
      std::ifstream in(entry.path(), std::ios::binary);
      std::ostringstream file;
      file << in.rdbuf();
      text += entry.path().filename().string() + ":\n" + file.str();
    }
    return text;
  };
  const auto run = [&](const std::string& gui, const Case& c) {
    std::filesystem::remove_all(DataRoot());
    m_temp.WriteFile("data/Profiles/1.pfl",
                     "[Profile]\nName=Shop\n[General]\nIndexFile=index.htm\n"
                     "Domain=quorvex-sample.example\n[Logs]\nSource=0\nFilePath=/var/log/a.log\n"
                     "[Report]\nDest=0\nCreateSiteOverlay=1\n");
    m_temp.WriteFile("script.txt", c.script);
    const auto result =
        RunShell("TZ=America/New_York " + ShellQuote(ToolPath("pagescript")) + " " + gui +
                 " profile " + c.args + " " + ShellQuote(m_temp.Str() + "script.txt") + " 2>&1");
    return std::make_tuple(result.first, result.second, stored());
  };
  for (const Case& c : cases) {
    const auto headless = run("", c);
    const auto windows = run("--gui", c);
    EXPECT_EQ(windows, headless) << c.args << "\n" << c.script;
    EXPECT_NE(std::get<1>(headless).find("dialog\tProfile Properties"), std::string::npos)
        << std::get<1>(headless);
  }
}

// The Report pages: the Web Server page's chart modes, a dashboard table picked with a double
// click in "Report Item", and the profile's Report page switched through PDF and CSV back to HTML.
TEST_F(PageScriptGuiTest, ReportPagesGiveTheHeadlessTranscript) {
  const std::string options =
      "page\tWeb Server\nshow\t1421\nclick\t1403\nclick\t1029\ndclick\t1348\t#6\n"
      "show\t1408\nok\npage\tItems\nok\n";
  const auto headless = Run("", options);
  const auto windows = Run("--gui", options);
  EXPECT_EQ(windows, headless);
  EXPECT_NE(headless.second.find("closed\tReport Item\tok"), std::string::npos) << headless.second;

  const std::string out = m_temp.Str() + "out";
  const std::string report =
      "page\tReport\nselect\t1152\tPDF\nshow\t1083\nselect\t1152\tCSV\nshow\t1083\n"
      "select\t1152\tHTML\nshow\t1083\nok\n";
  const auto run = [&](const std::string& gui) {
    std::filesystem::remove_all(DataRoot());
    m_temp.WriteFile("data/Profiles/shop.pfl",
                     "[Profile]\nName=Shop\n[General]\nIndexFile=index.htm\nDomain=shop.example\n"
                     "[Logs]\nSource=0\nFilePath=/var/log/a.log\n[Report]\nDest=0\nDirPath=" +
                         out + "\n");
    m_temp.WriteFile("script.txt", report);
    return RunShell(ShellQuote(ToolPath("pagescript")) + " " + gui + " profile " +
                    ShellQuote(DataRoot() + "Profiles/shop.pfl") + " " +
                    ShellQuote(m_temp.Str() + "script.txt") + " 2>&1");
  };
  const auto profileHeadless = run("");
  EXPECT_EQ(run("--gui"), profileHeadless);
  EXPECT_NE(profileHeadless.second.find("control\t1083\t1\t1\t" + out + "/Report.csv\n"),
            std::string::npos)
      << profileHeadless.second;
}

TEST_F(PageScriptGuiTest, ShotPicturesTheInnermostWindow) {
  const std::string shots = m_temp.Str() + "shots";
  std::filesystem::create_directories(shots);
  const auto [status, out] =
      Run("--gui --shots " + ShellQuote(shots),
          "page\tIgnore Lists\nset\t1265\t1\nclick\t1266\nset\t1267\ta.example\nshot\teditor\n");
  ASSERT_EQ(status, 0) << out;
  std::ifstream png(shots + "/editor.png", std::ios::binary);
  char magic[8] = {};
  png.read(magic, sizeof magic);
  EXPECT_EQ(std::string(magic + 1, 3), "PNG");
#ifdef QVX_SCREENSHOT_DIR
  std::filesystem::create_directories(QVX_SCREENSHOT_DIR);
  std::filesystem::copy_file(shots + "/editor.png",
                             std::string(QVX_SCREENSHOT_DIR) + "/pagescript-editor.png",
                             std::filesystem::copy_options::overwrite_existing);
#endif
}

TEST_F(PageScriptGuiTest, TablePropertiesScreens) {
  // The "Table Properties" wizard with Field Settings of three data types, then the sheet's tabs.
  const std::string script =
      "page\tTables\nclick\t1029\nshot\ttable-general\nset\t1240\tCodes test\nnext\n"
      "set\t1064\tUser agent\nclick\t1308\nshot\tfield-user-agent\ncancel\n"
      "set\t1064\tVisitor referring URL\nclick\t1308\nshot\tfield-referring-url\ncancel\n"
      "set\t1064\tStatus code\ntoggle\t1271\tHits\ntoggle\t1271\tBandwidth\n"
      "set\t1274\tHits\nshot\ttable-data\nclick\t1308\nshot\tfield-status-code\ncancel\n"
      "next\nshot\ttable-filters\nnext\nshot\ttable-charts\nshow\t1294\nfinish\nclick\t1030\nshot\ttable-tabs\n"
      "cancel\nshow\t1348\nok\n";
  const std::string shots = m_temp.Str() + "shots";
  std::filesystem::create_directories(shots);
  const auto headless = Run("", script);
  const auto windows = Run("--gui --shots " + ShellQuote(shots), script);
  ASSERT_EQ(headless.first, 0) << headless.second;
  EXPECT_EQ(windows.second, headless.second);
  EXPECT_NE(headless.second.find("closed\tTable Properties\tok\n"), std::string::npos);
#ifdef QVX_SCREENSHOT_DIR
  const char* suffix = std::getenv("QVX_SCREENSHOT_SUFFIX");
  std::filesystem::create_directories(QVX_SCREENSHOT_DIR);
  for (const auto& shot : std::filesystem::directory_iterator(shots)) {
    std::filesystem::copy_file(shot.path(),
                               std::string(QVX_SCREENSHOT_DIR) + "/options-" +
                                   shot.path().stem().string() + (suffix ? suffix : "") + ".png",
                               std::filesystem::copy_options::overwrite_existing);
  }
#endif
}

}  // namespace
}  // namespace qvx

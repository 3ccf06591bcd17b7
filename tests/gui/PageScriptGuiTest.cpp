// pagescript through the real windows: the same scripts give the same transcript as headless,
// on fresh data roots, and "shot" pictures the innermost window.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "../common/Shell.h"
#include "../common/TempDir.h"

namespace qvx {
namespace {

using test::RunShell;
using test::ShellQuote;
using test::ToolPath;

class PageScriptGuiTest : public test::TempDirTest {
 protected:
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

}  // namespace
}  // namespace qvx

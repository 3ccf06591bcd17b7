// Every help topic the window programs name ("page.htm" or "page.htm#anchor" in the sources of
// the shell, the settings dialogs and the report run) is a page of data/Help with that anchor.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

std::string ReadText(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(HelpPages, EveryNamedTopicExists) {
  const fs::path data = QVX_SOURCE_DATA_DIR;
  const fs::path src = data.parent_path() / "src";
  const std::regex topic(R"re("([A-Za-z0-9_]+\.htm)(#([A-Za-z0-9_-]+))?")re");
  int topics = 0;
  for (const char* folder : {"app", "settingsui", "report/run"}) {
    if (!fs::exists(src / folder)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(src / folder)) {
      if (!entry.is_regular_file()) continue;
      const std::string text = ReadText(entry.path());
      for (std::sregex_iterator it(text.begin(), text.end(), topic), end; it != end; ++it) {
        ++topics;
        const fs::path page = data / "Help" / (*it)[1].str();
        ASSERT_TRUE(fs::exists(page)) << entry.path() << " names " << (*it)[0];
        if ((*it)[3].matched) {
          EXPECT_NE(ReadText(page).find("id=\"" + (*it)[3].str() + "\""), std::string::npos)
              << entry.path() << " names " << (*it)[0];
        }
      }
    }
  }
  EXPECT_GT(topics, 0);
}

}  // namespace

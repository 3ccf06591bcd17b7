/*
 * Runs one pair of checks over several file readers: each must accept a small valid file and
 * refuse a folder at the same kind of path. A table holds a file name, its content and a lambda
 * that hides the differing interfaces behind one call from path to bool.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "../../common/TempDir.h"
#include "foundation/files/IniFile.h"
#include "foundation/options/ReportLanguages.h"
#include "foundation/rules/AgentTable.h"
#include "foundation/rules/Domains.h"
#include "foundation/rules/SearchEngines.h"

namespace qvx {
namespace {

class FileReaders : public test::TempDirTest {};

// Settings, rule and language files are read one way: a file is read whole, and a folder
// standing where the file should be is an error rather than an empty file.
TEST_F(FileReaders, EachReaderReadsAFileAndRefusesAFolder) {
  const std::string folder = m_temp.Str() + "folder/";
  std::filesystem::create_directories(folder + "Folder.lng");
  const struct {
    const char* name;
    const char* content;
    std::function<bool(const std::string&)> read;
  } readers[] = {
      {"Main.cfg", "[Main]\nKey=1\n", [](const std::string& p) { return CIniFile(p).ReadFile(); }},
      {"Browsers.cfg", "Firefox=Firefox\n",
       [](const std::string& p) { return CAgentTable().Load(p); }},
      {"SearchEngines.cfg", "Google=google.;q\n",
       [](const std::string& p) { return CSearchEngines().Load(p); }},
      {"Domains.cfg", "de=Germany\n",
       [](const std::string& p) { return CDomains().LoadDomainDefinitions(p); }},
      {"English.lng", "[Report]\nTitle=Title\n",
       [](const std::string& p) {
         CTranslationTable table;
         const std::size_t slash = p.rfind('/');
         // LoadReportLanguage takes folder and bare name, so the path is split here. The 5 stands
         // for the slash and ".lng": "/t/English.lng" has 14 characters with the last slash at 2,
         // and 14 - 2 - 5 = 7 gives "English".
         const std::string name = p.substr(slash + 1, p.size() - slash - 5);
         return LoadReportLanguage(table, p.substr(0, slash + 1), name);
       }},
  };
  for (const auto& r : readers) {
    SCOPED_TRACE(r.name);
    EXPECT_TRUE(r.read(m_temp.WriteFile(r.name, r.content).string()));
    const std::string name = r.name;
    // The language reader gets its name without the extension, so its folder must really be called
    // Folder.lng. The others take the path as it is, here without the trailing slash.
    const std::string asFolder =
        name.ends_with(".lng") ? folder + "Folder.lng" : folder.substr(0, folder.size() - 1);
    EXPECT_FALSE(r.read(asFolder));
  }
}

}  // namespace
}  // namespace qvx

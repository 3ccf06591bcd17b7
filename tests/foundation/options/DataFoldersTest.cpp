// First-run population of the data root from the program folder, and the moved-folder mark.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "../../common/TempDir.h"
#include "foundation/files/IniFile.h"
#include "foundation/options/OptionsPreparer.h"

namespace qvx {
namespace {

namespace fs = std::filesystem;

struct Preparer : COptionsPreparer {
  explicit Preparer(const std::string& programFolder) : COptionsPreparer(programFolder) {}
};

class DataFolders : public test::TempDirTest {
 protected:
  // A program folder with a complete set of default data, plus files in sub-folders that the
  // population must leave behind.
  void SetUp() override {
    TempDirTest::SetUp();
    for (const char* file :
         {"Template/Report.tpl", "Template/Menu.js", "Config/Domains.cfg", "Config/Browsers.cfg",
          "Languages/English.lng", "LogCache/readme.txt", "Profiles/Sample.pfl", "Schedule.log",
          "Template/sub/inner.png", "Profiles/old/Deep.pfl", "Other/x.txt", "Unlisted.cfg"}) {
      m_temp.WriteFile(std::string("prog/") + file, std::string("default ") + file);
    }
  }
  std::string Prog() const { return m_temp.Str() + "prog/"; }
  std::string Root() const { return DataRoot(); }
  std::string Read(const std::string& relative) const {
    return test::TempDir::ReadFile(Root() + relative);
  }
};

TEST_F(DataFolders, PathsAreFormedUnderTheDataRoot) {
  EXPECT_EQ(GetDataPath(""), Root());
  EXPECT_EQ(GetDataPath("Config"), Root() + "Config/");
  EXPECT_EQ(GetDataFilePath("Schedule.log"), Root() + "Schedule.log");
  EXPECT_EQ(GetDataPath("Config") + "Main.cfg", Root() + "Config/Main.cfg");
}

TEST_F(DataFolders, FreshRootIsPopulatedExactlyOnce) {
  {
    Preparer first(Prog());
    EXPECT_TRUE(first.dataFolderMoved);
  }
  for (const char* file :
       {"Template/Report.tpl", "Template/Menu.js", "Config/Domains.cfg", "Config/Browsers.cfg",
        "Languages/English.lng", "LogCache/readme.txt", "Profiles/Sample.pfl", "Schedule.log"}) {
    EXPECT_EQ(Read(file), std::string("default ") + file) << file;
  }
  // Only files lying directly in the five folders (and Schedule.log) are copied.
  for (const char* file : {"Template/sub", "Profiles/old", "Other", "Unlisted.cfg"}) {
    EXPECT_FALSE(fs::exists(Root() + file)) << file;
  }
  EXPECT_FALSE(fs::exists(Root() + "Common.cfg"));  // no mark: Common.cfg is not written

  // A second start finds Config and copies nothing, not even over changed or deleted files.
  m_temp.WriteFile("data/Profiles/Sample.pfl", "mine");
  fs::remove(Root() + "Template/Menu.js");
  Preparer second(Prog());
  EXPECT_FALSE(second.dataFolderMoved);
  EXPECT_EQ(Read("Profiles/Sample.pfl"), "mine");
  EXPECT_FALSE(fs::exists(Root() + "Template/Menu.js"));
}

TEST_F(DataFolders, IncompleteProgramFolderCopiesNothing) {
  for (const char* required : {"Template/Report.tpl", "Config/Domains.cfg"}) {
    fs::rename(Prog() + required, Prog() + required + ".away");
    Preparer preparer(Prog());
    EXPECT_FALSE(preparer.dataFolderMoved) << required;
    EXPECT_FALSE(fs::exists(Root())) << required;
    fs::rename(Prog() + required + ".away", Prog() + required);
  }
}

TEST_F(DataFolders, ExistingConfigFolderMeansAlreadyPopulated) {
  fs::create_directories(Root() + "Config");
  Preparer preparer(Prog());
  EXPECT_FALSE(preparer.dataFolderMoved);
  EXPECT_FALSE(fs::exists(Root() + "Template"));
  EXPECT_FALSE(fs::exists(Root() + "Schedule.log"));
}

TEST_F(DataFolders, ExistingFilesAreNeverOverwritten) {
  m_temp.WriteFile("data/Profiles/Sample.pfl", "user profile");
  m_temp.WriteFile("data/Schedule.log", "user log");
  Preparer preparer(Prog());
  EXPECT_TRUE(preparer.dataFolderMoved);
  EXPECT_EQ(Read("Profiles/Sample.pfl"), "user profile");
  EXPECT_EQ(Read("Schedule.log"), "user log");
  EXPECT_EQ(Read("Config/Domains.cfg"), "default Config/Domains.cfg");
}

TEST_F(DataFolders, MovedFolderMarkIsHonouredOnceAndRemoved) {
  struct Case {
    const char* mark;
    bool configExists;
    bool moved;
  };
  // A set mark stops the population even without a Config folder; a zero mark is still removed.
  const Case cases[] = {{"1", false, true}, {"7", false, true}, {"0", true, false}};
  for (const Case& c : cases) {
    fs::remove_all(Root());
    if (c.configExists) fs::create_directories(Root() + "Config");
    m_temp.WriteFile("data/Common.cfg", std::string("[Temp]\r\nDataFolderMoved=") + c.mark +
                                            "\r\n[PasswordKeys]\r\nOptions=abc\r\n");
    Preparer preparer(Prog());
    EXPECT_EQ(preparer.dataFolderMoved, c.moved) << c.mark;
    EXPECT_FALSE(fs::exists(Root() + "Template")) << c.mark;
    CIniFile common(Root() + "Common.cfg");
    ASSERT_TRUE(common.ReadFile());
    EXPECT_EQ(common.GetValue("Temp", "DataFolderMoved", "gone"), "gone") << c.mark;
    EXPECT_EQ(common.GetValue("PasswordKeys", "Options", ""), "abc") << c.mark;

    Preparer next(Prog());  // the mark was one-shot
    EXPECT_EQ(next.dataFolderMoved, !c.configExists) << c.mark;
  }
}

}  // namespace
}  // namespace qvx

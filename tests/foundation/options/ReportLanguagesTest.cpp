/*
 * Checks the translation tables behind report languages: parsing language text, finding and
 * loading language files, and adding or copying entries. An entry is found by section, key and
 * whether the key was written in quotes; TranslateText looks up the unquoted kind and
 * TranslateTextEx the quoted kind. A lookup without a match gives an empty text, so a missing
 * entry and an empty one look the same to the caller.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../common/TempDir.h"
#include "foundation/options/ReportLanguages.h"

namespace qvx {
namespace {

class ReportLanguagesTest : public test::TempDirTest {
 protected:
  std::string Folder() const { return m_temp.Str() + "Languages/"; }
  CTranslationTable m_table;
};

TEST_F(ReportLanguagesTest, ParsesEntriesSectionsAndEscapes) {
  // Of two equal keys the first stays, so Title is A. The quoted "Title" is a separate entry, and
  // quoted keys keep their leading blanks. {sp} becomes &nbsp; and \' becomes a double quote. A
  // header without its closing bracket leaves the section as it was, so After still belongs to
  // Report.
  ParseReportLanguageText(m_table,
                          "Top=before any section\r\n"
                          "; comment\r\n"
                          "[Report]\r\n"
                          "Title=A\r\n"
                          "Title=B\r\n"
                          "  Spaced   =   \"Statistics of {sp}the site\"  \r\n"
                          "\"Title\" = \"X\"\r\n"
                          "\"  Lead\" = kept\r\n"
                          "\"Say \\'hi\\'\" = Hello\r\n"
                          "Blank={sp}{sp}\r\n"
                          "Empty=\r\n"
                          "\"Unclosed = x\r\n"
                          "NoValue = \"open\r\n"
                          "no equals sign\r\n"
                          "[Broken\r\n"
                          "After=still Report\r\n");
  struct Case {
    // Chooses the lookup function: true for keys that were written in quotes.
    bool quoted;
    const char* section;
    const char* key;
    const char* expected;
  };
  const Case cases[] = {
      {false, "", "Top", "before any section"},
      {false, "Report", "Title", "A"},
      {false, "Report", "Spaced", "Statistics of &nbsp;the site"},
      {true, "Report", "Title", "X"},
      {true, "Report", "  Lead", "kept"},
      {true, "Report", "Say \"hi\"", "Hello"},
      {false, "Report", "Blank", "&nbsp;&nbsp;"},
      {false, "Report", "Empty", ""},
      {false, "Report", "NoValue", ""},
      {false, "Report", "After", "still Report"},
      {false, "report", "Title", ""},
  };
  for (const Case& c : cases) {
    const std::string got = c.quoted ? TranslateTextEx(m_table, c.section, c.key)
                                     : TranslateText(m_table, c.section, c.key);
    EXPECT_EQ(got, c.expected) << c.section << "/" << c.key;
  }
}

TEST_F(ReportLanguagesTest, ListsAndLoadsLanguageFiles) {
  m_temp.WriteFile("Languages/English.lng", "[R]\nA=1\n");
  m_temp.WriteFile("Languages/german.lng", "[R]\nA=2\n");
  m_temp.WriteFile("Languages/Zulu.lng", "[R]\nA=3\n");
  m_temp.WriteFile("Languages/ Padded.lng", "");
  m_temp.WriteFile("Languages/Notes.txt", "");
  m_temp.WriteFile("Languages/Folder.lng/inner.lng", "");
  std::vector<std::string> names;
  ListReportLanguages(Folder(), names);
  // The order is by byte value, so capitals come before "german". The name with a leading blank,
  // the .txt file and the folder called Folder.lng are left out.
  EXPECT_EQ(names, (std::vector<std::string>{"English", "Zulu", "german"}));

  // Blanks around the requested name are ignored.
  EXPECT_TRUE(LoadReportLanguage(m_table, Folder(), "  Zulu "));
  EXPECT_EQ(TranslateText(m_table, "R", "A"), "3");
  // A failed load leaves the table empty so every text stays English.
  EXPECT_FALSE(LoadReportLanguage(m_table, Folder(), "Missing"));
  EXPECT_EQ(TranslateText(m_table, "R", "A"), "");
  EXPECT_FALSE(LoadReportLanguage(m_table, Folder(), ""));
  m_temp.WriteFile("Outside.lng", "[R]\nA=4\n");
  // The file was just created, so the refusal is due to the path in the name and not to a missing
  // file.
  EXPECT_FALSE(LoadReportLanguage(m_table, Folder(), "../Outside"));

  ListReportLanguages(m_temp.Str() + "NoSuchFolder/", names);
  // The names from the first listing must be cleared even when the folder does not exist.
  EXPECT_TRUE(names.empty());
}

// The marker '\x01' stands for an unquoted key and '\x02' for a quoted one, so the same section
// and key can hold both. Adding an entry that exists returns false and keeps the old text.
TEST_F(ReportLanguagesTest, CopyAndAddKeepFirstDefinition) {
  EXPECT_TRUE(AddTranslation(m_table, '\x01', "S", "K", "first"));
  EXPECT_FALSE(AddTranslation(m_table, '\x01', "S", "K", "second"));
  EXPECT_TRUE(AddTranslation(m_table, '\x02', "S", "K", "quoted"));
  CTranslationTable copy;
  AddTranslation(copy, '\x01', "Old", "K", "gone");
  // Copying replaces the target's contents instead of merging, so its "Old" entry is gone.
  CopyTranslationTable(copy, m_table);
  EXPECT_EQ(TranslateText(copy, "S", "K"), "first");
  EXPECT_EQ(TranslateTextEx(copy, "S", "K"), "quoted");
  EXPECT_EQ(TranslateText(copy, "Old", "K"), "");
}

}  // namespace
}  // namespace qvx

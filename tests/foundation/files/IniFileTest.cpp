/*
 * Pins down how CIniFile reads, looks up, changes and writes settings text, together with the
 * one-value shortcut ReadIniFileValue. The usual path is text into a temporary file, ReadFile into
 * ordered sections of ordered pairs, changes in memory, then WriteFile back to the same path, or
 * GetText to compare the result. ReadFile and ParseText both merge into what the object holds, but
 * they trim differently, and each has tests of its own. Later tests cover writes that fail, file
 * permissions, values that contain line breaks, and random input.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>

#include "../../common/FileSizeLimit.h"
#include "../../common/TempDir.h"
#include "foundation/files/BuiltinResources.h"
#include "foundation/files/IniFile.h"

namespace qvx {
namespace {

namespace fs = std::filesystem;

// Each test gets its own temporary folder m_temp.
class IniFile : public test::TempDirTest {
 protected:
  // Reads text written to a file in the temporary folder the way a settings file is read.
  CIniFile Read(const std::string& content, const std::string& name = "t.ini") {
    // The returned object keeps the path, so a test can call WriteFile on it to rewrite the same
    // file. A failed read is recorded here, and the test goes on with what was parsed.
    CIniFile ini(m_temp.WriteFile(name, content).string());
    EXPECT_TRUE(ini.ReadFile());
    return ini;
  }
  std::string PathOf(const std::string& name) const { return m_temp.Str() + name; }
};


TEST_F(IniFile, ReadsSectionsPairsAndTrimsWhiteSpace) {
  CIniFile ini = Read(
      "top=1\r\n"
      "[General]\r\n"
      "  Port = 8080  \r\n"
      "Title=a=b\r\n"
      "=5\r\n"
      "no equals sign\r\n"
      "; note = x\r\n"
      "Name=\r\n"
      "\tTabbed\t=\t v \t\r\n"
      "Dup=first\r\n"
      "[ General ]\r\n"
      "x=y\r\n"
      "[\r\n"
      "[General]\r\n"
      "Dup=second\r\n"
      "last=no line end");
  // Pairs ahead of the first header go into a section with an empty name at index 0. Header names
  // are not trimmed, so "[ General ]" is a section of its own, while the second "[General]"
  // continues the first and the lone "[" opens none.
  ASSERT_EQ(ini.GetSectionCount(), 3);
  EXPECT_EQ(ini.GetSectionName(0), "");
  EXPECT_EQ(ini.GetSectionName(1), "General");
  EXPECT_EQ(ini.GetSectionName(2), " General ");
  // One past the last index gives an empty name, whereas a negative index throws.
  EXPECT_EQ(ini.GetSectionName(3), "");
  EXPECT_THROW(ini.GetSectionName(-1), std::invalid_argument);

  struct Case {
    const char* section;
    const char* name;
    const char* value;
  } cases[] = {
      {"", "top", "1"},
      {"General", "Port", "8080"},
      {"General", "Title", "a=b"},
      {"General", "; note", "x"},
      {"General", "Name", ""},
      {"General", "Tabbed", "v"},
      {"General", "Dup", "second"},
      {" General ", "x", "y"},
      {"General", "last", "no line end"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ini.GetValue(c.section, c.name, "<missing>"), c.value) << c.section << "/" << c.name;
  EXPECT_EQ(ini.GetLastError(), "") << "a value stored empty is found";
  EXPECT_EQ(ini.GetValueI("General", "Port", 0), 8080);
  // The integer getter treats an empty stored value like a missing one and returns the default,
  // unlike GetValue above.
  EXPECT_EQ(ini.GetValueI("General", "Name", 42), 42);
  // Lookups are exact: no case folding, no trimming.
  EXPECT_EQ(ini.FindSection("general"), -1);
  EXPECT_EQ(ini.FindValue(1, "port"), -1);
  EXPECT_EQ(ini.FindValue(1, " Port"), -1);
  // The repeated name keeps its first position.
  EXPECT_EQ(ini.FindValue(1, "Dup"), 5);
  EXPECT_EQ(ini.FindValue(1, "last"), 6);
  EXPECT_EQ(ini.FindValue(-1, "Dup"), -1);
  EXPECT_EQ(ini.FindValue(7, "Dup"), -1);
}

TEST_F(IniFile, GetValueSetsLastErrorOnlyOnMiss) {
  CIniFile ini;
  ini.SetValue("S", "a", "1");
  EXPECT_EQ(ini.GetValue("T", "a", "def"), "def");
  EXPECT_EQ(ini.GetLastError(), "Unable to locate specified key.");
  EXPECT_EQ(ini.GetValue("S", "b", "def"), "def");
  EXPECT_EQ(ini.GetLastError(), "Unable to locate specified value.");
  EXPECT_EQ(ini.GetValue("S", "a", "def"), "1");
  // A successful lookup does not clear the message of an earlier miss, so the text says something
  // only after a call that is known to have failed.
  EXPECT_EQ(ini.GetLastError(), "Unable to locate specified value.");
  EXPECT_EQ(ini.GetValueI("T", "a", -3), -3);
  EXPECT_EQ(ini.GetLastError(), "Unable to locate specified key.");
}

TEST_F(IniFile, IntegerGettersConvertLikeTheCRuntime) {
  constexpr int32_t kMax32 = std::numeric_limits<int32_t>::max();
  constexpr int32_t kMin32 = std::numeric_limits<int32_t>::min();
  constexpr int64_t kMax64 = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin64 = std::numeric_limits<int64_t>::min();
  // Conversion skips leading white space, takes one sign and then decimal digits up to the first
  // other character. "12abc" gives 12, and "0x1F" stops at the x and gives 0. Numbers out of range
  // stick at the limit of the type: 2147483648 becomes 2147483647 in 32 bits but is exact in 64.
  struct Case {
    const char* text;
    int32_t i32;
    int64_t i64;
  } cases[] = {
      {"8080", 8080, 8080},
      {"12abc", 12, 12},
      {"abc", 0, 0},
      {"-", 0, 0},
      {"+7", 7, 7},
      {"- 7", 0, 0},
      {"-0", 0, 0},
      {"007", 7, 7},
      {"0x1F", 0, 0},
      {"\v-15 ", -15, -15},
      {"2147483647", kMax32, kMax32},
      {"2147483648", kMax32, 2147483648LL},
      {"-2147483648", kMin32, kMin32},
      {"-2147483649", kMin32, -2147483649LL},
      {"99999999999", kMax32, 99999999999LL},
      {"9223372036854775807", kMax32, kMax64},
      {"9223372036854775808", kMax32, kMax64},
      {"-9223372036854775808", kMin32, kMin64},
      {"-99999999999999999999999", kMin32, kMin64},
  };
  CIniFile ini;
  for (const auto& c : cases) {
    ini.SetValue("N", "v", c.text);
    // The default of 99 must not appear in any row: text without digits is a stored value and
    // converts to 0.
    EXPECT_EQ(ini.GetValueI("N", "v", 99), c.i32) << c.text;
    EXPECT_EQ(ini.GetValueI64("N", "v", 99), c.i64) << c.text;
  }
}

TEST_F(IniFile, SettersCreateReplaceAndDelete) {
  CIniFile ini;
  // The last argument false means that only an existing value may be replaced. A refused call does
  // not leave an empty section behind either.
  EXPECT_FALSE(ini.SetValue("S", "a", "1", false));
  EXPECT_EQ(ini.GetSectionCount(), 0);
  EXPECT_TRUE(ini.SetValueI("S", "a", -5));
  EXPECT_TRUE(ini.SetValueI64("S", "b", std::numeric_limits<int64_t>::min()));
  EXPECT_TRUE(ini.SetValueI("S", "c", 0));
  EXPECT_FALSE(ini.SetValue("S", "d", "x", false));
  // Replacing keeps the position, so a is still written ahead of b and c.
  EXPECT_TRUE(ini.SetValue("S", "a", "replaced", false));
  EXPECT_EQ(ini.GetText(), "[S]\na=replaced\nb=-9223372036854775808\nc=0\n");

  EXPECT_FALSE(ini.DeleteValue("S", "missing"));
  EXPECT_FALSE(ini.DeleteValue("T", "a"));
  EXPECT_TRUE(ini.DeleteValue("S", "b"));
  EXPECT_EQ(ini.GetText(), "[S]\na=replaced\nc=0\n");
  EXPECT_TRUE(ini.DeleteValue("S", "a"));
  EXPECT_TRUE(ini.DeleteValue("S", "c"));
  // An emptied section stays in memory but is not written.
  EXPECT_EQ(ini.GetSectionCount(), 1);
  EXPECT_EQ(ini.GetText(), "");
  EXPECT_TRUE(ini.SetValue("S", "z", "1", false) == false);

  ini.SetValue("T", "x", "1");
  ini.headerComments.push_back("kept");
  // Reset drops the sections but leaves the header comments alone.
  ini.Reset();
  EXPECT_EQ(ini.GetSectionCount(), 0);
  EXPECT_EQ(ini.headerComments.size(), 1u);
}

TEST_F(IniFile, WritesHeaderCommentsAndSectionsWithCrLf) {
  CIniFile ini(PathOf("out.ini"));
  ini.headerComments = {"first", "second"};
  ini.SetValue("S", "a", "1");
  ini.SetValue("Empty", "gone", "x");
  ini.DeleteValue("Empty", "gone");
  // The unnamed section comes after S here, so it needs a "[]" header in the file. Without one,
  // its pair would be read back as part of S.
  ini.SetValue("", "top", "v");
  ASSERT_TRUE(ini.WriteFile());
  EXPECT_EQ(test::TempDir::ReadFile(PathOf("out.ini")),
            ";first\r\n;second\r\n[S]\r\na=1\r\n[]\r\ntop=v\r\n");
  // GetText leaves the header comments out and ends lines with LF, while the file has CRLF.
  EXPECT_EQ(ini.GetText(), "[S]\na=1\n[]\ntop=v\n");

  // A file holding only a header writes back as an empty file.
  CIniFile only = Read("[Empty]\n", "empty.ini");
  ASSERT_TRUE(only.WriteFile());
  EXPECT_EQ(test::TempDir::ReadFile(PathOf("empty.ini")), "");
}

TEST_F(IniFile, RoundTripDropsMalformedLinesAndKeepsOrder) {
  // The second [B] continues the first, so its pairs are written ahead of [A]. z=4 takes the place
  // of z=1, which is why z still comes before x.
  CIniFile ini = Read("[B]\nz=1\n=5\njunk\n[A]\ny=2\n[B]\nx=3\nz=4\n");
  ASSERT_TRUE(ini.WriteFile());
  EXPECT_EQ(test::TempDir::ReadFile(PathOf("t.ini")), "[B]\r\nz=4\r\nx=3\r\n[A]\r\ny=2\r\n");
  CIniFile again(PathOf("t.ini"));
  ASSERT_TRUE(again.ReadFile());
  EXPECT_EQ(again.GetText(), ini.GetText());
}

TEST_F(IniFile, ReadFileMergesAndFailsWithoutChanges) {
  CIniFile ini = Read("[S]\na=1\nb=2\n", "one.ini");
  CIniFile missing(PathOf("missing.ini"));
  missing.SetValue("S", "k", "v");
  // This miss puts a known message in place, so the check below can show that a failed read leaves
  // the last error as it was.
  missing.GetValue("S", "none", "");
  EXPECT_FALSE(missing.ReadFile());
  EXPECT_EQ(missing.GetText(), "[S]\nk=v\n");
  EXPECT_EQ(missing.GetLastError(), "Unable to locate specified value.");

  fs::create_directory(m_temp.Path() / "folder.ini");
  CIniFile folder(PathOf("folder.ini"));
  EXPECT_FALSE(folder.ReadFile());
  EXPECT_FALSE(CIniFile().ReadFile());

  // Reading a second file merges into what is there.
  m_temp.WriteFile("two.ini", "[S]\nb=20\nc=30\n[T]\nd=4\n");
  CIniFile merged(PathOf("one.ini"));
  ASSERT_TRUE(merged.ReadFile());
  CIniFile second(PathOf("two.ini"));
  ASSERT_TRUE(second.ReadFile());
  // ReadFile takes its text from the object's own path, so the second file is merged by parsing
  // its text. b changes from 2 to 20 in place, c joins the end of S and T is added as a new
  // section.
  ASSERT_TRUE(merged.ParseText(second.GetText()));
  EXPECT_EQ(merged.GetText(), "[S]\na=1\nb=20\nc=30\n[T]\nd=4\n");
}

TEST_F(IniFile, FileReadingQuirks) {
  // A byte-order mark hides the first header, so its pairs land in the unnamed section.
  CIniFile bom = Read("\xEF\xBB\xBF[S]\na=1\n[T]\nb=2\n");
  // The first line no longer starts with a bracket and has no equals sign, so it is dropped like
  // any other malformed line.
  EXPECT_EQ(bom.GetValue("", "a", "-"), "1");
  EXPECT_EQ(bom.FindSection("S"), -1);
  EXPECT_EQ(bom.GetValue("T", "b", "-"), "2");
  // Ctrl-Z ends the text; a lone CR inside a line is kept.
  CIniFile ctrlZ = Read("[S]\na=1\x1A\nb=2\n");
  EXPECT_EQ(ctrlZ.GetText(), "[S]\na=1\n");
  CIniFile lone = Read("[S]\na=1\rb=2\n");
  EXPECT_EQ(lone.GetValue("S", "a", "-"), "1\rb=2");
}

TEST_F(IniFile, ParseTextTrimsBlanksOnly) {
  CIniFile ini;
  EXPECT_TRUE(ini.ParseText(static_cast<const char*>(nullptr)));
  EXPECT_EQ(ini.GetSectionCount(), 0);
  // This path strips spaces but not tabs: the name "\tb" and the value "y\t" keep theirs, whereas
  // ReadFile trims both kinds. The text is copied first to show that parsing leaves the caller's
  // buffer unchanged.
  char buffer[] = "[S]\r\n a = 1 \r\n\tb=2\r\nc\r\nx=y\t\r\nq\r\n";
  const std::string before = buffer;
  EXPECT_TRUE(ini.ParseText(buffer));
  EXPECT_EQ(std::string(buffer), before);
  EXPECT_EQ(ini.GetValue("S", "a", "-"), "1");
  EXPECT_EQ(ini.GetValue("S", "\tb", "-"), "2");
  EXPECT_EQ(ini.GetValue("S", "x", "-"), "y\t");
  EXPECT_EQ(ini.GetText(), "[S]\na=1\n\tb=2\nx=y\t\n");

  // A NUL ends the text.
  CIniFile cut;
  // The explicit length takes the view past the embedded NUL. A view made from the bare literal
  // would end there and the parser would never meet it.
  cut.ParseText(std::string_view("[S]\na=1\n\0b=2\n", 14));
  EXPECT_EQ(cut.GetText(), "[S]\na=1\n");
}

TEST_F(IniFile, ReadIniFileValueFindsFirstOccurrenceInNamedSections) {
  const std::string path =
      m_temp.WriteFile("v.ini", "a=outside\n[S]\nk = first\nk=second\n[T]\nm=1\n[S]\nn=late\n");
  // The shortcut returns the first k, while a full parse lets the later one win. The two can
  // therefore disagree on a file with repeated names.
  EXPECT_EQ(ReadIniFileValue(path, "S", "k"), "first");
  CIniFile whole(path);
  ASSERT_TRUE(whole.ReadFile());
  EXPECT_EQ(whole.GetValue("S", "k", ""), "second");
  // The search goes on when the section appears again further down, so the value in the second [S]
  // is found.
  EXPECT_EQ(ReadIniFileValue(path, "S", "n"), "late");
  // Pairs ahead of any header cannot be reached this way, even with an empty section name. The
  // answer is empty, the same as for a missing file.
  EXPECT_EQ(ReadIniFileValue(path, "", "a"), "");
  EXPECT_EQ(ReadIniFileValue(path, "S", "m"), "");
  EXPECT_EQ(ReadIniFileValue(path, "s", "k"), "");
  EXPECT_EQ(ReadIniFileValue(PathOf("missing.ini"), "S", "k"), "");
}

TEST_F(IniFile, ValuesCannotAddLinesToTheFile) {
  CIniFile ini(PathOf("inj.ini"));
  ini.SetValue("S", "a", "x\r\n[Evil]\nb=c\x1A");
  // The length of 3 keeps the NUL inside the name. It comes back from the file as a space, which
  // is why the lookup below asks for "n m".
  ini.SetValue("S", std::string("n\0m", 3), "after");
  ini.headerComments.push_back("note\n[Evil]");
  ASSERT_TRUE(ini.WriteFile());
  CIniFile back(PathOf("inj.ini"));
  ASSERT_TRUE(back.ReadFile());
  // A line break written as it is would start a new line, and "[Evil]" would come back as a second
  // section. This holds for the value and for the header comment.
  EXPECT_EQ(back.GetSectionCount(), 1);
  EXPECT_EQ(back.FindSection("Evil"), -1);
  EXPECT_EQ(back.GetValue("S", "n m", "-"), "after");
  // In memory the value is kept exactly as it was set.
  EXPECT_EQ(ini.GetValue("S", "a", ""), "x\r\n[Evil]\nb=c\x1A");
}

TEST_F(IniFile, FailedWriteKeepsOldFileAndReportsWhy) {
  const std::string path = PathOf("Main.cfg");
  m_temp.WriteFile("Main.cfg", "[Old]\r\nkeep=1\r\n");
  // The 100,000-byte value cannot fit under the limit of 4,096 bytes, so the write must fail. The
  // outcome comes back as a number, explained in the message of the check below.
  const int code = test::RunWithFileSizeLimit(4096, [&] {
    CIniFile ini(path);
    ini.SetValue("New", "big", std::string(100000, 'x'));
    if (ini.WriteFile()) return 1;
    return ini.GetLastError().rfind("Cannot write file " + path + ": ", 0) == 0 ? 0 : 2;
  });
  EXPECT_EQ(code, 0) << "1: reported success, 2: no reason in the last error";
  EXPECT_EQ(test::TempDir::ReadFile(path), "[Old]\r\nkeep=1\r\n");
  // The one remaining entry is Main.cfg itself, so the failed write has left no temporary file
  // beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(m_temp.Path()), fs::directory_iterator()), 1);

  CIniFile noFolder(PathOf("missing/Main.cfg"));
  noFolder.SetValue("S", "a", "1");
  EXPECT_FALSE(noFolder.WriteFile());
  EXPECT_NE(noFolder.GetLastError().find("missing/Main.cfg"), std::string::npos);
  CIniFile noPath;
  EXPECT_FALSE(noPath.WriteFile());
  EXPECT_FALSE(noPath.GetLastError().empty());
}

TEST_F(IniFile, OwnerOnlyModeAppliesToNewFilesOnly) {
  CIniFile secret(PathOf("secret.pfl"));
  secret.SetValue("S", "Password", "scrambled");
  ASSERT_TRUE(secret.WriteFile(CIniFile::NewFileMode::OwnerOnly));
  // Exactly read and write for the owner, whatever the umask of the test run would normally give a
  // new file.
  EXPECT_EQ(fs::status(PathOf("secret.pfl")).permissions(),
            fs::perms::owner_read | fs::perms::owner_write);

  m_temp.WriteFile("shared.cfg", "");
  fs::permissions(PathOf("shared.cfg"), fs::perms::owner_all | fs::perms::group_read);
  CIniFile shared(PathOf("shared.cfg"));
  shared.SetValue("S", "a", "1");
  // The file exists already, so its own permissions win over the mode asked for, including the
  // read right of the group.
  ASSERT_TRUE(shared.WriteFile(CIniFile::NewFileMode::OwnerOnly));
  EXPECT_EQ(fs::status(PathOf("shared.cfg")).permissions(),
            fs::perms::owner_all | fs::perms::group_read);
}

TEST_F(IniFile, MalformedInputNeverCrashesAndSettlesAfterOneRewrite) {
  // A fixed seed gives the same inputs in each run, so the index in the trace is enough to find a
  // failing one again.
  std::mt19937 random(12345);
  std::vector<std::string> inputs = {
      "",
      "[",
      "]",
      "[]",
      "=",
      "==",
      "[=]",
      "\n\n\r\r",
      "no sections at all\nstill none",
      "k=" + std::string(8 << 20, 'v'),  // one huge line
  };
  for (int n = 0; n < 40; ++n) {
    std::string garbage(static_cast<size_t>(random() % 4000), '\0');
    for (auto& c : garbage) {
      // Lean towards the bytes that give lines structure.
      const unsigned r = random() % 16;
      c = r == 0 ? '\n' : r == 1 ? '=' : r == 2 ? '[' : r == 3 ? ']' : static_cast<char>(random());
    }
    inputs.push_back(std::move(garbage));
  }
  for (size_t i = 0; i < inputs.size(); ++i) {
    SCOPED_TRACE(i);
    CIniFile parsed;
    parsed.ParseText(inputs[i]);
    (void)parsed.GetText();

    CIniFile first = Read(inputs[i], "g.ini");
    // A section name, however odd, must lead back to a section when it is looked up.
    for (int32_t s = 0; s < first.GetSectionCount(); ++s)
      EXPECT_NE(first.FindSection(first.GetSectionName(s)), -1);
    ASSERT_TRUE(first.WriteFile());
    CIniFile second(PathOf("g.ini"));
    ASSERT_TRUE(second.ReadFile());
    ASSERT_TRUE(second.WriteFile());
    CIniFile third(PathOf("g.ini"));
    ASSERT_TRUE(third.ReadFile());
    // The first object is left out of the comparison, so one rewrite may still change the text.
    // From then on, reading and writing must give the same result.
    EXPECT_EQ(third.GetText(), second.GetText());
  }
  // Index 9 is the huge line in the list above, so entries added before it would shift this check.
  // 8 << 20 is 8,388,608 bytes, and none may be cut off.
  EXPECT_EQ(Read(inputs[9], "huge.ini").GetValue("", "k", "").size(), size_t{8} << 20);
}

TEST_F(IniFile, LoadBuiltinTablesParsesTheEmbeddedDefinitions) {
  CIniFile ini;
  const auto resource = GetBuiltinResource(kBuiltinTablesResource);
  // The return value must match whether the resource is present, so the test holds in either case.
  // When it is present, loading must equal parsing its text directly.
  EXPECT_EQ(ini.LoadBuiltinTables(), resource.has_value());
  if (resource) {
    CIniFile direct;
    direct.ParseText(*resource);
    EXPECT_EQ(ini.GetText(), direct.GetText());
  }
}

}  // namespace
}  // namespace qvx

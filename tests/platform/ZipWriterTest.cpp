// CZipWriter: several entries from disk under names with '/', checked with unzip; a failed
// write leaves nothing behind and keeps the older archive.
#include <gtest/gtest.h>

#include <filesystem>

#include "../common/Shell.h"
#include "../common/TempDir.h"
#include "platform/zip/ZipWriter.h"

namespace qvx::platform {
namespace {

namespace fs = std::filesystem;
using test::RunShell;
using test::ShellQuote;
using test::TempDir;

// The names in the folder other than the ones given.
std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  // directory_iterator gives no fixed order, so the names are sorted to make them comparable.
  std::sort(names.begin(), names.end());
  return names;
}

TEST(ZipWriter, WritesEveryEntryDeflatedUnderItsName) {
  TempDir temp;
  temp.WriteFile("in/index.htm", std::string(20000, 'a'));
  temp.WriteFile("in/index_files/x.png", "\x89PNG");
  temp.WriteFile("in/empty.txt", "");
  // The output gets a folder of its own, so a temporary file left behind by the writer would show
  // up in the listing below.
  fs::create_directories(temp.Path() / "out");
  const std::string archive = temp.Str() + "out/Report.zip";
  CZipWriter writer;
  writer.Begin(archive);
  writer.AddFile(temp.Str() + "in/index.htm", "index.htm");
  writer.AddFile(temp.Str() + "in/index_files/x.png", "index_files/x.png");
  writer.AddFile(temp.Str() + "in/empty.txt", "empty.txt");
  std::error_code ec;
  ASSERT_TRUE(writer.Commit(ec)) << ec.message();
  EXPECT_EQ(Names(temp.Path() / "out"), std::vector<std::string>{"Report.zip"});
  EXPECT_LT(fs::file_size(archive), 1000u);  // deflated
  const auto [status, output] = RunShell("unzip -t " + ShellQuote(archive));
  EXPECT_EQ(status, 0) << output;
  const auto [listStatus, listing] = RunShell("unzip -Z1 " + ShellQuote(archive));
  // The listing shows the names in the order of the AddFile calls, with the folder part kept.
  EXPECT_EQ(listing, "index.htm\nindex_files/x.png\nempty.txt\n");
  EXPECT_EQ(RunShell("unzip -p " + ShellQuote(archive) + " index_files/x.png").second, "\x89PNG");
}

TEST(ZipWriter, FailedWriteLeavesNothingAndKeepsTheOlderArchive) {
  TempDir temp;
  temp.WriteFile("in/a.htm", "a");
  // These five bytes are no ZIP at all; they only have to come through each failed Commit
  // unchanged.
  temp.WriteFile("out/Report.zip", "older");
  // The link leads to a readable file, so the refusal comes from its being a link and not from a
  // missing target.
  fs::create_symlink(temp.Str() + "in/a.htm", temp.Path() / "in/link.htm");
  const std::string archive = temp.Str() + "out/Report.zip";
  // The first two cases begin with a good file, so the failure comes when one entry could already
  // have been written. The last has nothing to write, which counts as an error too.
  const struct {
    const char* what;
    std::vector<std::string> files;
  } cases[] = {
      {"missing file", {"in/a.htm", "in/gone.htm"}},
      {"link", {"in/a.htm", "in/link.htm"}},
      {"no entry", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CZipWriter writer;
    writer.Begin(archive);
    // Adding a bad file is not checked here; the error is expected from Commit.
    for (const std::string& file : c.files) writer.AddFile(temp.Str() + file, file);
    std::error_code ec;
    EXPECT_FALSE(writer.Commit(ec));
    EXPECT_TRUE(ec);
    EXPECT_EQ(Names(temp.Path() / "out"), std::vector<std::string>{"Report.zip"});
    EXPECT_EQ(TempDir::ReadFile(archive), "older");
  }
}

}  // namespace
}  // namespace qvx::platform

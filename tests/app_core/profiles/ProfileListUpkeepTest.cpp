// The window's upkeep of the Profiles folder: storing a new profile under the first free number,
// following files copied in, deleted or rewritten outside the program, deleting a profile with
// its files, and removing the analysis databases and published-profile markers that no listed
// profile claims, without touching a database another run is using.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "../../common/EnvGuard.h"
#include "../../common/ForkedLock.h"
#include "../../common/OptionsFixture.h"
#include "app/core/profiles/ProfileList.h"
#include "app/core/program/ProgramOptions.h"
#include "app/core/web/PublishedProfiles.h"
#include "profile/settings/Profile.h"

namespace qvx {
namespace {

namespace fs = std::filesystem;

// Each test gets a data root of its own below a temporary folder, with the program options' log
// cache moved into it. A test fills the profile and cache folders through Save and Touch, runs the
// list or clean-up functions on them and then compares the names left on disk. Both folder paths
// end in a slash, so file names are simply appended.
class ProfileListUpkeep : public test::OptionsFixture {
 protected:
  void SetUp() override {
    OptionsFixture::SetUp();
    m_runtime.emplace("XDG_RUNTIME_DIR", m_temp.Path());
    m_program = std::make_unique<CProgramOptions>(Prog());
    m_program->options.LogCacheDir = DataRoot() + "LogCache/";
  }
  void TearDown() override {
    // Reset by hand so that the variable is restored before the base class tears down; left to the
    // destructor, that would happen only afterwards.
    m_runtime.reset();
    OptionsFixture::TearDown();
  }
  std::string Profiles() const { return DataRoot() + "Profiles/"; }
  std::string Cache() const { return m_program->options.LogCacheDir + "AnalysisCache/"; }
  // With keepsData false the profile is listed but claims no analysis database. A failed ASSERT
  // here leaves only this helper, not the calling test.
  void Save(const std::string& file, const std::string& name, bool keepsData = true) {
    CProfile profile(m_program->options, nullptr);
    profile.Name = name;
    profile.bUseAnalysisCache = keepsData;
    fs::create_directories(Profiles());
    ASSERT_TRUE(profile.SaveToFile(Profiles() + file));
  }
  std::vector<std::string> Names(const CProfileList& list) const {
    std::vector<std::string> names;
    for (const auto& profile : list.Profiles()) names.push_back(profile->Name);
    return names;
  }
  // WriteFile takes a path relative to the temporary folder, hence the conversion from the full
  // path.
  void Touch(const std::string& path) const {
    fs::create_directories(fs::path(path).parent_path());
    m_temp.WriteFile(fs::relative(path, m_temp.Path()).string(), "x");
  }

  std::unique_ptr<CProgramOptions> m_program;

 private:
  std::optional<test::EnvGuard> m_runtime;
};

TEST_F(ProfileListUpkeep, StoreTakesTheFirstFreeNumberAndMakesTheFolder) {
  CProfile first(m_program->options, nullptr);
  std::string error;
  ASSERT_TRUE(StoreProfile(first, Profiles(), error)) << error;
  EXPECT_EQ(first.GetFilePath(), Profiles() + "1.pfl");
  // Leaves a gap: with 1.pfl and 3.pfl present the next profile must become 2.pfl, not 4.pfl.
  Save("3.pfl", "Three");
  CProfile second(m_program->options, nullptr);
  ASSERT_TRUE(StoreProfile(second, Profiles(), error)) << error;
  EXPECT_EQ(second.GetFilePath(), Profiles() + "2.pfl");

  // The folder can still be listed, so 4 is found to be the next free number, but no file can be
  // created in it.
  fs::permissions(Profiles(), fs::perms::owner_read | fs::perms::owner_exec);
  // Root is not bound by the permission bits, so the save would succeed there.
  if (::geteuid() != 0) {
    CProfile third(m_program->options, nullptr);
    EXPECT_FALSE(StoreProfile(third, Profiles(), error));
    EXPECT_EQ(error, "Cannot save profile to file " + Profiles() + "4.pfl");
  }
  // Without write permission the folder's files could not be removed when the test ends.
  fs::permissions(Profiles(), fs::perms::owner_all);
}

TEST_F(ProfileListUpkeep, WindowListKeepsDamagedFilesAndFollowsTheFolder) {
  Save("1.pfl", "beta");
  Save("3.pfl", "Alpha");
  m_temp.WriteFile("data/Profiles/9.pfl", "");
  // A folder with the profile suffix must not appear in the list.
  fs::create_directories(Profiles() + "dir.pfl");
  CProfileList list(*m_program, CProfileList::UnreadableFiles::kListed);
  list.Fill();
  // The empty 9.pfl shows up as "Profile". The order ignores case: a byte comparison would put
  // "Profile" before "beta".
  EXPECT_EQ(Names(list), (std::vector<std::string>{"Alpha", "beta", "Profile"}));
  EXPECT_FALSE(list.Refresh());

  Save("7.pfl", "Copied in");
  fs::remove(Profiles() + "1.pfl");
  {
    // Rewritten outside the program: the stamp changes with the size.
    CProfile outside(m_program->options, nullptr);
    outside.LoadFromFile(Profiles() + "3.pfl");
    outside.Name = "Renamed outside";
    ASSERT_TRUE(outside.SaveToFile(Profiles() + "3.pfl"));
  }
  // One call picks up the added, the removed and the rewritten file; the next one finds nothing
  // new and returns false.
  EXPECT_TRUE(list.Refresh());
  EXPECT_EQ(Names(list), (std::vector<std::string>{"Copied in", "Profile", "Renamed outside"}));
  EXPECT_FALSE(list.Refresh());
}

TEST_F(ProfileListUpkeep, OrphanCleanUpSparesClaimedAndBusyDatabases) {
  Save("1.pfl", "Kept");
  Save("2.pfl", "No cache", false);
  CProfileList list(*m_program, CProfileList::UnreadableFiles::kListed);
  list.Fill();
  // 1.db is claimed by a profile, 2.db belongs to one that keeps no data, 3.db has no profile, and
  // Temp-x.db has none either but is locked below.
  for (const char* name : {"1.db", "1.db.lock", "1.db-journal", "2.db", "2.db.lock", "3.db",
                           "3.db.lock", "Temp-x.db", "Temp-x.db.lock"}) {
    Touch(Cache() + std::string(name));
  }
  const test::ForkedLock busy(Cache() + "Temp-x.db.lock");
  ASSERT_TRUE(busy.Held());
  for (const auto& profile : list.Profiles()) ASSERT_TRUE(PublishProfile(*profile));
  // A marker beside the real ones, with a number no listed profile has.
  const std::string gone =
      fs::path(GetPublishedProfilePath(*list.Profiles()[0])).parent_path() / "5.pubpfl";
  Touch(gone);

  RemoveOrphanAnalysisDatabases(list, Cache());
  RemoveOrphanPublishedProfiles(list, fs::path(gone).parent_path().string());
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(Cache())) {
    left.push_back(entry.path().filename().string());
  }
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"1.db", "1.db-journal", "1.db.lock", "Temp-x.db",
                                            "Temp-x.db.lock"}));
  EXPECT_FALSE(fs::exists(gone));
  // The marker of "No cache" stays although its database went: being listed is enough.
  for (const auto& profile : list.Profiles()) {
    EXPECT_TRUE(fs::exists(GetPublishedProfilePath(*profile)));
  }

  // Deleting a profile takes its database, the database's files, its marker and its file.
  const CProfile& kept = *list.Profiles()[0];
  // Index 0 relies on the list's name order, "Kept" before "No cache".
  ASSERT_EQ(kept.Name, "Kept");
  EXPECT_TRUE(DeleteProfileFiles(kept));
  for (const std::string& path : {Cache() + "1.db", Cache() + "1.db.lock", Cache() + "1.db-journal",
                                  GetPublishedProfilePath(kept), Profiles() + "1.pfl"}) {
    EXPECT_FALSE(fs::exists(path)) << path;
  }
}

// Clearing the analysis cache takes every database except one another process is analysing
// into, which keeps its lock and journal; sub-folders stay.
TEST_F(ProfileListUpkeep, ClearAnalysisCacheSparesHeldDatabases) {
  for (const char* name : {"busy.db", "busy.db.lock", "busy.db-journal", "idle.db", "idle.db.lock",
                           "idle.db-wal", "stray.db.lock", "notes.txt", "sub/x.db"}) {
    Touch(Cache() + std::string(name));
  }
  const test::ForkedLock busy(Cache() + "busy.db.lock");
  ASSERT_TRUE(busy.Held());
  // Takes the log cache folder, whereas RemoveOrphanAnalysisDatabases is given the AnalysisCache
  // folder itself.
  ClearAnalysisCache(m_program->options.LogCacheDir);
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(Cache())) {
    left.push_back(entry.path().filename().string());
  }
  // Directory iteration has no defined order, so the names are sorted before comparing.
  std::sort(left.begin(), left.end());
  // The lock without a database and the plain text file go as well, not just idle.db and its
  // companions.
  EXPECT_EQ(left,
            (std::vector<std::string>{"busy.db", "busy.db-journal", "busy.db.lock", "sub"}));
}

}  // namespace
}  // namespace qvx

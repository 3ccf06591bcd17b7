// A session's analysis database: opened read-only from the stored snapshot, reopened cheaply
// while the file is unchanged, refused while a writer holds it, and never in an analysis's way
// once closed.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "../common/ForkedLock.h"
#include "../common/Shell.h"
#include "WebFixture.h"
#include "WebReporting/ReportingSession.h"
#include "WebReporting/SessionDatabase.h"
#include "WebReporting/SessionLists.h"
#include "engine/analyzer/AnalysisCacheInfo.h"
#include "engine/database/AnalysisDatabase.h"

namespace qvx {
namespace {

namespace fs = std::filesystem;

// Opens and closes a session's analysis database through OpenSessionDatabase and
// CloseDatabaseOfSession, and judges the result by the returned status and by what is left in
// session->data. The tests first put the files under the data root into a given state, such as a
// held lock, a second process writing, a replaced stream or edited settings, and then open by id.
// A session can be closed and opened again, and its data object carries the counters from one open
// to the next.
class SessionDatabase : public test::WebFixtureTest {
 protected:
  std::string DbPath(const std::string& id) const {
    return DataRoot() + "LogCache/AnalysisCache/" + id + ".db";
  }
  std::unique_ptr<CReportingSession> Session(const std::string& id) const {
    return std::make_unique<CReportingSession>("key", id);
  }
};

TEST_F(SessionDatabase, ReopensAnUnchangedFileWithoutTheSnapshot) {
  auto session = Session("Shop");
  ASSERT_EQ(OpenSessionDatabase(*session), 0);
  // This reference is used across every close and reopen below, so the data object must outlive
  // the database it describes.
  const CSessionData& data = *session->data;
  EXPECT_EQ(data.streamsOpened, 1);
  EXPECT_FALSE(data.lastOpenUsedTreeCopy);
  EXPECT_GT(data.lastTime, data.firstTime);
  ASSERT_NE(data.profile, nullptr);
  EXPECT_EQ(OpenSessionDatabase(*session), 0);  // already open: nothing happens
  EXPECT_EQ(CloseDatabaseOfSession(*session), 0);
  EXPECT_EQ(CloseDatabaseOfSession(*session), 0);
  ASSERT_EQ(OpenSessionDatabase(*session), 0);
  // The count stays at 1 while the flag turns true: the second open succeeded without reading a
  // stream again.
  EXPECT_EQ(data.streamsOpened, 1);
  EXPECT_TRUE(data.lastOpenUsedTreeCopy);
  EXPECT_EQ(CloseDatabaseOfSession(*session), 0);

  // A rewritten file (here: a new modification time) is read again.
  fs::last_write_time(DbPath("Shop"),
                      fs::last_write_time(DbPath("Shop")) + std::chrono::seconds(5));
  ASSERT_EQ(OpenSessionDatabase(*session), 0);
  EXPECT_EQ(data.streamsOpened, 2);
  EXPECT_FALSE(data.lastOpenUsedTreeCopy);
}

TEST_F(SessionDatabase, WritersAndDamageGiveTheirStatus) {
  {
    // A lock file held by another process: 6, and the file stays.
    const std::string lock = GetDatabaseLockPath(DbPath("Shop"));
    test::ForkedLock held(lock);
    ASSERT_TRUE(held.Held());
    auto session = Session("Shop");
    EXPECT_EQ(OpenSessionDatabase(*session), 6);
    EXPECT_EQ(session->lastError, 6);
    EXPECT_TRUE(fs::exists(lock));
  }
  {
    // Another process holding the storage open for writing: 6.
    int ready[2];
    // Two pipes order the processes: ready reports that the child's open has finished, and done
    // keeps the child holding the storage until the parent has tried its own open.
    int done[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(done), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      CAnalysisDatabase writer;
      const bool open = writer.Open(DbPath("Shop"), CAnalysisDatabase::kModeOpenOrCreate, nullptr);
      (void)!write(ready[1], open ? "1" : "0", 1);
      char byte = 0;
      (void)!read(done[0], &byte, 1);
      writer.Discard();
      // _exit ends the child here, so it neither returns into the test runner nor runs the exit
      // handlers inherited from the parent.
      _exit(0);
    }
    char byte = 0;
    // Blocks until the child has reported. Only a '1' shows that the writer really has the storage
    // open, which gives the 6 below its meaning.
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    EXPECT_EQ(byte, '1');
    auto session = Session("Shop");
    EXPECT_EQ(OpenSessionDatabase(*session), 6);
    (void)!write(done[1], "x", 1);
    int status = 0;
    // Waits for the child to end, so no writer is left when the cases below run.
    waitpid(child, &status, 0);
    for (int fd : {ready[0], ready[1], done[0], done[1]}) close(fd);
  }
  struct Case {
    const char* id;
    int32_t status;
  } cases[] = {{"Nope", 4}, {"", 4}, {"../Shop", 4}, {"Sh.op", 4}};
  for (const Case& c : cases) {
    auto session = Session(c.id);
    EXPECT_EQ(OpenSessionDatabase(*session), c.status) << c.id;
  }
}

TEST_F(SessionDatabase, SnapshotOfAnotherVersionIsDamaged) {
  {
    CAnalysisDatabase database;
    ASSERT_TRUE(database.Open(DbPath("Shop"), CAnalysisDatabase::kModeOpenOrCreate, nullptr));
    // The folder's first stream is replaced by one holding just the four bytes 4, 0, 0, 0; the
    // block then ends, destroying the writer before the session opens the file.
    ASSERT_TRUE(database.DeleteStream(database.GetFirstStreamName({kCacheInfoFolder})));
    ASSERT_TRUE(database.OpenNewWriteStream({kCacheInfoFolder}, true));
    const uint8_t version[4] = {4, 0, 0, 0};
    ASSERT_TRUE(database.WriteRecordParts(version, 4));
    ASSERT_TRUE(database.CloseWriteStream());
    ASSERT_TRUE(database.Close());
  }
  auto session = Session("Shop");
  EXPECT_EQ(OpenSessionDatabase(*session), 5);
  // A failed open must leave nothing half loaded: all three pointers are null, not just the
  // database.
  EXPECT_EQ(session->data->options, nullptr);
  EXPECT_EQ(session->data->profile, nullptr);
  EXPECT_EQ(session->data->database, nullptr);
}

TEST_F(SessionDatabase, CurrentSettingsChangeOnlyTheDomainNames) {
  m_temp.WriteFile("data/Config/Main.cfg", "[Files]\nPageExts=zzz\n");
  std::string domains = test::TempDir::ReadFile(DataRoot() + "Config/Domains.cfg");
  const std::string from = "ci=Cote d'Ivoire";
  // Without a match, find gives npos and the replace below would throw, so a changed fixture stops
  // the test here.
  ASSERT_NE(domains.find(from), std::string::npos);
  domains.replace(domains.find(from), from.size(), "ci=Ivory Coast");
  m_temp.WriteFile("data/Config/Domains.cfg", domains);
  auto session = Session("Shop");
  ASSERT_EQ(OpenSessionDatabase(*session), 0);
  // The edited Main.cfg must not reach the session, whose options keep the value they had apart
  // from that file.
  EXPECT_NE(session->data->options->options.PageExts, "zzz");
  const std::string filters = BuildFilterDefinitions(*session);
  // The new name does come through, listed under the upper-case value CI although the settings key
  // is ci.
  EXPECT_NE(filters.find("{value:'CI',name:'Ivory Coast'}"), std::string::npos);
}

TEST_F(SessionDatabase, ClosedDatabaseLetsTheAnalysisSave) {
  auto session = Session("Shop");
  ASSERT_EQ(OpenSessionDatabase(*session), 0);
  // The session object stays alive while the analysis runs, so it is the close, not the
  // destructor, that has to let go of the file.
  ASSERT_EQ(CloseDatabaseOfSession(*session), 0);
  const int status = test::RunShell("TZ=UTC QUORVEX_DATA=" + test::ShellQuote(DataRoot()) + " " +
                                    test::ShellQuote(QVX_QUORVEX_EXE) + " Shop >/dev/null 2>&1")
                         .first;
  EXPECT_EQ(status, 0);
  // The same session must be able to open the database again after another process has worked on
  // it.
  EXPECT_EQ(OpenSessionDatabase(*session), 0);
}

}  // namespace
}  // namespace qvx

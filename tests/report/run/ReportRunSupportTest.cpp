// The report run's guards: no data, a database another process holds, a missing database, and
// the per-run report folders that two runs never share and whose removal stays inside the data
// root.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "../../common/ForkedLock.h"
#include "../../common/TempDir.h"
#include "engine/database/AnalysisDatabase.h"
#include "foundation/run/RunContext.h"
#include "report/run/ReportRunSupport.h"

namespace qvx {
namespace {

namespace fs = std::filesystem;

TEST(ReportRunSupportTest, NoDataStopsTheRunWithTheHelpTopic) {
  CRunContext run;
  EXPECT_TRUE(CheckReportData(run, 0, 5));
  EXPECT_FALSE(run.IsCancelled());
  EXPECT_FALSE(CheckReportData(run, 0, 0));
  EXPECT_TRUE(run.IsCancelled());
  EXPECT_EQ(run.GetError().message,
            "The analyzed log files don't contain any information, which can be analyzed by the "
            "program.\n\nClick Help to read more about this issue.");
  EXPECT_EQ(run.GetError().caption, "Analysis");
  EXPECT_EQ(run.GetError().helpTopic, "nodata.htm");
}

TEST(ReportRunSupportTest, DatabaseHeldByAnotherProcessIsNotOpenedAndItsLockStays) {
  test::TempDir temp;
  const std::string path = temp.Path().string() + "/Profile.db";
  {
    CAnalysisDatabase database;
    ASSERT_TRUE(database.Open(path, CAnalysisDatabase::kModeCreate, nullptr));
    ASSERT_TRUE(database.Close());
  }
  {
    const test::ForkedLock holder(GetDatabaseLockPath(path));
    ASSERT_TRUE(holder.Held());
    CRunContext run;
    CAnalysisDatabase database;
    EXPECT_FALSE(OpenReportDatabase(run, path, database));
    EXPECT_EQ(run.GetError().message, "Cannot open cache file " + path);
    EXPECT_EQ(run.GetError().caption, "Analysis");
    EXPECT_TRUE(run.IsCancelled());
    EXPECT_TRUE(fs::exists(GetDatabaseLockPath(path)));
  }

  CRunContext run;
  CAnalysisDatabase database;
  EXPECT_TRUE(OpenReportDatabase(run, path, database));  // free again
  EXPECT_FALSE(run.HasError());
  CRunContext missingRun;
  CAnalysisDatabase missing;
  EXPECT_FALSE(OpenReportDatabase(missingRun, temp.Path().string() + "/none.db", missing));
  EXPECT_EQ(missingRun.GetError().message,
            "Cannot open cache file " + temp.Path().string() + "/none.db");
}

TEST(ReportRunSupportTest, RunFoldersAreSeparateAndRemovedOnlyInsideTheDataRoot) {
  test::TempDir temp;
  const std::string root = temp.Path().string() + "/data/";
  const std::string first = CreateRunReportFolder(root);
  const std::string second = CreateRunReportFolder(root);
  ASSERT_FALSE(first.empty());
  ASSERT_NE(first, second);
  EXPECT_EQ(first.rfind(root + "TempReport/", 0), 0u);
  std::ofstream(first + "index.html") << "first";
  std::ofstream(second + "index.html") << "second";

  // A link inside a run folder to something outside is removed, not followed.
  const fs::path outside = temp.Path() / "outside";
  fs::create_directories(outside);
  std::ofstream(outside / "keep.txt") << "keep";
  fs::create_directory_symlink(outside, second + "link");
  EXPECT_TRUE(RemoveRunReportFolder(root, second));
  EXPECT_FALSE(fs::exists(second));
  EXPECT_TRUE(fs::exists(outside / "keep.txt"));
  EXPECT_TRUE(fs::exists(first + "index.html"));  // the other run's reports stay

  // Nothing outside TempReport, nor TempReport itself, nor a link to elsewhere is removed.
  fs::create_directory_symlink(outside, root + "TempReport/sneaky");
  EXPECT_FALSE(RemoveRunReportFolder(root, outside.string()));
  EXPECT_FALSE(RemoveRunReportFolder(root, root + "TempReport/"));
  EXPECT_FALSE(RemoveRunReportFolder(root, root + "TempReport/sneaky"));
  EXPECT_FALSE(RemoveRunReportFolder(root, first + "../../../outside"));
  EXPECT_TRUE(fs::exists(outside / "keep.txt"));
  EXPECT_TRUE(fs::exists(first + "index.html"));
}

}  // namespace
}  // namespace qvx

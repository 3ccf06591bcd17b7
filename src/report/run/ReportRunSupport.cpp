/*
 * Gives a report run what it needs around the writing itself: a check that there is data, a
 * private folder, the path of the finished report and a read-only database. The two checks that
 * can end the run set the error and cancel it before they return false. Creation and removal of
 * the folder share no state; they agree on the place through TempReportFolder, so both must be
 * given the same data root.
 */
#include "report/run/ReportRunSupport.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <system_error>
#include <vector>

#include "engine/database/AnalysisDatabase.h"
#include "foundation/files/PathUtils.h"
#include "foundation/run/RunContext.h"
#include "foundation/text/TextUtils.h"
#include "platform/FileLock.h"
#include "profile/reports/ReportFormat.h"

namespace qvx {
namespace {

namespace fs = std::filesystem;

std::string TempReportFolder(const std::string& dataRoot) {
  std::string folder = dataRoot;
  // An empty root gets no slash, so the result is the relative "TempReport" and not "/TempReport".
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder + kTempReportFolderName;
}

}  // namespace

bool CheckReportData(CRunContext& run, int32_t firstTime, int32_t lastTime) {
  if (firstTime != 0 || lastTime != 0) return true;
  run.SetError(
      "The analyzed log files don't contain any information, which can be analyzed by the "
      "program.\n\nClick Help to read more about this issue.",
      "Analysis", "nodata.htm");
  run.Cancel();
  return false;
}

std::string CreateRunReportFolder(const std::string& dataRoot) {
  const std::string parent = TempReportFolder(dataRoot);
  std::error_code ec;
  fs::create_directories(parent, ec);
  // The result of create_directories is not looked at, because this check decides. symlink_status
  // does not follow links, so a "TempReport" that is itself a link is refused.
  if (!fs::is_directory(fs::symlink_status(parent, ec))) return {};
  std::string pattern = parent + "/run-XXXXXX";
  // mkdtemp writes the final name over the X's, so it needs a writable buffer that ends in a zero
  // byte.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr) return {};
  return std::string(buffer.data()) + "/";
}

bool RemoveRunReportFolder(const std::string& dataRoot, const std::string& folder) {
  std::error_code ec;
  // Both sides resolved, so neither "..", nor a link on the way, can lead outside the data root.
  const fs::path parent = fs::weakly_canonical(TempReportFolder(dataRoot), ec);
  if (ec) return false;
  // With its trailing slash, "TempReport/run-abc/" would have "TempReport/run-abc" as its
  // parent_path and fail the comparison below.
  std::string trimmed = folder;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  const fs::path path = fs::path(trimmed);
  if (fs::is_symlink(fs::symlink_status(path, ec))) return false;
  const fs::path resolved = fs::weakly_canonical(path, ec);
  // Only a direct child passes: "TempReport" itself and anything deeper are refused. A child that
  // is already gone counts as removed, since remove_all reports no error for it.
  if (ec || resolved.parent_path() != parent) return false;
  // remove_all removes links themselves and never descends through them.
  fs::remove_all(resolved, ec);
  return !ec;
}

std::string WrittenReportPath(const CReportFormat& format, const COptions& options,
                              const std::string& output) {
  if (format.ReportFormat != CReportFormat::kHTML) return output;
  const HTMLReportFormat html = format.GetEffectiveHTMLFormat(options);
  // Trimming comes before the test for empty, so a name of blanks also falls back to "index".
  const std::string index = TrimCopy(html.indexPageName);
  const std::string ext = TrimCopy(html.pagesExt);
  return AddBackslash(output) + (index.empty() ? std::string("index") : index) + "." +
         (ext.empty() ? std::string("htm") : ext);
}

bool OpenReportDatabase(CRunContext& run, const std::string& path, CAnalysisDatabase& database,
                        ReportDatabaseLock held) {
  platform::FileLock lock;
  std::error_code ec;
  // With kHeldByRun the && skips the lock attempt. With kTest the attempt does not wait, and Open
  // runs only after it succeeded.
  if ((held == ReportDatabaseLock::kTest &&
       !lock.Lock(GetDatabaseLockPath(path), platform::FileLock::Mode::Exclusive,
                  platform::FileLock::Wait::No, ec)) ||
      !database.Open(path, CAnalysisDatabase::kModeReadOnly, nullptr)) {
    run.SetError("Cannot open cache file " + path, "Analysis", "");
    run.Cancel();
    return false;
  }
  return true;
}

void DeleteDamagedDatabase(CAnalysisDatabase& database, const std::string& path) {
  database.Close();
  std::error_code ec;
  fs::remove(path, ec);
}

int32_t ClampProgressWeight(int64_t weight) {
  // The clamp works in 64 bits before the cast: 3000000000 gives 2147483647 and -5 gives 0.
  return static_cast<int32_t>(std::clamp<int64_t>(weight, 0, INT32_MAX));
}

}  // namespace qvx

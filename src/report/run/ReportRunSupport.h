// Pieces of the report run after an analysis: the no-data check, the per-run report folder
// inside the data root's "TempReport" and its removal, and opening the analysis database for
// reading while no other process holds its lock. Thread rule: the report run's thread.
#pragma once

#include <cstdint>
#include <string>

namespace qvx {

class CAnalysisDatabase;
class COptions;
class CReportFormat;
class CRunContext;

inline constexpr char kTempReportFolderName[] = "TempReport";

// False, with the no-data error (help topic "nodata.htm") set and the run cancelled, when the
// analysed data holds no hit (first and last time both 0).
bool CheckReportData(CRunContext& run, int32_t firstTime, int32_t lastTime);

// A new folder of its own for one run's reports, made with mkdtemp inside dataRoot's
// "TempReport" (which is created when missing and never deleted whole), ending with '/'. ""
// when it cannot be made.
std::string CreateRunReportFolder(const std::string& dataRoot);

// Removes folder and everything in it when it lies inside dataRoot's "TempReport"; links inside
// are removed, never followed. False when the folder lies elsewhere or cannot be removed.
bool RemoveRunReportFolder(const std::string& dataRoot, const std::string& folder);

// The path of the report a format writes into output: the index page of an HTML report (its
// stored name and pages extension, "index" and "htm" when empty), else the output itself.
std::string WrittenReportPath(const CReportFormat& format, const COptions& options,
                              const std::string& output);
// Whether the report run's own analysis holds the database's lock (CAnalyzer::HoldsDatabaseLock).
enum class ReportDatabaseLock { kTest, kHeldByRun };

// Opens the analysis database at path read-only. While another process holds the flock of its
// ".lock" file (the file is never deleted to find out; not tested when the run holds it), or
// when the open fails, the error "Cannot open cache file " + path (caption "Analysis") is set,
// the run cancelled and false returned.
bool OpenReportDatabase(CRunContext& run, const std::string& path, CAnalysisDatabase& database,
                        ReportDatabaseLock lock = ReportDatabaseLock::kTest);

// Closes the database and deletes its file (a processor found its data damaged), so the next
// analysis starts over instead of failing on it again.
void DeleteDamagedDatabase(CAnalysisDatabase& database, const std::string& path);

// A sum of processor weights (kept in 64 bits) as the progress fields hold it: at most
// INT32_MAX, never negative.
int32_t ClampProgressWeight(int64_t weight);

}  // namespace qvx

// Web reports of a session's open analysis database: one table, several tables joined by ';',
// the dashboard, or a tracked file's or goal's tables, for a period fitted to whole days inside
// the stored data, as callback events or as a PDF or CSV file.
#pragma once

#include <cstdint>
#include <string>

#include "WebReporting/QvxReport.h"

namespace qvx {

class CReportingSession;

inline constexpr char kTrackedFileTableId[] = "388881C0-DDC1-4711-8B24-31896C3E03C2";
inline constexpr char kGoalTableId[] = "B5BC5257-4128-453F-90DD-E9ABED8F14BA";
inline constexpr char kVisitorDetailsTableId[] = "19A97460-108C-4E3B-B0D7-40DA08484285";

// The period fitted to the stored days: start and end rounded down to whole days (toward zero),
// start at least the first day and at most the last, end at most the last day and at least the
// first. The report covers start to end + 86,399.
void FitReportPeriod(int32_t firstTime, int32_t lastTime, int32_t& start, int32_t& end);

// Runs one CreateReport (callback given) or ExportReport (fileName given, ".pdf" in any letter
// case a PDF, any other name CSV) with the report mutex held. A report with filters, and the
// live tables (last hits, last visitors, visitor details: the visitor ID as parameter, its day
// alone), are rebuilt from the stored raw data. 0 or the status, which is also the session's
// last error: 7 mutex not obtained or time limit passed, 9 cancelled, 2 a tracked-file, goal or
// visitor-details report without its parameter, 5 damaged data, 3 too much memory, 1 any other
// failure (an unknown table id, filters without stored raw data, a writer that failed). A file
// of a run that does not succeed is removed.
int32_t CreateSessionReport(CReportingSession& session, const std::string& tableId,
                            const std::string& parameter, int32_t periodStart, int32_t periodEnd,
                            const char* viewState, QvxReportCallback callback,
                            const std::string& fileName);

}  // namespace qvx

// What a session lists from its database snapshot: the report tables for the web server's menu
// and the filter fields of its filter editor, in the report language.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace qvx {

class CCustomReportTable;
class CProfile;
class CReportingSession;

inline constexpr char kDashboardTableId[] = "B71371DA-8E99-4C2C-B094-A4441E0B40D4";
inline constexpr char kLastHitsTableId[] = "600A495C-4FCF-4841-AB15-FC1A6FAFF6F8";
inline constexpr char kLastVisitorsTableId[] = "41B0E628-F09F-46BF-A164-3376BB092571";

// Whether the definition can appear on the dashboard: an ordinary table without group data; a
// hidden table only with a chart of activity data or ChartType 1; and the profile's report
// shows its table, chart or daily chart.
bool IsDashboardTable(const CCustomReportTable& table, const CProfile& profile);

using TableVisitor =
    std::function<void(const std::string& id, const std::string& group, const std::string& title)>;

// Lists the session's tables of the type: for type 0 the dashboard entry first when its list
// names a dashboard table; every definition of the type whose report item is shown (tracked-
// file and goal tables only when the profile has enabled ones); the two log-detail tables last
// when the profile's web-server destination keeps raw data. 0 or the status (7, 9, or 1 for a
// session without a snapshot); the session's last error is set.
int32_t ListSessionTables(CReportingSession& session, int32_t tableType, const TableVisitor& visit);

// The filter fields as a script array literal of 22 objects ({ id, name, example } or
// { id, name, values }). Every inserted text is escaped for a single-quoted script string
// (backslash, apostrophe, line breaks, '<').
std::string BuildFilterDefinitions(const CReportingSession& session);

}  // namespace qvx

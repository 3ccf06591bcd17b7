// Small rules of the report viewer's window that need no window: the report's start page, the
// address box's entries, the report links that switch to the live site, and which addresses may
// be handed to the desktop's browser. Plain functions: any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ReportViewer/core/ReportData.h"

namespace qvx::viewer {

// The title of the viewer's window, and of it with a report open (title + " - " + it).
inline constexpr char kViewerTitle[] = "Quorvex Report Viewer";
std::string ViewerWindowTitle(const CReportData* report);

// The message of a failed open: "Cannot open report " + path + "\n\n" + reason.
std::string OpenFailureMessage(std::string_view path, std::string_view reason);

// The HTML report's start page: the package's folder + "/" + the start page name when that is a
// regular file; else empty.
std::string ReportStartPage(const std::string& packagePath, const CReportData& report);

// The report's site URL with a trailing "/".
std::string SiteUrlWithSlash(const CReportData& report);

// The entries of the address box: one blank, the start page (when not empty), the site URL,
// then the 25 pages with the most views as site URL (without its "/") + "/" when the key does
// not begin with it + key.
std::vector<std::string> AddressBoxEntries(const CReportData& report, std::string_view startPage);

// Whether a navigation goes to a report link that switches to the live site: the file name
// (after the last '/' or '\', up to its first '.') is "Click_Overlay" or "Site_Overlay",
// ignoring case.
bool IsOverlaySwitchUrl(std::string_view url);

// Whether url begins with "http://" or "https://" (ignoring case): only such addresses are
// handed to the desktop's browser, so a file: or custom-scheme address from a page can never
// start a program.
bool IsWebAddress(std::string_view url);

}  // namespace qvx::viewer

/*
 * Turns report data and paths into the strings and yes/no answers the viewer window works with,
 * keeping no state between calls. Only the start-page rule looks at the disk; the others work on
 * text alone. The address list builds on the slash-ended site URL and relies on an empty site
 * staying empty.
 */
#include "ReportViewer/core/ViewerRules.h"

#include <filesystem>
#include <system_error>

#include "foundation/text/TextUtils.h"

namespace qvx::viewer {
namespace {

constexpr std::size_t kAddressBoxPages = 25;

}  // namespace

std::string ViewerWindowTitle(const CReportData* report) {
  if (report == nullptr || report->title.empty()) return kViewerTitle;
  return report->title + " - " + kViewerTitle;
}

std::string OpenFailureMessage(std::string_view path, std::string_view reason) {
  return "Cannot open report " + std::string(path) + "\n\n" + std::string(reason);
}

std::string ReportStartPage(const std::string& packagePath, const CReportData& report) {
  const std::string& name = report.htmlStartPageName;
  // Only a file of the package's own folder: a name from the package never reaches elsewhere.
  if (name.empty() || name == "." || name == ".." ||
      name.find_first_of("/\\") != std::string::npos) {
    return {};
  }
  const std::size_t slash = packagePath.rfind('/');
  // "/r/a.qvxr" gives the folder "/r", while a bare "a.qvxr" gives ".", so the page is sought as
  // "./index.html".
  const std::string folder = slash == std::string::npos ? "." : packagePath.substr(0, slash);
  const std::string page = folder + "/" + name;
  std::error_code ec;
  // With the error_code overload a failed lookup does not throw; it counts as no page.
  if (!std::filesystem::is_regular_file(page, ec)) return {};
  return page;
}

std::string SiteUrlWithSlash(const CReportData& report) {
  if (report.siteUrl.empty() || report.siteUrl.back() == '/') return report.siteUrl;
  return report.siteUrl + "/";
}

std::vector<std::string> AddressBoxEntries(const CReportData& report, std::string_view startPage) {
  std::vector<std::string> entries{" "};
  if (!startPage.empty()) entries.emplace_back(startPage);
  const std::string site = SiteUrlWithSlash(report);
  if (!site.empty()) entries.push_back(site);
  // The slash is dropped here and put back per key, so "/a" and "a" both give site + "/a". The
  // empty check keeps size() - 1 from wrapping round.
  const std::string base = site.empty() ? site : site.substr(0, site.size() - 1);
  const CReportStrListSorter pages(report.pages);
  for (std::size_t i = 0; i < pages.GetSize() && i < kAddressBoxPages; ++i) {
    const std::string key = pages.GetAt(i)->text;
    entries.push_back(base + (key.starts_with('/') ? "" : "/") + key);
  }
  return entries;
}

bool IsOverlaySwitchUrl(std::string_view url) {
  const std::size_t slash = url.find_last_of("/\\");
  std::string_view name = slash == std::string_view::npos ? url : url.substr(slash + 1);
  // A name without a dot gives npos, and substr then keeps all of it.
  name = name.substr(0, name.find('.'));
  return StrICmpAscii(name, "Click_Overlay") == 0 || StrICmpAscii(name, "Site_Overlay") == 0;
}

bool IsWebAddress(std::string_view url) {
  return StrNICmpAscii(url, "http://", 7) == 0 || StrNICmpAscii(url, "https://", 8) == 0;
}

}  // namespace qvx::viewer

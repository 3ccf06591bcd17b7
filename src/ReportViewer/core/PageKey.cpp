// The page-key rules of CReportData: which browsed URLs are pages of the report's site and the
// key each of them is counted under.
#include <string>
#include <string_view>

#include "ReportViewer/core/ReportData.h"
#include "foundation/text/TextUtils.h"

namespace qvx::viewer {
namespace {

// The work size of a key: URLs are taken up to 1,023 characters.
constexpr std::size_t kKeyCapacity = 1'024;

void LowerAscii(std::string& text, std::size_t from, std::size_t to) {
  for (std::size_t i = from; i < to && i < text.size(); ++i) text[i] = ToLowerAscii(text[i]);
}

// Where the host of url begins: after the second '/' that follows the last ':' seen, when that
// comes first; else 0 (a URL without a scheme begins with its host). schemeEnd gets that ':'
// (npos when the URL has no scheme part).
std::size_t HostStart(std::string_view url, std::size_t& schemeEnd) {
  schemeEnd = std::string_view::npos;
  int slashes = 0;
  for (std::size_t i = 0; i < url.size(); ++i) {
    if (url[i] == ':') {
      schemeEnd = i;
      slashes = 0;
    } else if (url[i] == '/' && schemeEnd != std::string_view::npos && ++slashes == 2) {
      return i + 1;
    }
  }
  schemeEnd = std::string_view::npos;
  return 0;
}

}  // namespace

bool CReportData::IsSiteUrl(std::string_view url) const {
  std::size_t schemeEnd = 0;
  const std::size_t host = HostStart(url, schemeEnd);
  if (schemeEnd != std::string_view::npos) {
    std::string scheme(url.substr(0, schemeEnd));
    LowerAscii(scheme, 0, scheme.size());
    if (scheme != "http" && scheme != "https") return false;
  }
  const std::size_t end = url.find_first_of("/?#", host);
  return url.substr(host, end == std::string_view::npos ? std::string_view::npos : end - host) ==
         domain;
}

bool CReportData::IsPageExtension(std::string_view url) const {
  const std::string_view part = url.substr(0, url.find_first_of("?#"));
  const std::size_t slash = part.rfind('/');
  const std::size_t dot = part.rfind('.');
  std::string extension;
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
    extension = part.substr(dot + 1, kKeyCapacity - 1);
  } else if (!part.empty() && part.back() == '/') {
    extension = "/";
  }
  if (extension.empty() || extension == "/") return true;
  LowerAscii(extension, 0, extension.size());
  return (" " + pageExtensions + " ").find(" " + extension + " ") != std::string::npos;
}

void CReportData::ApplyQueryMode(std::string& path) const {
  const std::size_t fragment = path.find('#');
  if (fragment != std::string::npos) path.resize(fragment);
  const std::size_t question = path.find('?');
  if (question == std::string::npos) return;
  if (lowerCaseQueries) LowerAscii(path, question + 1, path.size());
  const std::string query = path.substr(question + 1);
  if (queryMode == 1) return;
  path.resize(question);
  if (queryMode != 2 && queryMode != 4) return;

  // "&" + the list with its separating blanks as "&": a parameter is listed when "&" + its
  // name occurs anywhere in it.
  std::string pattern = "&" + queryParameters;
  for (std::size_t i = 1; i + 1 < pattern.size(); ++i) {
    if (pattern[i] == ' ') pattern[i] = '&';
  }
  LowerAscii(pattern, 0, pattern.size());
  std::string lowered = query;
  LowerAscii(lowered, 0, lowered.size());

  std::string kept;
  bool any = false;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = std::min(lowered.find('&', start), lowered.size());
    const std::string_view parameter = std::string_view(lowered).substr(start, end - start);
    const std::string_view name = parameter.substr(0, parameter.find('='));
    const bool listed = !name.empty() && pattern.find("&" + std::string(name)) != std::string::npos;
    if ((listed && queryMode == 2) || (!listed && queryMode == 4)) {
      if (any) kept += '&';
      kept.append(query, start, end - start);
      any = true;
    }
    if (end >= lowered.size()) break;
    start = end + 1;
  }
  if (any) path += "?" + kept;
}

void CReportData::StripIndexPageName(std::string& path, std::size_t capacity) const {
  const std::size_t partEnd = std::min(path.find_first_of("?#"), path.size());
  const std::size_t slash = path.rfind('/', partEnd == 0 ? std::string::npos : partEnd - 1);
  if (partEnd == 0 || slash == std::string::npos || slash + 1 == partEnd) return;
  const std::string_view segment = std::string_view(path).substr(slash + 1, partEnd - slash - 1);
  if (segment == indexFileName) {
    path.erase(slash + 1, partEnd - slash - 1);
  } else if (segment.find('.') == std::string_view::npos) {
    path.insert(partEnd, 1, '/');
    if (capacity > 0 && path.size() > capacity - 1) path.resize(capacity - 1);
  }
}

std::string CReportData::NormalizePageUrl(std::string_view url) const {
  if (!IsPageExtension(url) || !IsSiteUrl(url)) return {};
  const std::string_view work = url.substr(0, kKeyCapacity - 1);
  std::size_t schemeEnd = 0;
  const std::size_t host = HostStart(work, schemeEnd);
  const std::size_t begin = work.find_first_of("/?#", host);
  std::string path =
      begin == std::string_view::npos ? std::string() : std::string(work.substr(begin));
  ApplyQueryMode(path);
  if (lowerCaseUrls) LowerAscii(path, 0, std::min(path.find('?'), path.size()));
  StripIndexPageName(path, kKeyCapacity);
  return path;
}

}  // namespace qvx::viewer

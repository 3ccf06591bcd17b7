/*
 * Turns option values into what the program uses: a shortened referrer, a database or cache path,
 * a folder size, a date text. Both TruncateUrl forms get the range to remove from one helper and
 * differ only in how they apply it, so they shorten a text alike. The one-argument database
 * lookups pass the system folders to the two-argument ones, which probe the disk on each call and
 * remember nothing. Both date functions break the time down differently, then share one formatter.
 */
#include "foundation/options/OptionFunctions.h"

#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "foundation/files/FileUtils.h"
#include "foundation/options/OptionsPreparer.h"
#include "foundation/text/DateUtils.h"
#include "platform/Clock.h"

namespace qvx {

namespace {

// Compared with the whole option value, case included; any other value, even an empty one, is
// returned as the path without a check that the file exists.
constexpr std::string_view kDefaultMarker = "%Default%";

// Where the cut or removal of TruncateUrl goes: [from, to) is removed; to == npos cuts.
void Truncate(std::string_view url, bool question, bool sharp, std::size_t& from, std::size_t& to) {
  // Both left at npos means the text stays as it is.
  from = std::string_view::npos;
  to = std::string_view::npos;
  if ((!question && !sharp) || url.empty()) return;
  const std::size_t q = url.rfind('?');
  const std::size_t h = url.rfind('#');
  // For "page?a=1#top" q is 4 and h is 8, so [4, 8) goes and "page#top" stays. In "page#top?x" the
  // '?' comes after the '#', so this case is passed over and the text is cut at the '?'.
  if (question && !sharp && q != std::string_view::npos && h != std::string_view::npos && q < h) {
    from = q;
    to = h;
    return;
  }
  // The full length stands for "no cut found". With both options on, the earlier mark wins:
  // "a#b?c" is cut at 1, "a?b#c" also at 1.
  std::size_t cut = url.size();
  if (sharp && h != std::string_view::npos) cut = h;
  if (question && q != std::string_view::npos && q < cut) cut = q;
  if (cut < url.size()) from = cut;
}

std::string FormatBrokenDown(const std::tm& tm, bool systemDateFormat, std::string_view dateFormat,
                             bool withTime) {
  // A strftime pattern in either case, so the time part can be added before the single formatting
  // call.
  std::string format =
      systemDateFormat ? platform::GetUserShortDateFormat() : DateFormatToStrftime(dateFormat);
  if (withTime) format += " %H:%M:%S";
  return FormatTm(tm, format);
}

// The folders, each ending with '/' so file names can be appended; empty ones left out.
std::vector<std::string> WithSlashes(const std::vector<std::string>& folders) {
  std::vector<std::string> out;
  for (const std::string& folder : folders) {
    // An empty name would otherwise become "/", the root folder.
    if (folder.empty()) continue;
    out.push_back(folder.back() == '/' ? folder : folder + '/');
  }
  return out;
}

}  // namespace

void TruncateUrl(std::string& url, bool truncateAfterQuestion, bool truncateAfterSharp) {
  std::size_t from;
  std::size_t to;
  Truncate(url, truncateAfterQuestion, truncateAfterSharp, from, to);
  if (from == std::string::npos) return;
  if (to == std::string::npos) {
    url.resize(from);
  } else {
    url.erase(from, to - from);
  }
}

void TruncateUrl(char* url, bool truncateAfterQuestion, bool truncateAfterSharp) {
  if (url == nullptr) return;
  std::size_t from;
  std::size_t to;
  const std::size_t length = std::strlen(url);
  Truncate(std::string_view(url, length), truncateAfterQuestion, truncateAfterSharp, from, to);
  if (from == std::string::npos) return;
  if (to == std::string::npos) {
    url[from] = '\0';
  } else {
    // The ranges may overlap, hence memmove; the + 1 carries the terminating NUL along. For
    // "page?a=1#top" it moves 12 - 8 + 1 = 5 bytes.
    std::memmove(url + from, url + to, length - to + 1);
  }
}

std::vector<std::string> GetSystemGeoIPFolders() {
  return {"/usr/share/GeoIP/", "/var/lib/GeoIP/"};
}

std::string GetGeoIPCityDatabasePath(std::string_view optionValue,
                                     const std::vector<std::string>& systemFolders) {
  if (optionValue != kDefaultMarker) return std::string(optionValue);
  // The city databases first, then the country ones; the data root's Config folder as a whole
  // before the system folders, so a database the user put there is always the one used.
  const std::vector<std::string> config = {GetDataPath("Config")};
  // Config skips this step, so GetDataPath must return it with its closing '/'.
  const std::vector<std::string> system = WithSlashes(systemFolders);
  for (const std::vector<std::string>* folders : {&config, &system}) {
    for (const std::string& folder : *folders) {
      if (FileExists(folder + "GeoLite2-City.mmdb")) return folder + "GeoLite2-City.mmdb";
    }
    // Write times are compared only within one folder: the first folder holding either file
    // decides, even if a later one has a newer file.
    for (const std::string& folder : *folders) {
      const std::string city = folder + "GeoIPCity.dat";
      const std::string lite = folder + "GeoLiteCity.dat";
      const bool hasCity = FileExists(city);
      const bool hasLite = FileExists(lite);
      if (hasCity || hasLite) {
        const uint64_t cityTime = hasCity ? GetFileWriteTime(city) : 0;
        const uint64_t liteTime = hasLite ? GetFileWriteTime(lite) : 0;
        return cityTime > liteTime ? city : lite;
      }
    }
    for (const char* name : {"GeoLite2-Country.mmdb", "GeoIP.dat"}) {
      for (const std::string& folder : *folders) {
        if (FileExists(folder + name)) return folder + name;
      }
    }
  }
  return std::string();
}

std::string GetGeoIPCityDatabasePath(std::string_view optionValue) {
  return GetGeoIPCityDatabasePath(optionValue, GetSystemGeoIPFolders());
}

std::string GetGeoIPOrgDatabasePath(std::string_view optionValue,
                                    const std::vector<std::string>& systemFolders) {
  if (optionValue != kDefaultMarker) return std::string(optionValue);
  const std::string config = GetDataPath("Config") + "GeoIPOrg.dat";
  if (FileExists(config)) return config;
  for (const std::string& folder : WithSlashes(systemFolders)) {
    if (FileExists(folder + "GeoIPOrg.dat")) return folder + "GeoIPOrg.dat";
  }
  return std::string();
}

std::string GetGeoIPOrgDatabasePath(std::string_view optionValue) {
  return GetGeoIPOrgDatabasePath(optionValue, GetSystemGeoIPFolders());
}

std::string GetAnalysisCacheFolder(std::string_view logCacheDir) {
  std::string folder = logCacheDir.empty() ? GetDataPath("LogCache") : std::string(logCacheDir);
  // A closing backslash is accepted too; "/tmp/logs" gives "/tmp/logs/AnalysisCache/".
  if (!folder.empty() && folder.back() != '/' && folder.back() != '\\') folder.push_back('/');
  return folder + "AnalysisCache/";
}

uint64_t GetAnalysisCacheSize(std::string_view logCacheDir) {
  namespace fs = std::filesystem;
  std::error_code ec;
  uint64_t total = 0;
  fs::directory_iterator it(GetAnalysisCacheFolder(logCacheDir), ec);
  if (ec) return 0;
  for (const fs::directory_entry& entry : it) {
    std::error_code fileError;
    // Errors are kept per entry, so a file deleted during the walk is left out of the sum instead
    // of ending it.
    if (!entry.is_regular_file(fileError)) continue;
    const auto size = entry.file_size(fileError);
    if (!fileError) total += size;
  }
  return total;
}

std::string FormatDateTimeText(bool systemDateFormat, std::string_view dateFormat, int32_t time,
                               bool withTime) {
  const std::time_t t = time;
  std::tm tm{};
  // gmtime_r fills the local tm rather than a shared static one, so concurrent calls don't
  // overwrite each other's result.
  if (gmtime_r(&t, &tm) == nullptr) return std::string();
  return FormatBrokenDown(tm, systemDateFormat, dateFormat, withTime);
}

std::string FormatDateTimeText2(bool systemDateFormat, std::string_view dateFormat, int32_t time,
                                bool withTime) {
  std::tm tm{};
  if (!platform::BreakDownLocalTime(time, tm)) return std::string();
  return FormatBrokenDown(tm, systemDateFormat, dateFormat, withTime);
}

}  // namespace qvx

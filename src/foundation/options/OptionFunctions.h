// Small functions that apply program options to a value: referrer truncation, the default
// geolocation database files, the analysis-database folder, date texts. They take the option
// values as parameters, keep no state and are safe from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qvx {

// Applies TruncateReferrerAfterQuestion and TruncateReferrerAfterSharp to a referrer, using the
// last '?' and the last '#'. With only the '?' option and a '?' before the '#', the query is
// removed and the fragment kept ("page?a=1#top" -> "page#top"); otherwise the '#' option cuts at
// the '#' and the '?' option at the '?' (both when both are on).
void TruncateUrl(std::string& url, bool truncateAfterQuestion, bool truncateAfterSharp);
// The same in place in a NUL-terminated buffer.
void TruncateUrl(char* url, bool truncateAfterQuestion, bool truncateAfterSharp);

// The system folders "%Default%" also looks in for geolocation databases, after the Config
// folder of the data root: /usr/share/GeoIP/ (Debian's geoip-database) and /var/lib/GeoIP/
// (where geoipupdate writes), each ending with '/'.
std::vector<std::string> GetSystemGeoIPFolders();

// The city database: the option GeoIPCityDatabasePath unless it is "%Default%". For "%Default%"
// the first present of these names in the Config folder of the data root: GeoLite2-City.mmdb,
// the later written of GeoIPCity.dat and GeoLiteCity.dat (GeoLiteCity.dat on equal times),
// GeoLite2-Country.mmdb, GeoIP.dat. When Config holds none, the same names in systemFolders:
// each name is looked for in every folder, in folder order, before the next name, so a city
// database of any system folder is preferred to a country one. "" when none is there.
// GeoIPv6.dat is never chosen: lookups are of IPv4 addresses.
std::string GetGeoIPCityDatabasePath(std::string_view optionValue,
                                     const std::vector<std::string>& systemFolders);
// The same with GetSystemGeoIPFolders().
std::string GetGeoIPCityDatabasePath(std::string_view optionValue);
// The organisation database: the option unless "%Default%"; for "%Default%" GeoIPOrg.dat of the
// Config folder, else of the first of systemFolders that has it, else "".
std::string GetGeoIPOrgDatabasePath(std::string_view optionValue,
                                    const std::vector<std::string>& systemFolders);
// The same with GetSystemGeoIPFolders().
std::string GetGeoIPOrgDatabasePath(std::string_view optionValue);

// The folder of the analysis databases: AnalysisCache/ inside the log-cache folder (the option
// LogCacheDir, or LogCache/ of the data root when it is empty), ending with '/'.
std::string GetAnalysisCacheFolder(std::string_view logCacheDir);
// Total size in bytes of the files directly in that folder (sub-folders are not counted); 0
// when it is missing.
uint64_t GetAnalysisCacheSize(std::string_view logCacheDir);

// Formats a time value that holds a log's wall-clock time (broken down as UTC, without any time
// zone): with systemDateFormat the short date of the user's locale, otherwise the DateFormat
// option (tokens dd, d, mm, m, yyyy, yy); withTime appends " HH:MM:SS".
std::string FormatDateTimeText(bool systemDateFormat, std::string_view dateFormat, int32_t time,
                               bool withTime);
// The same for a real clock time, broken down as local time.
std::string FormatDateTimeText2(bool systemDateFormat, std::string_view dateFormat, int32_t time,
                                bool withTime);

}  // namespace qvx

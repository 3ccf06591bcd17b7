// Small functions that apply program options to a value: referrer truncation, the default
// geolocation database files, the analysis-database folder, date texts. They take the option
// values as parameters, keep no state and are safe from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qvx {

// Applies TruncateReferrerAfterQuestion and TruncateReferrerAfterSharp to a referrer, using the
// last '?' and the last '#'. With only the '?' option and a '?' before the '#', the query is
// removed and the fragment kept ("page?a=1#top" -> "page#top"); otherwise the '#' option cuts at
// the '#' and the '?' option at the '?' (both when both are on).
void TruncateUrl(std::string& url, bool truncateAfterQuestion, bool truncateAfterSharp);
// The same in place in a NUL-terminated buffer.
void TruncateUrl(char* url, bool truncateAfterQuestion, bool truncateAfterSharp);

// The city database: the option GeoIPCityDatabasePath unless it is "%Default%"; for "%Default%"
// the first present in the Config folder of the data root: GeoLite2-City.mmdb, the later
// written of GeoIPCity.dat and GeoLiteCity.dat (GeoLiteCity.dat on equal times), GeoIP.dat.
// "" when none is there.
std::string GetGeoIPCityDatabasePath(std::string_view optionValue);
// The organisation database: the option unless "%Default%"; for "%Default%" GeoIPOrg.dat of the
// Config folder when present, else "".
std::string GetGeoIPOrgDatabasePath(std::string_view optionValue);

// The folder of the analysis databases: AnalysisCache/ inside the log-cache folder (the option
// LogCacheDir, or LogCache/ of the data root when it is empty), ending with '/'.
std::string GetAnalysisCacheFolder(std::string_view logCacheDir);
// Total size in bytes of the files directly in that folder (sub-folders are not counted); 0
// when it is missing.
uint64_t GetAnalysisCacheSize(std::string_view logCacheDir);
// Deletes every file directly in that folder; failures are skipped.
void ClearAnalysisCache(std::string_view logCacheDir);

// Formats a time value that holds a log's wall-clock time (broken down as UTC, without any time
// zone): with systemDateFormat the short date of the user's locale, otherwise the DateFormat
// option (tokens dd, d, mm, m, yyyy, yy); withTime appends " HH:MM:SS".
std::string FormatDateTimeText(bool systemDateFormat, std::string_view dateFormat, int32_t time,
                               bool withTime);
// The same for a real clock time, broken down as local time.
std::string FormatDateTimeText2(bool systemDateFormat, std::string_view dateFormat, int32_t time,
                                bool withTime);

}  // namespace qvx

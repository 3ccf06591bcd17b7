// The machine's clock and time zone as the program sees them. Thread-safe (the zone comes from
// the environment, which no thread changes).
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

namespace qvx::platform {

// Breaks a time (seconds since 1970 UTC) down into the machine's local time, as the TZ
// environment variable or the system's zone says; tm_isdst tells whether summer time applies.
// False when the time cannot be broken down.
bool BreakDownLocalTime(int64_t time, std::tm& local);

// The offset of the machine's local time from UTC in force at time (seconds since 1970 UTC), in
// seconds, positive east of Greenwich: 3600 for Berlin in January, 7200 in July. Empty when the
// time cannot be broken down.
std::optional<int32_t> GetLocalZoneOffset(int64_t time);

// The name of the machine's zone: the TZ environment variable when it is set (without a leading
// ':' and a leading ".../zoneinfo/" folder; "UTC" when it is empty), else the target of
// /etc/localtime below its "zoneinfo/" folder, else the first line of /etc/timezone, else
// "localtime". Control characters become '?', so the name fits on one settings line.
std::string GetLocalZoneName();

// The zone's identity at time: its name, then the distinct offsets (GetLocalZoneOffset) in force
// on 1 January and 1 July of time's year, smaller first: "Europe/Berlin 3600 7200",
// "Asia/Kolkata 19800". A change between summer and standard time within the year leaves it as
// it is; another zone, or the same name with other rules, changes it.
std::string GetLocalZoneIdentity(int64_t time);

// The short date pattern of the user's locale (LC_TIME from the environment) as strftime codes;
// "%m/%d/%Y" when the locale gives none.
std::string GetUserShortDateFormat();

}  // namespace qvx::platform

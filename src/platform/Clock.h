// The machine's clock and time zone as the program sees them. Thread-safe (the zone comes from
// the environment, which no thread changes).
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace qvx::platform {

// Breaks a time (seconds since 1970 UTC) down into the machine's local time, as the TZ
// environment variable or the system's zone says; tm_isdst tells whether summer time applies.
// False when the time cannot be broken down.
bool BreakDownLocalTime(int64_t time, std::tm& local);

// The short date pattern of the user's locale (LC_TIME from the environment) as strftime codes;
// "%m/%d/%Y" when the locale gives none.
std::string GetUserShortDateFormat();

}  // namespace qvx::platform

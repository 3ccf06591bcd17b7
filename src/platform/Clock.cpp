#include "platform/Clock.h"

#include <langinfo.h>
#include <limits.h>
#include <locale.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string_view>
#include <utility>

namespace qvx::platform {
namespace {

// The part of a zone-file path below its "zoneinfo/" folder; the path itself when it has none.
std::string_view BelowZoneInfo(std::string_view path) {
  constexpr std::string_view kFolder = "zoneinfo/";
  const std::size_t at = path.rfind(kFolder);
  return at == std::string_view::npos ? path : path.substr(at + kFolder.size());
}

std::string OneLine(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  }
  return out;
}

}  // namespace

bool BreakDownLocalTime(int64_t time, std::tm& local) {
  const std::time_t t = static_cast<std::time_t>(time);
  local = std::tm{};
  return localtime_r(&t, &local) != nullptr;
}

std::optional<int32_t> GetLocalZoneOffset(int64_t time) {
  std::tm local{};
  if (!BreakDownLocalTime(time, local)) return std::nullopt;
  return static_cast<int32_t>(local.tm_gmtoff);
}

std::string GetLocalZoneName() {
  if (const char* tz = std::getenv("TZ"); tz != nullptr) {
    std::string_view name = tz;
    if (!name.empty() && name.front() == ':') name.remove_prefix(1);
    // An empty TZ is UTC to the C library.
    return name.empty() ? std::string("UTC") : OneLine(BelowZoneInfo(name));
  }
  char target[PATH_MAX];
  const ssize_t length = readlink("/etc/localtime", target, sizeof target - 1);
  if (length > 0) {
    return OneLine(BelowZoneInfo(std::string_view(target, static_cast<std::size_t>(length))));
  }
  std::ifstream file("/etc/timezone");
  std::string line;
  if (file && std::getline(file, line) && !line.empty()) return OneLine(line);
  return "localtime";
}

std::string GetLocalZoneIdentity(int64_t time) {
  std::string identity = GetLocalZoneName();
  std::tm fields{};
  const std::time_t t = static_cast<std::time_t>(time);
  if (gmtime_r(&t, &fields) == nullptr) return identity;
  // Noon UTC of 1 January and 1 July: inside the standard and the summer half of the year on
  // either hemisphere, away from the night hours when the clocks change.
  int32_t offsets[2] = {0, 0};
  for (int i = 0; i < 2; ++i) {
    std::tm day{};
    day.tm_year = fields.tm_year;
    day.tm_mon = i == 0 ? 0 : 6;
    day.tm_mday = 1;
    day.tm_hour = 12;
    offsets[i] = GetLocalZoneOffset(static_cast<int64_t>(timegm(&day))).value_or(0);
  }
  if (offsets[0] > offsets[1]) std::swap(offsets[0], offsets[1]);
  identity += ' ' + std::to_string(offsets[0]);
  if (offsets[1] != offsets[0]) identity += ' ' + std::to_string(offsets[1]);
  return identity;
}

std::string GetUserShortDateFormat() {
  std::string format = "%m/%d/%Y";
  locale_t loc = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(0));
  if (loc != static_cast<locale_t>(0)) {
    const char* f = nl_langinfo_l(D_FMT, loc);
    if (f != nullptr && f[0] != '\0') format = f;
    freelocale(loc);
  }
  return format;
}

}  // namespace qvx::platform

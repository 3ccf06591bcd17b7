#include "platform/Clock.h"

#include <langinfo.h>
#include <locale.h>

namespace qvx::platform {

bool BreakDownLocalTime(int64_t time, std::tm& local) {
  const std::time_t t = static_cast<std::time_t>(time);
  local = std::tm{};
  return localtime_r(&t, &local) != nullptr;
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

/*
 * Formats events as single text lines and appends them to the log file through a locked append.
 * AddRecord takes the current time and lets FormatRecord build the whole line first, so each
 * record goes out in one call.
 */
#include "app/core/ActivityLog.h"

#include <ctime>
#include <system_error>

#include "foundation/files/PathUtils.h"
#include "foundation/text/DateUtils.h"
#include "foundation/text/UrlPasswords.h"
#include "platform/Clock.h"
#include "platform/LockedAppend.h"

namespace qvx {

namespace {

// CR and LF become blanks, so a record never spans two lines.
std::string OneLine(std::string text) {
  // Replaced one for one, so a CR LF pair leaves two blanks.
  for (char& c : text) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return text;
}

}  // namespace

CActivityLogFile::CActivityLogFile(const std::string& path)
    : m_filePath(path.empty() ? GetProgramFolderPath("Activity.log") : path) {}

std::string CActivityLogFile::FormatRecord(int64_t time, const std::string& text, int isError,
                                           const std::string& source) const {
  std::tm local{};
  // Stands in when the time cannot be broken down, so the event is still logged.
  std::string when = "01/01/1970 00:00:00";
  if (platform::BreakDownLocalTime(time, local)) when = FormatTm(local, "%m/%d/%Y %H:%M:%S");
  return when + " | " + (isError == 1 ? "Error" : "Info") + " | " +
         OneLine(source.empty() ? m_source : source) + " | " + OneLine(HideUrlPasswords(text)) +
         "\n";
}

bool CActivityLogFile::AddRecord(const std::string& text, int isError, const std::string& source) {
  if (!m_enabled) return false;
  std::error_code ec;
  // The error code is dropped; callers learn only that the append failed.
  return platform::AppendLocked(m_filePath, FormatRecord(std::time(nullptr), text, isError, source),
                                ec);
}

}  // namespace qvx

/*
 * Turns events into lines of a text file and reads them back. Adding a record formats one line
 * with the current time and hands it whole to a locked append; loading reads the file in one
 * locked call, cuts it at LF and keeps the lines that parse. The formatter and the parser must
 * agree on the field order, the date layout and the '|' separator.
 */
#include "app/core/program/ActivityLog.h"

#include <ctime>
#include <system_error>

#include "foundation/options/OptionsPreparer.h"
#include "foundation/text/DateUtils.h"
#include "foundation/text/TextUtils.h"
#include "foundation/text/UrlPasswords.h"
#include "platform/Clock.h"
#include "platform/LockedAppend.h"

namespace qvx {

namespace {

// CR and LF become blanks, so a record never spans two lines.
std::string OneLine(std::string text) {
  for (char& c : text) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return text;
}

}  // namespace

CActivityLogFile::CActivityLogFile(const std::string& path)
    : m_filePath(path.empty() ? GetDataFilePath("Activity.log") : path) {}

std::string CActivityLogFile::FormatRecord(int64_t time, const std::string& text, int isError,
                                           const std::string& source) const {
  std::tm local{};
  std::string when = "01/01/1970 00:00:00";
  // A time that cannot be broken down keeps the 1970 text, so the line still has its four fields.
  if (platform::BreakDownLocalTime(time, local)) when = FormatTm(local, "%m/%d/%Y %H:%M:%S");
  // Passwords are hidden in the text as given, before its line breaks turn into blanks.
  return when + " | " + (isError == 1 ? "Error" : "Info") + " | " +
         OneLine(source.empty() ? m_source : source) + " | " + OneLine(HideUrlPasswords(text)) +
         "\n";
}

bool CActivityLogFile::AddRecord(const std::string& text, int isError, const std::string& source) {
  if (!m_enabled) return false;
  std::error_code ec;
  return platform::AppendLocked(m_filePath, FormatRecord(std::time(nullptr), text, isError, source),
                                ec);
}

void CActivityLogFile::LoadRecords(std::vector<CActivityLogRecord>& records) const {
  records.clear();
  std::string content;
  std::error_code ec;
  if (!platform::ReadLocked(m_filePath, content, ec)) return;
  const std::string_view all(content);
  std::size_t at = 0;
  while (at < all.size()) {
    std::size_t end = all.find('\n', at);
    if (end == std::string_view::npos) end = all.size();
    std::string_view line = all.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    CActivityLogRecord record;
    if (record.ParseLine(line)) records.push_back(std::move(record));
    // For a last line without LF, end is the content's size, so this steps past it and ends the
    // loop.
    at = end + 1;
  }
}

// The fields are reset first because the caller may reuse a record, and a short line fills only
// some of them.
bool CActivityLogRecord::ParseLine(std::string_view line) {
  Kind = 0;
  Source.clear();
  Text.clear();
  Time = 0;
  int field = 0;
  std::size_t at = 0;
  while (field < 4) {
    // Skips the separator the previous field stopped at. A field of blanks still counts: in "a |
    // | b" the middle one is an empty value, not a skipped one.
    at = line.find_first_not_of('|', at);
    if (at == std::string_view::npos) break;
    std::size_t end = line.find('|', at);
    if (end == std::string_view::npos) end = line.size();
    std::string value = TrimCopy(line.substr(at, end - at));
    switch (field) {
      case 0:
        Time = ParseDateTimeText(value, ' ', true);
        break;
      case 1:
        Kind = value == "Error" ? 1 : 0;
        break;
      case 2:
        Source = std::move(value);
        break;
      default:
        Text = std::move(value);
        break;
    }
    ++field;
    at = end;
  }
  return Time > 0 && !Source.empty() && !Text.empty();
}

}  // namespace qvx

// The log viewer's rows without a window: the records of an activity log newest first, and the
// text of each cell. Plain values; one object per thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/program/ActivityLog.h"

namespace qvx {

// The viewer's columns, in order, with the share of the list's width each gets at first.
inline constexpr int kActivityLogColumnCount = 4;
inline constexpr const char* kActivityLogColumnTitles[kActivityLogColumnCount] = {
    "Type", "Time", "Source", "Description"};
inline constexpr double kActivityLogColumnShares[kActivityLogColumnCount] = {0.18, 0.25, 0.20,
                                                                             0.37};
// Every cell text is cut to this many characters.
inline constexpr std::size_t kActivityLogCellMaxChars = 1000;

// The records of one log file, read whole, shown newest first: row 0 is the file's last valid
// record.
class CActivityLogRows {
 public:
  CActivityLogRows(bool systemDateFormat, std::string dateFormat)
      : m_systemDateFormat(systemDateFormat), m_dateFormat(std::move(dateFormat)) {}

  // Re-reads the file (its valid records; none when it cannot be read).
  void Load(const CActivityLogFile& file);
  std::size_t Count() const { return m_records.size(); }
  // The record shown in row (row < Count()).
  const CActivityLogRecord& Record(std::size_t row) const {
    return m_records[m_records.size() - 1 - row];
  }
  // "Type" ("Information" or "Error"), "Time" (the program's date and " %H:%M:%S"), "Source",
  // "Description", each cut to its first 1,000 characters (never inside a UTF-8 character).
  std::string CellText(std::size_t row, int column) const;

 private:
  bool m_systemDateFormat;
  std::string m_dateFormat;
  std::vector<CActivityLogRecord> m_records;
};

}  // namespace qvx

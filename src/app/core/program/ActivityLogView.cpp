/*
 * Keeps the log's records in file order and turns them into cell texts for a list that shows the
 * last one first, so each access goes through the reversed row index.
 */
#include "app/core/program/ActivityLogView.h"

#include <limits>

#include "foundation/options/OptionFunctions.h"
#include "foundation/text/TextUtils.h"

namespace qvx {

namespace {

// The first maxChars characters of a text; bytes that are no UTF-8 count one each.
std::string CutToChars(std::string_view text, std::size_t maxChars) {
  // pos counts bytes and chars counts characters: a two-byte letter moves pos by 2 but uses up one
  // of maxChars.
  std::size_t pos = 0;
  for (std::size_t chars = 0; pos < text.size() && chars < maxChars; ++chars) {
    pos += Utf8CharSize(text, pos);
  }
  return std::string(text.substr(0, pos));
}

}  // namespace

void CActivityLogRows::Load(const CActivityLogFile& file) { file.LoadRecords(m_records); }

std::string CActivityLogRows::CellText(std::size_t row, int column) const {
  const CActivityLogRecord& record = Record(row);
  switch (column) {
    case 0:
      return record.Kind == 1 ? "Error" : "Information";
    case 1:
      // The formatter takes 32-bit seconds, so a time past January 2038 gives an empty cell
      // instead of a wrapped date.
      if (record.Time > std::numeric_limits<int32_t>::max()) return {};
      return FormatDateTimeText2(m_systemDateFormat, m_dateFormat,
                                 static_cast<int32_t>(record.Time), true);
    case 2:
      return CutToChars(record.Source, kActivityLogCellMaxChars);
    case 3:
      return CutToChars(record.Text, kActivityLogCellMaxChars);
    default:
      return {};
  }
}

}  // namespace qvx

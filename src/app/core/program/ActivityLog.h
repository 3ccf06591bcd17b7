// CActivityLogFile: the activity log store, a text file of one line per event of unattended
// work that the main program and the scheduling service both append to, and CActivityLogRecord,
// one line read back. One store is used by one thread at a time; appends of different processes
// never interleave, and a reader never sees half a line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qvx {

// One record read back from the log.
struct CActivityLogRecord {
  int32_t Kind = 0;  // 0 Info, 1 Error
  std::string Source;
  std::string Text;
  int64_t Time = 0;  // seconds since 1970, the line's local time

  // Fills the record from one line (without its line end); true when it is a valid record: a
  // time, a source and a text. The line is cut at every '|' and each field trimmed; runs of
  // '|' make no field, so the fields are the time (month/day/year hour:minute:second, local
  // time), the kind ("Error" gives 1, anything else 0), the source and the text. A '|' inside
  // the text cuts the text there, since the writer does not escape it.
  bool ParseLine(std::string_view line);
};

// Each record is one line ended by LF:
//   12/17/2026 07:30:05 | Info | Quorvex | Started with parameters "Shop -sx"
//   12/17/2026 07:30:09 | Error | Quorvex | Analysis: There are no log files to analyze (analyzing
//   profile "Shop")
// The time is the local time of writing (month/day/year, 24-hour clock); the kind is "Info" or
// "Error"; the fields are separated by " | ", and nothing else is escaped, so a text may hold
// '|'. CR and LF inside the source and the text are written as blanks, so a record is always
// one line. The password of a URL in the text is written as "***".
class CActivityLogFile {
 public:
  // An empty path stands for "Activity.log" in the data root (the program folder is read-only
  // once installed). The store starts enabled with an empty Source.
  explicit CActivityLogFile(const std::string& path);

  void SetFilePath(const std::string& path) { m_filePath = path; }
  const std::string& GetFilePath() const { return m_filePath; }
  // The source written into records whose caller gives none.
  void SetSource(const std::string& source) { m_source = source; }
  void SetEnabled(bool enabled) { m_enabled = enabled; }
  bool IsEnabled() const { return m_enabled; }

  // Appends one record at the current time: "Error" when isError is 1, "Info" for any other
  // value; an empty source writes the store's Source. False, and the event lost, while the
  // store is disabled or when the file cannot be opened or written.
  bool AddRecord(const std::string& text, int isError, const std::string& source = {});

  // Replaces records with the valid records of the file, in file order. Lines end with LF or CR
  // LF (files written elsewhere); invalid lines are skipped. The file is read under the
  // writers' lock, so a line being appended meanwhile is read whole or not at all. A file that
  // cannot be read gives no records.
  void LoadRecords(std::vector<CActivityLogRecord>& records) const;

  // The record line (with its LF) as AddRecord writes it at time (seconds since 1970).
  std::string FormatRecord(int64_t time, const std::string& text, int isError,
                           const std::string& source) const;

 private:
  std::string m_filePath;
  std::string m_source;
  bool m_enabled = true;
};

}  // namespace qvx

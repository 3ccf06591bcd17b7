// CActivityLogFile: the activity log store, a text file of one line per event of unattended
// work that the main program and the scheduling service both append to. One store is used by
// one thread at a time; appends of different processes never interleave.
#pragma once

#include <cstdint>
#include <string>

namespace qvx {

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
  // An empty path stands for "Activity.log" in the program folder. The store starts enabled
  // with an empty Source.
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

  // The record line (with its LF) as AddRecord writes it at time (seconds since 1970).
  std::string FormatRecord(int64_t time, const std::string& text, int isError,
                           const std::string& source) const;

 private:
  std::string m_filePath;
  std::string m_source;
  bool m_enabled = true;
};

}  // namespace qvx

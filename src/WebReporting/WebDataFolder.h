// Where the web-reporting library finds the suite's data, and the few Main.cfg values it reads
// outside a database snapshot. The library only reads the data root; it never prepares it.
// Safe on any thread.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace qvx {

class COptions;

// The data root's sub-folder (docs/DataRoot.md: $QUORVEX_DATA, else the XDG data folder of the
// user running the web server), ending in '/'; the data root itself for "".
std::string LocateDataFolder(const std::string& subFolder);

// Requested values of an INI file: keys are section, '\n', key name; values start empty.
using IniValueMap = std::map<std::string, std::string>;

// Fills the values of the requested keys that the file holds. Lines are trimmed; "[name]" sets
// the section (inner text as it is; lines before any header belong to the empty section); any
// other line needs '=': the key is the text before the first '=' without trailing blanks, the
// value the text after it without leading blanks; names compare exactly. A later line wins. A
// file that cannot be read leaves the map as it was.
void ReadIniValues(const std::string& path, IniValueMap& values);

// Reloads from Main.cfg the log-cache folder (empty: the data root's "LogCache/"), the three
// display values of the web reports (empty: 1, 2 and 1; other texts read as signed decimal
// numbers, no digits giving 0) and the two report languages.
void ReloadWebOptions(COptions& options);

// The date format for web reports: Main.cfg [General] DateFormat when SystemDateFormat reads as
// 0 (and is not empty), else the empty text (the caller's system format); and FirstDayOfWeek.
void ReadReportDateFormat(std::string& dateFormat, int32_t& firstDayOfWeek);

}  // namespace qvx

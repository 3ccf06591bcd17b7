/*
 * Reads a few Main.cfg values from the data root straight into options or output parameters.
 * ReadIniValues fills only the keys its caller has put into the map; ReloadWebOptions builds such
 * a map and then applies the defaults, while ReadReportDateFormat fetches its values one by one.
 * No state is kept here between calls.
 */
#include "WebReporting/WebDataFolder.h"

#include <system_error>

#include "foundation/files/IniFile.h"
#include "foundation/options/Options.h"
#include "foundation/options/OptionsPreparer.h"
#include "foundation/text/TextUtils.h"
#include "platform/WholeFile.h"

namespace qvx {

namespace {

std::string MainCfgPath() { return LocateDataFolder("Config") + "Main.cfg"; }

// A line break cannot occur within a parsed line, so section "A" with key "BC" stays distinct from
// section "AB" with key "C". ReadIniValues joins its keys the same way, and the two must agree.
std::string Key(const char* section, const char* name) {
  return std::string(section) + '\n' + name;
}

// Only a blank text takes the fallback; a written "0" stays 0.
int32_t IntOr(const std::string& text, int32_t fallback) {
  const std::string trimmed = TrimCopy(text);
  return trimmed.empty() ? fallback : FastAtoi(trimmed);
}

}  // namespace

std::string LocateDataFolder(const std::string& subFolder) { return GetDataPath(subFolder); }

void ReadIniValues(const std::string& path, IniValueMap& values) {
  std::string text;
  std::error_code ec;
  if (!platform::ReadWholeFile(path, text, ec)) return;
  std::string section;
  std::size_t pos = 0;
  // For "a=1" without a line break, end becomes 3 and pos 4, which stops the loop after that last
  // line. A text ending in a line break gives one more, empty line, which is skipped.
  while (pos <= text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    const std::string line = TrimCopy(std::string_view(text).substr(pos, end - pos));
    pos = end + 1;
    if (line.empty()) continue;
    if (line.front() == '[' && line.back() == ']' && line.size() >= 2) {
      section = line.substr(1, line.size() - 2);
      continue;
    }
    // Splitting at the first '=' keeps later ones in the value: "Name = a = b" gives key "Name"
    // and value "a = b".
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    std::string name = line.substr(0, equals);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
    // Uses find, not the index operator, so keys nobody asked for do not grow the map.
    const auto found = values.find(section + '\n' + name);
    if (found == values.end()) continue;
    std::size_t start = equals + 1;
    while (start < line.size() && (line[start] == ' ' || line[start] == '\t')) ++start;
    found->second = line.substr(start);
  }
}

void ReloadWebOptions(COptions& options) {
  // Every key read below must be listed here with the same spelling; otherwise the index operator
  // would quietly supply an empty value. If the file cannot be read, all values stay empty and the
  // options get the defaults, not what they held before.
  IniValueMap values{{Key("LogCache", "LogCacheDir"), {}},
                     {Key("WebServer", "DynamicReportViewStyle"), {}},
                     {Key("WebServer", "DynamicReportChartMode"), {}},
                     {Key("WebServer", "DynamicReportDefaultDateRange"), {}},
                     {Key("ReportFormat", "ReportLanguage"), {}},
                     {Key("WebServer", "DynamicReportLanguage"), {}}};
  ReadIniValues(MainCfgPath(), values);
  options.LogCacheDir = values[Key("LogCache", "LogCacheDir")];
  if (options.LogCacheDir.empty()) options.LogCacheDir = LocateDataFolder("LogCache");
  options.DynamicReportViewStyle = IntOr(values[Key("WebServer", "DynamicReportViewStyle")], 1);
  options.DynamicReportChartMode = IntOr(values[Key("WebServer", "DynamicReportChartMode")], 2);
  options.DynamicReportDefaultDateRange =
      IntOr(values[Key("WebServer", "DynamicReportDefaultDateRange")], 1);
  options.ReportLanguage = values[Key("ReportFormat", "ReportLanguage")];
  options.DynamicReportLanguage = values[Key("WebServer", "DynamicReportLanguage")];
}

void ReadReportDateFormat(std::string& dateFormat, int32_t& firstDayOfWeek) {
  const std::string path = MainCfgPath();
  const std::string system = TrimCopy(ReadIniFileValue(path, "General", "SystemDateFormat"));
  dateFormat.clear();
  if (!system.empty() && FastAtoi(system) == 0) {
    dateFormat = TrimCopy(ReadIniFileValue(path, "General", "DateFormat"));
  }
  firstDayOfWeek = FastAtoi(TrimCopy(ReadIniFileValue(path, "General", "FirstDayOfWeek")));
}

}  // namespace qvx

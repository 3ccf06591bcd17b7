/*
 * Upper-cases C strings and reads single fields of a table's view settings. The getters share
 * FindView and supply their own default when it finds no entry, so a lookup never adds one to the
 * map.
 */
#include "foundation/lists/AnalysisUtils.h"

namespace qvx {
namespace {

// The pointer refers into the map and is valid only while that entry exists. The map's std::less<>
// lets find take the string_view without building a string.
const TableViewSettings* FindView(const TableViewSettingsMap& map, std::string_view guid) {
  auto it = map.find(guid);
  return it != map.end() ? &it->second : nullptr;
}

}  // namespace

void MakeUpperAscii(char* text) {
  if (text == nullptr) return;
  for (char* p = text; *p != '\0'; ++p) {
    if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - ('a' - 'A'));
  }
}

int32_t GetStrStatsValue1(const TableViewSettingsMap& map, std::string_view tableGuid) {
  const TableViewSettings* v = FindView(map, tableGuid);
  return v != nullptr ? v->Page : 0;
}

int32_t GetStrStatsValue2(const TableViewSettingsMap& map, std::string_view tableGuid) {
  const TableViewSettings* v = FindView(map, tableGuid);
  return v != nullptr ? v->ItemsPerPage : 0;
}

int32_t GetStrStatsValue3(const TableViewSettingsMap& map, std::string_view tableGuid) {
  const TableViewSettings* v = FindView(map, tableGuid);
  return v != nullptr ? v->SortColumn : 0;
}

bool GetStrStatsFlag(const TableViewSettingsMap& map, std::string_view tableGuid) {
  const TableViewSettings* v = FindView(map, tableGuid);
  // Only the low byte decides: 0x100 gives false, 0x101 gives true.
  return v != nullptr ? (v->ShowMap & 0xFF) != 0 : true;
}

int32_t GetStrStatsValue5(const TableViewSettingsMap& map, std::string_view tableGuid) {
  const TableViewSettings* v = FindView(map, tableGuid);
  return v != nullptr ? v->ActivityChartMode : 1;
}

}  // namespace qvx

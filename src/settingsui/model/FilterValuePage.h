// The value side of the filter editor: the 27 field types it offers with their radio ids,
// labels, value editors, texts and options; the lists behind the editors, made once from the
// program options; and the "Filter" page (CFilterPage) that edits one filter's value with the
// editor its field type needs. UI thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "settingsui/model/PageModel.h"

namespace qvx {

class CDomains;
class COptions;

// The value editors of the Filter page.
enum class FilterEditor {
  Text,          // free text with wildcards
  List,          // free text or a known name
  Checks,        // a check box per value
  NameValue,     // parameter name and value, joined by "="
  CheckList,     // a check list of countries or states, joined codes
  EnginePhrase,  // search engine and phrase, joined by "; "
};

// The matching options a field type shows on the Filter page.
inline constexpr int kFilterOptionCase = 1;
inline constexpr int kFilterOptionQueries = 2;
inline constexpr int kFilterOptionVersions = 4;
inline constexpr int kFilterOptionSearchType = 8;

// One field type the editor offers.
struct FilterFieldRow {
  int32_t type;  // the CFilter field type
  int radioId;   // the radio of the Filter Type and Filter Criteria pages
  const char* label;
  FilterEditor editor;
  const char* description;
  const char* example;  // "" when the type shows none
  int options;
};

// The 27 rows, hit types and visitor types as CFilter has them (types 23 and 24 are not offered).
std::span<const FilterFieldRow> FilterFieldRows();
// The row of a field type or of a radio id; null when none.
const FilterFieldRow* FindFilterFieldByType(int32_t type);
const FilterFieldRow* FindFilterFieldByRadio(int radioId);

// A code and the name a check list shows for it.
struct CodeName {
  std::string code;
  std::string name;
};

// The country domains of the domain table in table order (upper-case codes), aliases left out.
std::vector<CodeName> DomainCountries(const CDomains& domains);
// The 50 states and the District of Columbia of the US postal table, in table order.
std::vector<CodeName> UsStates();

// What the value editors offer.
struct FilterValueLists {
  std::vector<std::string> systems;   // OS names in rule order, each once
  std::vector<std::string> browsers;  // browser names without versions, sorted
  std::vector<std::string> spiders;   // sorted
  std::vector<std::string> engines;   // search engines, each once
  std::vector<CodeName> countries;
  std::vector<CodeName> states;
};
FilterValueLists MakeFilterValueLists(const COptions& options);

// The nine methods and three device types the check-box editor offers.
std::span<const char* const> FilterMethods();
std::span<const char* const> FilterDeviceTypes();

// What the Filter page asks of the page before it in its wizard: the field type chosen there
// and the include (0) or exclude (1) choice.
class IFilterFieldSource {
 public:
  virtual ~IFilterFieldSource() = default;
  virtual int32_t ChosenFieldType() const = 0;
  virtual int32_t ChosenInclude() const = 0;
};

// The "Filter" page: the description and example of the field type, its value editor and its
// matching options.
class CFilterPage : public CPageModel {
 public:
  static constexpr int kIdDescription = 1064;
  static constexpr int kIdExample = 1065;
  static constexpr int kIdText = 1062;
  static constexpr int kIdList = 1063;
  static constexpr int kIdName = 1178;
  static constexpr int kIdEngine = 1066;
  static constexpr int kIdValue = 1179;
  static constexpr int kIdCheckList = 1174;
  static constexpr int kIdSelectAll = 1095;
  static constexpr int kIdClearAll = 1096;
  static constexpr int kIdCaseSensitive = 1109;
  static constexpr int kIdIncludeQuery = 1301;
  static constexpr int kIdIncludeVersion = 1302;
  static constexpr int kIdSearchType = 1346;
  // The ten value check boxes in the order they take values.
  static constexpr int kCheckIds[] = {1108, 1099, 1100, 1101, 1102, 1103, 1104, 1105, 1106, 1107};

  // lists and source (the page before this one in its wizard) must outlive the page; without a
  // source the page shows the field type and include choice it was given.
  CFilterPage(IPageHost& host, const FilterValueLists& lists, const IFilterFieldSource* source);

  // Takes the field type and include choice from the source, lays the page out for the type
  // and shows the value in its editor.
  void Load() override;
  // The value back from the editor. Unless going back: a name or value holding its separator,
  // then an empty value, are refused.
  std::optional<PageRefusal> Save(bool goingBack) override;

  int32_t fieldType = 1;
  int32_t include = 0;
  std::string value;  // the filter's Mask
  bool caseSensitive = false;
  bool includeQuery = false;
  bool includeVersion = false;
  int32_t searchType = 0;

  // The editor of the type loaded last.
  FilterEditor Editor() const { return m_editor; }
  // The values behind the check boxes or the check list's lines (codes), in order.
  const std::vector<std::string>& Values() const { return m_values; }

 protected:
  void OnCommand(int id) override;

 private:
  void ShowValue();
  std::string ReadValue() const;

  const FilterValueLists& m_lists;
  const IFilterFieldSource* m_source;
  FilterEditor m_editor = FilterEditor::Text;
  std::vector<std::string> m_values;
};

}  // namespace qvx

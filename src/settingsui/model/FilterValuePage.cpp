/*
 * Holds the table of field types a filter can be made for, builds the name and code lists offered
 * for them, and runs the page that edits one filter's value. A row of kRows decides the editor,
 * the texts and the matching options, so Load looks the row up first and lays out the controls
 * from it. ShowValue then turns the stored value string into control states, and ReadValue and
 * Save turn those states back into the same string format. The vector m_values links the two
 * directions: its index is also the index of a check box or of a check list line. Load has to run
 * before the others, because it sets m_editor and fills m_values.
 */
#include "settingsui/model/FilterValuePage.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "foundation/options/Options.h"
#include "foundation/rules/AgentTable.h"
#include "foundation/rules/Domains.h"
#include "foundation/text/TextUtils.h"
#include "profile/filters/Filter.h"
#include "settingsui/model/TrackingPages.h"

namespace qvx {

namespace {

constexpr char kFileExample[] = "/order.htm  /main/*.htm  /info/*";
constexpr char kReferrerExample[] =
    "http*://www.google.*  http*://www.bing.com/*  http*://duckduckgo.com/*";
constexpr char kPageExample[] = "/info/*.htm  /main/info.htm";
constexpr int kCase = kFilterOptionCase;
// Both bits set (1 | 2 = 3), so file and page rows show the case box and the query box together.
constexpr int kFileOptions = kFilterOptionCase | kFilterOptionQueries;

using E = FilterEditor;
// The size is spelled out, so it has to change with the rows: too many initializers fail to
// compile, but too few leave zeroed rows at the end with null texts. An empty example hides the
// example label, and options is a bit set of the kFilterOption values, with 0 showing none of
// them.
constexpr std::array<FilterFieldRow, 27> kRows = {{
    {kFilterHost, 1433, "Host", E::Text,
     "Filter log information by visitor host (domain name or IP address). You can use wildcards "
     "and separate multiple host names with spaces:",
     "*.example.net", 0},
    {kFilterFile, 1432, "File", E::Text,
     "Filter log information by accessed file. You can use wildcards and separate multiple file "
     "names with spaces:",
     kFileExample, kFileOptions},
    {kFilterReferrer, 1435, "Referrer", E::Text,
     "Filter log information by referring URL. You can use wildcards and separate multiple URLs "
     "with spaces:",
     kReferrerExample, kCase},
    {kFilterStatusCode, 1436, "Status code", E::Text,
     "Filter log information by status code. You can use wildcards and separate multiple codes "
     "with spaces:",
     "4*  5*", 0},
    {kFilterOs, 1439, "OS", E::List, "Filter log information by OS. You can use wildcards:",
     "Windows *", 0},
    {kFilterBrowser, 1440, "Browser", E::List,
     "Filter log information by browser. You can use wildcards:", "Internet Explorer",
     kFilterOptionVersions},
    {kFilterDayOfWeek, 1444, "Day of week", E::Checks, "Filter activity by day of week:", "", 0},
    {kFilterHourOfDay, 1445, "Hour of day", E::Text,
     "Filter activity by hour of day. You can use wildcards and separate multiple hours (24-hour "
     "format, always 2 digits) with spaces:",
     "00 01 18 19 2?", 0},
    {kFilterVisitorFile, 1453, "Visitors accessed the specified file", E::Text,
     "Filter visitors by accessed file. You can use wildcards and separate multiple file names "
     "with spaces:",
     kFileExample, kFileOptions},
    {kFilterVisitorReferrer, 1456, "Visitors came from the specified referring URL", E::Text,
     "Filter visitors by referring URL. You can use wildcards and separate multiple URLs with "
     "spaces:",
     kReferrerExample, kCase},
    {kFilterVisitorEntryPage, 1454, "Visitors with the specified entry page", E::Text,
     "Filter visitors by entry page. You can use wildcards and separate multiple file names with "
     "spaces:",
     kPageExample, kFileOptions},
    {kFilterVisitorExitPage, 1455, "Visitors with the specified exit page", E::Text,
     "Filter visitors by exit page. You can use wildcards and separate multiple file names with "
     "spaces:",
     kPageExample, kFileOptions},
    {kFilterVirtualDomain, 1451, "Virtual domain", E::Text,
     "Filter log information by virtual domain name. You can use wildcards and separate multiple "
     "names with spaces:",
     "www.example.com", 0},
    {kFilterMethod, 1437, "Method", E::Checks, "Filter activity by method:", "", 0},
    {kFilterAuthenticatedUser, 1450, "Authenticated user", E::Text,
     "Filter log information by authenticated user name. You can use wildcards and separate "
     "multiple names with spaces:",
     "john mary \"Mary Smith\"", kCase},
    {kFilterSpider, 1442, "Spider", E::List,
     "Filter log information by spider. You can use wildcards:", "Googlebot", 0},
    {kFilterQuery, 1434, "Query", E::NameValue,
     "Filter log information by query parameter. You can use wildcards in both parameter name "
     "and value.",
     "", kCase},
    {kFilterCountry, 1446, "Country", E::CheckList, "Filter activity by visitor country:", "", 0},
    {kFilterVisitorSearchEngine, 1457, "Visitors by the specified search engine/phrase",
     E::EnginePhrase,
     "Filter visitors by search engine and phrase. You can use wildcards in both search engine "
     "name and phrase:",
     "", kFilterOptionSearchType},
    {kFilterState, 1447, "State", E::CheckList, "Filter activity by visitor state:", "", 0},
    {kFilterCity, 1448, "City", E::Text,
     "Filter activity by visitor city. You can use wildcards and separate multiple names with "
     "spaces:",
     "London Paris \"New York\"", 0},
    {kFilterOrganization, 1449, "Organization", E::Text,
     "Filter activity by visitor organization. You can use wildcards and separate multiple names "
     "with spaces:",
     "Google \"Comcast Cable\" \"France Telecom\"", 0},
    {kFilterUserAgent, 1443, "User agent", E::Text,
     "Filter log information by user agent. You can use wildcards:", "Mozilla*", 0},
    {kFilterDeviceType, 1441, "Device type", E::Checks, "Filter log information by device type:",
     "", 0},
    {kFilterPort, 1438, "Port", E::Text,
     "Filter log information by port. You can use wildcards and separate multiple values with "
     "spaces:",
     "80 443", 0},
    {kFilterTimeTaken, 1452, "Time taken", E::Text,
     "Filter log information by time taken to process request, in milliseconds. You can specify "
     "a single value or an interval:",
     "1-2000", 0},
    {kFilterServer, 1461, "Server", E::Text,
     "Filter log information by server name/IP. You can use wildcards and separate multiple "
     "names with spaces:",
     "Server1", 0},
}};

// These strings are both the check box labels and the tokens stored in the value, so an entry
// cannot contain a blank, and renaming one stops saved filters from ticking its box. The list also
// has to fit into the ten check boxes of kCheckIds.
constexpr std::array<const char*, 9> kMethods = {"GET",    "HEAD",    "POST",    "PUT",  "DELETE",
                                                 "TRACE",  "OPTIONS", "CONNECT", "PATCH"};
constexpr std::array<const char*, 3> kDeviceTypes = {"Desktop", "Tablet", "Mobile"};

// Changes only a to z, independent of the locale; other bytes, including those of UTF-8 sequences,
// stay as they are.
std::string UpperAscii(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

// The blank-separated tokens of a text.
std::vector<std::string> Tokens(std::string_view text) {
  // Quotes have no special meaning here. For "  GET\tPOST " the first token runs from 2 to 5, the
  // next from 6 to 10, and the search from 10 finds only blanks, which ends the loop without an
  // empty token.
  std::vector<std::string> tokens;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t start = text.find_first_not_of(" \t", at);
    if (start == std::string_view::npos) break;
    std::size_t end = text.find_first_of(" \t", start);
    if (end == std::string_view::npos) end = text.size();
    tokens.emplace_back(text.substr(start, end - start));
    at = end;
  }
  return tokens;
}

// Duplicates are found by exact, case-sensitive comparison, and the first occurrence keeps its
// place, so callers get names in the order they were met. Empty names are dropped.
void AddOnce(std::vector<std::string>& names, std::string name) {
  if (name.empty()) return;
  if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
}

// The sort is stable, so names that CompareListTexts treats as equal stay in the order they had
// before.
void SortNames(std::vector<std::string>& names) {
  std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return CompareListTexts(a, b) < 0;
  });
}

// The names of an OS or spider table: a name holding a backslash (a group reference, which a
// user cannot pick as such) only when its rule stops the scan; each name as the matcher sees it,
// cut before its version marker, once.
std::vector<std::string> RuleNames(const CAgentTable& table) {
  std::vector<std::string> names;
  for (std::size_t i = 0; i < table.GetRuleCount(); ++i) {
    const COptionsAgentNode& rule = table.GetRule(i);
    std::string name = rule.ValueText();
    // The backslash test looks at the full rule text, before the version part is cut off.
    if (name.find('\\') != std::string::npos && !rule.stop) continue;
    // Cutting has to come before AddOnce, so that rules differing only in their version part end
    // up as one entry.
    FindVersionSeparator(name, false);
    AddOnce(names, std::move(name));
  }
  return names;
}

// The browser names that carry a version, cut before it.
std::vector<std::string> BrowserNames(const CAgentTable& table) {
  std::vector<std::string> names;
  for (std::size_t i = 0; i < table.GetRuleCount(); ++i) {
    const std::string_view name = table.GetRule(i).ValueText();
    // A name without the marker is left out altogether. A marker at position 0 gives an empty
    // name, which AddOnce drops.
    const std::size_t marker = name.find(kVersionSep);
    if (marker != std::string_view::npos) AddOnce(names, std::string(name.substr(0, marker)));
  }
  SortNames(names);
  return names;
}

// Splits a stored "name<separator>value" at its first separator, both halves trimmed.
std::pair<std::string, std::string> SplitPair(std::string_view text, char separator) {
  // Only the first separator splits, so "a=b=c" gives "a" and "b=c". Text without a separator
  // becomes the name, with an empty second half. Trimming also removes the blank that Save writes
  // after the semicolon.
  const std::size_t at = text.find(separator);
  if (at == std::string_view::npos) return {TrimCopy(text), std::string()};
  return {TrimCopy(text.substr(0, at)), TrimCopy(text.substr(at + 1))};
}

}  // namespace

// The span refers to a constant with static storage, so it stays valid for the whole run.
std::span<const FilterFieldRow> FilterFieldRows() { return kRows; }

// Linear search over the rows; the returned pointer refers into the constant table and needs no
// release. Callers must handle null, as Load does for a type without a row.
const FilterFieldRow* FindFilterFieldByType(int32_t type) {
  for (const FilterFieldRow& row : kRows) {
    if (row.type == type) return &row;
  }
  return nullptr;
}

const FilterFieldRow* FindFilterFieldByRadio(int radioId) {
  for (const FilterFieldRow& row : kRows) {
    if (row.radioId == radioId) return &row;
  }
  return nullptr;
}

std::span<const char* const> FilterMethods() { return kMethods; }
std::span<const char* const> FilterDeviceTypes() { return kDeviceTypes; }

std::vector<CodeName> DomainCountries(const CDomains& domains) {
  std::vector<CodeName> countries;
  for (const CStrToStrNode* node = domains.GetDomainTable().Head(); node != nullptr;
       node = node->next) {
    const std::string_view code = node->KeyText();
    // Keeps two-letter keys that the domain table itself accepts as country codes. A value
    // starting with the byte 1 marks an entry to be left out.
    if (code.size() != 2 || !domains.IsCountryCode(code) || node->ValueText()[0] == '\x01') {
      continue;
    }
    // The code is upper-cased for storage in a filter value; ReadValue writes codes in the same
    // form.
    countries.push_back(CodeName{UpperAscii(code), node->ValueText()});
  }
  return countries;
}

std::vector<CodeName> UsStates() {
  std::vector<CodeName> states;
  for (const UsStateRow& row : GetUsStateTable()) {
    // This is a substring search: a state is skipped when its code occurs anywhere within
    // kSkippedStateCodes.
    if (std::strstr(kSkippedStateCodes, row.code) == nullptr) {
      states.push_back(CodeName{row.code, row.name});
    }
  }
  return states;
}

// Systems keep the order of their rules, whereas spiders are sorted here because RuleNames does
// not sort. BrowserNames sorts its own result.
FilterValueLists MakeFilterValueLists(const COptions& options) {
  FilterValueLists lists;
  lists.systems = RuleNames(options.osTable);
  lists.browsers = BrowserNames(options.browserTable);
  lists.spiders = RuleNames(options.spiderTable);
  SortNames(lists.spiders);
  lists.engines = SearchEngineNames(options.searchEngines);
  lists.countries = DomainCountries(options.domains);
  lists.states = UsStates();
  return lists;
}

// Creates the controls of every editor once; Load later shows those the field type needs. The page
// keeps a reference to lists and the bare source pointer, and owns neither.
CFilterPage::CFilterPage(IPageHost& host, const FilterValueLists& lists,
                         const IFilterFieldSource* source)
    : CPageModel(host, "creating_filters.htm#values"), m_lists(lists), m_source(source) {
  AddControl(kIdDescription, ControlKind::Label);
  AddControl(kIdExample, ControlKind::Label);
  AddEdit(kIdText, "");
  AddEdit(kIdList, "").combo = true;
  for (int id : kCheckIds) AddControl(id, ControlKind::Check);
  AddEdit(kIdName, "Name:");
  AddEdit(kIdEngine, "Name:").combo = true;
  AddEdit(kIdValue, "Value:");
  AddControl(kIdCheckList, ControlKind::List);
  AddControl(kIdSelectAll, ControlKind::Button, "Select All");
  AddControl(kIdClearAll, ControlKind::Button, "Clear All");
  AddControl(kIdCaseSensitive, ControlKind::Check, "Case sensitive");
  AddControl(kIdIncludeQuery, ControlKind::Check, "Match file names including queries");
  AddControl(kIdIncludeVersion, ControlKind::Check, "Match browser names including versions");
  // The position of an entry is the stored searchType: 0 for organic and paid, 1 for organic, 2
  // for paid. Reordering them would change the meaning of saved filters.
  AddControl(kIdSearchType, ControlKind::DropList, "Type:").entries = {"Organic and paid",
                                                                       "Organic", "Paid"};
}

// Lays the page out afresh on each call, since the field type may have changed on the page before.
// The steps depend on each other: the source sets fieldType, the row found for it sets m_editor,
// the lists fill m_values, and ShowValue comes last because it ticks boxes and lines by index into
// m_values.
void CFilterPage::Load() {
  if (m_source != nullptr) {
    fieldType = m_source->ChosenFieldType();
    include = m_source->ChosenInclude();
  }
  const FilterFieldRow* row = FindFilterFieldByType(fieldType);
  // A type without a row falls back to the plain text editor with no description, example or
  // matching options.
  m_editor = row != nullptr ? row->editor : FilterEditor::Text;
  const int options = row != nullptr ? row->options : 0;
  SetText(kIdDescription, row != nullptr ? row->description : "");
  const std::string example = row != nullptr ? row->example : "";
  SetText(kIdExample, example.empty() ? "" : "Example: " + example);
  Show(kIdExample, !example.empty());

  Show(kIdText, m_editor == FilterEditor::Text);
  Show(kIdList, m_editor == FilterEditor::List);
  Show(kIdName, m_editor == FilterEditor::NameValue);
  Show(kIdEngine, m_editor == FilterEditor::EnginePhrase);
  Show(kIdValue, m_editor == FilterEditor::NameValue || m_editor == FilterEditor::EnginePhrase);
  // The second edit field serves two editors, so its label has to be set on each load.
  Control(kIdValue).label = m_editor == FilterEditor::EnginePhrase ? "Phrase:" : "Value:";
  for (int id : {kIdCheckList, kIdSelectAll, kIdClearAll}) {
    Show(id, m_editor == FilterEditor::CheckList);
  }
  Show(kIdCaseSensitive, (options & kFilterOptionCase) != 0);
  Show(kIdIncludeQuery, (options & kFilterOptionQueries) != 0);
  Show(kIdIncludeVersion, (options & kFilterOptionVersions) != 0);
  Show(kIdSearchType, (options & kFilterOptionSearchType) != 0);

  // The lists behind the editor.
  m_values.clear();
  // Cleared first because only three field types fill this combo below; entries from an earlier
  // type would otherwise remain.
  Control(kIdList).entries.clear();
  Control(kIdEngine).entries = m_lists.engines;
  ControlState& checkList = Control(kIdCheckList);
  checkList.lines.clear();
  checkList.selection = -1;
  if (fieldType == kFilterOs) Control(kIdList).entries = m_lists.systems;
  if (fieldType == kFilterBrowser) Control(kIdList).entries = m_lists.browsers;
  if (fieldType == kFilterSpider) Control(kIdList).entries = m_lists.spiders;
  if (fieldType == kFilterDayOfWeek) m_values.assign(kWeekdayNames.begin(), kWeekdayNames.end());
  if (fieldType == kFilterMethod) m_values.assign(kMethods.begin(), kMethods.end());
  if (fieldType == kFilterDeviceType) m_values.assign(kDeviceTypes.begin(), kDeviceTypes.end());
  // Codes and lines are appended in pairs, so m_values[i] is the code of checkList.lines[i].
  // ShowValue and ReadValue index lines by the size of m_values and rely on this. In kRows only
  // country and state use this editor, so whatever is not a state takes the countries.
  if (m_editor == FilterEditor::CheckList) {
    const std::vector<CodeName>& entries =
        fieldType == kFilterState ? m_lists.states : m_lists.countries;
    for (const CodeName& entry : entries) {
      m_values.push_back(entry.code);
      checkList.lines.push_back(ControlLine{entry.name, 0});
    }
    if (!checkList.lines.empty()) checkList.selection = 0;
  }
  // Boxes are handed out in kCheckIds order and the rest are hidden with an empty label. The three
  // device types, for example, take 1108, 1099 and 1100 and leave seven boxes hidden.
  for (std::size_t i = 0; i < std::size(kCheckIds); ++i) {
    const bool used = m_editor == FilterEditor::Checks && i < m_values.size();
    Show(kCheckIds[i], used);
    Control(kCheckIds[i]).label = used ? m_values[i] : "";
  }

  // These are set even when the field type hides the control, because Save reads them all back
  // regardless of the type.
  SetChecked(kIdCaseSensitive, caseSensitive);
  SetChecked(kIdIncludeQuery, includeQuery);
  SetChecked(kIdIncludeVersion, includeVersion);
  // A stored search type outside 0 to 2 selects the first entry.
  Control(kIdSearchType).selection = searchType >= 0 && searchType <= 2 ? searchType : 0;
  ShowValue();
}

// Empties the fields and unticks the boxes of all editors before filling the current one, so
// nothing of a value shown earlier is left in a control that is now hidden or reused.
void CFilterPage::ShowValue() {
  for (int id : {kIdText, kIdList, kIdName, kIdEngine, kIdValue}) SetText(id, "");
  for (int id : kCheckIds) SetChecked(id, false);
  switch (m_editor) {
    case FilterEditor::Text:
      SetText(kIdText, value);
      break;
    case FilterEditor::List:
      SetText(kIdList, value);
      break;
    case FilterEditor::Checks: {
      const std::vector<std::string> tokens = Tokens(value);
      // Stops at the shorter of the two lists, as a value beyond the tenth would have no box. The
      // comparison here is exact, so "get" does not tick GET, unlike the codes of the check list,
      // which match in either case.
      for (std::size_t i = 0; i < m_values.size() && i < std::size(kCheckIds); ++i) {
        SetChecked(kCheckIds[i],
                   std::find(tokens.begin(), tokens.end(), m_values[i]) != tokens.end());
      }
      break;
    }
    case FilterEditor::NameValue:
    case FilterEditor::EnginePhrase: {
      const bool query = m_editor == FilterEditor::NameValue;
      // Reverses what Save joins: "Google; red shoes" is split at the semicolon into "Google" and
      // "red shoes", and "id=5" at the equals sign into "id" and "5".
      auto [name, second] = SplitPair(value, query ? '=' : ';');
      SetText(query ? kIdName : kIdEngine, name);
      SetText(kIdValue, second);
      break;
    }
    case FilterEditor::CheckList: {
      // Codes are whole tokens: a substring test would read "%Empty%" as Portugal ("pt").
      const std::vector<std::string> tokens = Tokens(value);
      ControlState& list = Control(kIdCheckList);
      for (std::size_t i = 0; i < m_values.size(); ++i) {
        const bool named = std::any_of(tokens.begin(), tokens.end(), [&](const std::string& t) {
          return StrICmpAscii(t, m_values[i]) == 0;
        });
        list.lines[i].check = named ? 1 : 0;
      }
      break;
    }
  }
}

// Builds the value for the single-field and tick editors. Ticked items are joined by one blank in
// the order of m_values, so a stored "POST GET" comes back as "GET POST". The two-field editors
// yield an empty string here, because Save joins their halves itself.
std::string CFilterPage::ReadValue() const {
  std::string text;
  auto add = [&text](const std::string& item) {
    if (!text.empty()) text += ' ';
    text += item;
  };
  switch (m_editor) {
    case FilterEditor::Text:
      return Text(kIdText);
    case FilterEditor::List:
      return Text(kIdList);
    case FilterEditor::Checks:
      for (std::size_t i = 0; i < m_values.size() && i < std::size(kCheckIds); ++i) {
        if (Checked(kCheckIds[i])) add(m_values[i]);
      }
      return text;
    case FilterEditor::CheckList: {
      const ControlState& list = *Find(kIdCheckList);
      for (std::size_t i = 0; i < m_values.size(); ++i) {
        if (list.lines[i].check == 1) add(UpperAscii(m_values[i]));
      }
      return text;
    }
    case FilterEditor::NameValue:
    case FilterEditor::EnginePhrase:
      break;
  }
  return text;
}

// The members are written only after the last check, so a refusal leaves the filter's previous
// value and options untouched. When going back nothing is refused, and what was entered so far is
// stored even if incomplete. The field type and include choice are not written here; they come
// from Load.
std::optional<PageRefusal> CFilterPage::Save(bool goingBack) {
  std::string text;
  // Stays at no focus for the check boxes and the check list, which have no single field to send
  // the user to.
  int focus = PageRefusal::kNoFocus;
  if (m_editor == FilterEditor::NameValue || m_editor == FilterEditor::EnginePhrase) {
    const bool query = m_editor == FilterEditor::NameValue;
    const char separator = query ? '=' : ';';
    focus = query ? kIdName : kIdEngine;
    const std::string name = TrimCopy(Text(focus));
    // With an empty name the second field is not looked at and text stays empty, so going forward
    // ends in the "Enter filter criteria" refusal with the focus on the name.
    if (!name.empty()) {
      const std::string second = TrimCopy(Text(kIdValue));
      // SplitPair cuts at the first separator, so a name containing one would not survive
      // reloading: "a=b" with the value "c" would be stored as "a=b=c" and shown as "a" and "b=c".
      if (!goingBack && name.find(separator) != std::string::npos) {
        return Refuse(query ? "Please enter valid parameter name"
                            : "Please enter valid search engine name (the ; character cannot be "
                              "used in the search engine name)",
                      focus);
      }
      if (!goingBack && second.find(separator) != std::string::npos) {
        return Refuse(query ? "Please enter valid parameter value"
                            : "Please enter valid search phrase (the ; character cannot be used "
                              "in the search phrase)",
                      kIdValue);
      }
      // An empty second half is accepted: the name "id" alone is stored as "id=", which passes the
      // emptiness check below and loads again with an empty value field.
      text = name + (query ? "=" : "; ") + second;
    }
  } else {
    text = ReadValue();
    if (m_editor == FilterEditor::Text) focus = kIdText;
    if (m_editor == FilterEditor::List) focus = kIdList;
  }
  // Trimming is for this test only; text from the single-field editors is stored as typed, outer
  // blanks included.
  if (!goingBack && TrimCopy(text).empty()) return Refuse("Enter filter criteria", focus);
  value = std::move(text);
  caseSensitive = Checked(kIdCaseSensitive);
  includeQuery = Checked(kIdIncludeQuery);
  includeVersion = Checked(kIdIncludeVersion);
  // A list without a selection reports a negative index, which is stored as 0, the first entry.
  searchType = std::max(0, Find(kIdSearchType)->selection);
  return std::nullopt;
}

// Select All and Clear All change just the ticks of the check list lines; the filter's value
// follows when Save reads them. Other command ids need no action.
void CFilterPage::OnCommand(int id) {
  if (id != kIdSelectAll && id != kIdClearAll) return;
  for (ControlLine& line : Control(kIdCheckList).lines) line.check = id == kIdSelectAll ? 1 : 0;
}

}  // namespace qvx

/*
 * Edits custom records that tie an IP range to a place, and the paths of two geolocation
 * databases. The options page takes its data with CopyIn, shows it with Load, collects it with
 * Save and returns it with CopyOut, in that order. Adding or editing a record runs a sub-page on a
 * copy, and the list changes only when that sub-page is accepted. Addresses stay in numeric order
 * throughout, so that ranges can be compared as plain integers.
 */
#include "settingsui/model/GeolocationPages.h"

#include <algorithm>
#include <cstring>
#include <numeric>

#include "app/core/program/ProgramOptions.h"
#include "foundation/lists/AnalysisUtils.h"
#include "foundation/options/OptionFunctions.h"
#include "foundation/rules/Domains.h"
#include "foundation/text/TextUtils.h"
#include "loginput/GeoIPLocator.h"

namespace qvx {

namespace {

std::string UpperAscii(std::string_view text) {
  std::string upper(text);
  MakeUpperAscii(upper.data());
  return upper;
}

// Fills a drop list with an empty entry and then the (name, code) pairs sorted by name; codes
// receives the code of each entry in the same order.
void FillSortedList(ControlState& list, std::vector<std::pair<std::string, std::string>> items,
                    std::vector<std::string>& codes) {
  // A stable sort keeps items whose names compare equal in the order they came in.
  std::stable_sort(items.begin(), items.end(), [](const auto& a, const auto& b) {
    return CompareListTexts(a.first, b.first) < 0;
  });
  // Both vectors start with an empty item and grow together, so a selection in the list is also
  // the index of its code, and 0 means nothing chosen.
  list.entries.assign(1, std::string());
  codes.assign(1, std::string());
  for (auto& [name, code] : items) {
    list.entries.push_back(std::move(name));
    codes.push_back(std::move(code));
  }
}

// The index of code among codes (compared in capitals); 0 (the empty entry) when none matches.
int IndexOfCode(const std::vector<std::string>& codes, std::string_view code) {
  // Only the searched code is capitalised, so "us" finds "US" but the codes themselves must
  // already be in capitals.
  const std::string upper = UpperAscii(code);
  if (upper.empty()) return 0;
  const auto it = std::find(codes.begin(), codes.end(), upper);
  return it == codes.end() ? 0 : static_cast<int>(it - codes.begin());
}

}  // namespace

std::string GeoAddressText(uint32_t address) {
  return address == 0 ? std::string() : IPv4ToText(__builtin_bswap32(address));
}

uint32_t ParseGeoAddress(std::string_view text) {
  return __builtin_bswap32(ParseIPv4(TrimCopy(text), false));
}

// Geolocation Record

CGeoIPEntryPage::CGeoIPEntryPage(IPageHost& host, const CDomains& domains)
    : CPageModel(host, "options_analysis_geolocation.htm"), m_domains(domains) {
  AddEdit(kIdStartIP, "&Start IP:");
  AddEdit(kIdEndIP, "&End IP:");
  AddControl(kIdCountry, ControlKind::DropList, "Co&untry:");
  AddControl(kIdState, ControlKind::DropList, "S&tate:");
  AddEdit(kIdCity, "C&ity:");
  AddEdit(kIdOrg, "O&rganization:");
}

void CGeoIPEntryPage::Load() {
  std::vector<std::pair<std::string, std::string>> countries;
  for (const CStrToStrNode* node = m_domains.GetDomainTable().Head(); node != nullptr;
       node = node->next) {
    const std::string_view code = node->KeyText();
    // The table's other keys are passed over; a value that begins with \x01 marks an alias rather
    // than a country name.
    if (code.size() != 2 || !m_domains.IsCountryCode(code) || node->ValueText()[0] == '\x01') {
      continue;
    }
    countries.emplace_back(node->ValueText(), UpperAscii(code));
  }
  FillSortedList(Control(kIdCountry), std::move(countries), m_countryCodes);
  std::vector<std::pair<std::string, std::string>> states;
  for (const UsStateRow& row : GetUsStateTable()) {
    // A row is skipped when its code occurs anywhere in kSkippedStateCodes, so a change to that
    // string must not spell another state's code, even across two neighbours.
    if (std::strstr(kSkippedStateCodes, row.code) == nullptr)
      states.emplace_back(row.name, row.code);
  }
  FillSortedList(Control(kIdState), std::move(states), m_stateCodes);

  SetText(kIdStartIP, GeoAddressText(entry.StartIP));
  SetText(kIdEndIP, GeoAddressText(entry.EndIP));
  // The selections can be found only after FillSortedList has filled the code vectors.
  Control(kIdCountry).selection = IndexOfCode(m_countryCodes, entry.Country);
  // A state counts only together with a country, and Save keeps the same rule.
  if (entry.Country.empty()) entry.State.clear();
  Control(kIdState).selection = IndexOfCode(m_stateCodes, entry.State);
  SetText(kIdCity, entry.City);
  SetText(kIdOrg, entry.Org);
  ApplyEnabling();
}

std::optional<PageRefusal> CGeoIPEntryPage::Save(bool) {
  PageRefusal refusal;
  const uint32_t start = ParseGeoAddress(Text(kIdStartIP));
  const uint32_t end = ParseGeoAddress(Text(kIdEndIP));
  // A selection of -1 becomes 0, the empty entry, which keeps the lookups below within the
  // vectors.
  const int country = std::max(0, Find(kIdCountry)->selection);
  const int state = std::max(0, Find(kIdState)->selection);
  if (start == 0) {
    refusal.message = "Please enter start IP";
    refusal.focusId = kIdStartIP;
  } else if (end == 0) {
    refusal.message = "Please enter end IP";
    refusal.focusId = kIdEndIP;
  } else if (end < start) {
    refusal.message = "End IP cannot be less than start IP";
    refusal.focusId = kIdEndIP;
  } else if (country == 0 && !TrimCopy(Text(kIdCity)).empty()) {
    refusal.message = "City cannot be specified if country is not set";
    refusal.focusId = kIdCity;
  } else {
    entry.StartIP = start;
    entry.EndIP = end;
    entry.Country = m_countryCodes[static_cast<std::size_t>(country)];
    entry.State = country == 0 ? std::string() : m_stateCodes[static_cast<std::size_t>(state)];
    // City and organization are kept as typed; AddRecord and EditRecord trim them.
    entry.City = Text(kIdCity);
    entry.Org = Text(kIdOrg);
    return std::nullopt;
  }
  return refusal;
}

void CGeoIPEntryPage::OnEntryChosen(int id) {
  if (id == kIdCountry) ApplyEnabling();
}

void CGeoIPEntryPage::ApplyEnabling() {
  const int country = Find(kIdCountry)->selection;
  // The test for a positive selection also guards the index, since -1 must not reach
  // m_countryCodes.
  Enable(kIdState, country > 0 && m_countryCodes[static_cast<std::size_t>(country)] == "US");
}

// Geolocation Databases

CGeolocationDatabasesPage::CGeolocationDatabasesPage(IPageHost& host)
    : CPageModel(host, "options_analysis_geolocation.htm") {
  AddControl(-1, ControlKind::Label).text =
      "Choose the geolocation databases to be used. Click Help to get more information on the "
      "geolocation databases.";
  AddEdit(kIdCityPath, "Country/&state/city:");
  AddControl(kIdCityBrowse, ControlKind::Button, "&Browse...");
  AddEdit(kIdOrgPath, "O&rganization:");
  AddControl(kIdOrgBrowse, ControlKind::Button, "Bro&wse...");
}

void CGeolocationDatabasesPage::Load() {
  SetText(kIdCityPath, cityPath);
  SetText(kIdOrgPath, orgPath);
}

std::optional<PageRefusal> CGeolocationDatabasesPage::Save(bool) {
  cityPath = Text(kIdCityPath);
  orgPath = Text(kIdOrgPath);
  return std::nullopt;
}

void CGeolocationDatabasesPage::OnCommand(int id) {
  if (id != kIdCityBrowse && id != kIdOrgBrowse) return;
  const int edit = id == kIdCityBrowse ? kIdCityPath : kIdOrgPath;
  // The current text is handed to the chooser, and without a chosen path the edit keeps it.
  if (auto path = Host().Choose(ChooserKind::Open, "Open", Text(edit), kFilter)) {
    SetText(edit, std::move(*path));
  }
}

// Geolocation

CGeolocationOptionsPage::CGeolocationOptionsPage(IPageHost& host, const CDomains& domains)
    : CPageModel(host, "options_analysis_geolocation.htm"),
      m_domains(domains),
      m_list(AddControl(kIdList, ControlKind::List), false) {
  Control(kIdList).label = "You can also specify custom &IP-to-geolocation data:";
  AddControl(kIdAdd, ControlKind::Button, "&Add...");
  AddControl(kIdEdit, ControlKind::Button, "&Edit...");
  AddControl(kIdDelete, ControlKind::Button, "&Delete");
  AddControl(kIdMore, ControlKind::MenuButton, "&More").menu = CheckListMenu194();
  AddControl(kIdDatabases, ControlKind::Button, "Choose &Geolocation Databases...");
}

void CGeolocationOptionsPage::CopyIn(const CProgramOptions& program) {
  entries = program.options.customGeoIPEntries;
  GeoIPCityDatabasePath = program.options.GeoIPCityDatabasePath;
  GeoIPOrgDatabasePath = program.options.GeoIPOrgDatabasePath;
  // The stored settings and the files they resolve to are kept apart. The sub-page shows the
  // files, while CopyOut writes the settings, so merely opening the options does not replace a
  // setting with its resolved path.
  cityDatabaseFile = GetGeoIPCityDatabasePath(GeoIPCityDatabasePath);
  orgDatabaseFile = GetGeoIPOrgDatabasePath(GeoIPOrgDatabasePath);
}

void CGeolocationOptionsPage::CopyOut(CProgramOptions& program) const {
  program.options.customGeoIPEntries = entries;
  program.options.GeoIPCityDatabasePath = TrimCopy(GeoIPCityDatabasePath);
  program.options.GeoIPOrgDatabasePath = TrimCopy(GeoIPOrgDatabasePath);
}

void CGeolocationOptionsPage::Load() {
  m_list.Clear();
  for (const CustomGeoIPEntry& e : entries) {
    m_list.Add(FormatCustomGeoIPEntry(e, m_domains), e.Enabled, e);
  }
  Control(kIdList).selection = m_list.Size() > 0 ? 0 : -1;
  ApplyEnabling();
}

std::optional<PageRefusal> CGeolocationOptionsPage::Save(bool) {
  // Ticks must be copied into the elements before these are taken, or entries would carry outdated
  // Enabled values.
  for (std::size_t i = 0; i < m_list.Size(); ++i) m_list.At(i).Enabled = m_list.IsChecked(i);
  entries = m_list.Elements();
  return std::nullopt;
}

void CGeolocationOptionsPage::OnCommand(int id) {
  switch (id) {
    case kIdAdd:
      AddRecord();
      break;
    case kIdEdit:
      EditRecord();
      break;
    case kIdDelete:
      DeleteRecord();
      break;
    case kIdDatabases:
      ChooseDatabases();
      break;
    default:
      // Any other id is offered to the list's menu; the buttons are refreshed only if the menu
      // handled it.
      if (m_list.RunMenuCommand(id)) ApplyEnabling();
      break;
  }
}

void CGeolocationOptionsPage::OnLineSelected(int) { ApplyEnabling(); }

void CGeolocationOptionsPage::OnLineDoubleClicked(int, int) { EditRecord(); }

void CGeolocationOptionsPage::ApplyEnabling() {
  const bool selected = m_list.HasSelection();
  Enable(kIdEdit, selected);
  Enable(kIdDelete, selected);
  Enable(kIdMore, selected);
}

void CGeolocationOptionsPage::AddRecord() {
  CGeoIPEntryPage page(Host(), m_domains);
  if (Host().RunSubPage(page, "Geolocation Record")) {
    CustomGeoIPEntry e = page.entry;
    // Set to match the checked line added below, as the sub-page has no control for it.
    e.Enabled = true;
    e.City = TrimCopy(e.City);
    e.Org = TrimCopy(e.Org);
    // The text is made in its own statement because the order of evaluating arguments is not
    // fixed: formatting inside the call could read e after it was moved from.
    std::string text = FormatCustomGeoIPEntry(e, m_domains);
    m_list.Add(std::move(text), true, std::move(e));
  }
  ApplyEnabling();
}

void CGeolocationOptionsPage::EditRecord() {
  // Needed for a double click, which comes here without testing the selection, and because -1
  // would turn into a huge index below.
  if (!m_list.HasSelection()) return;
  CGeoIPEntryPage page(Host(), m_domains);
  page.entry = m_list.At(static_cast<std::size_t>(m_list.Selection()));
  if (Host().RunSubPage(page, "Geolocation Record")) {
    CustomGeoIPEntry e = page.entry;
    e.City = TrimCopy(e.City);
    e.Org = TrimCopy(e.Org);
    std::string text = FormatCustomGeoIPEntry(e, m_domains);
    m_list.ReplaceSelected(std::move(text), std::move(e));
  }
  ApplyEnabling();
}

void CGeolocationOptionsPage::DeleteRecord() {
  // The question is asked only when a line is selected.
  if (m_list.HasSelection() &&
      Host().AskYesNo("Geolocation", "Delete the geolocation record?", true)) {
    m_list.DeleteSelected();
  }
  ApplyEnabling();
}

void CGeolocationOptionsPage::ChooseDatabases() {
  CGeolocationDatabasesPage page(Host());
  page.cityPath = cityDatabaseFile;
  page.orgPath = orgDatabaseFile;
  if (Host().RunSubPage(page, "Geolocation Databases")) {
    // Accepting the sub-page replaces both settings and both files, even when only one path was
    // edited. Trimming is left to CopyOut.
    GeoIPCityDatabasePath = cityDatabaseFile = page.cityPath;
    GeoIPOrgDatabasePath = orgDatabaseFile = page.orgPath;
  }
}

}  // namespace qvx

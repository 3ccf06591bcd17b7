// The models of the Geolocation option page and its two sub-pages, "Geolocation Record" and
// "Geolocation Databases". UI thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/options/Options.h"
#include "settingsui/model/PageModel.h"

namespace qvx {

class CProgramOptions;
class CDomains;

// One user-defined geolocation record. Addresses are in numeric order (the first number of the
// dotted text most significant); 0 is an empty address control.
class CGeoIPEntryPage : public CPageModel {
 public:
  static constexpr int kIdStartIP = 1357;
  static constexpr int kIdEndIP = 1358;
  static constexpr int kIdCountry = 1339;
  static constexpr int kIdState = 1359;
  static constexpr int kIdCity = 1360;
  static constexpr int kIdOrg = 1361;

  // domains must outlive the page.
  CGeoIPEntryPage(IPageHost& host, const CDomains& domains);
  // The country list: an empty entry, then every two-letter country code of the domain table
  // (aliases left out) shown by its name, sorted by name. The state list: an empty entry, then
  // the 51 states of the state table, sorted by name.
  void Load() override;
  std::optional<PageRefusal> Save(bool goingBack) override;
  // The code of each entry of the two lists, in list order ("" for the empty entry).
  const std::vector<std::string>& CountryCodes() const { return m_countryCodes; }
  const std::vector<std::string>& StateCodes() const { return m_stateCodes; }

  CustomGeoIPEntry entry;

 protected:
  void OnEntryChosen(int id) override;

 private:
  void ApplyEnabling();

  const CDomains& m_domains;
  std::vector<std::string> m_countryCodes;
  std::vector<std::string> m_stateCodes;
};

// The dotted text of an address in numeric order; "" for 0.
std::string GeoAddressText(uint32_t address);
// The address in numeric order of a dotted text; 0 for a text that is no address.
uint32_t ParseGeoAddress(std::string_view text);

class CGeolocationDatabasesPage : public CPageModel {
 public:
  static constexpr int kIdCityPath = 1459;
  static constexpr int kIdCityBrowse = 1460;
  static constexpr int kIdOrgPath = 1004;
  static constexpr int kIdOrgBrowse = 1005;
  static constexpr char kFilter[] =
      "Geolocation Databases (*.dat, *.mmdb)|*.dat;*.mmdb|All Files (*)|*";

  explicit CGeolocationDatabasesPage(IPageHost& host);
  void Load() override;
  std::optional<PageRefusal> Save(bool goingBack) override;

  std::string cityPath;
  std::string orgPath;

 protected:
  void OnCommand(int id) override;
};

class CGeolocationOptionsPage : public CPageModel {
 public:
  static constexpr int kIdText = -1;  // the static text, which has no id of its own
  static constexpr int kIdList = 1356;
  static constexpr int kIdAdd = 1029;
  static constexpr int kIdEdit = 1030;
  static constexpr int kIdDelete = 1031;
  static constexpr int kIdMore = 1032;
  static constexpr int kIdDatabases = 1458;

  // domains must outlive the page.
  CGeolocationOptionsPage(IPageHost& host, const CDomains& domains);
  // The entries, both database settings as stored and the database files they resolve to.
  void CopyIn(const CProgramOptions& program);
  // The entries, and both database settings trimmed.
  void CopyOut(CProgramOptions& program) const;
  void Load() override;
  std::optional<PageRefusal> Save(bool goingBack) override;

  // The entries in lookup order, each one's Enabled following its line's check.
  const std::vector<CustomGeoIPEntry>& Entries() const { return m_list.Elements(); }
  std::vector<CustomGeoIPEntry> entries;  // the copy Load shows and Save fills
  std::string GeoIPCityDatabasePath;
  std::string GeoIPOrgDatabasePath;
  std::string cityDatabaseFile;
  std::string orgDatabaseFile;

 protected:
  void OnCommand(int id) override;
  void OnLineSelected(int id) override;
  void OnLineDoubleClicked(int id, int line) override;

 private:
  void ApplyEnabling();
  void AddRecord();
  void EditRecord();
  void DeleteRecord();
  void ChooseDatabases();

  const CDomains& m_domains;
  CEditableCheckList<CustomGeoIPEntry> m_list;
};

}  // namespace qvx

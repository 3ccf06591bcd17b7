// The model of the General page of the Profile Properties sheet: the profile's name, domain and
// index page, its processing switches, its own analysis settings (the "Analysis Settings" sheet)
// and the "Clear Cache" button, which deletes the profile's analysis database at once. UI thread
// only.
#pragma once

#include <string>

#include "profile/settings/AnalysisSettings.h"
#include "settingsui/model/PageModel.h"

namespace qvx {

class CProfile;

class CGeneralProfilePage : public CPageModel {
 public:
  static constexpr int kIdName = 1001;
  static constexpr int kIdIndexFile = 1004;
  static constexpr int kIdIndexHint = -1;  // static texts without ids of their own
  static constexpr int kIdDomain = 1011;
  static constexpr int kIdDomainHint = -2;
  static constexpr int kIdDNSLookup = 1021;
  static constexpr int kIdRetrievePageTitles = 1323;
  static constexpr int kIdUseAnalysisCache = 1367;
  static constexpr int kIdClearCache = 1151;
  static constexpr int kIdCustomAnalysis = 1022;
  static constexpr int kIdCustomize = 1321;

  explicit CGeneralProfilePage(IPageHost& host);
  // The members from the profile (the sheet's copy), with its analysis database's path and the
  // sample-domain flag of its trimmed domain.
  void CopyIn(const CProfile& profile);
  // The members back into the copy, as they stand; trimming and cleaning are the owner's.
  void CopyOut(CProfile& profile) const;
  void Load() override;
  // On trimmed texts, in order: name, domain, index page. Then the sample-domain flag anew.
  // Checks also when going back.
  std::optional<PageRefusal> Save(bool goingBack) override;

  std::string Name;
  std::string IndexFile;
  std::string Domain;
  bool DNSLookup = false;
  bool bRetrievePageTitles = false;
  bool bUseAnalysisCache = true;
  bool CustomAnalysisSettings = false;
  AnalysisSettings analysisSettings;
  bool sampleDomain = false;      // not stored: the domain is a built-in sample domain
  std::string analysisCachePath;  // empty for a profile never saved

 protected:
  void OnCommand(int id) override;

 private:
  void ApplyEnabling();
  void ClearCache();
};

}  // namespace qvx

/*
 * Carries a profile's general settings through four steps: CopyIn fills the members from the
 * profile, Load puts them into the controls, Save checks the controls and reads them back, and
 * CopyOut writes the members to a profile. CopyOut never looks at the controls, so what the user
 * typed or ticked counts only after a Save that refuses nothing. Two buttons bypass these steps:
 * Customize changes the analysisSettings member directly, and Clear Cache acts on the database
 * file at once.
 */
#include "settingsui/model/ProfileGeneralPage.h"

#include "app/core/profiles/ProfileList.h"
#include "foundation/files/FileUtils.h"
#include "foundation/text/TextUtils.h"
#include "profile/settings/Profile.h"
#include "profile/sources/SampleDomains.h"
#include "settingsui/model/ProfileAnalysisPages.h"

namespace qvx {

namespace {

constexpr char kCacheCaption[] = "Cache";

}  // namespace

CGeneralProfilePage::CGeneralProfilePage(IPageHost& host)
    : CPageModel(host, "profileproperties_general.htm") {
  AddEdit(kIdName, "&Profile name:");
  AddEdit(kIdIndexFile, "&Index page:");
  AddControl(kIdIndexHint, ControlKind::Label).text = "Example: index.htm";
  AddEdit(kIdDomain, "&Domain:");
  AddControl(kIdDomainHint, ControlKind::Label).text = "Example: www.example.com";
  AddControl(kIdDNSLookup, ControlKind::Check, "&Lookup DNS names");
  AddControl(kIdRetrievePageTitles, ControlKind::Check, "&Retrieve page titles");
  AddControl(kIdUseAnalysisCache, ControlKind::Check, "Cache &analysis results");
  AddControl(kIdClearCache, ControlKind::Button, "Cl&ear Cache");
  AddControl(kIdCustomAnalysis, ControlKind::Check, "Cu&stom analysis settings");
  AddControl(kIdCustomize, ControlKind::Button, "Cus&tomize...");
}

// The last two members are derived for the page's own use and have no counterpart in CopyOut: the
// sample flag from the trimmed domain, and the cache path that decides whether Clear Cache can be
// pressed.
void CGeneralProfilePage::CopyIn(const CProfile& profile) {
  Name = profile.Name;
  IndexFile = profile.IndexFile;
  Domain = profile.Domain;
  DNSLookup = profile.DNSLookup;
  bRetrievePageTitles = profile.bRetrievePageTitles;
  bUseAnalysisCache = profile.bUseAnalysisCache;
  CustomAnalysisSettings = profile.CustomAnalysisSettings;
  analysisSettings = profile.analysisSettings;
  sampleDomain = IsSampleDomain(TrimCopy(profile.Domain));
  analysisCachePath = profile.GetAnalysisCachePath();
}

void CGeneralProfilePage::CopyOut(CProfile& profile) const {
  profile.Name = Name;
  profile.IndexFile = IndexFile;
  profile.Domain = Domain;
  profile.DNSLookup = DNSLookup;
  profile.bRetrievePageTitles = bRetrievePageTitles;
  profile.bUseAnalysisCache = bUseAnalysisCache;
  profile.CustomAnalysisSettings = CustomAnalysisSettings;
  profile.analysisSettings = analysisSettings;
}

void CGeneralProfilePage::Load() {
  SetText(kIdName, Name);
  SetText(kIdIndexFile, IndexFile);
  SetText(kIdDomain, Domain);
  SetChecked(kIdDNSLookup, DNSLookup);
  SetChecked(kIdRetrievePageTitles, bRetrievePageTitles);
  SetChecked(kIdUseAnalysisCache, bUseAnalysisCache);
  SetChecked(kIdCustomAnalysis, CustomAnalysisSettings);
  ApplyEnabling();
}

// All checks come before the first assignment, so a refusal leaves every member as it was.
// Trimming serves the checks only: " a.com " passes and is stored with its spaces, while the
// sample flag is worked out from "a.com".
std::optional<PageRefusal> CGeneralProfilePage::Save(bool) {
  if (TrimCopy(Text(kIdName)).empty()) return Refuse("Please enter profile name", kIdName);
  if (TrimCopy(Text(kIdDomain)).empty()) return Refuse("Please enter domain name", kIdDomain);
  if (TrimCopy(Text(kIdIndexFile)).empty()) {
    return Refuse("Please enter index page name", kIdIndexFile);
  }
  Name = Text(kIdName);
  IndexFile = Text(kIdIndexFile);
  Domain = Text(kIdDomain);
  DNSLookup = Checked(kIdDNSLookup);
  bRetrievePageTitles = Checked(kIdRetrievePageTitles);
  bUseAnalysisCache = Checked(kIdUseAnalysisCache);
  CustomAnalysisSettings = Checked(kIdCustomAnalysis);
  sampleDomain = IsSampleDomain(TrimCopy(Domain));
  return std::nullopt;
}

void CGeneralProfilePage::OnCommand(int id) {
  switch (id) {
    case kIdCustomAnalysis:
    case kIdUseAnalysisCache:
      ApplyEnabling();
      break;
    case kIdCustomize:
      // The enabled state is tested again because a command can arrive by its id alone. The result
      // can be ignored, since a cancelled sheet leaves analysisSettings untouched.
      if (Find(kIdCustomize)->enabled) EditProfileAnalysisSettings(Host(), analysisSettings);
      break;
    case kIdClearCache:
      if (Find(kIdClearCache)->enabled) ClearCache();
      break;
    default:
      break;
  }
}

void CGeneralProfilePage::ApplyEnabling() {
  Enable(kIdCustomize, Checked(kIdCustomAnalysis));
  // Reads the check box, not the member, so the button follows a tick before Save has run. A path
  // whose file does not exist still enables it; ClearCache then tells the user there is nothing to
  // remove.
  Enable(kIdClearCache, Checked(kIdUseAnalysisCache) && !analysisCachePath.empty());
}

void CGeneralProfilePage::ClearCache() {
  if (analysisCachePath.empty() || !FileExists(analysisCachePath)) {
    Host().ShowMessage(kCacheCaption, "There are no cached analysis results for this profile.",
                       MessageIcon::Information);
    return;
  }
  if (!Host().AskYesNo(kCacheCaption,
                       "Do you wish to remove cached analysis results for this profile?\n\n"
                       "Note: if this profile is published on the web server, profile data on "
                       "the server will be removed as well.",
                       false)) {
    return;
  }
  if (DeleteAnalysisDatabase(analysisCachePath)) {
    Host().ShowMessage(kCacheCaption,
                       "Cached analysis results for this profile removed successfully.",
                       MessageIcon::Information);
  } else {
    Host().ShowMessage(kCacheCaption, "Cannot clear cache for this profile.", MessageIcon::Warning);
  }
}

}  // namespace qvx

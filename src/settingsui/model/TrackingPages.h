// The models of the Tracking page of the Profile Properties sheet with its "Tracked File" editor,
// and of the "Paid Search And Goals" sheet it opens: the Landing Pages and Goals pages with their
// "Landing Page" and "Goal" editors. The three lists are sorted check lists whose element arrays
// follow the lists' order. UI thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "profile/settings/ConversionGoal.h"
#include "profile/settings/LandingPage.h"
#include "profile/settings/TrackedFile.h"
#include "settingsui/model/ElementListPage.h"

namespace qvx {

class CProfile;
class CSearchEngines;

inline constexpr char kTrackedFileCaption[] = "Tracked File";
inline constexpr char kPaidSearchAndGoalsCaption[] = "Paid Search And Goals";
inline constexpr char kLandingPageCaption[] = "Landing Page";
inline constexpr char kGoalCaption[] = "Goal";

// The engine names of the search-engine definitions in their order, each name once (a name
// equal to an earlier one but for letter case is left out).
std::vector<std::string> SearchEngineNames(const CSearchEngines& engines);

// The "Tracked File" editor: one file name or mask.
class CEditTrackingDlg : public CPageModel {
 public:
  static constexpr int kIdFile = 1030;

  explicit CEditTrackingDlg(IPageHost& host);
  void Load() override;
  // A text blank after trimming: "Please enter tracked file name" (caption "Tracking").
  std::optional<PageRefusal> Save(bool goingBack) override;

  std::string text;  // as typed
};

// The "Landing Page" editor.
class CLandingPagePage : public CPageModel {
 public:
  static constexpr int kIdUseFileName = 1333;
  static constexpr int kIdFileName = 1030;
  static constexpr int kIdFileNameHint = 1339;
  static constexpr int kIdFileNameCase = 1341;
  static constexpr int kIdUseParameter = 1335;
  static constexpr int kIdParameterName = 1317;
  static constexpr int kIdParameterValue = 1337;
  static constexpr int kIdParameterHint = 1343;
  static constexpr int kIdParameterCase = 1342;
  static constexpr int kIdSearchEngine = 1338;

  // engines: the names the search-engine list offers (SearchEngineNames).
  CLandingPagePage(IPageHost& host, std::vector<std::string> engines);
  void Load() override;
  // In order: a ticked file name needs a text, a ticked parameter a name; unticked parts are
  // emptied; then a file name or a parameter name is needed. Texts are stored trimmed.
  std::optional<PageRefusal> Save(bool goingBack) override;

  CLandingPage page;

 protected:
  void OnCommand(int id) override;

 private:
  void ApplyEnabling();
};

// The "Goal" editor.
class CGoalPage : public CPageModel {
 public:
  static constexpr int kIdName = 1001;
  static constexpr int kIdFileMask = 1030;
  static constexpr int kIdCaseSensitive = 1343;
  static constexpr int kIdIncludeQuery = 1344;

  explicit CGoalPage(IPageHost& host);
  void Load() override;
  // The name, then the file name ("Please enter goal name", "Please enter file name"); texts
  // are stored trimmed.
  std::optional<PageRefusal> Save(bool goingBack) override;

  CConversionGoal goal;
};

// The Landing Pages page of "Paid Search And Goals".
class CLandingPagesProfilePage : public CElementListPage<CLandingPage> {
 public:
  static constexpr int kIdList = 1331;

  // engines: the names the "Landing Page" editor offers.
  CLandingPagesProfilePage(IPageHost& host, std::vector<std::string> engines);

 protected:
  std::string Describe(const CLandingPage& element) const override;
  bool Edit(CLandingPage& element, bool adding) override;

 private:
  std::vector<std::string> m_engines;
};

// The Goals page of "Paid Search And Goals".
class CGoalsProfilePage : public CElementListPage<CConversionGoal> {
 public:
  static constexpr int kIdList = 1342;

  explicit CGoalsProfilePage(IPageHost& host);

 protected:
  std::string Describe(const CConversionGoal& element) const override;
  bool Edit(CConversionGoal& element, bool adding) override;
};

class CTrackingProfilePage : public CPageModel {
 public:
  static constexpr int kIdText = 1369;
  static constexpr int kIdList = 1028;
  static constexpr int kIdAdd = 1029;
  static constexpr int kIdEdit = 1030;
  static constexpr int kIdDelete = 1031;
  static constexpr int kIdMore = 1032;
  static constexpr int kIdPaidSearchAndGoals = 1023;
  static constexpr int kIdCustomize = 1322;

  // engines: the names the "Landing Page" editor offers (SearchEngineNames).
  CTrackingProfilePage(IPageHost& host, std::vector<std::string> engines);
  void CopyIn(const CProfile& profile);
  void CopyOut(CProfile& profile) const;
  void Load() override;
  // The tracked files from the list, in its sorted order. Nothing to check.
  std::optional<PageRefusal> Save(bool goingBack) override;

  std::vector<CTrackedFile> trackedFiles;
  bool PaidSearchAndGoals = false;
  std::vector<CLandingPage> landingPages;
  std::vector<CConversionGoal> goals;

 protected:
  void OnCommand(int id) override;
  void OnLineSelected(int id) override;
  void OnLineDoubleClicked(int id, int line) override;

 private:
  // Runs the "Tracked File" editor on the file's mask; true after OK with the file holding the
  // text trimmed.
  bool EditFile(CTrackedFile& file);
  void EditPaidSearchAndGoals();
  void UpdateListButtons();

  std::vector<std::string> m_engines;
  std::unique_ptr<CEditableCheckList<CTrackedFile>> m_list;
};

}  // namespace qvx

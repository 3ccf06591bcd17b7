// The "Analysis Settings" sheet of a profile (opened from the General profile page): the Files,
// Processing and Date & Time pages over the profile's own analysis settings. Each page holds the
// values it edits; EditProfileAnalysisSettings copies them in and, after OK, back. UI thread only.
#pragma once

#include <cstdint>
#include <string>

#include "profile/settings/AnalysisSettings.h"
#include "settingsui/model/PageModel.h"

namespace qvx {

inline constexpr char kAnalysisSettingsCaption[] = "Analysis Settings";
// The pages name no help topic of their own; they answer with the General page's section.
inline constexpr char kAnalysisSettingsHelp[] = "profileproperties_general.htm#analysis";

class CFileProfileAnalysisPage : public CPageModel {
 public:
  static constexpr int kIdQueryMode = 1322;
  static constexpr int kIdParametersLabel = 1324;
  static constexpr int kIdParameters = 1212;
  static constexpr int kIdParametersHint = 1213;
  static constexpr int kIdNamesCase = 1325;
  static constexpr int kIdLowerCaseQueries = 1363;

  explicit CFileProfileAnalysisPage(IPageHost& host);
  void Load() override;
  // Modes 2 and 4 need a parameter list: "Please enter parameters".
  std::optional<PageRefusal> Save(bool goingBack) override;

  int32_t iShowFileQueryParameters = 0;
  std::string stFileQueryParameters;
  int32_t iFileNamesCase = 0;
  bool bConvertFileQueriesToLowerCase = false;

 protected:
  void OnEntryChosen(int id) override;

 private:
  void ApplyEnabling();
};

class CProcessingProfileAnalysisPage : public CPageModel {
 public:
  static constexpr int kIdCountSpiders = 1328;
  static constexpr int kIdHostsReport = 1326;

  explicit CProcessingProfileAnalysisPage(IPageHost& host);
  void Load() override;
  std::optional<PageRefusal> Save(bool goingBack) override;

  int32_t iCountSpidersAsVisitors = 0;
  int32_t iHostsReport = 0;
};

class CTimeDateProfileAnalysisPage : public CPageModel {
 public:
  static constexpr int kIdZoneDefault = 1020;
  static constexpr int kIdZoneSystem = 1013;
  static constexpr int kIdZoneCustom = 1014;
  static constexpr int kIdTimeOffset = 1017;
  static constexpr int kIdFormatDefault = 1019;
  static constexpr int kIdFormatSystem = 1015;
  static constexpr int kIdFormatCustom = 1016;
  static constexpr int kIdDateFormat = 1018;
  static constexpr int kIdFirstDayOfWeek = 1102;

  explicit CTimeDateProfileAnalysisPage(IPageHost& host);
  void Load() override;
  // The offset within -24..24, then the date pattern whichever radio is chosen.
  std::optional<PageRefusal> Save(bool goingBack) override;

  double fTimeOffset = 0;
  int32_t iTimeZone = 0;
  int32_t iDateFormat = 0;
  std::string stDateFormat;
  int32_t iFirstDayOfWeek = 0;

 protected:
  void OnCommand(int id) override;

 private:
  void ApplyEnabling();
};

// Runs the "Analysis Settings" sheet (tabs, no Apply) on a copy of settings; after OK the pages'
// values come back, the parameter list trimmed. False when it was cancelled.
bool EditProfileAnalysisSettings(IPageHost& host, AnalysisSettings& settings);

}  // namespace qvx

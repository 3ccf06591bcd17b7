// The models of the Options dialog's Analysis pages General, Files, Date & Time and Ignore Lists,
// with the ignore-list editor. Each holds copies of the program options it edits: CopyIn before
// the dialog opens, CopyOut after OK. UI thread only.
#pragma once

#include <string>
#include <vector>

#include "settingsui/model/PageModel.h"

namespace qvx {

class CProgramOptions;

class CGeneralOptionsPage : public CPageModel {
 public:
  static constexpr int kIdTruncateReferrerAfterQuestion = 1008;
  static constexpr int kIdTruncateReferrerAfterSharp = 1009;
  static constexpr int kId3DCharts = 1010;
  static constexpr int kIdSmoothHTMLCharts = 1015;
  static constexpr int kIdShowInternalReferrers = 1027;
  static constexpr int kIdIISLowerCaseUrls = 1011;
  static constexpr int kIdIISLowerCaseUserNames = 1014;
  static constexpr int kIdTruncateFileAfterQuestion = 1013;
  static constexpr int kIdShowSearchEnginesInReferrers = 1101;
  static constexpr int kIdMultithreadedAnalysis = 1012;
  static constexpr int kIdSessionTimeout = 1110;
  static constexpr int kIdAdaptiveSessionTimeout = 1018;
  static constexpr int kIdDisableHostsReport = 1016;
  static constexpr int kIdCountSpidersAsVisitors = 1017;

  explicit CGeneralOptionsPage(IPageHost& host);
  void CopyIn(const CProgramOptions& program);
  void CopyOut(CProgramOptions& program) const;
  void Load() override;
  std::optional<PageRefusal> Save(bool goingBack) override;

  // The thirteen flags, in the order of the page's check boxes, and the session timeout.
  std::vector<bool> flags;
  int32_t UserExpireMinutes = 30;
};

class CFilesOptionsPage : public CPageModel {
 public:
  static constexpr int kIdDownloadExts = 1010;
  static constexpr int kIdImageExts = 1011;
  static constexpr int kIdPageExts = 1009;

  explicit CFilesOptionsPage(IPageHost& host);
  void CopyIn(const CProgramOptions& program);
  // Each list trimmed and lower-cased.
  void CopyOut(CProgramOptions& program) const;
  void Load() override;
  std::optional<PageRefusal> Save(bool goingBack) override;

  std::string DownloadExts;
  std::string ImageExts;
  std::string PageExts;
};

class CTimeDateOptionsPage : public CPageModel {
 public:
  static constexpr int kIdSystemTimeZone = 1013;
  static constexpr int kIdCustomTimeOffset = 1014;
  static constexpr int kIdSystemDateFormat = 1015;
  static constexpr int kIdCustomDateFormat = 1016;
  static constexpr int kIdTimeOffset = 1017;
  static constexpr int kIdDateFormat = 1018;
  static constexpr int kIdFirstDayOfWeek = 1102;

  explicit CTimeDateOptionsPage(IPageHost& host);
  // The radio indexes run opposite to the stored flags: index 1 (custom) is a flag of 0.
  void CopyIn(const CProgramOptions& program);
  void CopyOut(CProgramOptions& program) const;
  void Load() override;
  std::optional<PageRefusal> Save(bool goingBack) override;

  int timeZoneIndex = 0;    // 0 system time zone, 1 custom offset
  double TimeOffset = 0;    // hours
  int dateFormatIndex = 0;  // 0 system date format, 1 custom format
  std::string DateFormat = "mm/dd/yyyy";
  int FirstDayOfWeek = 0;  // 0 Sunday, 1 Monday

 protected:
  void OnCommand(int id) override;

 private:
  void ApplyEnabling();
};

// The date-format rule of the Date & Time pages: a refusal with focus on focusId for a text that
// is blank after trimming ("Please enter date format") or lacks any of "d", "m" and "yy"
// (case-sensitive: "Invalid date format").
std::optional<PageRefusal> CheckDateFormat(const std::string& text, int focusId);

// The editor of one ignore list: one entry per line.
class CIgnoreListDlg : public CPageModel {
 public:
  static constexpr int kIdPrompt = 1064;
  static constexpr int kIdEntries = 1267;

  CIgnoreListDlg(IPageHost& host, std::string prompt, std::vector<std::string> entries);
  // The entries, one per line (LF, this system's line break in an edit).
  void Load() override;
  // The text cut at each CR LF or LF, each part trimmed; empty parts dropped, duplicates kept.
  std::optional<PageRefusal> Save(bool goingBack) override;

  std::vector<std::string> entries;
};

class CIgnoreListsOptionsPage : public CPageModel {
 public:
  static constexpr int kIdUseHostList = 1265;
  static constexpr int kIdEditHostList = 1266;
  static constexpr int kIdUseReferrerList = 1267;
  static constexpr int kIdEditReferrerList = 1268;
  static constexpr int kIdText = -1;  // the static text, which has no id of its own

  explicit CIgnoreListsOptionsPage(IPageHost& host);
  void CopyIn(const CProgramOptions& program);
  // The flags and the entries; rebuilding the lookups is the owner's.
  void CopyOut(CProgramOptions& program) const;
  void Load() override;
  std::optional<PageRefusal> Save(bool goingBack) override;

  bool UseHostIgnoreList = false;
  bool UseReferrerIgnoreList = false;
  std::vector<std::string> hostEntries;
  std::vector<std::string> referrerEntries;

 protected:
  void OnCommand(int id) override;

 private:
  void ApplyEnabling();
  void EditList(std::vector<std::string>& list, const char* caption, const char* prompt);
};

}  // namespace qvx

// The models of the Log Files page of the Profile Properties sheet, which also serves as the
// "Log Location" dialog that adds or edits one location of the "Multiple" list, and of the
// "Apache Log Format" page its "Custom..." button opens. UI thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "profile/sources/LogSource.h"
#include "settingsui/model/PageModel.h"

namespace qvx {

class CProfile;

inline constexpr char kLogLocationCaption[] = "Log Location";
inline constexpr char kApacheLogFormatCaption[] = "Apache Log Format";
// The open-file chooser of "Browse...", with its last pattern, "All Files", chosen first.
inline constexpr char kLogFileFilter[] =
    "Log Files (*.log)|*.log|Zip Files (*.zip)|*.zip|GZip Files (*.gz)|*.gz|BZip2 Files "
    "(*.bz2)|*.bz2|All Files (*)|*";
inline constexpr int kLogFileFilterAllFiles = 4;

class CApacheLogFormatPage : public CPageModel {
 public:
  static constexpr int kIdPreset = 1426;
  static constexpr int kIdFormatString = 1424;
  static constexpr int kIdNote = 1429;
  static constexpr int kIdSeparatorLabel = 1430;
  static constexpr int kIdSeparator = 1428;
  static constexpr int kIdIncludesDomain = 1427;
  static constexpr int kIdSample = 1425;

  explicit CApacheLogFormatPage(IPageHost& host);
  // Shows the record, its kind made "Apache".
  void Load() override;
  // The four controls into the record (a preset's string too); the custom preset needs a
  // format string: "Please enter format string".
  std::optional<PageRefusal> Save(bool goingBack) override;

  LogFormat format;

 protected:
  void OnEntryChosen(int id) override;
  void OnCommand(int id) override;
  void OnTextChanged(int id) override;

 private:
  // Custom mode takes the controls into the record; a preset shows its own string, flag and
  // separator. Then the sample line follows the record.
  void Refresh();
};

class CLogFilesProfilePage : public CPageModel {
 public:
  static constexpr int kIdKind = 1111;
  static constexpr int kIdFormat = 1422;
  static constexpr int kIdCustomFormat = 1423;
  static constexpr int kIdFilePath = 1002;
  static constexpr int kIdBrowse = 1003;
  static constexpr int kIdLocalHint = 1117;
  static constexpr int kIdLocalExample = 1118;
  static constexpr int kIdSubfolderHint = 1119;
  static constexpr int kIdFTPPath = 1128;
  static constexpr int kIdFTPServer = 1131;
  static constexpr int kIdFTPUserName = 1133;
  static constexpr int kIdFTPPassword = 1135;
  static constexpr int kIdFTPPort = 1136;
  static constexpr int kIdFTPPassive = 1138;
  static constexpr int kIdFTPHint = 1130;
  static constexpr int kIdHTTPPath = 1004;
  static constexpr int kIdHTTPAuthLabel = 1122;
  static constexpr int kIdHTTPUserName = 1125;
  static constexpr int kIdHTTPPassword = 1126;
  static constexpr int kIdHTTPHint = 1139;
  static constexpr int kIdLocations = 1169;
  static constexpr int kIdAdd = 1029;
  static constexpr int kIdEdit = 1030;
  static constexpr int kIdDelete = 1031;
  static constexpr int kIdMore = 1032;
  static constexpr int kIdLoadBalanced = 1373;
  static constexpr int kIdUseServerName = 1400;
  static constexpr int kIdServerName = 1005;
  static constexpr int kIdUseTrackingCode = 1410;
  static constexpr int kIdGetCode = 1411;
  static constexpr char kTrackingCodeHelp[] = "tracking_code.htm";

  // singleLocation: the "Log Location" dialog, without "Multiple" and the tracking-code row;
  // loadBalancedMode (single-location only) shows the server-name row.
  CLogFilesProfilePage(IPageHost& host, bool singleLocation = false, bool loadBalancedMode = false);
  // The main source; the locations and load balancing only for the several-sources kind.
  void CopyIn(const CProfile& profile);
  void CopyOut(CProfile& profile) const;
  void Load() override;
  // The entries into the members; going back stops there, without checks. Otherwise the checks
  // of the kind chosen, then the server name of a load-balanced location.
  std::optional<PageRefusal> Save(bool goingBack) override;

  CLogSource source;
  std::vector<CLogSource> locations;
  bool loadBalanced = false;
  bool useTrackingCode = false;

 protected:
  void OnCommand(int id) override;
  void OnEntryChosen(int id) override;
  void OnLineSelected(int id) override;
  void OnLineDoubleClicked(int id, int line) override;

 private:
  int Kind() const;
  void ApplyVisibility();
  void UpdateListButtons();
  // Runs the "Log Location" dialog on location; true after OK, location normalised.
  bool EditLocation(CLogSource& location);
  void EditSelected();
  void EditFormat();

  bool m_singleLocation;
  bool m_loadBalancedMode;
  std::unique_ptr<CEditableCheckList<CLogSource>> m_list;  // over the list control
};

}  // namespace qvx

/*
 * Edits where a profile's logs come from and how Apache lines are read. CLogFilesProfilePage
 * copies a profile into its fields with CopyIn, shows them with Load, reads and checks them in
 * Save, and writes them back with CopyOut. One class serves two roles: the main page, which may
 * list several locations, and the dialog for a single location, which EditLocation opens from that
 * list. The location list lives in m_list while the page is open and is turned back into the
 * locations field by Save. CApacheLogFormatPage edits a copy of one location's format and keeps
 * its sample line in step with the controls through Refresh.
 */
#include "settingsui/model/LogFilesPage.h"

#include "foundation/text/TextUtils.h"
#include "profile/settings/Profile.h"

namespace qvx {

namespace {

// A stored value as a drop-list selection; one the list does not hold selects nothing.
int Selection(int32_t value, const ControlState& list) {
  // Lists count from 0, so with five entries the values 0 to 4 are kept, while 5 or -1 gives -1,
  // meaning no selection.
  return value >= 0 && value < static_cast<int32_t>(list.entries.size()) ? value : -1;
}

using Page = CLogFilesProfilePage;

// The controls shown for each kind of location.
constexpr int kLocalIds[] = {Page::kIdFilePath, Page::kIdBrowse, Page::kIdLocalHint,
                             Page::kIdLocalExample, Page::kIdSubfolderHint};
constexpr int kFTPIds[] = {Page::kIdFTPPath,     Page::kIdFTPServer, Page::kIdFTPUserName,
                           Page::kIdFTPPassword, Page::kIdFTPPort,   Page::kIdFTPPassive,
                           Page::kIdFTPHint};
constexpr int kHTTPIds[] = {Page::kIdHTTPPath, Page::kIdHTTPAuthLabel, Page::kIdHTTPUserName,
                            Page::kIdHTTPPassword, Page::kIdHTTPHint};
// Controls for the list of locations. The format controls are not here, because ApplyVisibility
// treats them by the opposite rule.
constexpr int kSeveralIds[] = {Page::kIdLocations, Page::kIdAdd,  Page::kIdEdit,
                               Page::kIdDelete,    Page::kIdMore, Page::kIdLoadBalanced};

}  // namespace

// Apache Log Format

CApacheLogFormatPage::CApacheLogFormatPage(IPageHost& host) : CPageModel(host, "log_formats.htm") {
  // The order matters: the position of an entry is stored as FormatSubType and compared with
  // LogFormat::kPresetCustom. Inserting or reordering entries would change the meaning of stored
  // profiles.
  AddControl(kIdPreset, ControlKind::DropList, "&Apache log format:").entries = {
      "Auto", "Combined", "Common", "Domain + Combined", "GoDaddy", "Custom"};
  AddEdit(kIdFormatString, "&Format string:");
  AddControl(kIdNote, ControlKind::Label).text =
      "Delimiters such as quotes need not be written in the format string: the reader "
      "recognizes them, so \"%r\" and %r are read the same way.";
  AddControl(kIdSeparatorLabel, ControlKind::Label).text = "Field separator:";
  // Positions 0 and 1 are stored as FieldSeparator, so Space must stay first and Tab second.
  AddControl(kIdSeparator, ControlKind::DropList).entries = {"Space", "Tab"};
  AddControl(kIdIncludesDomain, ControlKind::Check, "File name may include &domain");
  ControlState& sample = AddControl(kIdSample, ControlKind::MultiLine, "&Sample log line:");
  sample.readOnly = true;
}

void CApacheLogFormatPage::Load() {
  // Set before Refresh, which treats the format as custom only when Format is kApache.
  format.Format = LogFormat::kApache;
  ControlState& preset = Control(kIdPreset);
  preset.selection = Selection(format.FormatSubType, preset);
  // The stored string is put into the box first because, for the custom preset, Refresh reads it
  // back from there. For another preset Refresh replaces it with that preset's own string.
  SetText(kIdFormatString, format.CustomFormat);
  SetChecked(kIdIncludesDomain, format.FileNameIncludesDomain);
  // A stored value other than 1 is shown as Space, so the list always has a selection.
  Control(kIdSeparator).selection = format.FieldSeparator == 1 ? 1 : 0;
  Refresh();
}

std::optional<PageRefusal> CApacheLogFormatPage::Save(bool) {
  const int preset = Find(kIdPreset)->selection;
  // Only the custom preset depends on what the user typed, so only there is a blank string
  // refused. Spaces alone count as blank. The check comes before any assignment, so a refusal
  // changes nothing here.
  if (preset == LogFormat::kPresetCustom && TrimCopy(Text(kIdFormatString)).empty()) {
    return Refuse("Please enter format string", kIdFormatString);
  }
  // With no preset selected, the stored number is kept instead of being replaced by -1.
  if (preset >= 0) format.FormatSubType = preset;
  format.CustomFormat = Text(kIdFormatString);
  format.FileNameIncludesDomain = Checked(kIdIncludesDomain);
  format.FieldSeparator = Find(kIdSeparator)->selection == 1 ? 1 : 0;
  return std::nullopt;
}

void CApacheLogFormatPage::OnEntryChosen(int id) {
  if (id == kIdPreset || id == kIdSeparator) Refresh();
}

void CApacheLogFormatPage::OnCommand(int id) {
  if (id == kIdIncludesDomain) Refresh();
}

void CApacheLogFormatPage::OnTextChanged(int id) {
  // Keeps the sample line current while a custom string is being typed.
  if (id == kIdFormatString) Refresh();
}

// Brings the format field, the other controls and the sample line into agreement after a change.
// Data flows from the controls to the field for the custom preset, and from the preset to the
// controls for the rest.
void CApacheLogFormatPage::Refresh() {
  // A stored preset that the list does not hold stays until one is chosen.
  const int preset = Find(kIdPreset)->selection;
  if (preset >= 0) format.FormatSubType = preset;
  const bool custom =
      format.Format == LogFormat::kApache && format.FormatSubType == LogFormat::kPresetCustom;
  // The string stays visible for a fixed preset but can be changed only for the custom one.
  Control(kIdFormatString).readOnly = !custom;
  for (int id : {kIdIncludesDomain, kIdSeparator, kIdNote, kIdSeparatorLabel}) Enable(id, custom);
  // On a switch to Custom the box still holds the string of the preset shown before, so that
  // string becomes the starting point for editing.
  if (custom) {
    format.CustomFormat = Text(kIdFormatString);
    format.FileNameIncludesDomain = Checked(kIdIncludesDomain);
    format.FieldSeparator = Find(kIdSeparator)->selection == 1 ? 1 : 0;
  } else {
    // The preset decides all three values, so the controls are overwritten with them. CustomFormat
    // itself is not changed in this branch.
    const LogFormat::ApacheFormat shown = format.GetApacheFormatString();
    SetText(kIdFormatString, shown.format);
    SetChecked(kIdIncludesDomain, shown.fileNameIncludesDomain);
    Control(kIdSeparator).selection = shown.fieldSeparator == 1 ? 1 : 0;
  }
  // Must come last, since the sample is built from the fields updated above.
  SetText(kIdSample, format.GetSampleLine());
}

// Log Files

CLogFilesProfilePage::CLogFilesProfilePage(IPageHost& host, bool singleLocation,
                                           bool loadBalancedMode)
    : CPageModel(host, "profileproperties_logfiles.htm"),
      m_singleLocation(singleLocation),
      m_loadBalancedMode(singleLocation && loadBalancedMode) {
  // The position of each entry is stored as the source kind and compared with the CLogSource
  // constants, so the order is fixed.
  ControlState& kinds = AddControl(kIdKind, ControlKind::DropList, "&Log location:");
  kinds.entries = {"Local file", "FTP", "HTTP"};
  // Appended last so that the other three kinds keep the same positions in both roles. A single
  // location cannot itself be a list, so the dialog does not offer this entry.
  if (!singleLocation) kinds.entries.push_back("Multiple");
  // Positions are stored as LogFormat.Format; Apache's position in particular must equal
  // LogFormat::kApache, which governs the Custom button.
  AddControl(kIdFormat, ControlKind::DropList, "Log for&mat:").entries = {"Auto", "Apache", "IIS",
                                                                         "Amazon S3", "Amazon ELB"};
  AddControl(kIdCustomFormat, ControlKind::Button, "C&ustom...");

  AddEdit(kIdFilePath, "&Path:");
  AddControl(kIdBrowse, ControlKind::Button, "B&rowse...");
  AddControl(kIdLocalHint, ControlKind::Label).text =
      "You can use wildcards and macros and separate multiple file names or masks with "
      "semicolons. The program can also read logs packed as Zip, GZip (gz) or BZip2 (bz2).";
  AddControl(kIdLocalExample, ControlKind::Label).text =
      "Example: /var/log/apache2/access.log*; /var/log/nginx/*.gz";
  AddControl(kIdSubfolderHint, ControlKind::Label).text =
      "Files in subfolders can be analyzed too if you add the @ character before the path, e.g. "
      "@/var/log/apache2/*.gz";

  AddEdit(kIdFTPPath, "F&ile path:");
  AddEdit(kIdFTPServer, "FTP &server:");
  AddEdit(kIdFTPUserName, "Us&ername:");
  AddControl(kIdFTPPassword, ControlKind::Password, "Pass&word:");
  AddEdit(kIdFTPPort, "Por&t:", true);
  AddControl(kIdFTPPassive, ControlKind::Check, "Passi&ve FTP mode");
  AddControl(kIdFTPHint, ControlKind::Label).text =
      "You can use relative or absolute path, wildcards and macros, and separate multiple paths "
      "with semicolons.";

  AddEdit(kIdHTTPPath, "U&RL:");
  AddControl(kIdHTTPAuthLabel, ControlKind::Label).text =
      "Authentication information (if required):";
  AddEdit(kIdHTTPUserName, "Us&ername:");
  AddControl(kIdHTTPPassword, ControlKind::Password, "Pass&word:");
  AddControl(kIdHTTPHint, ControlKind::Label).text =
      "You can use macros and separate multiple URLs with semicolons.";

  // m_list works on the state of this list control. It must exist before Load or a command runs,
  // because both use it without a null check.
  m_list = std::make_unique<CEditableCheckList<CLogSource>>(
      AddControl(kIdLocations, ControlKind::List), false);
  AddControl(kIdAdd, ControlKind::Button, "&Add...");
  AddControl(kIdEdit, ControlKind::Button, "&Edit...");
  AddControl(kIdDelete, ControlKind::Button, "&Delete");
  // Commands from this menu arrive in OnCommand, which offers them to m_list first.
  AddControl(kIdMore, ControlKind::MenuButton, "Mo&re").menu = CheckListMenu194();
  AddControl(kIdLoadBalanced, ControlKind::Check, "Anal&yze log files from load balanced servers");

  // These two controls are shown only in the dialog for one location of a load balanced set, and
  // the tracking code controls below only on the main page.
  AddControl(kIdUseServerName, ControlKind::Check, "Load balanced server name:");
  AddEdit(kIdServerName, "");
  AddControl(kIdUseTrackingCode, ControlKind::Check,
             "Use trac&king code to add more data to log files");
  AddControl(kIdGetCode, ControlKind::Button, "&Get Code");
}

void CLogFilesProfilePage::CopyIn(const CProfile& profile) {
  source = profile.mainLogSource;
  // The list and the load balancing flag count only for a profile with several locations. For
  // another kind the page starts with an empty list and the flag off, whatever the profile still
  // stores.
  const bool several = source.Source == CLogSource::kSeveral;
  locations = several ? profile.logSources : std::vector<CLogSource>{};
  loadBalanced = several && profile.LoadBalancedLogs;
  useTrackingCode = profile.UseTrackingCode;
}

void CLogFilesProfilePage::CopyOut(CProfile& profile) const {
  profile.mainLogSource = source;
  // For a single location the profile's list and flag are left alone. A profile switched from
  // Multiple to FTP thus keeps its earlier list, and the empty one on this page does not erase it.
  if (source.Source == CLogSource::kSeveral) {
    profile.logSources = locations;
    profile.LoadBalancedLogs = loadBalanced;
  }
  profile.UseTrackingCode = useTrackingCode;
}

// Returns -1 when the stored kind is not in the list; Save then leaves source.Source unchanged.
int CLogFilesProfilePage::Kind() const { return Find(kIdKind)->selection; }

void CLogFilesProfilePage::Load() {
  ControlState& kinds = Control(kIdKind);
  kinds.selection = Selection(source.Source, kinds);
  ControlState& formats = Control(kIdFormat);
  formats.selection = Selection(source.LogFormat.Format, formats);
  SetText(kIdFilePath, source.FilePath);
  SetText(kIdFTPPath, source.FTPPath);
  SetText(kIdFTPServer, source.FTPServer);
  SetText(kIdFTPUserName, source.FTPUserName);
  SetText(kIdFTPPassword, source.FTPPassword);
  SetText(kIdFTPPort, Int64ToText(source.FTPPort));
  SetChecked(kIdFTPPassive, source.FTPPassiveMode);
  SetText(kIdHTTPPath, source.HTTPPath);
  SetText(kIdHTTPUserName, source.HTTPUserName);
  SetText(kIdHTTPPassword, source.HTTPPassword);
  SetText(kIdServerName, source.ServerName);
  SetChecked(kIdLoadBalanced, loadBalanced);
  SetChecked(kIdUseTrackingCode, useTrackingCode);

  // Emptied first so that a repeated Load does not add the locations twice.
  m_list->Clear();
  for (const CLogSource& location : locations) {
    m_list->Add(location.GetDescription(), location.SourceEnabled, location);
  }
  // The first location is preselected, so the buttons updated next are usable at once. An empty
  // list gets -1.
  Control(kIdLocations).selection = locations.empty() ? -1 : 0;
  UpdateListButtons();

  // No flag is stored for this check box: a name that is not empty means it was on. Save keeps to
  // the same rule by clearing the name when the box is off.
  SetChecked(kIdUseServerName, !source.ServerName.empty());
  Enable(kIdServerName, Checked(kIdUseServerName));
  Enable(kIdGetCode, useTrackingCode);
  Enable(kIdCustomFormat, formats.selection == LogFormat::kApache);
  ApplyVisibility();
}

// Runs in two stages: paths, names, passwords and check boxes are copied first, then the chosen
// kind is checked. Going back returns between the two, so a half-filled page can be left without a
// refusal. Fields of the kinds not chosen are copied too but never checked.
std::optional<PageRefusal> CLogFilesProfilePage::Save(bool goingBack) {
  if (Kind() >= 0) source.Source = Kind();
  // Only the number of the format is taken from the list. The Apache details in source.LogFormat
  // were already put there by EditFormat and stay as they are.
  if (Find(kIdFormat)->selection >= 0) source.LogFormat.Format = Find(kIdFormat)->selection;
  source.FilePath = Text(kIdFilePath);
  source.FTPPath = Text(kIdFTPPath);
  source.FTPServer = Text(kIdFTPServer);
  source.FTPUserName = Text(kIdFTPUserName);
  source.FTPPassword = Text(kIdFTPPassword);
  source.FTPPassiveMode = Checked(kIdFTPPassive);
  source.HTTPPath = Text(kIdHTTPPath);
  source.HTTPUserName = Text(kIdHTTPUserName);
  source.HTTPPassword = Text(kIdHTTPPassword);
  source.ServerName = Text(kIdServerName);
  loadBalanced = Checked(kIdLoadBalanced);
  useTrackingCode = Checked(kIdUseTrackingCode);
  // The locations with their checks, so that a page left by Back keeps them too.
  locations.clear();
  int enabled = 0;
  for (std::size_t i = 0; i < m_list->Size(); ++i) {
    CLogSource location = m_list->At(i);
    // The check mark in the list is what the user sees, so it overrides the flag carried by the
    // stored copy.
    location.SourceEnabled = m_list->IsChecked(i);
    enabled += location.SourceEnabled ? 1 : 0;
    locations.push_back(std::move(location));
  }
  if (goingBack) return std::nullopt;

  switch (source.Source) {
    case CLogSource::kLocal:
      if (TrimCopy(source.FilePath).empty()) {
        return Refuse("Please enter log file name", kIdFilePath);
      }
      break;
    case CLogSource::kFTP: {
      if (TrimCopy(source.FTPPath).empty()) return Refuse("Please enter log file path", kIdFTPPath);
      if (TrimCopy(source.FTPServer).empty())
        return Refuse("Please enter FTP server", kIdFTPServer);
      int32_t port = 0;
      // The port goes into a local first, so a refused entry leaves source.FTPPort unchanged.
      if (auto refusal = ReadInteger(Text(kIdFTPPort), 1, 65535, kIdFTPPort, port)) return refusal;
      source.FTPPort = port;
      break;
    }
    case CLogSource::kHTTP:
      if (TrimCopy(source.HTTPPath).empty())
        return Refuse("Please enter log file URL", kIdHTTPPath);
      break;
    case CLogSource::kSeveral:
      // Counts checked locations, not listed ones: two locations with one unchecked give enabled =
      // 1 and are refused. This test comes first so that load balancing with none checked asks for
      // two and not for one.
      if (loadBalanced && enabled < 2) {
        return Refuse(
            "You need to specify at least two log locations to analyze log files from load "
            "balanced servers.",
            kIdLocations);
      }
      if (enabled == 0) return Refuse("Please specify at least one log location", kIdLocations);
      break;
    default:
      break;
  }
  // The name is demanded only where its controls are visible; elsewhere the user could not correct
  // it.
  if (m_loadBalancedMode && Checked(kIdUseServerName) && TrimCopy(source.ServerName).empty()) {
    return Refuse("Please enter load balanced server name", kIdServerName);
  }
  if (!Checked(kIdUseServerName)) source.ServerName.clear();
  return std::nullopt;
}

// Each group is shown or hidden on every call, so a change from FTP to HTTP hides the one and
// shows the other in a single pass. Load and a new choice of kind both end up here.
void CLogFilesProfilePage::ApplyVisibility() {
  const int kind = Kind();
  for (int id : kLocalIds) Show(id, kind == CLogSource::kLocal);
  for (int id : kFTPIds) Show(id, kind == CLogSource::kFTP);
  for (int id : kHTTPIds) Show(id, kind == CLogSource::kHTTP);
  for (int id : kSeveralIds) Show(id, kind == CLogSource::kSeveral);
  // With several locations the format belongs to each location and is edited in its own dialog.
  for (int id : {kIdFormat, kIdCustomFormat}) Show(id, kind != CLogSource::kSeveral);
  for (int id : {kIdUseServerName, kIdServerName}) Show(id, m_loadBalancedMode);
  for (int id : {kIdUseTrackingCode, kIdGetCode}) Show(id, !m_singleLocation);
}

// Must be called after each change to the list or its selection, since these three commands act on
// the selected line.
void CLogFilesProfilePage::UpdateListButtons() {
  for (int id : {kIdEdit, kIdDelete, kIdMore}) Enable(id, m_list->HasSelection());
}

void CLogFilesProfilePage::OnEntryChosen(int id) {
  if (id == kIdKind) ApplyVisibility();
  if (id == kIdFormat) Enable(kIdCustomFormat, Find(kIdFormat)->selection == LogFormat::kApache);
}

void CLogFilesProfilePage::OnLineSelected(int id) {
  if (id == kIdLocations) UpdateListButtons();
}

void CLogFilesProfilePage::OnLineDoubleClicked(int id, int) {
  if (id == kIdLocations) EditSelected();
}

// Opens this same class as a dialog for one location. The caller's object changes only when the
// dialog is accepted, and false means it is as before.
bool CLogFilesProfilePage::EditLocation(CLogSource& location) {
  // The check box is read directly because the loadBalanced field is refreshed only by Save and
  // may lag behind what the user sees.
  CLogFilesProfilePage dialog(Host(), true, Checked(kIdLoadBalanced));
  dialog.source = location;
  if (!Host().RunSubPage(dialog, kLogLocationCaption)) return false;
  location = dialog.source;
  location.Normalize();
  return true;
}

void CLogFilesProfilePage::EditSelected() {
  if (!m_list->HasSelection()) return;
  // A copy is edited, so cancelling leaves the list entry as it was.
  CLogSource location = m_list->At(static_cast<std::size_t>(m_list->Selection()));
  if (!EditLocation(location)) return;
  // The description is taken in its own statement because the location is moved from in the next.
  // Within one call the order in which arguments are evaluated is not fixed.
  std::string text = location.GetDescription();
  m_list->ReplaceSelected(std::move(text), std::move(location));
  UpdateListButtons();
}

// Works on source.LogFormat directly instead of waiting for Save. The dialog gets a copy, so
// cancelling it loses only the edits made there.
void CLogFilesProfilePage::EditFormat() {
  if (Find(kIdFormat)->selection != LogFormat::kApache) return;
  CApacheLogFormatPage dialog(Host());
  dialog.format = source.LogFormat;
  if (Host().RunSubPage(dialog, kApacheLogFormatCaption)) source.LogFormat = dialog.format;
}

void CLogFilesProfilePage::OnCommand(int id) {
  // The list's menu commands are handled first, and the buttons are updated because such a command
  // may change the list.
  if (m_list->RunMenuCommand(id)) {
    UpdateListButtons();
    return;
  }
  switch (id) {
    case kIdCustomFormat:
      EditFormat();
      break;
    case kIdBrowse:
      // Starts from the path now in the box and replaces the whole text with the chosen file.
      // Cancelling keeps the text.
      if (auto path = Host().Choose(ChooserKind::Open, "Open", Text(kIdFilePath), kLogFileFilter,
                                    kLogFileFilterAllFiles)) {
        SetText(kIdFilePath, *path);
      }
      break;
    case kIdUseServerName:
      Enable(kIdServerName, Checked(kIdUseServerName));
      break;
    case kIdUseTrackingCode:
      Enable(kIdGetCode, Checked(kIdUseTrackingCode));
      break;
    case kIdGetCode:
      Host().ShowHelp(kTrackingCodeHelp);
      break;
    case kIdAdd: {
      CLogSource location;
      if (!EditLocation(location)) break;
      // Set after the dialog, because EditLocation overwrites the whole object. It matches the
      // checked state passed to Add.
      location.SourceEnabled = true;
      std::string text = location.GetDescription();
      m_list->Add(std::move(text), true, std::move(location));
      UpdateListButtons();
      break;
    }
    case kIdEdit:
      EditSelected();
      break;
    case kIdDelete:
      // The question is asked only when a line is selected, and a deletion may leave none, hence
      // the update of the buttons.
      if (m_list->HasSelection() &&
          Host().AskYesNo("Log Files", "Delete the log location?", false)) {
        m_list->DeleteSelected();
        UpdateListButtons();
      }
      break;
    default:
      break;
  }
}

}  // namespace qvx

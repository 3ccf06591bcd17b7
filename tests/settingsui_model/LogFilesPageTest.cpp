// The Log Files page, its "Log Location" host and the "Apache Log Format" page.
#include <gtest/gtest.h>

#include "ProfilePageFixture.h"
#include "app/core/settings/ProfileProperties.h"
#include "settingsui/model/LogFilesPage.h"

namespace qvx {
namespace {

using Page = CLogFilesProfilePage;
using Apache = CApacheLogFormatPage;
using test::MessageOf;

// Checks the Log Files page model by acting as its user: tests set the page's public members or
// copy a profile in, load it, work its controls and read what Save leaves in those members. Save
// returns a refusal with a message and a control to focus, or nothing when the entries are
// accepted. Nested pages run through the host's onSubPage callback, which must be set before the
// click that opens them and whose result says whether the edits are kept.
class LogFilesPageTest : public test::ProfilePageFixture {
 protected:
  // Sets just the path and the tick; the kind, port and format keep the defaults of a new source.
  static CLogSource Local(const char* path, bool enabled = true) {
    CLogSource source;
    source.FilePath = path;
    source.SourceEnabled = enabled;
    return source;
  }
};

TEST_F(LogFilesPageTest, MultipleNeedsEnabledLocations) {
  struct Case {
    bool loadBalanced;
    std::vector<bool> enabled;
    const char* message;
  };
  const char* twoNeeded =
      "You need to specify at least two log locations to analyze log files from load balanced "
      "servers.";
  const char* oneNeeded = "Please specify at least one log location";
  // Only ticked locations count: two lines with one ticked are too few for load balancing but
  // enough without it. An empty message means that the page is accepted.
  const Case cases[] = {
      {true, {true, false}, twoNeeded}, {true, {true, true}, ""},    {true, {}, twoNeeded},
      {false, {true, false}, ""},       {false, {false}, oneNeeded}, {false, {}, oneNeeded},
  };
  for (const Case& c : cases) {
    Page page(m_host);
    page.source.Source = CLogSource::kSeveral;
    // The path is the same each time, which shows that duplicates count as separate locations.
    for (bool enabled : c.enabled) page.locations.push_back(Local("/var/log/a.log", enabled));
    page.loadBalanced = c.loadBalanced;
    page.Load();
    const auto refusal = page.Save(false);
    EXPECT_EQ(MessageOf(refusal), c.message) << c.loadBalanced << " " << c.enabled.size();
    if (refusal) {
      EXPECT_EQ(refusal->focusId, Page::kIdLocations);
    }
  }
  // A ticked line counts as the user leaves it.
  Page page(m_host);
  page.source.Source = CLogSource::kSeveral;
  page.locations = {Local("/a.log", false)};
  page.Load();
  // The tick changes in the list control, and Save carries it back into the location. Without
  // that, the page would still have no enabled location and be refused.
  page.ToggleLine(Page::kIdLocations, 0);
  EXPECT_FALSE(page.Save(false));
  EXPECT_TRUE(page.locations[0].SourceEnabled);
}

TEST_F(LogFilesPageTest, ChecksByKindWithTheirFocus) {
  struct Case {
    int kind;
    const char* path;
    const char* server;
    const char* port;
    const char* message;
    int focus;
  };
  // The first column is the position in the kind list: 0 for a local file, 1 for FTP, 2 for HTTP.
  // A single space counts as empty. Port 70000 is refused for FTP but ignored for HTTP, since only
  // the fields of the chosen kind are checked.
  const Case cases[] = {
      {0, " ", "", "0", "Please enter log file name", Page::kIdFilePath},
      {0, "/var/log/a.log", "", "0", "", PageRefusal::kNoFocus},  // port not checked
      {1, "", "ftp.example", "21", "Please enter log file path", Page::kIdFTPPath},
      {1, "/logs/*.log", " ", "21", "Please enter FTP server", Page::kIdFTPServer},
      {1, "/logs/*.log", "ftp.example", "0", "Enter an integer between 1 and 65535.",
       Page::kIdFTPPort},
      {1, "/logs/*.log", "ftp.example", "70000", "Enter an integer between 1 and 65535.",
       Page::kIdFTPPort},
      {1, "/logs/*.log", "ftp.example", "65535", "", PageRefusal::kNoFocus},
      {2, "", "", "0", "Please enter log file URL", Page::kIdHTTPPath},
      {2, "www.example.com/a.log", "", "70000", "", PageRefusal::kNoFocus},
  };
  for (const Case& c : cases) {
    Page page(m_host);
    page.Load();
    page.ChooseEntry(Page::kIdKind, c.kind);
    const int pathId = c.kind == 0   ? Page::kIdFilePath
                       : c.kind == 1 ? Page::kIdFTPPath
                                     : Page::kIdHTTPPath;
    page.TypeText(pathId, c.path);
    // Server and port are typed for every kind, even where they are hidden, to show that leftovers
    // there do not block saving.
    page.TypeText(Page::kIdFTPServer, c.server);
    page.TypeText(Page::kIdFTPPort, c.port);
    const auto refusal = page.Save(false);
    EXPECT_EQ(MessageOf(refusal), c.message) << c.kind << " " << c.path << " " << c.port;
    // With no refusal the expected focus is kNoFocus, so one comparison serves both outcomes.
    EXPECT_EQ(refusal ? refusal->focusId : PageRefusal::kNoFocus, c.focus);
    if (!refusal && c.kind == 1) {
      EXPECT_EQ(page.source.FTPPort, 65535);
    }
  }
  // Going back keeps the entries without checking them.
  Page page(m_host);
  page.Load();
  page.TypeText(Page::kIdFilePath, "");
  page.TypeText(Page::kIdHTTPPath, "typed");
  // The argument true means going back. The emptied file path would be refused with false, yet
  // here the page saves, including the text of a kind that is not chosen.
  EXPECT_FALSE(page.Save(true));
  EXPECT_EQ(page.source.HTTPPath, "typed");
}

TEST_F(LogFilesPageTest, VisibilityFollowsTheKind) {
  Page page(m_host);
  page.Load();
  auto shown = [&](int id) { return page.Find(id)->shown; };
  EXPECT_TRUE(shown(Page::kIdFilePath) && shown(Page::kIdBrowse) && shown(Page::kIdGetCode));
  EXPECT_FALSE(shown(Page::kIdFTPServer) || shown(Page::kIdLocations) ||
               shown(Page::kIdServerName));
  EXPECT_EQ(page.Find(Page::kIdLocalExample)->text,
            "Example: /var/log/apache2/access.log*; /var/log/nginx/*.gz");
  page.ChooseEntry(Page::kIdKind, CLogSource::kSeveral);
  EXPECT_TRUE(shown(Page::kIdLocations) && shown(Page::kIdLoadBalanced));
  EXPECT_FALSE(shown(Page::kIdFilePath) || shown(Page::kIdFormat) || shown(Page::kIdCustomFormat));
  // Compares commands instead of labels, tying this list's menu to the shared check list menu.
  EXPECT_EQ(test::MenuCommands(page.Find(Page::kIdMore)->menu),
            test::MenuCommands(CheckListMenu194()));
  // "Custom..." only for Apache; "Get Code" only with the tracking code.
  EXPECT_FALSE(page.Find(Page::kIdCustomFormat)->enabled);
  // The button follows the format at once, without a save or a reload.
  page.ChooseEntry(Page::kIdFormat, LogFormat::kApache);
  EXPECT_TRUE(page.Find(Page::kIdCustomFormat)->enabled);
  EXPECT_FALSE(page.Find(Page::kIdGetCode)->enabled);
  page.SetCheck(Page::kIdUseTrackingCode, true);
  page.Click(Page::kIdGetCode);
  // The list holds the events of the whole test, so this also shows that switching kind and format
  // asked the user nothing.
  EXPECT_EQ(m_host.events, std::vector<std::string>{"help|tracking_code.htm"});
}

TEST_F(LogFilesPageTest, KindSwitchKeepsTextsUntilNormalised) {
  CProfile profile = NewProfile();
  profile.Name = "Shop";
  profile.mainLogSource.FilePath = "/var/log/a.log";
  Page page(m_host);
  page.CopyIn(profile);
  page.Load();
  page.ChooseEntry(Page::kIdKind, CLogSource::kFTP);
  page.TypeText(Page::kIdFTPPath, "/logs/*.log");
  page.TypeText(Page::kIdFTPServer, "ftp.example");
  // Saving must not wipe the other kinds' fields, or a user who switches back would lose the path.
  ASSERT_FALSE(page.Save(false));
  EXPECT_EQ(page.source.FilePath, "/var/log/a.log");
  // The page writes to a copy, and TakeBackProfilePageCopy then brings it into the profile. The
  // unused file path is emptied on that way, not in the page, which is why the two checks of
  // FilePath differ.
  CProfile edited = profile;
  page.CopyOut(edited);
  TakeBackProfilePageCopy(edited, profile);
  EXPECT_EQ(profile.mainLogSource.Source, CLogSource::kFTP);
  EXPECT_EQ(profile.mainLogSource.FTPServer, "ftp.example");
  EXPECT_EQ(profile.mainLogSource.FilePath, "");
}

TEST_F(LogFilesPageTest, LogLocationHost) {
  Page page(m_host);
  page.source.Source = CLogSource::kSeveral;
  CLogSource named = Local("/srv/b.log");
  named.ServerName = "web2";
  page.locations = {Local("/srv/a.log"), named};
  page.Load();
  // Load balancing off: the host hides the server row but keeps its name.
  m_host.onSubPage = [](CPageModel& host, const std::string&) {
    EXPECT_EQ(host.Find(Page::kIdKind)->entries,
              (std::vector<std::string>{"Local file", "FTP", "HTTP"}));
    EXPECT_FALSE(host.Find(Page::kIdServerName)->shown);
    EXPECT_FALSE(host.Find(Page::kIdUseTrackingCode)->shown);
    EXPECT_TRUE(host.Find(Page::kIdUseServerName)->check);
    // The outer spaces are there to be trimmed: the list and the saved location show
    // "/srv/b2.log".
    host.TypeText(Page::kIdFilePath, " /srv/b2.log ");
    return true;
  };
  page.DoubleClickLine(Page::kIdLocations, 1);
  EXPECT_EQ(test::LineTexts(*page.Find(Page::kIdLocations)),
            (std::vector<std::string>{"/srv/a.log", "/srv/b2.log"}));
  ASSERT_FALSE(page.Save(false));
  // The server row was hidden during the edit, so its name must survive untouched and not be read
  // as cleared.
  EXPECT_EQ(page.locations[1].ServerName, "web2");

  // Load balancing on: the row shows; a ticked empty name is refused, an unticked one emptied.
  page.SetCheck(Page::kIdLoadBalanced, true);
  m_host.onSubPage = [](CPageModel& host, const std::string&) {
    EXPECT_TRUE(host.Find(Page::kIdServerName)->shown);
    host.TypeText(Page::kIdServerName, " ");
    // Save is called from within the callback to see the refusal while the page stays open.
    // Clearing the tick then makes the same blank name acceptable.
    EXPECT_EQ(MessageOf(host.Save(false)), "Please enter load balanced server name");
    host.SetCheck(Page::kIdUseServerName, false);
    return true;
  };
  page.Click(Page::kIdEdit);
  ASSERT_FALSE(page.Save(false));
  EXPECT_EQ(page.locations[1].ServerName, "");

  // "Add..." starts from a default location and appends a ticked line, unsorted.
  m_host.onSubPage = [](CPageModel& host, const std::string& caption) {
    EXPECT_EQ(caption, "Log Location");
    // The cast holds because a location is edited in another page of this same class, whose source
    // member is the location being added.
    const auto& added = static_cast<Page&>(host).source;
    EXPECT_EQ(added.Source, CLogSource::kLocal);
    EXPECT_EQ(added.FTPPort, 21);
    EXPECT_EQ(added.LogFormat.Format, LogFormat::kAuto);
    host.TypeText(Page::kIdFilePath, "/srv/0.log");
    return true;
  };
  page.Click(Page::kIdAdd);
  // A reference to the live control, so the checks after later clicks see the current lines and
  // selection without another Find.
  const ControlState& list = *page.Find(Page::kIdLocations);
  EXPECT_EQ(list.lines.back().text, "/srv/0.log");
  EXPECT_EQ(list.lines.back().check, 1);
  // The new line comes third, at index 2, and is selected. Sorted by text, "/srv/0.log" would have
  // come first.
  EXPECT_EQ(list.selection, 2);
  // The lines at 2 and 1 swap and the selection moves along to 1, so the delete below removes
  // "/srv/0.log" and not its neighbour.
  page.Click(kCmdMoveUp);
  EXPECT_EQ(test::LineTexts(list),
            (std::vector<std::string>{"/srv/a.log", "/srv/0.log", "/srv/b2.log"}));
  m_host.events.clear();
  m_host.answers = {true};
  page.Click(Page::kIdDelete);
  EXPECT_EQ(m_host.events,
            std::vector<std::string>{"question|Log Files|Delete the log location?|yes"});
  EXPECT_EQ(test::LineTexts(list), (std::vector<std::string>{"/srv/a.log", "/srv/b2.log"}));
  EXPECT_EQ(list.selection, 0);
}

TEST_F(LogFilesPageTest, BrowseReplacesThePath) {
  Page page(m_host);
  page.source.FilePath = "/var/log/old.log";
  page.Load();
  m_host.choices = {"/var/log/new.log"};
  page.Click(Page::kIdBrowse);
  EXPECT_EQ(page.Find(Page::kIdFilePath)->text, "/var/log/new.log");
  // The chooser starts from the path in the edit, so the user begins near the current file.
  EXPECT_EQ(m_host.events, std::vector<std::string>{"chooser|Open|/var/log/old.log"});
  // Filters are counted from 0 and each takes a name and a pattern between bars: log 0, zip 1, gz
  // 2, bz2 3, all files 4. Adding a filter ahead of the last one would shift this number.
  EXPECT_EQ(m_host.chosenFilter, 4);  // "All Files"
  EXPECT_EQ(std::string(kLogFileFilter),
            "Log Files (*.log)|*.log|Zip Files (*.zip)|*.zip|GZip Files (*.gz)|*.gz|BZip2 Files "
            "(*.bz2)|*.bz2|All Files (*)|*");
}

TEST_F(LogFilesPageTest, ApacheFormatPage) {
  Apache page(m_host);
  page.format.Format = LogFormat::kApache;
  page.format.FormatSubType = LogFormat::kPresetCustom;
  page.format.CustomFormat = "%h %t";
  page.Load();
  // Both references stay bound to the page's controls, so every later check reads what the latest
  // action left there.
  const ControlState& text = *page.Find(Apache::kIdFormatString);
  const ControlState& sample = *page.Find(Apache::kIdSample);
  EXPECT_FALSE(text.readOnly);
  // Typing changes the sample line at once.
  const std::string before = sample.text;
  page.TypeText(Apache::kIdFormatString, "%h %t %r");
  EXPECT_NE(sample.text, before);
  // Typing reaches the format directly, without a save, which is what lets the sample follow each
  // change.
  EXPECT_EQ(page.format.CustomFormat, "%h %t %r");

  page.ChooseEntry(Apache::kIdPreset, LogFormat::kPresetCommon);
  // The expected texts come from a separate LogFormat with the same preset, so the test checks
  // that page and format agree and need not repeat the format string.
  LogFormat common;
  common.Format = LogFormat::kApache;
  common.FormatSubType = LogFormat::kPresetCommon;
  EXPECT_EQ(text.text, common.GetApacheFormatString().format);
  EXPECT_TRUE(text.readOnly);
  // A preset also sets the other controls: Common clears the domain tick and selects separator 0,
  // while the automatic preset further down sets the tick again.
  EXPECT_FALSE(page.Find(Apache::kIdIncludesDomain)->check);
  EXPECT_EQ(page.Find(Apache::kIdSeparator)->selection, 0);
  EXPECT_EQ(sample.text, common.GetSampleLine());

  page.ChooseEntry(Apache::kIdPreset, LogFormat::kPresetAuto);
  EXPECT_EQ(text.text, "");
  EXPECT_TRUE(page.Find(Apache::kIdIncludesDomain)->check);

  // Back to Custom: the edit keeps the preset's string last shown.
  page.ChooseEntry(Apache::kIdPreset, LogFormat::kPresetCommon);
  page.ChooseEntry(Apache::kIdPreset, LogFormat::kPresetCustom);
  EXPECT_EQ(text.text, common.GetApacheFormatString().format);
  // Blanks alone count as an empty format string. This is checked under Custom, where the user can
  // edit the text.
  page.TypeText(Apache::kIdFormatString, "  ");
  const auto refusal = page.Save(false);
  EXPECT_EQ(MessageOf(refusal), "Please enter format string");
  EXPECT_EQ(refusal->focusId, Apache::kIdFormatString);

  // An unknown stored preset opens without a selection and without harm.
  Apache odd(m_host);
  odd.format.Format = LogFormat::kApache;
  // No preset entry matches 9, so nothing is selected. Saving must keep the stored number and not
  // write the -1 of the empty selection over it.
  odd.format.FormatSubType = 9;
  odd.Load();
  EXPECT_EQ(odd.Find(Apache::kIdPreset)->selection, -1);
  EXPECT_FALSE(odd.Save(false));
  EXPECT_EQ(odd.format.FormatSubType, 9);
}

TEST_F(LogFilesPageTest, CustomTakesAllFiveFieldsBack) {
  Page page(m_host);
  page.Load();
  m_host.onSubPage = [](CPageModel& host, const std::string& caption) {
    EXPECT_EQ(caption, "Apache Log Format");
    // Custom is chosen first because a preset such as Common makes the format string read-only and
    // supplies its own text.
    host.ChooseEntry(Apache::kIdPreset, LogFormat::kPresetCustom);
    host.TypeText(Apache::kIdFormatString, "%h %r");
    host.SetCheck(Apache::kIdIncludesDomain, true);
    host.ChooseEntry(Apache::kIdSeparator, 1);
    return true;
  };
  page.Click(Page::kIdCustomFormat);  // not Apache: nothing opens
  EXPECT_TRUE(m_host.events.empty());
  page.ChooseEntry(Page::kIdFormat, LogFormat::kApache);
  page.Click(Page::kIdCustomFormat);
  // Refers to the page's own source, where the five fields arrive as soon as the nested page is
  // accepted; the outer page has not been saved.
  const LogFormat& f = page.source.LogFormat;
  EXPECT_EQ(f.Format, LogFormat::kApache);
  EXPECT_EQ(f.FormatSubType, LogFormat::kPresetCustom);
  EXPECT_EQ(f.CustomFormat, "%h %r");
  EXPECT_TRUE(f.FileNameIncludesDomain);
  EXPECT_EQ(f.FieldSeparator, 1);
}

}  // namespace
}  // namespace qvx

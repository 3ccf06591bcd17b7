/*
 * Drives the profile's Report page and the dialogs behind it: FTP settings, single destinations,
 * mail contents, user rights and the report format. A test loads a page for one kind of
 * destination and one format, changes controls, and compares their state, the refusal from Save
 * and the page's destination members. The local path is read from its text box, the FTP path from
 * the destination, as it is edited only in its dialog. Dialogs are played by the host's onSubPage
 * callback, which has to be set before the click that opens them. One test walks the whole wizard
 * to see the path arrive in the profile.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "MnemonicCheck.h"
#include "ProfilePageFixture.h"
#include "app/core/settings/ProfileProperties.h"
#include "foundation/options/OptionsPreparer.h"
#include "settingsui/model/ProfilePages.h"
#include "settingsui/model/ReportProfilePage.h"

namespace qvx {
namespace {

using test::MessageOf;
using Page = CReportProfilePage;

class ReportProfilePageTest : public test::ProfilePageFixture {
 protected:
  void SetUp() override {
    ProfilePageFixture::SetUp();
    // The defaults are taken from the program and so must follow the base SetUp, which reloads it.
    m_defaults = ReportPageDefaultsOf(*m_program);
  }
  // A page loaded with a destination of that kind and format.
  std::unique_ptr<Page> Loaded(int32_t kind, int32_t format, bool single = false) {
    // Kind and format are set between construction and Load, because Load fills and shows the
    // controls according to them.
    auto page = std::make_unique<Page>(m_host, m_defaults, single);
    page->destination.Dest = kind;
    page->destination.ReportFormat = format;
    page->Load();
    return page;
  }
  // Gives the position of a text in a list, or the number of entries when it is missing. The
  // destination test uses that second result to learn that a kind is not offered.
  static int EntryOf(const CPageModel& page, int id, const std::string& text) {
    const auto& entries = page.Find(id)->entries;
    return static_cast<int>(std::find(entries.begin(), entries.end(), text) - entries.begin());
  }
  ReportPageDefaults m_defaults;
};

TEST_F(ReportProfilePageTest, FormatChangesRewriteThePaths) {
  auto page = Loaded(CReportDest::kFolder, CReportFormat::kHTML);
  page->TypeText(Page::kIdPath, "/out");
  // The FTP path starts empty, so the first step also shows what an empty path turns into:
  // "/Report.pdf".
  page->destination.FTPPath = "";
  struct Step {
    int format;
    const char* path;
    const char* ftpPath;
  };
  // Each step starts from the result of the one before. "/out" was typed for HTML and is a folder,
  // so PDF appends the file name; CSV then replaces the name, and HTML removes it and leaves
  // "/out/".
  for (const Step& s : {Step{1, "/out/Report.pdf", "/Report.pdf"},
                        Step{2, "/out/Report.csv", "/Report.csv"}, Step{0, "/out/", "/"}}) {
    page->ChooseEntry(Page::kIdFormat, s.format);
    EXPECT_EQ(page->Find(Page::kIdPath)->text, s.path);
    EXPECT_EQ(page->destination.FTPPath, s.ftpPath);
  }
  // An older profile's path with '\' still splits.
  page->TypeText(Page::kIdPath, "C:\\Out\\Report.pdf");
  // The loop ended on HTML, so the format is set back to PDF by hand. Otherwise the next choice
  // would be no change and the file name would stay.
  page->destination.ReportFormat = CReportFormat::kPDF;
  page->ChooseEntry(Page::kIdFormat, 0);
  // Choosing HTML a second time must not take another part off the path.
  page->ChooseEntry(Page::kIdFormat, 0);
  EXPECT_EQ(page->Find(Page::kIdPath)->text, "C:\\Out\\");
}

TEST_F(ReportProfilePageTest, LocalDriveFillsTheEmptyPathForEachFormat) {
  for (int format : {0, 1, 2}) {
    // The page starts as e-mail with an empty path, so that choosing the local drive is a real
    // change of kind and has a path to fill in.
    auto page = Loaded(CReportDest::kEmail, format);
    page->ChooseEntry(Page::kIdKind, 0);
    const char* names[] = {"", "Report.pdf", "Report.csv"};
    // The expected name is picked by format: HTML gets the folder alone, format 1 the same folder
    // with "Report.pdf".
    EXPECT_EQ(page->Find(Page::kIdPath)->text, GetDataPath("Report") + names[format]);
    EXPECT_TRUE(page->Find(Page::kIdBrowse)->shown);
    // The folder label and the deletion of old files belong to HTML only, which writes a folder;
    // PDF and CSV write a single file.
    EXPECT_EQ(page->Find(Page::kIdFolderLabel)->shown, format == 0);
    EXPECT_EQ(page->Find(Page::kIdDeleteOld)->shown, format == 0);
  }
}

TEST_F(ReportProfilePageTest, ChecksOfEachKind) {
  struct Case {
    int32_t kind;
    int32_t format;
    const char* text;  // the path, the address, or the FTP server and path joined by '|'
    const char* message;
    int focus;
  };
  // 290 letters and the 10 characters of "@example.c" make an address of 300, which must pass: the
  // length is no reason to refuse. The string is a variable because the table below keeps only a
  // pointer to its text.
  const std::string address300 = std::string(290, 'a') + "@example.c";
  // Kinds are 0 local drive, 1 FTP, 2 e-mail, 3 several and 4 web server; formats are 0 HTML, 1
  // PDF and 2 CSV. The row with "/proc/cannot-write/" is accepted, since Save looks at the form of
  // the entry and does not try to write there.
  const Case cases[] = {
      {0, 0, " ", "Please enter report folder", Page::kIdPath},
      {0, 1, "", "Please enter report file name", Page::kIdPath},
      {0, 1, "/out/", "Please enter report path including file name", Page::kIdPath},
      {0, 2, "/out/r.csv", "", -1},
      {0, 0, "/proc/cannot-write/", "", -1},
      {1, 0, "|", "Please specify FTP settings (click Edit to do it)", Page::kIdFTPText},
      {1, 0, "ftp.example.com|", "Please specify FTP settings (click Edit to do it)",
       Page::kIdFTPText},
      {1, 1, "|out/r.pdf", "Please specify FTP settings (click Edit to do it)", Page::kIdFTPText},
      {1, 1, "ftp.example.com|out/r.pdf", "", -1},
      {2, 0, " ", "Please enter e-mail address", Page::kIdEmailTo},
      {2, 0, "me.example.com", "Please enter valid e-mail address", Page::kIdEmailTo},
      {2, 0, address300.c_str(), "", -1},
      {3, 0, "", "Please specify at least one report destination", Page::kIdDestinations},
      {4, 0, "", "", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.kind) + " " + c.text);
    auto page = Loaded(c.kind, c.format);
    const std::string text = c.text;
    // The page has no boxes for the FTP server and path, so they go straight into the destination.
    // "|out/r.pdf" gives an empty server and the path "out/r.pdf".
    if (c.kind == CReportDest::kFTP) {
      page->destination.FTPServer = text.substr(0, text.find('|'));
      page->destination.FTPPath = text.substr(text.find('|') + 1);
    } else {
      // Kinds 3 and 4 come here too, but their text is empty and leaves the path blank.
      page->TypeText(c.kind == 2 ? Page::kIdEmailTo : Page::kIdPath, text);
    }
    const auto refusal = page->Save(false);
    EXPECT_EQ(MessageOf(refusal), c.message);
    if (refusal) {
      EXPECT_EQ(refusal->focusId, c.focus);
    }
    // Back stores the entries without checks.
    EXPECT_FALSE(page->Save(true));
  }
}

TEST_F(ReportProfilePageTest, FTPTextFollowsTheDialog) {
  auto page = Loaded(CReportDest::kFTP, CReportFormat::kHTML);
  m_host.onSubPage = [](CPageModel& sub, const std::string& caption) {
    EXPECT_EQ(caption, kReportFTPSettingsCaption);
    // The blanks around the server are removed, while those around the password are kept, as they
    // may be part of it.
    sub.TypeText(CReportFTPDlg::kIdServer, " ftp.example.com ");
    sub.TypeText(CReportFTPDlg::kIdPath, "reports/");
    sub.TypeText(CReportFTPDlg::kIdUserName, "me");
    sub.TypeText(CReportFTPDlg::kIdPassword, " secret ");
    return true;
  };
  page->Click(Page::kIdFTPEdit);
  // The relative path "reports/" is joined to the server with a slash; the absolute "/abs" below
  // gets no second one.
  EXPECT_EQ(page->Find(Page::kIdFTPText)->text, "ftp://ftp.example.com/reports/");
  EXPECT_EQ(page->destination.FTPPassword, " secret ");
  EXPECT_EQ(MessageOf(page->Save(false)), "");
  page->destination.FTPPath = "/abs";
  // The path was changed behind the page's back. Choosing the format extends it to
  // "/abs/Report.pdf" and also renews the text shown.
  page->ChooseEntry(Page::kIdFormat, 1);
  EXPECT_EQ(page->Find(Page::kIdFTPText)->text, "ftp://ftp.example.com/abs/Report.pdf");
  page->destination.FTPServer.clear();
  page->ChooseEntry(Page::kIdFormat, 2);
  // Without a server the text is empty, although the destination still has a path.
  EXPECT_EQ(page->Find(Page::kIdFTPText)->text, "");
  EXPECT_EQ(MessageOf(page->Save(false)), "Please specify FTP settings (click Edit to do it)");
}

TEST_F(ReportProfilePageTest, FTPDialogChecksPortFirstThenPathThenServer) {
  struct Case {
    bool folderMode;
    const char* port;
    const char* path;
    const char* server;
    const char* message;
  };
  // The first row has port, path and server all wrong, and the second has path and server wrong,
  // so the messages reveal the order of the checks. "reports/" is refused in file mode for want of
  // a file name but gets past the path check in folder mode.
  const Case cases[] = {
      {true, "0", "", "", "Enter an integer between 1 and 65535."},
      {true, "21", " ", "", "Please enter report folder path"},
      {false, "21", "", "", "Please enter report file path"},
      {false, "21", "reports/", "ftp.example.com", "Please enter report path including file name"},
      {true, "21", "reports/", "", "Please enter FTP server"},
      {true, "21", "reports/", "ftp.example.com", ""},
  };
  for (const Case& c : cases) {
    CReportFTPDlg dialog(m_host, c.folderMode);
    dialog.Load();
    dialog.TypeText(CReportFTPDlg::kIdPort, c.port);
    dialog.TypeText(CReportFTPDlg::kIdPath, c.path);
    dialog.TypeText(CReportFTPDlg::kIdServer, c.server);
    EXPECT_EQ(MessageOf(dialog.Save(false)), c.message) << c.path;
  }
  CReportFTPDlg file(m_host, false);
  // The hint is there without Load, so it is set on construction, according to the mode.
  EXPECT_EQ(file.Find(CReportFTPDlg::kIdHint)->text,
            "You can specify relative or absolute output file path and use macros.");
  file.Help();
  EXPECT_EQ(m_host.events.back(), "help|ftp_settings.htm");
}

TEST_F(ReportProfilePageTest, DestinationListAddEditDelete) {
  auto page = Loaded(CReportDest::kSeveral, CReportFormat::kHTML);
  // Collects the kinds offered by each dialog opened, to be compared in one go after two additions
  // and one edit.
  std::vector<std::vector<std::string>> offered;
  m_host.onSubPage = [&](CPageModel& sub, const std::string& caption) {
    EXPECT_EQ(caption, kReportDestinationCaption);
    offered.push_back(sub.Find(Page::kIdKind)->entries);
    const int server = EntryOf(sub, Page::kIdKind, "Web server");
    // The position equals the number of entries only if "Web server" is not offered. The callback
    // then enters a folder, so one callback serves all three dialogs.
    if (server == static_cast<int>(sub.Find(Page::kIdKind)->entries.size())) {
      sub.TypeText(Page::kIdPath, "/out/");
    } else {
      sub.ChooseEntry(Page::kIdKind, server);
    }
    return true;
  };
  page->Click(Page::kIdAdd);
  page->Click(Page::kIdAdd);  // no second web server offered: a folder
  EXPECT_EQ(page->Find(Page::kIdDestinations)->lines[1].text, "/out/");
  // The line just added is selected, so Edit opens the folder. The callback turns it into a second
  // web server.
  page->Click(Page::kIdEdit);
  const std::vector<std::string> withServer = {"Local drive", "FTP", "E-mail", "Web server"};
  const std::vector<std::string> withoutServer = {"Local drive", "FTP", "E-mail"};
  // The lists are in the order of the clicks: first Add, second Add, Edit. Only the second Add
  // leaves the web server out, because one is already listed.
  EXPECT_EQ(offered, (std::vector<std::vector<std::string>>{withServer, withoutServer, withServer}));
  const ControlState& list = *page->Find(Page::kIdDestinations);
  ASSERT_EQ(list.lines.size(), 2u);
  EXPECT_EQ(list.lines[0].text, "Web server");
  EXPECT_EQ(list.lines[1].text, "Web server");  // Edit offers the kind: two listed is kept
  EXPECT_EQ(list.selection, 1);
  // Both lines start ticked. Unticking them leaves a list that is not empty but has no active
  // destination, and Save refuses it like an empty one.
  page->ToggleLine(Page::kIdDestinations, 0);
  page->ToggleLine(Page::kIdDestinations, 1);
  EXPECT_EQ(MessageOf(page->Save(false)), "Please specify at least one report destination");
  page->ToggleLine(Page::kIdDestinations, 1);
  page->Click(kCmdMoveUp);  // the ticked line moves first with its check
  EXPECT_EQ(page->Find(Page::kIdDestinations)->lines[0].check, 1);
  page->SelectLine(Page::kIdDestinations, 1);
  m_host.answers.push_back(true);
  page->Click(Page::kIdDelete);
  EXPECT_EQ(m_host.events.back(), "question|Report|Delete the report destination?|yes");
  ASSERT_FALSE(page->Save(false));
  // The page's destinations are filled by Save, so they are looked at only after it.
  ASSERT_EQ(page->destinations.size(), 1u);
  EXPECT_TRUE(page->destinations[0].DestEnabled);
}

TEST_F(ReportProfilePageTest, SampleDomainOverlayAndChartReplacement) {
  // The page keeps a pointer to this flag, so it is declared before the page and outlives it.
  bool sample = true;
  auto page = Loaded(CReportDest::kFolder, CReportFormat::kHTML);
  page->sampleDomain = &sample;
  page->SetCheck(Page::kIdSiteOverlay, true);
  // The tick is taken back at once and the user gets a message, without waiting for Save.
  EXPECT_FALSE(page->Find(Page::kIdSiteOverlay)->check);
  EXPECT_EQ(m_host.events.back(),
            "message|Quorvex|Click overlay report cannot be created for the sample profile");
  // The page reads the flag again on each tick, so the change works without a reload.
  sample = false;
  page->SetCheck(Page::kIdSiteOverlay, true);
  EXPECT_TRUE(page->Find(Page::kIdSiteOverlay)->check);

  // The choice of period is off until the replacement of charts is ticked.
  EXPECT_FALSE(page->Find(Page::kIdReplacement)->enabled);
  page->SetCheck(Page::kIdReplaceCharts, true);
  page->ChooseEntry(Page::kIdReplacement, 1);  // monthly
  page->TypeText(Page::kIdPath, "/out/");
  ASSERT_FALSE(page->Save(false));
  // Entry 1 of the list is stored as 3: the profile holds a type, not the position in the list.
  EXPECT_EQ(page->replacementType, 3);
  EXPECT_TRUE(page->replaceDailyChart);
}

TEST_F(ReportProfilePageTest, WebServerUsersLineAndMailContents) {
  // No WebServer.cfg: no users.
  auto page = Loaded(CReportDest::kWebServer, CReportFormat::kHTML);
  EXPECT_EQ(page->Find(Page::kIdUsersText)->text, "Users that can access this profile: 0");
  // A web server destination has neither a format nor replaced charts to choose, so these controls
  // are not shown.
  EXPECT_FALSE(page->Find(Page::kIdFormat)->shown);
  EXPECT_FALSE(page->Find(Page::kIdReplaceCharts)->shown);

  auto mail = Loaded(CReportDest::kEmail, CReportFormat::kPDF);
  // Custom contents are ticked before the button is used, as the dialog edits the contents of this
  // one profile.
  mail->SetCheck(Page::kIdCustomMail, true);
  m_host.onSubPage = [](CPageModel& sub, const std::string& caption) {
    EXPECT_EQ(caption, kMailContentsCaption);
    EXPECT_TRUE(sub.Find(1370)->shown);
    sub.TypeText(1089, " Weekly ");
    sub.TypeText(1091, "stats");
    sub.SetCheck(1370, true);
    return true;
  };
  mail->Click(Page::kIdMailContents);
  // The subject comes back without its blanks, and the tick on 1370 as EmailDoNotSendArchive.
  EXPECT_EQ(mail->destination.EmailSubject, "Weekly");
  EXPECT_TRUE(mail->destination.EmailDoNotSendArchive);
}

TEST_F(ReportProfilePageTest, UsersLineCountsBothKindsOfWebUsers) {
  const std::string fixture =
      test::TempDir::ReadFile(test::TestDataPath("webserver/ProfileUsers.cfg"));
  // Stops here if the test data is missing; an empty file would make the counts below fail for a
  // misleading reason.
  ASSERT_FALSE(fixture.empty());
  const std::string cfg = DataRoot() + "WebServer/WebServer.cfg";
  // A web-server destination listing the users, on the given WebServer.cfg.
  const auto loaded = [&](const std::string& users) {
    auto page = std::make_unique<Page>(m_host, m_defaults);
    page->destination.Dest = CReportDest::kWebServer;
    page->destination.ServerUsers = users;
    page->Load();
    return page;
  };
  struct Case {
    const std::string* file;  // the file's bytes; null: a folder in its place
    const char* users;
    int count;
  };
  const char bytes[] = "\xff\xfe\0[User:\x01\n=\xff";
  // The bytes contain a zero in the middle, so the length is given explicitly. Taking 1 off sizeof
  // drops only the zero that ends the literal.
  const std::string garbage(bytes, sizeof bytes - 1);
  // The fixture has two users with access to every profile. "bob  carol" adds two listed ones and
  // gives 4, and its double blank does not count as a name.
  const Case cases[] = {
      {&fixture, "bob  carol", 4},  // listed (case ignored) and every-profile users
      {&fixture, "", 2},            // the every-profile users only
      {&fixture, "anna zed", 2},    // listing one of those, or an unknown name, adds none
      {nullptr, "bob", 0},          // cannot be read
      {&garbage, "bob", 0},         // not INI text
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.users) + (c.file ? "" : ", unreadable"));
    // Removes what the last row left, because a row may put either a file or a folder under the
    // same name.
    std::filesystem::remove_all(DataRoot() + "WebServer");
    if (c.file == nullptr) {
      // A folder called WebServer.cfg cannot be read as a file, whatever rights the test runs
      // with.
      std::filesystem::create_directories(cfg);
    } else {
      m_temp.WriteFile("data/WebServer/WebServer.cfg", *c.file);
    }
    EXPECT_EQ(loaded(c.users)->Find(Page::kIdUsersText)->text,
              "Users that can access this profile: " + std::to_string(c.count));
  }

  // "Manage...": a list user ticked is added; an every-profile user cannot be unticked.
  std::filesystem::remove_all(DataRoot() + "WebServer");
  m_temp.WriteFile("data/WebServer/WebServer.cfg", fixture);
  auto page = loaded("dave");
  m_host.onSubPage = [](CPageModel& sub, const std::string& caption) {
    EXPECT_EQ(caption, kProfileAccessRightsCaption);
    EXPECT_EQ(test::LineTexts(*sub.Find(CProfileAccessRightsPage::kIdUsers)),
              (std::vector<std::string>{"anna (can access all profiles)", "Bob", "carol", "dave",
                                        "OFFICE\\* (can access all profiles)"}));
    sub.ToggleLine(CProfileAccessRightsPage::kIdUsers, 0);
    sub.ToggleLine(CProfileAccessRightsPage::kIdUsers, 2);
    EXPECT_EQ(sub.Find(CProfileAccessRightsPage::kIdUsers)->lines[0].check, 1);
    return true;
  };
  page->Click(Page::kIdManageUsers);
  // Only the list users are stored. "anna" is ticked in the dialog but does not enter the list, as
  // her access comes from the server's settings.
  EXPECT_EQ(page->destination.ServerUsers, "carol dave");
  // Two stored users and the two with access to every profile make 4.
  EXPECT_EQ(page->Find(Page::kIdUsersText)->text, "Users that can access this profile: 4");
}

TEST_F(ReportProfilePageTest, ReportFormatDialogByFormat) {
  using Format = CReportFormatPage;
  // CSV: the general group only.
  Format csv(m_host, m_defaults);
  csv.format.ReportFormat = CReportFormat::kCSV;
  csv.Load();
  EXPECT_TRUE(csv.Find(Format::kIdCustomGeneral)->shown);
  EXPECT_FALSE(csv.Find(Format::kIdCustomHTML)->shown);
  EXPECT_FALSE(csv.Find(Format::kIdCustomPDF)->shown);

  struct Case {
    const char* ext;
    const char* message;
  };
  for (const Case& c : {Case{".htm", "Please enter valid page extension"}, Case{"php", ""}}) {
    Format html(m_host, m_defaults);
    html.Load();
    EXPECT_EQ(html.Find(Format::kIdPagesExt)->text, "htm");  // the program's
    EXPECT_FALSE(html.Find(Format::kIdPagesExt)->enabled);
    // Two switches guard the extension: custom HTML as a whole and the extension's own. Both are
    // ticked before the text is typed.
    html.SetCheck(Format::kIdCustomHTML, true);
    html.SetCheck(Format::kIdCustomPagesExt, true);
    html.TypeText(Format::kIdPagesExt, c.ext);
    EXPECT_EQ(MessageOf(html.Save(false)), c.message);
  }
  // Unticked custom HTML: switch off, lists -1, both custom switches off; "Default" language
  // stored empty; a stored style without an entry shows "Default".
  Format off(m_host, m_defaults);
  // Fills the HTML settings with custom values first, so that the second Save below has something
  // to reset.
  off.format.CustomHTMLReportFormat = true;
  off.format.HTMLReportStyle = 7;
  off.format.HTMLReportLayout = 1;
  off.format.HTMLCustomReportPagesExt = true;
  off.format.HTMLReportPagesExt = "php";
  off.format.CustomCommonReportFormat = true;
  off.format.ReportLanguage = "English";
  off.Load();
  EXPECT_EQ(off.Find(Format::kIdStyle)->selection, 0);
  // The data root has no "Languages" folder.
  EXPECT_EQ(off.Find(Format::kIdLanguage)->entries,
            (std::vector<std::string>{"Default", "English"}));
  EXPECT_EQ(off.Find(Format::kIdLanguage)->selection, 1);
  ASSERT_EQ(MessageOf(off.Save(false)), "");
  EXPECT_EQ(off.format.HTMLReportStyle, -1);  // still custom: the style without an entry
  EXPECT_EQ(off.format.HTMLReportLayout, 1);
  off.ChooseEntry(Format::kIdLanguage, 0);
  off.SetCheck(Format::kIdCustomHTML, false);
  // A second Save on the same page, now without custom HTML. Layout 1, which the first Save kept,
  // must fall back to -1 here.
  ASSERT_FALSE(off.Save(false));
  EXPECT_FALSE(off.format.CustomHTMLReportFormat);
  EXPECT_EQ(off.format.HTMLReportStyle, -1);
  EXPECT_EQ(off.format.HTMLReportLayout, -1);
  EXPECT_EQ(off.format.HTMLReportCategoryLayout, -1);
  EXPECT_FALSE(off.format.HTMLCustomReportPagesExt);
  EXPECT_FALSE(off.format.HTMLCustomReportIndexPageName);
  EXPECT_EQ(off.format.ReportLanguage, "");
}

// Follows the report path from the last wizard page through the copies into the profile.
TEST_F(ReportProfilePageTest, SheetEndsOnTheReportPageAndStoresItsDestination) {
  CProfile profile = NewProfile();
  profile.Name = "Shop";
  profile.Domain = "www.shop.example";
  profile.IndexFile = "index.html";
  profile.mainLogSource.FilePath = "/var/log/a.log";
  CProfile edited = MakeProfilePageCopy(profile, *m_program);
  CProfilePages pages(m_host, edited, *m_program, CSheetModel::Mode::Wizard);
  CSheetModel& sheet = pages.Sheet();
  ASSERT_EQ(sheet.Title(sheet.Count() - 1), "Report");
  EXPECT_EQ(sheet.WizardButtons(sheet.Count() - 1), CSheetModel::kBack | CSheetModel::kFinish);
  // Goes on to the last page however many there are. A refusal ends the test through ASSERT_EQ, so
  // the loop cannot run on the same page for ever.
  while (sheet.Shown() + 1 < static_cast<int>(sheet.Count())) {
    ASSERT_EQ(MessageOf(sheet.Next()), "") << sheet.Shown();
  }
  CReportProfilePage& report = pages.Report();
  report.ChooseEntry(Page::kIdFormat, 1);
  report.TypeText(Page::kIdPath, "/srv/out");
  // "/srv/out" was typed while PDF was chosen, so "out" is a file name. HTML removes it and leaves
  // "/srv/", and PDF then adds its default name, which gives "/srv/Report.pdf". The same kind of
  // text typed under HTML would have been a folder.
  report.ChooseEntry(Page::kIdFormat, 0);
  report.ChooseEntry(Page::kIdFormat, 1);
  // Leaves the Report page and returns to it, so the path must also survive being stored and
  // loaded again.
  EXPECT_FALSE(sheet.Back());  // Back stores without checks
  ASSERT_FALSE(sheet.Next());
  ASSERT_FALSE(sheet.Finish());
  pages.CopyBack(edited);
  TakeBackProfilePageCopy(edited, profile);
  EXPECT_EQ(profile.mainReportDest.ReportFormat, CReportFormat::kPDF);
  EXPECT_EQ(profile.mainReportDest.DirPath, "/srv/Report.pdf");
}

}  // namespace
}  // namespace qvx

namespace qvx {
namespace {

TEST_F(ReportProfilePageTest, MnemonicsAreDistinctForEachKindAndFormat) {
  // The visible controls depend on kind and format, so mnemonics that never meet on one
  // combination may be equal; each combination is checked separately.
  for (int32_t kind : {0, 1, 2, 3, 4}) {
    for (int32_t format : {0, 1}) {
      const std::string name = "kind " + std::to_string(kind) + ", format " + std::to_string(format);
      test::ExpectDistinctMnemonics(*Loaded(kind, format), name, test::kWizardKeys);
      // Kind 3 is the list of several destinations, which a page for a single destination does not
      // offer.
      if (kind != 3) test::ExpectDistinctMnemonics(*Loaded(kind, format, true), name + ", single");
    }
  }
  for (int32_t format : {0, 1}) {
    CReportFormatPage page(m_host, m_defaults);
    page.format.ReportFormat = format;
    // The format is set before Load, which decides by it which groups of controls are shown.
    page.Load();
    test::ExpectDistinctMnemonics(page, "report format");
  }
  test::ExpectDistinctMnemonics(CReportFTPDlg(m_host, true), "ftp");
}

}  // namespace
}  // namespace qvx

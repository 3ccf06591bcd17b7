// The report settings in the windows, worked with real keys: the profile's Report page switching
// kinds and formats from the keyboard, "Report FTP Settings" opened with "Edit..." and its checks
// shown as message boxes, and the dashboard's "Report Item" tree under Options > Report > Web
// Server; then pictures of every Report page, option page and dialog.
#include <gtest/gtest.h>
#include <wx/msgdlg.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "ProfileSheetFixture.h"
#include "settingsui/CheckList.h"
#include "settingsui/CheckTree.h"
#include "settingsui/MessageBox.h"
#include "settingsui/SAPrefsDialog.h"
#include "settingsui/model/DashboardPages.h"
#include "settingsui/model/ReportOptionsPages.h"
#include "settingsui/model/ReportProfilePage.h"

namespace qvx {
namespace {

using test::PumpUntil;
using test::Screenshot;
using test::ShowOptionsEntry;
using test::WithModal;
using Report = CReportProfilePage;

// The entries of the Options tree's Report group.
enum OptionsEntry {
  kFormatEntry = 8,
  kItemsEntry,
  kTablesEntry,
  kContentsEntry,
  kWebServerEntry,
  kBrowserEntry
};

class ReportPagesTest : public ProfileSheetFixture {
 protected:
  // Edit on the stored profile "Site" with its Report tab shown.
  void EditSiteReport(const std::function<void(CPageSheet&, CModelPageView&)>& whileOpen) {
    EditSite([&](CPageSheet& sheet) {
      sheet.SelectTab(kReport);
      CModelPageView& page = Active(sheet);
      ASSERT_TRUE(PumpUntil([&] { return page.IsShownOnScreen(); }, 10));
      whileOpen(sheet, page);
    });
  }
  void RunOptions(const std::function<void(CSAPrefsDialog&)>& whileOpen) {
    OpenWindow();
    WithModal<CSAPrefsDialog>([&] { m_frame->OpenOptions(); }, whileOpen);
  }
  // Gives window the keyboard focus and waits until it has it.
  static void Focus(wxWindow& window) {
    window.SetFocus();
    ASSERT_TRUE(PumpUntil([&] { return wxWindow::FindFocus() == &window; }, 10));
  }
  // Types text over the whole text of the edit id.
  static void TypeInto(CModelPageView& page, int id, const std::string& text) {
    auto& edit = Get<wxTextCtrl>(page, id);
    Focus(edit);
    edit.SelectAll();
    wxUIActionSimulator keys;
    keys.Text(text.c_str());
    EXPECT_TRUE(PumpUntil([&] { return edit.GetValue() == text; }, 10)) << edit.GetValue();
  }
  // Sends key (with modifiers) while the dialog of type Dialog it opens is handed to whileOpen.
  template <class Dialog>
  static void KeyOpens(int key, int modifiers, const std::function<void(Dialog&)>& whileOpen,
                       const char* title = nullptr) {
    bool closed = false;
    WithModal<Dialog>(
        [&] {
          wxUIActionSimulator keys;
          keys.Char(key, modifiers);
          PumpUntil([&] { return closed; }, 20);
        },
        [&](Dialog& dialog) {
          whileOpen(dialog);
          closed = true;
        },
        title);
  }
  static bool Shown(CModelPageView& page, int id) { return page.Widget(id)->IsShown(); }
  // Presses the button id of view and pictures the dialog it opens as name, then cancels it.
  static void Picture(CModelPageView& view, int id, const std::string& name,
                      const char* title = nullptr) {
    WithHost<CPageDlg>(
        view, id,
        [&](CPageDlg& dialog) {
          Screenshot(name);
          dialog.Cancel();
        },
        title);
  }
};

// Alt+D reaches the kind list and Down walks through the kinds: the rows of each kind show and the
// others hide. Alt+M reaches the format list, whose changes rewrite the folder typed.
TEST_F(ReportPagesTest, KindsAndFormatsSwitchedWithTheKeyboard) {
  EditSiteReport([&](CPageSheet& sheet, CModelPageView& page) {
    TypeInto(page, Report::kIdPath, "/out");
    struct Kind {
      const char* name;
      std::vector<int> shown;
      std::vector<int> hidden;
    };
    const Kind kinds[] = {
        {"Local drive",
         {Report::kIdPath, Report::kIdBrowse, Report::kIdFolderLabel, Report::kIdDeleteOld,
          Report::kIdSiteOverlay, Report::kIdFormat, Report::kIdReplaceCharts},
         {Report::kIdFTPText, Report::kIdEmailTo, Report::kIdManageUsers, Report::kIdDestinations}},
        {"FTP",
         {Report::kIdFTPText, Report::kIdFTPEdit, Report::kIdFolderLabel, Report::kIdFormat},
         {Report::kIdPath, Report::kIdBrowse, Report::kIdEmailTo, Report::kIdDestinations}},
        {"E-mail",
         {Report::kIdEmailTo, Report::kIdCustomMail, Report::kIdMailContents,
          Report::kIdSiteOverlay, Report::kIdFormat},
         {Report::kIdPath, Report::kIdFTPText, Report::kIdFolderLabel, Report::kIdDeleteOld}},
        {"Web server",
         {Report::kIdManageUsers, Report::kIdUsersText, Report::kIdCustomDashboard,
          Report::kIdDashboard, Report::kIdSaveRawData},
         {Report::kIdFormat, Report::kIdPath, Report::kIdEmailTo, Report::kIdReplaceCharts}},
        {"Multiple",
         {Report::kIdDestinations, Report::kIdAdd, Report::kIdEdit, Report::kIdMore},
         {Report::kIdFormat, Report::kIdPath, Report::kIdFTPText, Report::kIdEmailTo,
          Report::kIdManageUsers}},
    };
    const ControlState& kind = *page.Model().Find(Report::kIdKind);
    wxUIActionSimulator keys;
    Focus(*sheet.FindWindow(wxID_CANCEL));
    // A drop list hands the focus to its button, which wx does not see: the keys show it.
    keys.Char('d', wxMOD_ALT);
    PumpUntil([] { return false; }, 1);
    for (int at = 0; at < static_cast<int>(std::size(kinds)); ++at) {
      SCOPED_TRACE(kinds[at].name);
      if (at > 0) keys.Char(WXK_DOWN);
      ASSERT_TRUE(PumpUntil([&] { return kind.selection == at; }, 10));
      EXPECT_EQ(kind.entries[static_cast<std::size_t>(at)], kinds[at].name);
      for (int id : kinds[at].shown) EXPECT_TRUE(Shown(page, id)) << id;
      for (int id : kinds[at].hidden) EXPECT_FALSE(Shown(page, id)) << id;
    }
    EXPECT_EQ(page.Model().Find(Report::kIdUsersText)->text,
              "Users that can access this profile: 0");
    for (int at = 3; at >= 0; --at) {
      keys.Char(WXK_UP);
      ASSERT_TRUE(PumpUntil([&] { return kind.selection == at; }, 10));
    }
    EXPECT_EQ(Get<wxTextCtrl>(page, Report::kIdPath).GetValue(), "/out");

    // The format list rewrites the path on each step, and the label follows.
    const ControlState& format = *page.Model().Find(Report::kIdFormat);
    Focus(*sheet.FindWindow(wxID_CANCEL));
    keys.Char('m', wxMOD_ALT);
    PumpUntil([] { return false; }, 1);
    const std::tuple<int, int, const char*> steps[] = {{WXK_DOWN, 1, "/out/Report.pdf"},
                                                       {WXK_DOWN, 2, "/out/Report.csv"},
                                                       {WXK_UP, 1, "/out/Report.pdf"},
                                                       {WXK_UP, 0, "/out/"}};
    for (const auto& [key, selection, path] : steps) {
      SCOPED_TRACE(path);
      keys.Char(key);
      ASSERT_TRUE(
          PumpUntil([&, selection = selection] { return format.selection == selection; }, 10));
      EXPECT_EQ(Get<wxTextCtrl>(page, Report::kIdPath).GetValue(), path);
      EXPECT_EQ(Shown(page, Report::kIdFolderLabel), selection == 0);
      EXPECT_EQ(Shown(page, Report::kIdFileLabel), selection != 0);
    }
    sheet.Finish();
  });
  EXPECT_TRUE(m_prompts.empty()) << m_prompts.front();
  CProfile stored(m_program->options, &m_program->tableDefinitions);
  stored.LoadFromFile(GetDataPath("Profiles") + "1.pfl");
  EXPECT_EQ(stored.mainReportDest.Dest, CReportDest::kFolder);
  EXPECT_EQ(stored.mainReportDest.ReportFormat, CReportFormat::kHTML);
  EXPECT_EQ(stored.mainReportDest.DirPath, "/out/");
}

// "Edit..." pressed with Alt+E opens "Report FTP Settings"; its refusals are message boxes, the
// port's first; after OK the page's FTP text shows server and path, never the user or the
// password. In file mode (PDF) a folder path is refused.
TEST_F(ReportPagesTest, FTPSettingsFromTheEditButton) {
  EditSiteReport([&](CPageSheet& sheet, CModelPageView& page) {
    Choose(page, Report::kIdKind, "FTP");
    ASSERT_TRUE(PumpUntil([&] { return Shown(page, Report::kIdFTPEdit); }, 10));
    Focus(*sheet.FindWindow(wxID_CANCEL));
    KeyOpens<CPageDlg>(
        'e', wxMOD_ALT,
        [&](CPageDlg& dialog) {
          CModelPageView& ftp = PageOf(dialog);
          EXPECT_EQ(ftp.Model().Find(CReportFTPDlg::kIdHint)->text,
                    "You can specify relative or absolute output folder path and use macros.");
          TypeInto(ftp, CReportFTPDlg::kIdPort, "0");
          // The port is judged before the empty path and server, in a box of its own.
          SetPromptFunction({});
          {
            const CWindowPromptScope boxes;
            KeyOpens<wxGenericMessageDialog>(
                WXK_RETURN, wxMOD_NONE, [&](wxGenericMessageDialog& box) {
                  EXPECT_EQ(box.GetMessage(), "Enter an integer between 1 and 65535.");
                  Screenshot("report-ftp-port-refused.png");
                  box.EndModal(wxID_OK);
                });
          }
          RecordPrompts();
          ASSERT_TRUE(dialog.IsModal());
          EXPECT_TRUE(PumpUntil(
              [&] { return wxWindow::FindFocus() == ftp.Widget(CReportFTPDlg::kIdPort); }, 10));
          TypeInto(ftp, CReportFTPDlg::kIdPort, "2121");
          wxUIActionSimulator keys;
          keys.Char(WXK_RETURN);
          ASSERT_TRUE(PumpUntil([&] { return m_prompts.size() == 1; }, 10));
          TypeInto(ftp, CReportFTPDlg::kIdPath, "reports");
          keys.Char(WXK_RETURN);
          ASSERT_TRUE(PumpUntil([&] { return m_prompts.size() == 2; }, 10));
          EXPECT_EQ(wxWindow::FindFocus(), ftp.Widget(CReportFTPDlg::kIdServer));
          TypeInto(ftp, CReportFTPDlg::kIdServer, "ftp.example.com");
          TypeInto(ftp, CReportFTPDlg::kIdUserName, "alice");
          TypeInto(ftp, CReportFTPDlg::kIdPassword, "s3cret");
          keys.Char(WXK_RETURN);
          EXPECT_TRUE(PumpUntil([&] { return !dialog.IsModal(); }, 10));
        },
        kReportFTPSettingsCaption);
    EXPECT_EQ(m_prompts, (std::vector<std::string>{"Quorvex: Please enter report folder path",
                                                   "Quorvex: Please enter FTP server"}));
    auto& text = Get<wxTextCtrl>(page, Report::kIdFTPText);
    EXPECT_EQ(text.GetValue(), "ftp://ftp.example.com/reports");

    // PDF: the FTP path names a file, and the dialog wants one.
    Choose(page, Report::kIdFormat, "PDF");
    EXPECT_EQ(text.GetValue(), "ftp://ftp.example.com/reports/Report.pdf");
    m_prompts.clear();
    Focus(*sheet.FindWindow(wxID_CANCEL));
    KeyOpens<CPageDlg>(
        'e', wxMOD_ALT,
        [&](CPageDlg& dialog) {
          CModelPageView& ftp = PageOf(dialog);
          EXPECT_EQ(ftp.Model().Find(CReportFTPDlg::kIdHint)->text,
                    "You can specify relative or absolute output file path and use macros.");
          EXPECT_EQ(Get<wxTextCtrl>(ftp, CReportFTPDlg::kIdUserName).GetValue(), "alice");
          TypeInto(ftp, CReportFTPDlg::kIdPath, "reports/");
          wxUIActionSimulator keys;
          keys.Char(WXK_RETURN);
          ASSERT_TRUE(PumpUntil([&] { return m_prompts.size() == 1; }, 10));
          EXPECT_TRUE(dialog.IsModal());
          dialog.Cancel();
        },
        kReportFTPSettingsCaption);
    EXPECT_EQ(m_prompts,
              std::vector<std::string>{"Quorvex: Please enter report path including file name"});
    EXPECT_EQ(text.GetValue(), "ftp://ftp.example.com/reports/Report.pdf");
    sheet.Finish();
  });
  CProfile stored(m_program->options, &m_program->tableDefinitions);
  stored.LoadFromFile(GetDataPath("Profiles") + "1.pfl");
  const CReportDest& dest = stored.mainReportDest;
  EXPECT_EQ(dest.Dest, CReportDest::kFTP);
  EXPECT_EQ(dest.FTPServer, "ftp.example.com");
  EXPECT_EQ(dest.FTPPath, "reports/Report.pdf");
  EXPECT_EQ(dest.FTPPort, 2121);
  EXPECT_EQ(dest.FTPUserName, "alice");
  EXPECT_EQ(dest.FTPPassword, "s3cret");
}

// Options > Report > Web Server > "Dashboard Settings..." > "Add...": the tree holds the eligible
// tables under their categories; OK on a category is refused; Enter or a double click on a table
// ends the dialog as OK and the table becomes the dashboard's last line, stored on OK.
TEST_F(ReportPagesTest, DashboardReportItemTree) {
  std::vector<std::string> added;
  RunOptions([&](CSAPrefsDialog& dialog) {
    CModelPageView& web = ShowOptionsEntry(dialog, kWebServerEntry);
    WithHost<CPageDlg>(
        web, CWebServerOptionsPage::kIdDashboard,
        [&](CPageDlg& settings) {
          CModelPageView& dashboard = PageOf(settings);
          const ControlState& list = *dashboard.Model().Find(CDashboardSettingsPage::kIdList);
          // Adds the first table not yet listed, chosen with a key or a double click.
          const auto add = [&](bool doubleClick) {
            WithHost<CPageDlg>(
                dashboard, CDashboardSettingsPage::kIdAdd,
                [&](CPageDlg& item) {
                  auto& tree = Get<CCheckTree>(PageOf(item), CDashboardItemPage::kIdTree);
                  const std::vector<ControlLine>& lines = tree.GetLines();
                  // Categories, each with its eligible tables, none with a check box.
                  std::size_t tables = 0;
                  for (std::size_t at = 0; at < lines.size(); ++at) {
                    EXPECT_EQ(lines[at].check, ControlLine::kNoCheck) << lines[at].text;
                    if (lines[at].level == 0) {
                      EXPECT_TRUE(at + 1 < lines.size() && lines[at + 1].level == 1)
                          << "an empty category " << lines[at].text;
                      continue;
                    }
                    ++tables;
                  }
                  std::size_t eligible = 0;
                  for (const CCustomReportTable& table : m_program->tableDefinitions.tables) {
                    eligible += IsDashboardEligible(table) ? 1 : 0;
                  }
                  EXPECT_EQ(tables, eligible);
                  // OK with a category selected is refused.
                  m_prompts.clear();
                  tree.SelectLine(0);
                  wxDataViewEvent selected(wxEVT_DATAVIEW_SELECTION_CHANGED, &tree,
                                           wxDataViewItem());
                  tree.ProcessWindowEvent(selected);
                  item.Finish();
                  EXPECT_EQ(m_prompts, std::vector<std::string>{"Quorvex: Please select an item"});
                  ASSERT_TRUE(item.IsModal());
                  const auto listed = [&](const ControlLine& table) {
                    return std::any_of(list.lines.begin(), list.lines.end(),
                                       [&](const ControlLine& l) { return l.text == table.text; });
                  };
                  int line = 1;
                  while (line < static_cast<int>(lines.size()) &&
                         (lines[static_cast<std::size_t>(line)].level == 0 ||
                          listed(lines[static_cast<std::size_t>(line)]))) {
                    ++line;
                  }
                  ASSERT_LT(line, static_cast<int>(lines.size()));
                  added.push_back(lines[static_cast<std::size_t>(line)].text);
                  // Down from the category to the table, then Enter or a double click on it.
                  Focus(*tree.GetMainWindow());
                  wxUIActionSimulator input;
                  for (int at = 0; at < line; ++at) input.Char(WXK_DOWN);
                  ASSERT_TRUE(PumpUntil(
                      [&] {
                        return PageOf(item).Model().Find(CDashboardItemPage::kIdTree)->selection ==
                               line;
                      },
                      10));
                  if (doubleClick) {
                    // The tree scrolls to the line when next idle.
                    PumpUntil([] { return false; }, 1);
                    const wxRect row = tree.GetItemRect(tree.GetCurrentItem());
                    input.MouseMove(tree.GetMainWindow()->ClientToScreen(row.GetPosition()) +
                                    wxPoint(row.width / 2, row.height / 2));
                    input.MouseDblClick();
                  } else {
                    input.Char(WXK_RETURN);
                  }
                  EXPECT_TRUE(PumpUntil([&] { return !item.IsModal(); }, 10))
                      << (doubleClick ? "double click on " : "Enter on ") << line;
                  if (item.IsModal()) item.Cancel();
                },
                kReportItemCaption);
            ASSERT_FALSE(list.lines.empty());
            EXPECT_EQ(list.lines.back().text, added.back());
            EXPECT_EQ(list.selection, static_cast<int>(list.lines.size()) - 1);
          };
          add(false);
          add(true);
          // The titles are a plain list: no check boxes beside them.
          EXPECT_TRUE(
              Get<CCheckList>(dashboard, CDashboardSettingsPage::kIdList).GetColumn(0)->IsHidden());
          settings.Finish();
        },
        kDashboardSettingsCaption);
    dialog.Ok();
  });
  ASSERT_EQ(added.size(), 2u);
  const std::vector<std::string>& items = m_program->dashboardItems.items;
  ASSERT_GE(items.size(), 2u);
  const auto titleOf = [&](const std::string& id) {
    for (const CCustomReportTable& table : m_program->tableDefinitions.tables) {
      if (table.Id == id) return table.Title;
    }
    return std::string();
  };
  EXPECT_EQ(titleOf(items[items.size() - 2]), added[0]);
  EXPECT_EQ(titleOf(items.back()), added[1]);
}

// Every page of Options > Report that the report settings added, the two format dialogs of
// Format, and the dashboard with its "Report Item" tree.
TEST_F(ReportPagesTest, OptionsPagesScreens) {
  RunOptions([&](CSAPrefsDialog& dialog) {
    const std::pair<int, const char*> pages[] = {{kFormatEntry, "format"},
                                                 {kItemsEntry, "items"},
                                                 {kWebServerEntry, "webserver"},
                                                 {kBrowserEntry, "browser"}};
    for (const auto& [entry, name] : pages) {
      ShowOptionsEntry(dialog, entry);
      Screenshot(std::string("options-report-") + name + ".png");
    }
    Pick(ShowOptionsEntry(dialog, kBrowserEntry), CBrowserOptionsPage::kIdCustomBrowser);
    Screenshot("options-report-browser-custom.png");
    const std::pair<int, const char*> formats[] = {
        {CReportFormatOptionsPage::kIdHTMLFormat, "html"},
        {CReportFormatOptionsPage::kIdPDFFormat, "pdf"}};
    for (const auto& [button, name] : formats) {
      Picture(ShowOptionsEntry(dialog, kFormatEntry), button,
              std::string("options-report-") + name + "-format.png");
    }
    WithHost<CPageDlg>(
        ShowOptionsEntry(dialog, kWebServerEntry), CWebServerOptionsPage::kIdDashboard,
        [&](CPageDlg& settings) {
          Screenshot("options-dashboard-settings.png");
          Picture(PageOf(settings), CDashboardSettingsPage::kIdAdd,
                  "options-dashboard-report-item.png", kReportItemCaption);
          settings.Cancel();
        },
        kDashboardSettingsCaption);
    dialog.Cancel();
  });
  EXPECT_TRUE(m_prompts.empty()) << m_prompts.front();
}

// The profile's Report page in each kind, with the dialogs it opens: "Report Format" for each
// format, "Report FTP Settings" in folder and file mode, "Mail Contents", "Profile Access
// Rights", "Dashboard Settings" and "Report Destination".
TEST_F(ReportPagesTest, ProfileReportPageScreens) {
  EditSiteReport([&](CPageSheet& sheet, CModelPageView& page) {
    const std::pair<const char*, const char*> kinds[] = {{"Local drive", "local"},
                                                         {"FTP", "ftp"},
                                                         {"E-mail", "email"},
                                                         {"Web server", "webserver"},
                                                         {"Multiple", "multiple"}};
    for (const auto& [kind, name] : kinds) {
      Choose(page, Report::kIdKind, kind);
      Screenshot(std::string("report-page-") + name + ".png");
    }
    // A destination added to the list.
    WithHost<CPageDlg>(
        page, Report::kIdAdd,
        [&](CPageDlg& destination) {
          Choose(PageOf(destination), Report::kIdKind, "Local drive");
          Screenshot("report-destination.png");
          destination.Finish();
        },
        kReportDestinationCaption);
    Screenshot("report-page-multiple-listed.png");

    Choose(page, Report::kIdKind, "Web server");
    Picture(page, Report::kIdManageUsers, "report-profile-access-rights.png");
    Tick(page, Report::kIdCustomDashboard);
    Picture(page, Report::kIdDashboard, "report-dashboard-settings.png");
    Choose(page, Report::kIdKind, "E-mail");
    Tick(page, Report::kIdCustomMail);
    Picture(page, Report::kIdMailContents, "report-mail-contents.png");

    Choose(page, Report::kIdKind, "FTP");
    for (const char* format : {"HTML", "PDF", "CSV"}) {
      Choose(page, Report::kIdFormat, format);
      Picture(page, Report::kIdCustomFormat, std::string("report-format-") + format + ".png",
              kReportFormatCaption);
      if (std::string(format) == "CSV") continue;
      Picture(page, Report::kIdFTPEdit, std::string("report-ftp-settings-") + format + ".png",
              kReportFTPSettingsCaption);
    }
    sheet.Cancel();
  });
  EXPECT_TRUE(m_prompts.empty()) << m_prompts.front();
}

}  // namespace
}  // namespace qvx

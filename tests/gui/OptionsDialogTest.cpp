// The Options dialog with its real pages: a refusal keeps the dialog open with the focus on the
// field at fault, OK writes Main.cfg and IgnoreLists.cfg, a cache clear acts at once, Enter in
// the ignore-list editor types a line break, the labels' Alt keys, the "More" menu from the
// keyboard, the wait window of a large cache move, Help and F1, and pictures of every page and
// sub-page.
#include <gtest/gtest.h>
#include <wx/eventfilter.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "../common/TempDir.h"
#include "GuiTestSupport.h"
#include "app/core/program/ProgramOptions.h"
#include "app/gui/MainFrame.h"
#include "app/gui/OptionsCommand.h"
#include "settingsui/CheckTree.h"
#include "settingsui/OptionPageViews.h"
#include "settingsui/PageDlg.h"
#include "settingsui/SAPrefsDialog.h"
#include "settingsui/WaitDlg.h"
#include "settingsui/model/ReportContentsPage.h"
#include "settingsui/model/TablesPage.h"

namespace qvx {
namespace {

using test::EnvGuards;
using test::PumpUntil;
using test::Screenshot;
using test::SetSessionFolders;
using test::ShowOptionsEntry;
using test::WithModal;

// The tree's entries, in the order the dialog gives them.
enum Entry {
  kAnalysis,
  kGeneral,
  kFiles,
  kDateTime,
  kGeolocation,
  kIgnoreLists,
  kLogCache,
  kReport,
  kFormat,
  kItems,
  kTables,
  kContents,
  kWebServer,
  kBrowser,
  kNetwork,
  kDNS,
  kProxy,
  kEmail
};

std::string Read(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class OptionsDialogTest : public test::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    SetSessionFolders(m_env, m_temp.Str());
    m_opened = test::InstallRecordingOpener(m_env, m_temp.Str());
    // Every box and question of the pages is recorded; questions get Yes, choosers m_choice.
    m_previous = SetPromptFunction([this](const PromptRequest& request) {
      m_prompts.push_back(request.caption + ": " + request.text);
      PromptAnswer answer;
      answer.yes = true;
      if (request.kind == PromptRequest::Kind::Chooser) answer.path = m_choice;
      return answer;
    });
    m_program = std::make_unique<CProgramOptions>();
    m_program->LoadAll();
    m_frame = new CMainFrame(*m_program, false);
    m_frame->Show();
    wxTheApp->Yield(true);
  }
  void TearDown() override {
    SetPromptFunction(m_previous);
    m_frame->Close(true);
    wxTheApp->Yield(true);
    m_program.reset();
    TempDirTest::TearDown();
  }

  // Runs the Options command while whileOpen acts on the open dialog.
  void RunOptions(const std::function<void(CSAPrefsDialog&)>& whileOpen) {
    WithModal<CSAPrefsDialog>([&] { m_frame->OpenOptions(); }, whileOpen);
  }
  static wxTextCtrl& Text(CModelPageView& view, int id) {
    auto* text = dynamic_cast<wxTextCtrl*>(view.Widget(id));
    if (text == nullptr) throw std::runtime_error("no text field");
    return *text;
  }
  // Clicks the button id of view, with the sub-page it opens handed to whileOpen.
  static void WithSubPage(CModelPageView& view, int id,
                          const std::function<void(CPageDlg&)>& whileOpen) {
    WithModal<CPageDlg>(
        [&] {
          wxCommandEvent click(wxEVT_BUTTON, id);
          click.SetEventObject(view.Widget(id));
          view.Widget(id)->ProcessWindowEvent(click);
        },
        whileOpen);
  }
  // The tree of a page and the line with that text (-1 when none).
  static CCheckTree& TreeOf(CModelPageView& view, int id) {
    auto* tree = dynamic_cast<CCheckTree*>(view.Widget(id));
    if (tree == nullptr) throw std::runtime_error("no tree");
    return *tree;
  }
  static int LineOf(const CCheckTree& tree, const std::string& text) {
    const auto& lines = tree.GetLines();
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (lines[i].text == text) return static_cast<int>(i);
    }
    return -1;
  }
  // Selects a line as a click does, then sends a key with its modifiers to the tree.
  static void SelectLine(CCheckTree& tree, int line) {
    tree.SelectLine(line);
    wxDataViewEvent selected(wxEVT_DATAVIEW_SELECTION_CHANGED, &tree, wxDataViewItem());
    tree.ProcessWindowEvent(selected);
  }
  static void PressKey(CCheckTree& tree, int key, bool control = false) {
    wxKeyEvent press(wxEVT_KEY_DOWN);
    press.m_keyCode = key;
    press.m_controlDown = control;
    press.SetEventObject(tree.GetMainWindow());
    tree.GetMainWindow()->ProcessWindowEvent(press);
    wxTheApp->Yield(true);
  }
  static CModelPageView& PageOf(CPageDlg& dialog) {
    return *dynamic_cast<CModelPageView*>(dialog.GetPage());
  }
  // Gives window the keyboard focus and waits until it has it.
  static void Focus(wxWindow& window) {
    window.SetFocus();
    ASSERT_TRUE(PumpUntil([&] { return wxWindow::FindFocus() == &window; }, 10));
  }
  // Two enabled geolocation records, "Berlin" and "Paris", in the options the dialog copies.
  void AddGeolocationRecords() {
    for (const char* city : {"Berlin", "Paris"}) {
      CustomGeoIPEntry entry;
      entry.StartIP = entry.EndIP = 0x0A000001;
      entry.Country = "DE";
      entry.City = city;
      m_program->options.customGeoIPEntries.push_back(entry);
    }
  }
  // The help addresses the recording opener was given, one a line.
  std::string Opened() const { return Read(m_opened); }

  EnvGuards m_env;
  std::string m_opened;
  std::string m_choice;
  PromptFunction m_previous;
  std::unique_ptr<CProgramOptions> m_program;
  std::vector<std::string> m_prompts;
  CMainFrame* m_frame = nullptr;
};

TEST_F(OptionsDialogTest, RefusalKeepsTheDialogOpenAndOkWritesTheOptions) {
  RunOptions([&](CSAPrefsDialog& dialog) {
    // General opens first.
    EXPECT_EQ(dialog.ShownEntry(), kGeneral);
    CModelPageView& general = ShowOptionsEntry(dialog, kGeneral);
    wxTextCtrl& timeout = Text(general, CGeneralOptionsPage::kIdSessionTimeout);
    timeout.SetValue("0");
    // A valid entry on another page shown later.
    Text(ShowOptionsEntry(dialog, kProxy), CProxyOptionsPage::kIdAddress).SetValue("proxy.example");

    dialog.Ok();
    EXPECT_TRUE(dialog.IsModal());
    EXPECT_EQ(m_prompts,
              std::vector<std::string>{"Quorvex: Enter an integer between 1 and 100000."});
    EXPECT_EQ(dialog.ShownEntry(), kGeneral);
    EXPECT_EQ(wxWindow::FindFocus(), &timeout);
    long from = 0;
    long to = 0;
    timeout.GetSelection(&from, &to);
    EXPECT_EQ(from, 0);
    EXPECT_EQ(to, 1);
    EXPECT_EQ(timeout.GetValue(), "0");
    Screenshot("options-refused.png");

    timeout.SetValue("45");
    dialog.Ok();
    EXPECT_FALSE(dialog.IsModal());
  });
  EXPECT_EQ(m_program->options.UserExpireMinutes, 45);
  const std::string mainCfg = Read(DataRoot() + "Config/Main.cfg");
  EXPECT_NE(mainCfg.find("UserExpireMinutes=45"), std::string::npos);
  EXPECT_NE(mainCfg.find("proxy.example"), std::string::npos);
}

TEST_F(OptionsDialogTest, ReportTreesAnswerKeys) {
  RunOptions([&](CSAPrefsDialog& dialog) {
    // Ctrl+Up moves a table inside its category.
    CModelPageView& tables = ShowOptionsEntry(dialog, kTables);
    CCheckTree& tableTree = TreeOf(tables, CCustomTablesOptionsPage::kIdTree);
    ASSERT_LT(LineOf(tableTree, "Daily Visitors"), LineOf(tableTree, "Daily Hits"));
    SelectLine(tableTree, LineOf(tableTree, "Daily Hits"));
    PressKey(tableTree, WXK_UP, true);
    EXPECT_LT(LineOf(tableTree, "Daily Hits"), LineOf(tableTree, "Daily Visitors"));
    EXPECT_EQ(tableTree.GetSelectedLine(), LineOf(tableTree, "Daily Hits"));
    // Space switches the selected table off.
    PressKey(tableTree, WXK_SPACE);
    EXPECT_EQ(tableTree.GetLines()[static_cast<std::size_t>(tableTree.GetSelectedLine())].check, 0);
    PressKey(tableTree, WXK_SPACE);
    Screenshot("options-tables-moved.png");

    // On the Contents page Space unticks an item; its section follows, its category is partly
    // ticked.
    CModelPageView& contents = ShowOptionsEntry(dialog, kContents);
    CCheckTree& tree = TreeOf(contents, CReportContentsPage::kIdTree);
    const int category = LineOf(tree, "Activity Statistics");
    const int item = LineOf(tree, "Daily Visitors") + 1;
    ASSERT_GT(category, 0);
    SelectLine(tree, item);
    PressKey(tree, WXK_SPACE);
    const auto& lines = tree.GetLines();
    EXPECT_EQ(lines[static_cast<std::size_t>(item)].check, 0);
    EXPECT_EQ(lines[static_cast<std::size_t>(item) - 1].check, 0);
    EXPECT_EQ(lines[static_cast<std::size_t>(category)].check, ControlLine::kPartlyChecked);
    Screenshot("options-contents-partly.png");
    dialog.Ok();
  });
  CProgramOptions stored;
  stored.LoadAll();
  EXPECT_FALSE(stored.reportContents.IsItemShown("240D67E1-69B1-42D2-AF9B-BF70A03BD3C9", "Table"));
  EXPECT_TRUE(m_prompts.empty());
}

TEST_F(OptionsDialogTest, ClearingTheDNSCacheActsAtOnceEvenAfterCancel) {
  m_program->dnsCache.Add(0x0100007F, "localhost");
  ASSERT_EQ(m_program->dnsCache.Size(), 1u);
  RunOptions([&](CSAPrefsDialog& dialog) {
    CModelPageView& dns = ShowOptionsEntry(dialog, kDNS);
    wxCommandEvent click(wxEVT_BUTTON, CDNSOptionsPage::kIdClearCache);
    dns.Widget(CDNSOptionsPage::kIdClearCache)->ProcessWindowEvent(click);
    EXPECT_EQ(m_prompts, std::vector<std::string>{"Options: Do you wish to clear the DNS cache?"});
    EXPECT_EQ(m_program->dnsCache.Size(), 0u);
    dialog.Cancel();
  });
  m_program->dnsCache.Load(false, 7);
  EXPECT_EQ(m_program->dnsCache.Size(), 0u);
}

TEST_F(OptionsDialogTest, EnterInTheIgnoreListEditorTypesALineBreak) {
  RunOptions([&](CSAPrefsDialog& dialog) {
    CModelPageView& lists = ShowOptionsEntry(dialog, kIgnoreLists);
    WithSubPage(lists, CIgnoreListsOptionsPage::kIdEditHostList, [&](CPageDlg& editor) {
      EXPECT_EQ(editor.GetTitle(), "Host Ignore List");
      wxTextCtrl& entries = Text(PageOf(editor), CIgnoreListDlg::kIdEntries);
      entries.SetFocus();
      ASSERT_TRUE(PumpUntil([&] { return wxWindow::FindFocus() == &entries; }, 10));
      wxUIActionSimulator keys;
      keys.Text("bot");
      keys.Char(WXK_RETURN);
      keys.Text("crawler");
      ASSERT_TRUE(PumpUntil([&] { return entries.GetValue() == "bot\ncrawler"; }, 10));
      EXPECT_TRUE(editor.IsModal());
      Screenshot("options-ignore-list-editor.png");
      editor.Finish();
    });
    dialog.Ok();
  });
  EXPECT_EQ(m_program->options.ignoreLists.hostEntries,
            (std::vector<std::string>{"bot", "crawler"}));
  const std::string saved = Read(DataRoot() + "Config/IgnoreLists.cfg");
  EXPECT_NE(saved.find("crawler"), std::string::npos);
}

// Choosing "Use custom time offset:" with the mouse enables the offset; the system time zone
// disables it again.
TEST_F(OptionsDialogTest, CustomTimeOffsetEnablesItsEdit) {
  RunOptions([&](CSAPrefsDialog& dialog) {
    CModelPageView& page = ShowOptionsEntry(dialog, kDateTime);
    wxWindow* offset = page.Widget(CTimeDateOptionsPage::kIdTimeOffset);
    ASSERT_NE(offset, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return page.IsShownOnScreen(); }, 10));
    EXPECT_FALSE(offset->IsEnabled());
    wxUIActionSimulator mouse;
    const auto click = [&](int id) {
      const wxRect rect = page.Widget(id)->GetScreenRect();
      mouse.MouseMove(rect.GetPosition() + wxPoint(rect.GetHeight() / 2, rect.GetHeight() / 2));
      mouse.MouseClick();
    };
    click(CTimeDateOptionsPage::kIdCustomTimeOffset);
    EXPECT_TRUE(PumpUntil([&] { return offset->IsEnabled(); }, 10));
    click(CTimeDateOptionsPage::kIdSystemTimeZone);
    EXPECT_TRUE(PumpUntil([&] { return !offset->IsEnabled(); }, 10));
    dialog.Cancel();
  });
}

// Alt with a label's underlined letter: a check box is ticked, a radio chosen, a button pressed,
// and the text before an edit moves the focus into the edit, wherever the focus was.
TEST_F(OptionsDialogTest, AltKeysOfTheLabelsActOnTheirControls) {
  AddGeolocationRecords();
  struct Case {
    int entry;
    char key;
    int id;           // the control acted on
    bool focusMoves;  // an edit named by the text before it: only the focus moves there
  };
  const Case cases[] = {
      {kGeneral, 'V', CGeneralOptionsPage::kIdSessionTimeout, true},
      {kDateTime, 'F', CTimeDateOptionsPage::kIdCustomDateFormat, false},
      {kProxy, 'U', CProxyOptionsPage::kIdUseProxy, false},
      {kProxy, 'D', CProxyOptionsPage::kIdAddress, true},
      {kIgnoreLists, 'I', CIgnoreListsOptionsPage::kIdUseHostList, false},
  };
  RunOptions([&](CSAPrefsDialog& dialog) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(1, c.key));
      CModelPageView& page = ShowOptionsEntry(dialog, c.entry);
      ASSERT_TRUE(PumpUntil([&] { return page.IsShownOnScreen(); }, 10));
      // The focus starts outside the page.
      Focus(*dialog.FindWindow(wxID_CANCEL));
      wxUIActionSimulator keys;
      keys.Char(c.key, wxMOD_ALT);
      if (c.focusMoves) {
        EXPECT_TRUE(PumpUntil([&] { return wxWindow::FindFocus() == page.Widget(c.id); }, 10));
      } else {
        EXPECT_TRUE(PumpUntil([&] { return page.Model().Find(c.id)->check; }, 10));
      }
    }
    // The model's enabling rules followed the keys.
    EXPECT_TRUE(ShowOptionsEntry(dialog, kDateTime)
                    .Widget(CTimeDateOptionsPage::kIdDateFormat)
                    ->IsEnabled());
    // The text before a drop list or a list moves the focus there too: Down then picks the next
    // entry or line.
    const std::tuple<int, char, int> moved[] = {
        {kDateTime, 'W', CTimeDateOptionsPage::kIdFirstDayOfWeek},
        {kGeolocation, 'I', CGeolocationOptionsPage::kIdList}};
    for (const auto& [entry, key, id] : moved) {
      SCOPED_TRACE(std::string(1, key));
      CModelPageView& page = ShowOptionsEntry(dialog, entry);
      ASSERT_TRUE(PumpUntil([&] { return page.IsShownOnScreen(); }, 10));
      ASSERT_EQ(page.Model().Find(id)->selection, 0);
      Focus(*dialog.FindWindow(wxID_CANCEL));
      wxUIActionSimulator keys;
      keys.Char(key, wxMOD_ALT);
      PumpUntil([] { return false; }, 1);
      keys.Char(WXK_DOWN);
      EXPECT_TRUE(PumpUntil([&] { return page.Model().Find(id)->selection == 1; }, 10));
    }
    // With Alt held the labels show their underlined letters.
    ShowOptionsEntry(dialog, kProxy);
    wxUIActionSimulator alt;
    alt.KeyDown(WXK_ALT);
    Screenshot("options-mnemonics.png", 1000);
    alt.KeyUp(WXK_ALT);
    ShowOptionsEntry(dialog, kIgnoreLists);
    // "&Edit list..." pressed from the keyboard opens the host list's editor.
    WithModal<CPageDlg>(
        [&] {
          wxUIActionSimulator keys;
          keys.Char('E', wxMOD_ALT);
          PumpUntil([] { return false; }, 2);
        },
        [&](CPageDlg& editor) {
          EXPECT_EQ(editor.GetTitle(), "Host Ignore List");
          editor.Cancel();
        });
    dialog.Cancel();
  });
}

// The "More" button opens its menu from the keyboard (Space), and the command chosen there with
// the arrow keys and Enter acts on the list.
TEST_F(OptionsDialogTest, GeolocationMoreMenuFromTheKeyboard) {
  AddGeolocationRecords();
  RunOptions([&](CSAPrefsDialog& dialog) {
    CModelPageView& page = ShowOptionsEntry(dialog, kGeolocation);
    ASSERT_TRUE(PumpUntil([&] { return page.IsShownOnScreen(); }, 10));
    const ControlState& list = *page.Model().Find(CGeolocationOptionsPage::kIdList);
    ASSERT_EQ(list.selection, 0);
    wxWindow& more = *page.Widget(CGeolocationOptionsPage::kIdMore);
    Focus(more);
    // The menu runs a loop of its own from the moment it opens: a filter that sees it open types
    // Up, which wraps from the menu's top to its last command, "Invert All Checks", and Enter.
    struct MenuTypist : wxEventFilter {
      int opened = 0;
      int FilterEvent(wxEvent& event) override {
        if (event.GetEventType() == wxEVT_MENU_OPEN && ++opened == 1) {
          wxUIActionSimulator keys;
          keys.Char(WXK_UP);
          keys.Char(WXK_RETURN);
        }
        return Event_Skip;
      }
    } typist;
    wxEvtHandler::AddFilter(&typist);
    {
      // A menu that the keys did not close is closed from outside after a while, so a fault
      // fails the test instead of hanging it.
      std::jthread guard([](std::stop_token stop) {
        for (int i = 0; i < 150 && !stop.stop_requested(); ++i) {
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (!stop.stop_requested()) std::system("xdotool key Escape >/dev/null 2>&1");
      });
      wxUIActionSimulator keys;
      keys.Char(WXK_SPACE);
      const auto allUnchecked = [&] {
        return list.lines.size() == 2 && list.lines[0].check == 0 && list.lines[1].check == 0;
      };
      EXPECT_TRUE(PumpUntil(allUnchecked, 20));
    }
    wxEvtHandler::RemoveFilter(&typist);
    EXPECT_EQ(typist.opened, 1) << "Space opened the menu once";
    dialog.Cancel();
  });
}

// Moving a download cache above 5 MiB shows "Moving log cache. Please wait..." over the Options
// dialog while the files move, and closes it afterwards.
TEST_F(OptionsDialogTest, LargeCacheMoveShowsTheWaitWindow) {
  const std::string old = m_temp.Str() + "old/";
  m_temp.WriteFile("old/DownloadCache/big.log", std::string(5242881, 'x'));
  m_temp.WriteFile("old/DownloadCache.dat", "");
  m_program->options.LogCacheDir = old;
  m_program->downloadCache.SetFolder(old);
  m_program->timeRangeCache.SetFolder(old);
  m_program->pageTitleCache.SetFolder(old);
  m_program->downloadCache.AddEntry("http://example.com/big.log", "big.log", "stamp");
  m_choice = m_temp.Str() + "moved";

  // The wait window shows while the move holds the UI thread: a filter sees it appear.
  struct WaitSeen : wxEventFilter {
    std::vector<std::string> texts;
    wxWindow* parent = nullptr;
    int FilterEvent(wxEvent& event) override {
      auto* wait = dynamic_cast<CWaitDlg*>(event.GetEventObject());
      if (event.GetEventType() == wxEVT_SHOW && wait != nullptr && wait->IsShown()) {
        for (wxWindow* child : wait->GetChildren()) {
          if (auto* text = dynamic_cast<wxStaticText*>(child)) {
            texts.push_back(text->GetLabel().utf8_string());
          }
        }
        parent = wait->GetParent();
      }
      return Event_Skip;
    }
  } seen;
  wxEvtHandler::AddFilter(&seen);
  RunOptions([&](CSAPrefsDialog& dialog) {
    CModelPageView& page = ShowOptionsEntry(dialog, kLogCache);
    wxCommandEvent click(wxEVT_BUTTON, CLogCacheOptionsPage::kIdMove);
    page.Widget(CLogCacheOptionsPage::kIdMove)->ProcessWindowEvent(click);
    EXPECT_EQ(seen.texts, std::vector<std::string>{"Moving log cache. Please wait..."});
    EXPECT_EQ(seen.parent, &dialog);
    EXPECT_TRUE(std::filesystem::exists(m_choice + "/DownloadCache/big.log"));
    PumpUntil([] { return false; }, 1);
    for (wxWindow* window : wxTopLevelWindows) {
      EXPECT_TRUE(dynamic_cast<CWaitDlg*>(window) == nullptr || !window->IsShown());
    }
    // The window as the user sees it during a move.
    auto* wait = new CWaitDlg(&dialog, "Moving log cache. Please wait...");
    Screenshot("options-wait-window.png");
    wait->Destroy();
    dialog.Cancel();
  });
  wxEvtHandler::RemoveFilter(&seen);
  EXPECT_EQ(m_program->options.LogCacheDir, m_choice + "/");
}

// Help and F1 open the shown page's topic, in the Options dialog and in a sub-page's dialog.
TEST_F(OptionsDialogTest, HelpAndF1OpenThePageTopic) {
  const auto opened = [&](const std::string& topic) {
    return PumpUntil([&] { return Opened().find("/Help/" + topic) != std::string::npos; }, 10);
  };
  RunOptions([&](CSAPrefsDialog& dialog) {
    ShowOptionsEntry(dialog, kDateTime);
    wxCommandEvent help(wxEVT_BUTTON, wxID_HELP);
    dialog.FindWindow(wxID_HELP)->ProcessWindowEvent(help);
    EXPECT_TRUE(opened("options_analysis_dateandtime.htm")) << Opened();

    CModelPageView& general = ShowOptionsEntry(dialog, kGeneral);
    Focus(*general.Widget(CGeneralOptionsPage::kIdSessionTimeout));
    wxUIActionSimulator keys;
    keys.Char(WXK_F1);
    EXPECT_TRUE(opened("options_analysis_general.htm")) << Opened();

    WithSubPage(ShowOptionsEntry(dialog, kEmail), CEmailOptionsPage::kIdMailContents,
                [&](CPageDlg& sub) {
                  Focus(*PageOf(sub).Widget(CMailContentsPage::kIdSubject));
                  wxUIActionSimulator f1;
                  f1.Char(WXK_F1);
                  EXPECT_TRUE(opened("mail_contents.htm")) << Opened();
                  sub.Cancel();
                });
    dialog.Cancel();
  });
}

TEST_F(OptionsDialogTest, PagesAndSubPagesScreens) {
  m_program->options.ProxyPassword = "secret";
  m_program->options.UseProxy = true;
  RunOptions([&](CSAPrefsDialog& dialog) {
    const std::pair<int, const char*> pages[] = {{kGeneral, "general"},
                                                 {kFiles, "files"},
                                                 {kDateTime, "datetime"},
                                                 {kGeolocation, "geolocation"},
                                                 {kIgnoreLists, "ignorelists"},
                                                 {kLogCache, "logcache"},
                                                 {kTables, "tables"},
                                                 {kContents, "contents"},
                                                 {kDNS, "dns"},
                                                 {kProxy, "proxy"},
                                                 {kEmail, "email"}};
    for (const auto& [entry, name] : pages) {
      ShowOptionsEntry(dialog, entry);
      Screenshot(std::string("options-") + name + ".png");
    }
    const auto subPage = [&](int entry, int button, const char* name) {
      WithSubPage(ShowOptionsEntry(dialog, entry), button, [&](CPageDlg& sub) {
        Screenshot(std::string("options-") + name + ".png");
        sub.Cancel();
      });
    };
    subPage(kGeolocation, CGeolocationOptionsPage::kIdAdd, "geolocation-record");
    subPage(kGeolocation, CGeolocationOptionsPage::kIdDatabases, "geolocation-databases");
    subPage(kLogCache, CLogCacheOptionsPage::kIdTimeRangeSettings, "timerange-cache");
    subPage(kLogCache, CLogCacheOptionsPage::kIdPageTitleSettings, "pagetitle-cache");
    subPage(kEmail, CEmailOptionsPage::kIdOtherSMTP, "smtp-settings");
    subPage(kEmail, CEmailOptionsPage::kIdMailContents, "mail-contents");
    subPage(kContents, CReportContentsPage::kIdChangeAll, "contents-change-all");
    CCheckTree& contents =
        TreeOf(ShowOptionsEntry(dialog, kContents), CReportContentsPage::kIdTree);
    // The table item of "Pages": the line after its daily chart and chart.
    SelectLine(contents, LineOf(contents, "Daily Most Popular Pages") + 2);
    subPage(kContents, CReportContentsPage::kIdProperties, "contents-item-properties");
    dialog.Cancel();
  });
  EXPECT_TRUE(m_prompts.empty());
}

}  // namespace
}  // namespace qvx

// The Options dialog with its real pages: a refusal keeps the dialog open with the focus on the
// field at fault, OK writes Main.cfg and IgnoreLists.cfg, a cache clear acts at once, Enter in
// the ignore-list editor types a line break, and pictures of every page and sub-page.
#include <gtest/gtest.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../common/TempDir.h"
#include "GuiTestSupport.h"
#include "app/core/program/ProgramOptions.h"
#include "app/gui/MainFrame.h"
#include "app/gui/OptionsCommand.h"
#include "settingsui/OptionPageViews.h"
#include "settingsui/PageDlg.h"
#include "settingsui/SAPrefsDialog.h"

namespace qvx {
namespace {

using test::EnvGuards;
using test::PumpUntil;
using test::Screenshot;
using test::SetSessionFolders;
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
    test::InstallRecordingOpener(m_env, m_temp.Str());
    // Every box and question of the pages is recorded; questions get Yes.
    m_previous = SetPromptFunction([this](const PromptRequest& request) {
      m_prompts.push_back(request.caption + ": " + request.text);
      PromptAnswer answer;
      answer.yes = true;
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
  // The view of entry, shown.
  static CModelPageView& Show(CSAPrefsDialog& dialog, int entry) {
    dialog.SelectEntry(entry);
    auto* view = dynamic_cast<CModelPageView*>(dialog.ShownPage());
    if (view == nullptr) throw std::runtime_error("no page view");
    return *view;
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
  static CModelPageView& PageOf(CPageDlg& dialog) {
    return *dynamic_cast<CModelPageView*>(dialog.GetPage());
  }

  EnvGuards m_env;
  PromptFunction m_previous;
  std::unique_ptr<CProgramOptions> m_program;
  std::vector<std::string> m_prompts;
  CMainFrame* m_frame = nullptr;
};

TEST_F(OptionsDialogTest, RefusalKeepsTheDialogOpenAndOkWritesTheOptions) {
  RunOptions([&](CSAPrefsDialog& dialog) {
    // General opens first.
    EXPECT_EQ(dialog.ShownEntry(), kGeneral);
    CModelPageView& general = Show(dialog, kGeneral);
    wxTextCtrl& timeout = Text(general, CGeneralOptionsPage::kIdSessionTimeout);
    timeout.SetValue("0");
    // A valid entry on another page shown later.
    Text(Show(dialog, kProxy), CProxyOptionsPage::kIdAddress).SetValue("proxy.example");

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

TEST_F(OptionsDialogTest, ClearingTheDNSCacheActsAtOnceEvenAfterCancel) {
  m_program->dnsCache.Add(0x0100007F, "localhost");
  ASSERT_EQ(m_program->dnsCache.Size(), 1u);
  RunOptions([&](CSAPrefsDialog& dialog) {
    CModelPageView& dns = Show(dialog, kDNS);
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
    CModelPageView& lists = Show(dialog, kIgnoreLists);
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
    CModelPageView& page = Show(dialog, kDateTime);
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
                                                 {kDNS, "dns"},
                                                 {kProxy, "proxy"},
                                                 {kEmail, "email"}};
    for (const auto& [entry, name] : pages) {
      Show(dialog, entry);
      Screenshot(std::string("options-") + name + ".png");
    }
    const auto subPage = [&](int entry, int button, const char* name) {
      WithSubPage(Show(dialog, entry), button, [&](CPageDlg& sub) {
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
    dialog.Cancel();
  });
  EXPECT_TRUE(m_prompts.empty());
}

}  // namespace
}  // namespace qvx

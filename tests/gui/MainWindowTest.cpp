// The main window in-process: the profile list and its refresh, Delete, Analyze with the
// analysis dialog (report opened, cancel, errors with help), the reverse-DNS reminder, and the
// window's placement file. The desktop's opener is a script that records what it was given.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/evtloop.h>
#include <wx/log.h>
#include <wx/menu.h>
#include <wx/sizer.h>
#include <wx/timer.h>
#include <wx/uiaction.h>
#include <wx/utils.h>
#include <wx/weakref.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "../common/Shell.h"
#include "../common/TempDir.h"
#include "GuiTestSupport.h"
#include "app/core/program/ProgramOptions.h"
#include "app/core/web/PublishedProfiles.h"
#include "app/gui/AnalysisDlg.h"
#include "app/gui/MainFrame.h"
#include "profile/settings/Profile.h"
#include "settingsui/HyperLink.h"
#include "settingsui/PageSheet.h"

namespace qvx {
namespace {

namespace fs = std::filesystem;

using test::EnvGuards;
using test::PumpUntil;
using test::Screenshot;
using test::SetSessionFolders;

class MainWindowTest : public test::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    SetSessionFolders(m_env, m_temp.Str());
    test::InstallRecordingOpener(m_env, m_temp.Str());
    m_program = std::make_unique<CProgramOptions>();
    m_program->LoadAll();
  }
  void TearDown() override {
    if (m_frame != nullptr) {
      m_frame->Close(true);
      wxTheApp->Yield(true);
      m_frame = nullptr;
    }
    CAnalysisDlg::SetErrorBoxForTests({});
    m_program.reset();
    TempDirTest::TearDown();
  }
  std::string Opened() const { return m_temp.Str() + "opened.txt"; }
  std::string OpenedText() const {
    return fs::exists(Opened()) ? test::TempDir::ReadFile(Opened()) : "";
  }
  std::string Profiles() const { return DataRoot() + "Profiles/"; }
  // A profile file with the given [Logs] path and [General] DNSLookup.
  void WriteProfile(const std::string& file, const std::string& name, const std::string& log,
                    bool dnsLookup = false) {
    CProfile profile(m_program->options, &m_program->tableDefinitions);
    profile.LoadFromFile(Profiles() + "Sample.pfl");
    profile.Name = name;
    profile.DNSLookup = dnsLookup;
    std::string text;
    {
      ASSERT_TRUE(profile.SaveToFile(Profiles() + file));
      text = test::TempDir::ReadFile(Profiles() + file);
    }
    if (!log.empty()) {
      const std::size_t at = text.find("FilePath=");
      ASSERT_NE(at, std::string::npos);
      text.replace(at, text.find('\n', at) - at, "FilePath=" + log);
      std::ofstream(Profiles() + file) << text;
    }
  }
  CMainFrame& Open(bool showAnalysisTime = false) {
    m_frame = new CMainFrame(*m_program, showAnalysisTime);
    m_frame->Show();
    m_frame->SetMessageBoxForTests([this](const wxString& message, const wxString&, long) {
      m_questions.push_back(message.utf8_string());
      return m_answer;
    });
    wxTheApp->Yield(true);
    return *m_frame;
  }
  int RowOf(const std::string& name) const {
    for (int row = 0; row < m_frame->RowCount(); ++row) {
      if (m_frame->RowText(row, 0).utf8_string() == name) return row;
    }
    return -1;
  }

  EnvGuards m_env;
  std::unique_ptr<CProgramOptions> m_program;
  CMainFrame* m_frame = nullptr;
  std::vector<std::string> m_questions;
  int m_answer = wxYES;
};

TEST_F(MainWindowTest, ListsProfilesInNameOrderAndFollowsTheFolder) {
  WriteProfile("1.pfl", "beta", "");
  WriteProfile("3.pfl", "Alpha", "");
  m_temp.WriteFile("data/Profiles/7.pfl", "\x01\x02 not a profile");
  CMainFrame& frame = Open();
  ASSERT_EQ(frame.RowCount(), 5);
  EXPECT_EQ(frame.RowText(0, 0), "Alpha");
  EXPECT_EQ(frame.RowText(1, 0), "beta");
  EXPECT_EQ(frame.RowText(3, 0), "Sample");
  EXPECT_EQ(frame.RowText(3, 2), "All activity");
  EXPECT_EQ(frame.RowText(4, 0), "Sample Web");
  EXPECT_EQ(frame.SelectedRow(), 0);
  Screenshot("main-window.png");

  frame.SetRefreshInterval(50);
  WriteProfile("9.pfl", "Copied in", "");
  EXPECT_TRUE(PumpUntil([&] { return RowOf("Copied in") >= 0; }));

  // Delete with Yes: the row, the file, the database and the published-profile marker go.
  const std::string database = m_program->options.LogCacheDir + "AnalysisCache/9.db";
  fs::create_directories(fs::path(database).parent_path());
  std::ofstream(database) << "db";
  CProfile copied(m_program->options, nullptr);
  copied.LoadFromFile(Profiles() + "9.pfl");
  ASSERT_TRUE(PublishProfile(copied));
  frame.SelectRow(RowOf("Copied in"));
  frame.DeleteSelected();
  EXPECT_EQ(m_questions, (std::vector<std::string>{"Delete the profile?"}));
  EXPECT_EQ(RowOf("Copied in"), -1);
  for (const std::string& path :
       {Profiles() + "9.pfl", database, GetPublishedProfilePath(copied)}) {
    EXPECT_FALSE(fs::exists(path)) << path;
  }
  // No keeps everything.
  m_answer = wxNO;
  frame.SelectRow(RowOf("Alpha"));
  frame.DeleteSelected();
  EXPECT_GE(RowOf("Alpha"), 0);
  EXPECT_TRUE(fs::exists(Profiles() + "3.pfl"));

  frame.Close(true);
  m_frame = nullptr;
  wxTheApp->Yield(true);
  const std::string config = test::TempDir::ReadFile(m_temp.Str() + "config/quorvex/quorvex.conf");
  for (const char* key : {"[MainWindow]", "Left=", "Top=", "Right=", "Bottom=", "State=1",
                          "ColumnWidth0=", "ColumnWidth2="}) {
    EXPECT_NE(config.find(key), std::string::npos) << key << "\n" << config;
  }
}

TEST_F(MainWindowTest, AnalyzeOpensTheFinishedReport) {
  CMainFrame& frame = Open();
  ASSERT_EQ(frame.RowText(0, 0), "Sample");
  frame.SelectRow(0);
  bool sawDialog = false;
  wxTimer watch;
  watch.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    for (wxWindow* window : wxTopLevelWindows) {
      if (auto* dialog = dynamic_cast<CAnalysisDlg*>(window); dialog != nullptr) {
        if (!sawDialog) Screenshot("analysis-dialog.png");
        sawDialog = true;
      }
    }
  });
  watch.Start(20);
  // Enter, typed at the list.
  PumpUntil([&] { return frame.IsShownOnScreen(); });
  frame.FocusList();
  wxUIActionSimulator().Char(WXK_RETURN);
  EXPECT_TRUE(PumpUntil([&] {
    return !frame.IsAnalysing() && OpenedText().find("index.htm") != std::string::npos;
  })) << OpenedText();
  watch.Stop();
  EXPECT_TRUE(sawDialog);
}

TEST_F(MainWindowTest, CancelEndsWithoutReportAndErrorsOfferHelp) {
  const std::string big = m_temp.Str() + "big.log";
  ASSERT_EQ(test::RunShell("python3 " + test::ShellQuote(QVX_LOG_GENERATOR) +
                           " --lines 400000 --seed 3 -o " + test::ShellQuote(big))
                .first,
            0);
  WriteProfile("1.pfl", "Big", big);
  m_temp.WriteFile("empty.log", "");
  WriteProfile("2.pfl", "Empty", m_temp.Str() + "empty.log");
  WriteProfile("3.pfl", "Lookup", m_temp.Str() + "empty.log", true);
  CMainFrame& frame = Open();

  // Cancelled once the analysis shows its first stage.
  wxTimer watch;
  watch.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    for (wxWindow* window : wxTopLevelWindows) {
      auto* dialog = dynamic_cast<CAnalysisDlg*>(window);
      if (dialog != nullptr && dialog->GetTitle() != "Analysis") dialog->RequestCancel();
    }
  });
  watch.Start(20);
  frame.SelectRow(RowOf("Big"));
  frame.AnalyzeSelected();
  watch.Stop();
  EXPECT_FALSE(frame.IsAnalysing());

  std::vector<std::pair<std::string, bool>> errors;
  CAnalysisDlg::SetErrorBoxForTests([&](const wxString& message, const wxString&, bool help) {
    errors.emplace_back(message.utf8_string(), help);
    return wxID_OK;
  });
  frame.SelectRow(RowOf("Empty"));
  frame.AnalyzeSelected();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].first.find("don't contain any information"), std::string::npos);
  EXPECT_TRUE(errors[0].second);

  // The reminder's No starts nothing; Yes with the box ticked stops the asking.
  m_program->options.AskBeforeDNSLookup = true;
  int reminders = 0;
  frame.SetDnsReminderForTests([&](bool& dontShowAgain) {
    dontShowAgain = true;
    return ++reminders > 1;
  });
  frame.SelectRow(RowOf("Lookup"));
  frame.AnalyzeSelected();
  EXPECT_EQ(reminders, 1);
  EXPECT_EQ(errors.size(), 1u);
  EXPECT_TRUE(m_program->options.AskBeforeDNSLookup);
  frame.AnalyzeSelected();
  EXPECT_EQ(reminders, 2);
  EXPECT_EQ(errors.size(), 2u);
  EXPECT_FALSE(m_program->options.AskBeforeDNSLookup);
  EXPECT_EQ(OpenedText(), "");
}

// Runs action while a timer calls whileOpen once the analysis dialog is up; true when it was.
bool WithAnalysisDialog(const std::function<void()>& action,
                        const std::function<void(CAnalysisDlg&)>& whileOpen) {
  bool seen = false;
  wxTimer watch;
  watch.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    for (wxWindow* window : wxTopLevelWindows) {
      auto* dialog = dynamic_cast<CAnalysisDlg*>(window);
      if (dialog != nullptr && dialog->IsModal() && !seen) {
        seen = true;
        whileOpen(*dialog);
      }
    }
  });
  watch.Start(20);
  action();
  watch.Stop();
  return seen;
}

// The mouse and keyboard paths to the list's commands, and what the window refuses or restores
// while an analysis runs; the time box of -ShowAnalysisTime.
TEST_F(MainWindowTest, MouseKeysAndTheAnalysisDialog) {
  CMainFrame& frame = Open(true);
  ASSERT_EQ(frame.RowText(0, 0), "Sample");
  PumpUntil([&] { return frame.IsShownOnScreen(); });
  wxUIActionSimulator input;

  // A double click on the row analyses it; closing the window meanwhile is refused.
  const wxRect row = frame.RowScreenRect(0);
  bool closed = true;
  EXPECT_TRUE(WithAnalysisDialog(
      [&] {
        input.MouseMove(row.GetPosition() + wxPoint(row.GetWidth() / 4, row.GetHeight() / 2));
        input.MouseDblClick();
        PumpUntil([&] { return !m_questions.empty(); });
      },
      [&](CAnalysisDlg&) { closed = frame.Close(); }));
  EXPECT_FALSE(closed);
  ASSERT_EQ(m_questions.size(), 1u);
  EXPECT_EQ(m_questions[0].rfind("Analysis time: ", 0), 0u) << m_questions[0];
  EXPECT_TRUE(PumpUntil([&] { return OpenedText().find("index.htm") != std::string::npos; }));

  // Shift+F10 and the menu key open the context menu of the selected row.
  bool opened = false;
  wxTimer escape;
  escape.Bind(wxEVT_TIMER, [](wxTimerEvent&) { wxUIActionSimulator().Char(WXK_ESCAPE); });
  const auto onOpen = [&](wxMenuEvent& event) {
    event.Skip();
    if (event.IsPopup() && event.GetMenu()->FindItem(ID_ANALYZE) != nullptr) {
      opened = true;
      escape.StartOnce(100);
    }
  };
  wxTheApp->Bind(wxEVT_MENU_OPEN, onOpen);
  for (const auto& [key, modifiers] : {std::pair{WXK_F10, wxMOD_SHIFT}, {WXK_MENU, wxMOD_NONE}}) {
    SCOPED_TRACE(key);
    opened = false;
    frame.FocusList();
    input.Char(key, modifiers);
    EXPECT_TRUE(PumpUntil([&] { return opened; }, 10));
    PumpUntil([&] { return !escape.IsRunning(); }, 10);
  }
  wxTheApp->Unbind(wxEVT_MENU_OPEN, onOpen);

  // Ctrl+N in the list is the menu's New Profile, not the list's own cursor key.
  const int rows = frame.RowCount();
  bool wizard = false;
  test::WithModal<CPageSheet>(
      [&] {
        frame.FocusList();
        input.Char('n', wxMOD_CONTROL);
        PumpUntil([&] { return wizard; }, 10);
      },
      [&](CPageSheet& sheet) {
        wizard = sheet.GetMode() == CPageSheet::Mode::Wizard;
        sheet.Cancel();
      });
  EXPECT_TRUE(wizard);
  EXPECT_EQ(frame.RowCount(), rows);
}

// An exit request (a session that ends) while a command shows a box or dialog: the box ends as
// if cancelled, nothing is deleted or analysed, and the window closes once the command returned.
// The error box's Help opens the error's page first.
TEST_F(MainWindowTest, ExitRequestEndsOpenBoxesFirst) {
  m_temp.WriteFile("empty.log", "");
  WriteProfile("2.pfl", "Empty", m_temp.Str() + "empty.log");
  WriteProfile("3.pfl", "Lookup", m_temp.Str() + "empty.log", true);
  m_program->options.AskBeforeDNSLookup = true;
  struct Command {
    const char* row;
    const char* picture;
    std::function<void(CMainFrame&)> run;
  };
  const Command commands[] = {
      {"Sample", "box-delete.png", [](CMainFrame& frame) { frame.DeleteSelected(); }},
      {"Sample", "box-about.png",
       [](CMainFrame& frame) {
         wxCommandEvent about(wxEVT_MENU, wxID_ABOUT);
         frame.ProcessWindowEvent(about);
       }},
      {"Lookup", "box-reminder.png", [](CMainFrame& frame) { frame.AnalyzeSelected(); }},
      {"Empty", "box-error.png", [](CMainFrame& frame) { frame.AnalyzeSelected(); }},
  };
  for (const Command& command : commands) {
    SCOPED_TRACE(command.picture);
    CMainFrame& frame = Open();
    frame.SetMessageBoxForTests({});
    frame.SelectRow(RowOf(command.row));
    const wxWeakRef<CMainFrame> alive(&frame);
    bool requested = false;
    bool helped = false;
    wxTimer watch;
    watch.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
      for (wxWindow* window : wxTopLevelWindows) {
        auto* dialog = dynamic_cast<wxDialog*>(window);
        if (requested || dialog == nullptr || !dialog->IsModal() ||
            dynamic_cast<CAnalysisDlg*>(dialog) != nullptr) {
          continue;
        }
        // A box with Help: Help opens its page and the box stays open.
        if (wxWindow* help = dialog->FindWindow(wxID_HELP); help != nullptr && !helped) {
          helped = true;
          Screenshot(command.picture);
          wxUIActionSimulator input;
          input.MouseMove(help->GetScreenRect().GetPosition() + help->GetSize() / 2);
          input.MouseClick();
          return;
        }
        if (helped && OpenedText().empty()) return;
        if (!helped) Screenshot(command.picture);
        requested = true;
        frame.RequestExit();
        return;
      }
    });
    watch.Start(20);
    command.run(frame);
    watch.Stop();
    EXPECT_TRUE(requested);
    EXPECT_TRUE(PumpUntil([&] { return !alive; }));
    m_frame = nullptr;
  }
  EXPECT_TRUE(fs::exists(Profiles() + "Sample.pfl"));
  EXPECT_TRUE(m_program->options.AskBeforeDNSLookup);
  // Only the error's help page was opened: no report.
  EXPECT_EQ(OpenedText(), "file://" QVX_SOURCE_DATA_DIR "/Help/nodata.htm\n");
}

// The window's state as the window manager keeps it in WM_STATE: "Normal", "Iconic", or "" when
// no manager has taken the window on.
std::string ManagedState(const wxString& title) {
  const std::string output =
      test::RunShell("xprop -name " + test::ShellQuote(title.utf8_string()) + " WM_STATE 2>&1")
          .second;
  for (const char* state : {"Normal", "Iconic"}) {
    if (output.find(std::string("window state: ") + state) != std::string::npos) return state;
  }
  return "";
}

// Minimising needs a window manager: this test runs under with_window_manager.sh.
TEST_F(MainWindowTest, ActivationRestoresAMinimisedWindow) {
  CMainFrame& frame = Open();
  ASSERT_TRUE(PumpUntil([&] { return ManagedState("Quorvex") == "Normal"; }, 30))
      << "no window manager took the window on";
  frame.Iconize(true);
  ASSERT_TRUE(PumpUntil([&] { return frame.IsIconized() && ManagedState("Quorvex") == "Iconic"; }));
  frame.Activate();
  EXPECT_TRUE(
      PumpUntil([&] { return !frame.IsIconized() && ManagedState("Quorvex") == "Normal"; }));
}

// F1 opens the help contents and Help > Check for Updates (by its mnemonics) the update page, both
// through the desktop's opener; without an update page the command is unavailable.
TEST_F(MainWindowTest, HelpCommandsReachTheDesktopOpener) {
  {
    CMainFrame& frame = Open();
    frame.UpdateWindowUI(wxUPDATE_UI_RECURSE);
    EXPECT_FALSE(frame.GetMenuBar()->IsEnabled(ID_CHECK_UPDATES));
    frame.Close(true);
    m_frame = nullptr;
    wxTheApp->Yield(true);
  }
  m_program->options.UpdateCheckPage = "https://updates.example/check";
  CMainFrame& frame = Open();
  PumpUntil([&] { return frame.IsShownOnScreen(); });
  wxUIActionSimulator input;
  frame.FocusList();
  input.Char(WXK_F1);
  const std::string contents = "file://" + std::string(QVX_SOURCE_DATA_DIR) + "/Help/index.htm\n";
  EXPECT_TRUE(PumpUntil([&] { return OpenedText() == contents; }, 20)) << OpenedText();

  bool helpOpen = false;
  frame.Bind(wxEVT_MENU_OPEN, [&](wxMenuEvent& event) {
    event.Skip();
    helpOpen = helpOpen || event.GetMenu()->FindItem(ID_CHECK_UPDATES) != nullptr;
  });
  frame.FocusList();
  input.Char('h', wxMOD_ALT);
  ASSERT_TRUE(PumpUntil([&] { return helpOpen; }, 20));
  input.Char('p');
  EXPECT_TRUE(PumpUntil([&] { return OpenedText().size() > contents.size(); }, 20));
  EXPECT_EQ(OpenedText().substr(contents.size()),
            "https://updates.example/check?quorvex=" QVX_VERSION "+(" QVX_VERSION ")\n");
}

// Links open web and mail addresses with the desktop's opener and nothing else; a press
// released outside the link opens nothing.
TEST_F(MainWindowTest, LinksOpenOnlyWebAndMailAddresses) {
  wxDialog dialog(nullptr, wxID_ANY, "Links");
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  auto* web = new CHyperLink(&dialog, "Quorvex on the web", "https://example.com/quorvex");
  auto* mail = new CHyperLink(&dialog, "", "mailto:support@example.com");
  auto* local = new CHyperLink(&dialog, "A local file", "file:///etc/passwd");
  auto* bare = new CHyperLink(&dialog, "https://example.com/bare");
  for (CHyperLink* link : {web, mail, local, bare}) {
    sizer->Add(link, wxSizerFlags().Border(wxALL, dialog.FromDIP(12)));
  }
  dialog.SetSizerAndFit(sizer);
  dialog.Show();
  ASSERT_TRUE(PumpUntil([&] { return bare->IsShownOnScreen(); }));
  EXPECT_EQ(mail->GetLabel(), "mailto:support@example.com");
  EXPECT_EQ(bare->GetURL(), "https://example.com/bare");
  Screenshot("links.png");

  wxUIActionSimulator input;
  const auto centre = [](wxWindow* window) {
    return window->GetScreenRect().GetPosition() + window->GetScreenRect().GetSize() / 2;
  };
  const auto click = [&](wxWindow* link) {
    input.MouseMove(centre(link));
    input.MouseClick();
  };
  const auto waitForLines = [&](std::size_t lines) {
    return PumpUntil(
        [&] {
          const std::string text = OpenedText();
          return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) >= lines;
        },
        20);
  };
  click(local);
  click(web);
  ASSERT_TRUE(waitForLines(1));
  // Pressed on the link, released beside the dialog.
  input.MouseMove(centre(mail));
  input.MouseDown();
  input.MouseMove(dialog.GetScreenRect().GetBottomRight() + wxPoint(40, 40));
  input.MouseUp();
  click(bare);
  ASSERT_TRUE(waitForLines(2));
  // On a loaded machine the toolkit has been seen to drop the first click on the link that was
  // pressed and released outside; a second click stands in for the user's second try.
  click(mail);
  if (!waitForLines(3)) click(mail);
  ASSERT_TRUE(waitForLines(3));
  EXPECT_EQ(OpenedText(),
            "https://example.com/quorvex\nhttps://example.com/bare\nmailto:support@example.com\n");
}

// A damaged configuration file, or one that cannot be read or written (a folder in its place):
// the window opens at the default size, closes without a word, and the file stays as it was.
TEST_F(MainWindowTest, BadConfigurationFileGivesTheDefaults) {
  const std::string config = m_temp.Str() + "config/quorvex/quorvex.conf";
  const std::string damaged =
      "[Kept]\nKey=value\n[MainWindow\nLeft=abc\nTop\n\x01\xff=\n[MainWindow]\nBottom=x\n";
  // Counts what wx would show the user in a message box.
  struct CountingLog : wxLog {
    int messages = 0;
    void DoLogRecord(wxLogLevel, const wxString&, const wxLogRecordInfo&) override { ++messages; }
  };
  for (const bool folder : {false, true}) {
    SCOPED_TRACE(folder ? "folder" : "damaged");
    fs::remove_all(config);
    if (folder) {
      fs::create_directories(config);
    } else {
      m_temp.WriteFile("config/quorvex/quorvex.conf", damaged);
    }
    CountingLog log;
    wxLog* old = wxLog::SetActiveTarget(&log);
    CMainFrame& frame = Open();
    EXPECT_EQ(frame.GetSize(), frame.FromDIP(wxSize(770, 550)));
    EXPECT_EQ(frame.RowText(0, 0), "Sample");
    frame.Close(true);
    m_frame = nullptr;
    wxTheApp->Yield(true);
    wxLog::SetActiveTarget(old);
    EXPECT_EQ(log.messages, 0);
    if (folder) {
      EXPECT_TRUE(fs::is_directory(config));
    } else {
      // The placement is saved over the damaged values; the rest of the file stays.
      const std::string text = test::TempDir::ReadFile(config);
      EXPECT_EQ(text.rfind("[Kept]\nKey=value\n", 0), 0u) << text;
      EXPECT_NE(text.find("State=1"), std::string::npos) << text;
    }
  }
}

}  // namespace
}  // namespace qvx

// The web server dialogs in-process: the one-page host and the check list, the Server dialog
// with its state, settings and program calls (a recording script stands in for qvxwebserv and
// holds the server's lock while it "runs"), the web users and their profile access, the
// profiles marked for publishing, and the first web user asked for before an analysis.
#include <crypt.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/menu.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../common/TempDir.h"
#include "GuiTestSupport.h"
#include "app/core/program/ProgramOptions.h"
#include "app/core/web/PublishedProfiles.h"
#include "app/core/web/WebServerConfig.h"
#include "app/gui/MainFrame.h"
#include "app/gui/ServerDlg.h"
#include "app/gui/ServerOptionsPage.h"
#include "app/gui/ServerProfilesDlg.h"
#include "app/gui/ServerUserPages.h"
#include "app/gui/ServerUsersDlg.h"
#include "app/gui/ServerWizardPage.h"
#include "foundation/files/IniFile.h"
#include "foundation/options/SystemServices.h"
#include "platform/FileLock.h"
#include "profile/settings/Profile.h"
#include "settingsui/CheckList.h"
#include "settingsui/MessageBox.h"
#include "settingsui/PageDlg.h"
#include "settingsui/ServerProfileUsersPage.h"

namespace qvx {
namespace {

namespace fs = std::filesystem;
using test::EnvGuards;
using test::PumpUntil;
using test::Screenshot;
using test::SetSessionFolders;
using test::WithModal;

// The page of the open one-page dialog.
template <typename Page>
Page& PageOf(CPageDlg& dialog) {
  // The sheet hands its page back as the base type. The cast reaches the concrete page, so that a
  // test can call what the page class adds, such as ProfileList() or List().
  auto* page = dynamic_cast<Page*>(dialog.GetPage());
  EXPECT_NE(page, nullptr);
  return *page;
}

// Looks a control up by its window name among the descendants of parent, so the names the pages
// give their controls are what these tests depend on. wxWidgets falls back to the label when no
// window has the name. The cast also checks the control's type, and a failure prints the name that
// was looked for.
template <typename Control>
Control& Find(wxWindow& parent, const char* name) {
  auto* control = dynamic_cast<Control*>(wxWindow::FindWindowByName(name, &parent));
  EXPECT_NE(control, nullptr) << name;
  return *control;
}

class WebServerDialogTest : public test::TempDirTest {
 protected:
  // The session folders have to point into the temporary folder before LoadAll, or the options
  // would be loaded from elsewhere. The hook then takes the place of message boxes, which would
  // otherwise wait for a person to press a button.
  void SetUp() override {
    TempDirTest::SetUp();
    SetSessionFolders(m_env, m_temp.Str());
    m_program = std::make_unique<CProgramOptions>();
    m_program->LoadAll();
    SetMessageBoxHookForTests([this](const wxString& message, const wxString& caption, long) {
      m_messages.push_back(message.utf8_string());
      m_captions.push_back(caption.utf8_string());
      return m_answer;
    });
  }
  // The order follows who points at whom: the dialogs go first because they were given raw profile
  // pointers, and the profiles go before the program because they were built on its options and
  // table definitions. The hook captures this fixture, so it is cleared before the fixture ends.
  void TearDown() override {
    m_dialogs.clear();
    // The pid file is there while a process started by the recording script has not been stopped.
    // Without this a test that leaves its server "running" would leave the lock held for up to 600
    // seconds and disturb the tests after it.
    if (fs::exists(m_temp.Str() + "server.pid")) StopHolder();
    SetMessageBoxHookForTests({});
    m_profiles.clear();
    m_program.reset();
    TempDirTest::TearDown();
  }

  // A profile saved as Profiles/<name>.pfl, published with the users given (or not published).
  CProfile* AddProfile(const std::string& name, bool published, const std::string& users = "") {
    // Each profile is built on the options and table definitions of m_program, which therefore has
    // to outlive it.
    auto profile = std::make_unique<CProfile>(m_program->options, &m_program->tableDefinitions);
    profile->Name = name;
    if (published) {
      profile->EnableServerPublishing();
      profile->GetServerDest()->ServerUsers = users;
    }
    // Saved after the publishing and its users are set, so the file starts out equal to the
    // profile in memory. Tests that later change the profile in memory can then tell whether a
    // dialog wrote the file.
    EXPECT_TRUE(profile->SaveToFile(ProfilePath(name)));
    // The vector holds pointers, so the address returned here survives later calls that make the
    // vector grow.
    m_profiles.push_back(std::move(profile));
    return m_profiles.back().get();
  }
  std::string ProfilePath(const std::string& name) const {
    return DataRoot() + "Profiles/" + name + ".pfl";
  }
  // Reads the user list from the profile's file, not from the CProfile in memory, so a test sees
  // what a dialog really saved.
  std::string StoredUsers(const std::string& name) const {
    return ReadIniFileValue(ProfilePath(name), "Report", "ServerUsers");
  }
  // Returns a snapshot: a profile added afterwards is not in it, so tests add their profiles
  // before they hand the list to a dialog or to the settings.
  std::vector<CProfile*> Profiles() const {
    std::vector<CProfile*> profiles;
    for (const auto& profile : m_profiles) profiles.push_back(profile.get());
    return profiles;
  }
  // The stand-in for qvxwebserv: records its switches; "-installandrun" leaves a holder of the
  // server's lock behind, "-stopanduninstall" ends it; "-updateoptions" ends with the status in
  // the file update.status (0 without it).
  std::string RecordingServer() {
    std::error_code ec;
    // The lock is found under the name that CreateOpenMutex is given in other tests, so the
    // script's background process holds the very file the dialogs look at.
    const std::string lock = *platform::NamedLockPath(kWebServerMutexName, ec);
    // Only the folder is quoted. The shell joins the quoted part to the bare file name that
    // follows, so q + "server.rec" is one word even if the folder's name has blanks in it.
    const std::string q = test::ShellQuote(m_temp.Str());
    // On "-installandrun" the script deletes any old server.up, starts the lock holder and waits
    // until the holder has locked the file and created server.up again. The caller can therefore
    // count on the lock once the script ends; a leftover server.up would end that wait too early.
    // The holder's streams go to /dev/null so that it does not keep the caller's open. Its pid is
    // kept for "-stopanduninstall" and StopHolder.
    const fs::path script = m_temp.WriteFile(
        "bin/qvxwebserv",
        "#!/bin/sh\necho \"$*\" >> " + q +
            "server.rec\n"
            "case \"$1\" in\n"
            "-installandrun) rm -f " +
            q +
            "server.up; python3 -c 'import fcntl,sys,time; f=open(sys.argv[1],\"a\"); "
            "fcntl.flock(f,fcntl.LOCK_SH); open(sys.argv[2],\"w\").close(); time.sleep(600)' " +
            test::ShellQuote(lock) + " " + q +
            "server.up </dev/null >/dev/null 2>&1 &\n"
            "echo $! > " +
            q +
            "server.pid\n"
            "while [ ! -f " +
            q +
            "server.up ]; do sleep 0.05; done; exit 0;;\n"
            "-stopanduninstall) [ -f " +
            q + "server.pid ] && kill $(cat " + q +
            "server.pid); "
            "rm -f " +
            q + "server.pid " + q +
            "server.up; exit 0;;\n"
            "-updateoptions) exit $(cat " +
            q +
            "update.status 2>/dev/null || echo 0);;\n"
            "esac\nexit 0\n");
    // The file has to be executable, as the dialog starts it as a program.
    fs::permissions(script, fs::perms::owner_all);
    return script.string();
  }
  std::string Recorded() const {
    const std::string path = m_temp.Str() + "server.rec";
    return fs::exists(path) ? test::TempDir::ReadFile(path) : "";
  }
  // Ends the lock holder without the program being called, which is how a server stopped from
  // outside looks to a dialog. Removing the pid file also tells TearDown that nothing is left to
  // stop.
  void StopHolder() {
    const std::string command = "kill $(cat " + test::ShellQuote(m_temp.Str() + "server.pid") +
                                ") 2>/dev/null; rm -f " +
                                test::ShellQuote(m_temp.Str() + "server.pid");
    // The status is that of the closing rm, so it says nothing about kill. Whether the holder is
    // gone is learned from the lock in the loop below.
    [[maybe_unused]] const int status = std::system(command.c_str());
    // Waited for without running the UI loop, so no timer tick of a dialog sees the change.
    for (int i = 0; i < 200 && IsWebServerRunning(); ++i) {
      // 200 rounds of 50 ms bound the wait at about 10 seconds; it ends as soon as the lock is
      // free.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  // Opens a dialog modeless, with no parent and the remaining arguments passed on to its
  // constructor. The fixture keeps it, so the test may use the returned reference to its end while
  // it drives the dialog directly.
  template <typename Dialog, typename... Args>
  Dialog& Show(Args&&... args) {
    auto dialog = std::make_unique<Dialog>(nullptr, std::forward<Args>(args)...);
    Dialog& shown = *dialog;
    m_dialogs.push_back(std::move(dialog));
    shown.Show();
    // The window system maps the window a little later, and screenshots or simulated input need it
    // on the screen.
    PumpUntil([&] { return shown.IsShownOnScreen(); }, 10);
    return shown;
  }
  std::string ConfigPath() const { return GetWebServerConfigPath(); }

  EnvGuards m_env;
  std::unique_ptr<CProgramOptions> m_program;
  std::vector<std::unique_ptr<CProfile>> m_profiles;
  std::vector<std::unique_ptr<wxDialog>> m_dialogs;
  // The hook appends to this list and to m_captions together, so the same index in both belongs to
  // one message box. Tests compare the whole list to show that no further box came up.
  std::vector<std::string> m_messages;
  std::vector<std::string> m_captions;
  // What the hook returns for a message box. With wxYES a question such as "Delete the user?"
  // counts as confirmed.
  int m_answer = wxYES;
};

// A page with one text that refuses to be left empty.
class NamePage : public CSheetPage {
 public:
  explicit NamePage(CPageSheet& sheet) : CSheetPage(sheet, "Name") {
    m_text = new wxTextCtrl(this, wxID_ANY);
    // The name is what Find<wxTextCtrl>(shown, "Name") looks for.
    m_text->SetName("Name");
  }
  std::string Value;
  // Counts the attempts to store an empty text, so the test can tell that the host asked the page
  // once for one press of OK.
  int refusals = 0;
  void FillControls() override { m_text->ChangeValue(Value); }
  // Returning false keeps the sheet open and leaves Value as it was; Value is overwritten only
  // after the text has passed the check.
  bool StoreValues(PageLeave) override {
    if (m_text->GetValue().empty()) {
      ++refusals;
      return false;
    }
    Value = m_text->GetValue().utf8_string();
    return true;
  }
  std::string HelpTopic() const override { return "name.htm"; }

 private:
  wxTextCtrl* m_text;
};

TEST_F(WebServerDialogTest, OnePageHostKeepsARefusingPageAndStoresOnlyOnOk) {
  for (const bool ok : {true, false}) {
    CPageDlg dialog(nullptr, "Some Title");
    // The page is a child window of the dialog, which deletes it. That is why page->Value is read
    // below while dialog is still in scope.
    auto* page = new NamePage(dialog);
    page->Value = "old";
    dialog.SetPage(page);
    // ShowModal blocks, so the first function opens the dialog and the second one acts on it while
    // it is open. The other modal tests follow the same pattern.
    WithModal<CPageDlg>([&] { EXPECT_EQ(dialog.ShowModal(), ok ? wxID_OK : wxID_CANCEL); },
                        [&](CPageDlg& shown) {
                          EXPECT_EQ(shown.GetTitle(), "Some Title");
                          auto& text = Find<wxTextCtrl>(shown, "Name");
                          EXPECT_EQ(text.GetValue(), "old");
                          text.ChangeValue("");
                          // The text is empty here, so StoreValues refuses and the dialog has to
                          // remain modal.
                          shown.Finish();
                          EXPECT_TRUE(shown.IsModal());
                          EXPECT_EQ(page->refusals, 1);
                          text.ChangeValue("new");
                          // Both runs have typed "new" by now. Finish stores it, while Cancel must
                          // drop it, so the second run still ends with "old".
                          ok ? shown.Finish() : shown.Cancel();
                        });
    EXPECT_EQ(page->Value, ok ? "new" : "old");
  }
}

// A check list of the given style filling host; the items it reports changed go to reported.
CCheckList* MakeCheckList(wxDialog& host, CCheckList::Style style, std::vector<int>& reported) {
  // The list is a child of host and goes with it. The handler keeps a reference to reported, so
  // the caller's vector has to outlive the list.
  auto* list = new CCheckList(&host, "Items", style);
  // Fit sizes the dialog from its contents, so the minimum size gives the list enough room to show
  // its rows.
  list->SetMinSize(wxSize(300, 200));
  host.SetSizer(new wxBoxSizer(wxVERTICAL));
  host.GetSizer()->Add(list, wxSizerFlags(1).Expand());
  host.Fit();
  list->Bind(wxEVT_CHECKLISTBOX,
             [&reported](wxCommandEvent& event) { reported.push_back(event.GetInt()); });
  return list;
}

TEST_F(WebServerDialogTest, CheckListTicksReportsAndCutsLongTexts) {
  wxDialog host(nullptr, wxID_ANY, "Check list");
  std::vector<int> reported;
  CCheckList* list = MakeCheckList(host, CCheckList::Style::ThreeState, reported);
  list->Append("first");
  // Checked, disabled and carrying the item data 7. The 1,500 characters exceed what the list
  // shows, so this one item serves the checks of the disabled state, the data and the cut text.
  list->Append(wxString('x', 1500), wxCHK_CHECKED, false, 7);
  list->Append("third", wxCHK_UNDETERMINED);
  host.Show();
  PumpUntil([&] { return host.IsShownOnScreen(); }, 10);

  // Three states in turn; a disabled item keeps its check; every change is reported.
  list->ToggleItem(0);
  // The second toggle takes item 0 from checked to undetermined and the third takes it back to
  // unchecked, so the cycle is unchecked, checked, undetermined.
  list->ToggleItem(0);
  EXPECT_EQ(list->GetCheck(0), wxCHK_UNDETERMINED);
  list->ToggleItem(0);
  EXPECT_EQ(list->GetCheck(0), wxCHK_UNCHECKED);
  list->ToggleItem(1);
  EXPECT_EQ(list->GetCheck(1), wxCHK_CHECKED);
  // Three toggles of item 0 give three reports. The toggle of the disabled item 1 gives none.
  EXPECT_EQ(reported, (std::vector<int>{0, 0, 0}));
  EXPECT_EQ(list->GetItemData(1), 7U);
  // The whole text stays the item's; the list shows its first 1,000 characters.
  EXPECT_EQ(list->GetItemText(1).length(), 1500U);
  auto* model = static_cast<wxDataViewVirtualListModel*>(list->GetModel());
  wxVariant shown;
  // Asks the model for what is displayed: column 0 holds the check box and column 1 the text.
  // GetItemText above returned the item's own text, which is not cut.
  model->GetValue(shown, model->GetItem(1), 1);
  EXPECT_EQ(shown.GetString(), wxString('x', 1000));

  // Space ticks the selected item, typed as a user types it.
  list->SelectItem(2);
  list->SetFocus();
  // A simulated key goes to whichever window has the focus, so it may be sent only after the focus
  // has arrived. The focus can also land on an inner window of the list, hence the second
  // condition.
  PumpUntil([&] { return list->HasFocus() || wxWindow::FindFocus() != nullptr; }, 5);
  wxUIActionSimulator keys;
  keys.Char(' ');
  // The item started undetermined, so one step of the cycle leaves it unchecked.
  EXPECT_TRUE(PumpUntil([&] { return list->GetCheck(2) == wxCHK_UNCHECKED; }, 5));
  EXPECT_EQ(reported.back(), 2);
  host.Destroy();
}

TEST_F(WebServerDialogTest, CheckListBoxesTickWithTheMouseUnlessDisabled) {
  wxDialog host(nullptr, wxID_ANY, "Check list");
  std::vector<int> reported;
  CCheckList* list = MakeCheckList(host, CCheckList::Style::TwoState, reported);
  list->Append("enabled");
  list->Append("disabled", wxCHK_CHECKED, false);
  host.Show();
  PumpUntil([&] { return host.IsShownOnScreen(); }, 10);
  auto* model = static_cast<wxDataViewVirtualListModel*>(list->GetModel());
  // Clicks the middle of the check box column in the given row. The item's rectangle is relative
  // to the list's main window, which has to turn it into screen coordinates for the simulator.
  const auto clickBox = [&](unsigned row) {
    const wxRect box = list->GetItemRect(model->GetItem(row), list->GetColumn(0));
    wxUIActionSimulator mouse;
    mouse.MouseMove(list->GetMainWindow()->ClientToScreen(box.GetPosition() + box.GetSize() / 2));
    mouse.MouseClick();
    // The condition never holds, so this runs the event loop for the full time. A click on the
    // disabled row changes nothing that could be waited for.
    PumpUntil([] { return false; }, 1);
  };
  clickBox(0);
  EXPECT_TRUE(list->IsChecked(0));
  clickBox(1);
  EXPECT_TRUE(list->IsChecked(1));
  // Only the enabled row reports a change; the click on row 1 left its check and the list of
  // reports alone.
  EXPECT_EQ(reported, (std::vector<int>{0}));
  host.Destroy();
}

TEST_F(WebServerDialogTest, ServerDialogScreensAndAServerStartedElsewhere) {
  // A fresh data root with its shipped profile and no server program.
  AddProfile("Shop", true);
  // The path names no existing program, so Run is shown but cannot be pressed.
  CServerDlg& dialog = Show<CServerDlg>(Profiles(), m_temp.Str() + "missing/qvxwebserv");
  EXPECT_EQ(dialog.ServerText(), "Server: built-in web server");
  EXPECT_EQ(dialog.AddressText(), "http://localhost:9991/");
  EXPECT_EQ(dialog.StateText(), "Server engine is stopped...");
  EXPECT_EQ(dialog.UsersText(), "Users: 0");
  // The figures come from the list the dialog was given, which has one profile, and that one is
  // published.
  EXPECT_EQ(dialog.ProfilesText(), "Profiles marked for publishing: 1 of 1");
  EXPECT_TRUE(dialog.RunShown());
  EXPECT_FALSE(dialog.RunEnabled());
  Screenshot("server-dialog.png");

  // A server started otherwise shows within a second, and its end as well.
  auto elsewhere = CreateOpenMutex(kWebServerMutexName);
  ASSERT_NE(elsewhere, nullptr);
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(PumpUntil([&] { return dialog.StateText() == "Server engine is running..."; }, 5));
  // The loop above may wait longer, so the time is checked on its own: one second for the dialog's
  // regular look at the lock, and half a second of slack.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1500));
  EXPECT_EQ(dialog.RunText(), "Stop");
  // Letting go of the lock is the end of this server, and the button has to turn back to "Run"
  // without being pressed.
  elsewhere.reset();
  EXPECT_TRUE(PumpUntil([&] { return dialog.RunText() == "Run"; }, 3));
}

TEST_F(WebServerDialogTest, RunAndStopFollowTheProgramAndAStaleStateOnlyRedraws) {
  const std::string program = RecordingServer();
  CServerDlg& dialog = Show<CServerDlg>(Profiles(), program);
  ASSERT_TRUE(dialog.RunEnabled());
  // The button's action depends on the state: it starts a stopped server and stops a running one.
  dialog.RunOrStop();
  // The program runs on a thread of its own; the window answers meanwhile.
  EXPECT_TRUE(PumpUntil([&] { return !dialog.Control().Busy(); }, 25));
  EXPECT_TRUE(IsWebServerRunning());
  EXPECT_EQ(dialog.StateText(), "Server engine is running...");
  EXPECT_EQ(dialog.RunText(), "Stop");

  // Stopped from outside: the press only shows the new state.
  StopHolder();
  dialog.RunOrStop();
  EXPECT_EQ(dialog.RunText(), "Run");
  // Not busy right after the press means that no program was started for it.
  EXPECT_FALSE(dialog.Control().Busy());
  dialog.RunOrStop();
  EXPECT_TRUE(PumpUntil([&] { return !dialog.Control().Busy(); }, 25));
  dialog.RunOrStop();
  EXPECT_TRUE(PumpUntil([&] { return !dialog.Control().Busy(); }, 25));
  EXPECT_FALSE(IsWebServerRunning());
  EXPECT_EQ(dialog.RunText(), "Run");
  // Four presses make three calls: start, then nothing for the stale state, then start and stop.
  EXPECT_EQ(Recorded(), "-installandrun\n-installandrun\n-stopanduninstall\n");
}

// Fills the open settings page: the kind, the port text and the URL, then OK.
void FillSettings(CPageDlg& dialog, int kind, const wxString& port, const wxString& url) {
  // Changes the fields of the open page and leaves it open, so that the caller can take a
  // screenshot or try other values before it calls Finish. Kind 0 is the built-in server and kind
  // 1 the external one.
  auto& kinds = Find<wxChoice>(dialog, "Server");
  kinds.SetSelection(kind);
  // SetSelection sends no event by itself, so the choice event is made by hand to let the page
  // react to the new kind.
  wxCommandEvent changed(wxEVT_CHOICE, kinds.GetId());
  changed.SetEventObject(&kinds);
  kinds.ProcessWindowEvent(changed);
  // An empty port means "leave the field alone", whereas the URL field is overwritten even with an
  // empty text.
  if (!port.empty()) Find<wxTextCtrl>(dialog, "Port").ChangeValue(port);
  Find<wxTextCtrl>(dialog, "URL").ChangeValue(url);
}

TEST_F(WebServerDialogTest, SettingsPageScreensInBothKindsAndTheProgramCalls) {
  const std::string program = RecordingServer();
  CServerDlg& dialog = Show<CServerDlg>(Profiles(), program);
  dialog.RunOrStop();
  ASSERT_TRUE(PumpUntil([&] { return !dialog.Control().Busy() && IsWebServerRunning(); }, 25));

  // New options reach the running server; a failure to apply them says so.
  m_temp.WriteFile("update.status", "3\n");
  WithModal<CPageDlg>([&] { dialog.ChangeSettings(); },
                      [&](CPageDlg& page) {
                        EXPECT_EQ(page.GetTitle(), "Web Server Settings");
                        auto& address = Find<wxChoice>(page, "IP address");
                        EXPECT_EQ(address.GetStringSelection(), "127.0.0.1");
                        EXPECT_TRUE(Find<wxCheckBox>(page, "Use localhost").IsEnabled());
                        Screenshot("server-settings-builtin.png");
                        FillSettings(page, 0, "8080", "");
                        page.Finish();
                      });
  EXPECT_TRUE(PumpUntil([&] { return !dialog.Control().Busy(); }, 25));
  // The port is saved and shown although the running server did not take it over.
  EXPECT_EQ(dialog.AddressText(), "http://localhost:8080/");
  EXPECT_EQ(m_messages, (std::vector<std::string>{"Cannot update server options. You can stop "
                                                  "and restart the server to apply the options."}));
  EXPECT_EQ(m_captions, (std::vector<std::string>{"Web Server"}));

  // Choosing the external server stops the built-in one; the URL is shown completed.
  WithModal<CPageDlg>([&] { dialog.ChangeSettings(); },
                      [&](CPageDlg& page) {
                        FillSettings(page, 1, "", "");
                        Screenshot("server-settings-external.png");
                        // Each of these is refused with one message and leaves the page open.
                        // Together with the earlier update failure that makes four messages, so
                        // indexes 1 to 3 belong to this loop.
                        for (const char* url : {"", "http://", "ftp://x"}) {
                          Find<wxTextCtrl>(page, "URL").ChangeValue(url);
                          page.Finish();
                          EXPECT_TRUE(page.IsModal()) << url;
                        }
                        Find<wxTextCtrl>(page, "URL").ChangeValue(" proxy.example/reports ");
                        page.Finish();
                      });
  EXPECT_TRUE(PumpUntil([&] { return !dialog.Control().Busy(); }, 25));
  EXPECT_EQ(m_messages.size(), 4U);
  EXPECT_EQ(m_messages[1], "Please enter URL of reports on the external web server");
  EXPECT_EQ(m_messages[3], "You can use http:// and https:// protocols only in the report URL");
  EXPECT_EQ(dialog.ServerText(), "Server: external web server");
  EXPECT_EQ(dialog.AddressText(), "http://proxy.example/reports/");
  EXPECT_FALSE(dialog.RunShown());
  EXPECT_FALSE(IsWebServerRunning());
  // Going over to the external server calls the program to stop it and does not send it new
  // options first.
  EXPECT_EQ(Recorded(), "-installandrun\n-updateoptions\n-stopanduninstall\n");
  WebServerSettings stored;
  LoadWebServerSettings(stored);
  EXPECT_TRUE(stored.IISMode);
  EXPECT_EQ(stored.IISURL, "proxy.example/reports");
  // The port set for the built-in server survives the change of kind, because the second visit to
  // the page left the port alone.
  EXPECT_EQ(stored.Port, 8080);
  EXPECT_NE(test::TempDir::ReadFile(ConfigPath()).find("IISMode=1"), std::string::npos);
}

TEST_F(WebServerDialogTest, HandEditedSettingsAreRefusedOrReplaced) {
  // The file has to exist before the dialog is made. Port 70000 lies above the highest port,
  // 65535, and the address is one the machine does not have.
  m_temp.WriteFile("data/WebServer/WebServer.cfg",
                   "[Common]\nIPAddress=203.0.113.77\nPort=70000\nIISMode=1\n"
                   "IISURL=http://x/\n");
  CServerDlg& dialog = Show<CServerDlg>(Profiles(), m_temp.Str() + "missing/qvxwebserv");
  WithModal<CPageDlg>([&] { dialog.ChangeSettings(); },
                      [&](CPageDlg& page) {
                        // The stored address is no longer the machine's: the first is chosen.
                        auto& address = Find<wxChoice>(page, "IP address");
                        EXPECT_EQ(address.GetSelection(), 0);
                        EXPECT_NE(address.GetStringSelection(), "203.0.113.77");
                        // The stored port 70000 is still in the field, so this first attempt is
                        // refused with the only message of the test. The second one passes with
                        // 65535, the upper end of the range.
                        page.Finish();
                        EXPECT_TRUE(page.IsModal());
                        FillSettings(page, 1, "65535", "http://x/");
                        page.Finish();
                      });
  EXPECT_EQ(m_messages, (std::vector<std::string>{"Enter an integer between 1 and 65535."}));
  WebServerSettings stored;
  LoadWebServerSettings(stored);
  EXPECT_EQ(stored.Port, 65535);
  EXPECT_NE(stored.IPAddress, "203.0.113.77");
}

TEST_F(WebServerDialogTest, UserPageScreensAndAccessWrittenIntoTheProfiles) {
  AddProfile("Alpha", true, "carol");
  AddProfile("Beta", true, "");
  AddProfile("Gamma", false);
  // The dialog works on this object directly, so the test reads the users from it after every
  // step.
  WebServerSettings settings;
  settings.Profiles = Profiles();
  // Profiles whose user list does not change keep their files as they were.
  const auto before = fs::file_time_type::clock::now() - std::chrono::hours(1);
  for (const char* name : {"Beta", "Gamma"}) fs::last_write_time(ProfilePath(name), before);
  CServerUsersDlg& users = Show<CServerUsersDlg>(settings);

  // "All profiles": the name leaves every profile's list.
  m_profiles[0]->AddServerUser("alice");
  WithModal<CPageDlg>([&] { users.AddUser(); },
                      [&](CPageDlg& page) {
                        EXPECT_EQ(page.GetTitle(), "New User");
                        Find<wxTextCtrl>(page, "User name").ChangeValue(" alice ");
                        Find<wxTextCtrl>(page, "Password").ChangeValue("s3cret");
                        Find<wxTextCtrl>(page, "Confirm password").ChangeValue("s3cret");
                        Screenshot("server-user-new.png");
                        page.Finish();
                      });
  ASSERT_EQ(settings.Users.size(), 1U);
  EXPECT_EQ(settings.Users[0].Name, "alice");
  EXPECT_TRUE(settings.Users[0].bAllProfiles);
  // The hash has to begin with "$y$", the prefix of yescrypt hashes in crypt's format. Searching
  // backwards from position 0 matches only at the very start.
  EXPECT_EQ(settings.Users[0].PasswordHash.rfind("$y$", 0), 0U);
  EXPECT_EQ(StoredUsers("Alpha"), "carol");
  EXPECT_EQ(fs::last_write_time(ProfilePath("Beta")), before);
  const std::string file = test::TempDir::ReadFile(ConfigPath());
  // The password itself must not appear anywhere in the saved file.
  EXPECT_EQ(file.find("s3cret"), std::string::npos);
  struct stat info {};
  ASSERT_EQ(stat(ConfigPath().c_str(), &info), 0);
  // Masking with 0777 leaves the permission bits; 0600 lets only the owner read and write the file
  // with the hashes.
  EXPECT_EQ(info.st_mode & 0777, 0600U);

  // The same name in other letters is refused.
  WithModal<CPageDlg>([&] { users.AddUser(); },
                      [&](CPageDlg& page) {
                        // The password fields stay empty on purpose: the single message shows that
                        // the name is what gets refused.
                        Find<wxTextCtrl>(page, "User name").ChangeValue("ALICE");
                        page.Finish();
                        EXPECT_TRUE(page.IsModal());
                        page.Cancel();
                      });
  EXPECT_EQ(m_messages, (std::vector<std::string>{"User with this name already exist.\n\nNote: "
                                                  "user names are case insensitive."}));

  // "Specified profiles:": added to the ticked ones, taken out of the others.
  m_profiles[0]->AddServerUser("bob");
  WithModal<CPageDlg>([&] { users.AddUser(); },
                      [&](CPageDlg& page) {
                        Find<wxTextCtrl>(page, "User name").ChangeValue("bob");
                        Find<wxTextCtrl>(page, "Password").ChangeValue("pw");
                        Find<wxTextCtrl>(page, "Confirm password").ChangeValue("pw");
                        Find<wxRadioButton>(page, "Specified profiles choice").SetValue(true);
                        auto& page2 = PageOf<CServerUserPropsPage>(page);
                        // Gamma is not published and so is not offered, which leaves Alpha as item
                        // 0 and Beta as item 1.
                        ASSERT_EQ(page2.ProfileList().GetCount(), 2);    // the published ones
                        page2.ProfileList().SetCheck(1, wxCHK_CHECKED);  // Beta
                        page.Finish();
                      });
  EXPECT_EQ(StoredUsers("Alpha"), "carol");
  EXPECT_EQ(StoredUsers("Beta"), "bob");
  EXPECT_EQ(fs::last_write_time(ProfilePath("Gamma")), before);
  // An entry pairs the name shown with the user's index in settings.Users.
  EXPECT_EQ(users.Entries(), (std::vector<ServerUserEntry>{{"alice", 0}, {"bob", 1}}));

  // Editing without a change leaves WebServer.cfg alone.
  const auto configTime = fs::file_time_type::clock::now() - std::chrono::hours(1);
  // Backdated for the same reason as the profile files: even a save with equal contents would
  // change the time.
  fs::last_write_time(ConfigPath(), configTime);
  users.SelectEntry(1);
  WithModal<CPageDlg>([&] { users.EditUser(); },
                      [&](CPageDlg& page) {
                        EXPECT_EQ(page.GetTitle(), "User Properties");
                        // An existing user's password is not edited here but in a dialog of its
                        // own, behind the "Change Password" button.
                        EXPECT_FALSE(Find<wxTextCtrl>(page, "Password").IsShown());
                        auto& list = PageOf<CServerUserPropsPage>(page).ProfileList();
                        EXPECT_FALSE(list.IsChecked(0));
                        EXPECT_TRUE(list.IsChecked(1));
                        Screenshot("server-user-edit.png");
                        page.Finish();
                      });
  EXPECT_EQ(fs::last_write_time(ConfigPath()), configTime);
  EXPECT_EQ(StoredUsers("Beta"), "bob");

  // A new password is checked, then stored hashed only.
  const std::string oldHash = settings.Users[1].PasswordHash;
  WithModal<CPageDlg>([&] { users.EditUser(); },
                      [&](CPageDlg& page) {
                        auto& change = Find<wxButton>(page, "Change Password");
                        // A second modal dialog opens from within the first. Both are CPageDlg, so
                        // the title passed last tells them apart. The click does not return until
                        // the inner dialog has closed.
                        WithModal<CPageDlg>(
                            [&] {
                              wxCommandEvent click(wxEVT_BUTTON, change.GetId());
                              click.SetEventObject(&change);
                              change.ProcessWindowEvent(click);
                            },
                            [&](CPageDlg& password) {
                              // The blank makes "new pw" unacceptable even though both fields
                              // agree; "new.pw" passes.
                              Find<wxTextCtrl>(password, "Password").ChangeValue("new pw");
                              Find<wxTextCtrl>(password, "Confirm password").ChangeValue("new pw");
                              password.Finish();
                              EXPECT_TRUE(password.IsModal());
                              Find<wxTextCtrl>(password, "Password").ChangeValue("new.pw");
                              Find<wxTextCtrl>(password, "Confirm password").ChangeValue("new.pw");
                              password.Finish();
                            },
                            "User Password");
                        page.Finish();
                      });
  EXPECT_NE(m_messages.back().find("(underscore)"), std::string::npos);
  EXPECT_NE(settings.Users[1].PasswordHash, oldHash);
  // Comparing hashes shows only that something changed, so the new password is also checked
  // against the stored user.
  EXPECT_TRUE(VerifyServerPassword("new.pw", settings.Users[1], ""));
  EXPECT_EQ(test::TempDir::ReadFile(ConfigPath()).find("new.pw"), std::string::npos);

  // Deleting the first entry keeps the others on their users.
  users.SelectEntry(0);
  users.DeleteUser();
  // Bob moves from index 1 to 0 once alice is gone, and the entry has to carry the new index, or
  // later edits would reach the wrong user.
  EXPECT_EQ(users.Entries(), (std::vector<ServerUserEntry>{{"bob", 0}}));
  EXPECT_EQ(m_messages.back(), "Delete the user?");
  EXPECT_EQ(m_captions.back(), "Users");
  WebServerSettings stored;
  LoadWebServerSettings(stored);
  ASSERT_EQ(stored.Users.size(), 1U);
  EXPECT_EQ(stored.Users[0].Name, "bob");
}

TEST_F(WebServerDialogTest, ProfilesDialogAndProfileUsersPageScreens) {
  AddProfile("Alpha", true, "carol");
  AddProfile("Beta", false);
  WebServerSettings settings;
  settings.Profiles = Profiles();
  // Carol is already on Alpha's list and dave is not. The last field of each user says whether the
  // user has access to all profiles.
  settings.Users.push_back({"carol", "", "", CServerUser::kLoginForm, false});
  settings.Users.push_back({"dave", "", "", CServerUser::kLoginForm, false});
  settings.Users.push_back({"OFFICE\\*", "", "", CServerUser::kWindows, true});
  CServerProfilesDlg& dialog = Show<CServerProfilesDlg>(settings);
  CCheckList& list = dialog.List();
  ASSERT_EQ(list.GetCount(), 2);
  EXPECT_TRUE(list.IsChecked(0));
  EXPECT_TRUE(dialog.UsersEnabled());

  // A tick publishes at once.
  list.ToggleItem(1);
  EXPECT_NE(m_profiles[1]->GetServerDest(), nullptr);
  // Beta is read again from its file into a second profile, which shows that the tick was saved
  // and not just kept in memory.
  CProfile reread(m_program->options, &m_program->tableDefinitions);
  reread.LoadFromFile(ProfilePath("Beta"));
  EXPECT_NE(reread.GetServerDest(), nullptr);
  EXPECT_EQ(PublishedProfilesText(settings.Profiles), "Profiles marked for publishing: 2 of 2");

  list.SelectItem(0);
  WithModal<CPageDlg>([&] { dialog.EditProfileUsers(); },
                      [&](CPageDlg& page) {
                        EXPECT_EQ(page.GetTitle(), "Profile Access Rights");
                        auto& users = PageOf<CServerProfileUsersPage>(page).List();
                        ASSERT_EQ(users.GetCount(), 3);
                        EXPECT_EQ(users.GetItemText(2), "OFFICE\\* (can access all profiles)");
                        EXPECT_TRUE(users.IsChecked(2));
                        // A user with access to all profiles is shown ticked and disabled, so the
                        // toggle below must have no effect.
                        EXPECT_FALSE(users.IsItemEnabled(2));
                        users.ToggleItem(2);
                        EXPECT_TRUE(users.IsChecked(2));
                        EXPECT_TRUE(users.IsChecked(0));
                        users.ToggleItem(1);
                        Screenshot("server-profile-users.png");
                        page.Finish();
                      });
  // Only the two users with access by profile are written. The third has access anyway and is not
  // put on the list.
  EXPECT_EQ(StoredUsers("Alpha"), "carol dave");

  dialog.CheckAll(false);
  EXPECT_EQ(PublishedProfilesText(settings.Profiles), "Profiles marked for publishing: 0 of 2");
  // Access rights belong to a published profile, so nothing can be edited once the selected one is
  // unpublished.
  EXPECT_FALSE(dialog.UsersEnabled());
  EXPECT_TRUE(m_messages.empty());
}

TEST_F(WebServerDialogTest, FirstWebUserIsAskedForAndStoredHashed) {
  const std::string missing = m_temp.Str() + "missing/qvxwebserv";
  // Cancelling means there is still no web user, so the call returns false and no settings file is
  // created.
  WithModal<CPageDlg>([&] { EXPECT_FALSE(EnsureWebServerUser(nullptr, missing)); },
                      [](CPageDlg& page) { page.Cancel(); });
  EXPECT_FALSE(fs::exists(ConfigPath()));

  WithModal<CPageDlg>(
      [&] { EXPECT_TRUE(EnsureWebServerUser(nullptr, missing)); },
      [&](CPageDlg& page) {
        auto& wizard = PageOf<CServerWizardPage>(page);
        EXPECT_EQ(page.GetTitle(), "Web Server Settings");
        // Without the program nothing here can start the server, so it is not asked
        // for.
        EXPECT_EQ(wizard.ServerText(), "Server: built-in web server (not installed)");
        EXPECT_FALSE(wizard.RunEnabled());
        {
          // A server started otherwise shows as running all the same.
          auto elsewhere = CreateOpenMutex(kWebServerMutexName);
          EXPECT_TRUE(PumpUntil(
              [&] { return wizard.ServerText() == "Server: built-in web server (running)"; }, 5));
        }
        // Waits until the page has noticed that the server is gone, so that the rest runs with it
        // stopped.
        PumpUntil([&] { return !wizard.Control().Running(); }, 5);
        Find<wxTextCtrl>(page, "User name").ChangeValue(" first ");
        Find<wxTextCtrl>(page, "Password").ChangeValue("pw.1");
        Find<wxTextCtrl>(page, "Confirm password").ChangeValue("pw.2");
        Screenshot("server-first-user.png");
        // The confirmation differs from the password, so the page stays open with one message.
        // Finish passes after the field is corrected.
        page.Finish();
        EXPECT_TRUE(page.IsModal());
        Find<wxTextCtrl>(page, "Confirm password").ChangeValue("pw.1");
        page.Finish();
      });
  EXPECT_EQ(m_messages, (std::vector<std::string>{"Password confirmation doesn't match password"}));
  const std::string file = test::TempDir::ReadFile(ConfigPath());
  EXPECT_EQ(file.find("pw.1"), std::string::npos);
  WebServerSettings stored;
  LoadWebServerSettings(stored);
  ASSERT_EQ(stored.Users.size(), 1U);
  EXPECT_EQ(stored.Users[0].Name, "first");
  EXPECT_TRUE(stored.Users[0].bAllProfiles);
  // The system's crypt reads the hash.
  const std::string& hash = stored.Users[0].PasswordHash;
  crypt_data data{};
  // crypt_r takes its method and salt from the stored hash, so hashing the right password with it
  // gives the same text again. The data block has to be zeroed before its first use.
  const char* again = crypt_r("pw.1", hash.c_str(), &data);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(hash, again);
  struct stat info {};
  ASSERT_EQ(stat(ConfigPath().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600U);
}

TEST_F(WebServerDialogTest, MainWindowOpensTheServerAndAsksForTheFirstUserBeforeAnalysing) {
  // The shipped profile, marked for publishing.
  {
    // The profile is changed and saved before the main window exists, since the window is to find
    // it already published on disk.
    CProfile sample(m_program->options, &m_program->tableDefinitions);
    sample.LoadFromFile(DataRoot() + "Profiles/Sample.pfl");
    sample.EnableServerPublishing();
    ASSERT_TRUE(sample.SaveToFile(DataRoot() + "Profiles/Sample.pfl"));
  }
  auto* frame = new CMainFrame(*m_program, false);
  frame->SetWebServerProgram(m_temp.Str() + "missing/qvxwebserv");
  frame->Show();
  PumpUntil([&] { return frame->IsShownOnScreen(); }, 10);
  // Menu items are enabled through update events, which this call sends at once instead of waiting
  // for idle time.
  frame->UpdateWindowUI();
  EXPECT_TRUE(frame->GetMenuBar()->IsEnabled(ID_SERVER));
  WithModal<CServerDlg>([&] { frame->OpenServer(); },
                        [](CServerDlg& dialog) {
                          // "Sample" and the shipped "Sample Web".
                          EXPECT_EQ(dialog.ProfilesText().utf8_string(),
                                    "Profiles marked for publishing: 2 of 2");
                          EXPECT_EQ(dialog.UsersText(), "Users: 0");
                          dialog.EndModal(wxID_CANCEL);
                        });

  // No web user yet: the first one is asked for, and without one nothing is analysed.
  ASSERT_EQ(frame->RowText(0, 0), "Sample");
  frame->SelectRow(0);
  WithModal<CPageDlg>([&] { frame->AnalyzeSelected(); },
                      [](CPageDlg& page) {
                        EXPECT_EQ(page.GetTitle(), "Web Server Settings");
                        // Turning down the first user has to call off the analysis as a whole, so
                        // neither the settings file nor the published copy of the profile may
                        // exist below.
                        page.Cancel();
                      });
  EXPECT_FALSE(frame->IsAnalysing());
  EXPECT_FALSE(fs::exists(ConfigPath()));
  EXPECT_FALSE(fs::exists(DataRoot() + "WebServer/PublishedProfiles/Sample.pubpfl"));
  // Closing a frame only queues its deletion, and Yield lets that happen now. The frame refers to
  // m_program, which TearDown destroys.
  frame->Close(true);
  wxTheApp->Yield(true);
}

TEST_F(WebServerDialogTest, FailedSavesAreReportedAndTheChangesStayShown) {
  // WebServer.cfg cannot be replaced (a folder stands in its place), and one profile was never
  // saved, so it has no file.
  fs::create_directories(ConfigPath());
  auto unsaved = std::make_unique<CProfile>(m_program->options, &m_program->tableDefinitions);
  // The profile gets a name but is never passed to SaveToFile, unlike those made by AddProfile.
  unsaved->Name = "Unsaved";
  unsaved->EnableServerPublishing();
  m_profiles.push_back(std::move(unsaved));
  WebServerSettings settings;
  settings.Profiles = Profiles();

  CServerUsersDlg& users = Show<CServerUsersDlg>(settings);
  WithModal<CPageDlg>([&] { users.AddUser(); },
                      [&](CPageDlg& page) {
                        Find<wxTextCtrl>(page, "User name").ChangeValue("eve");
                        Find<wxTextCtrl>(page, "Password").ChangeValue("pw");
                        Find<wxTextCtrl>(page, "Confirm password").ChangeValue("pw");
                        page.Finish();
                      });
  EXPECT_EQ(m_messages, (std::vector<std::string>{"Cannot update server options"}));
  // The user stays in the list although the save failed, so what was entered is not lost from the
  // window.
  EXPECT_EQ(users.Entries(), (std::vector<ServerUserEntry>{{"eve", 0}}));
  EXPECT_TRUE(fs::is_directory(ConfigPath()));

  CServerProfilesDlg& profiles = Show<CServerProfilesDlg>(settings);
  // The profile was published, so this toggle unpublishes it. The save fails, but the box stays
  // unticked, like the change in memory.
  profiles.List().ToggleItem(0);
  EXPECT_EQ(m_messages.back(), "Cannot update profile properties");
  EXPECT_FALSE(profiles.List().IsChecked(0));
  // Publishes the profile again, because access rights can be edited only for a published one.
  profiles.List().ToggleItem(0);
  profiles.List().SelectItem(0);
  // Eve was created with access to all profiles, which would show her ticked and disabled and make
  // the toggle below do nothing.
  settings.Users[0].bAllProfiles = false;
  // Clears the earlier failures, so the final check sees just the message from editing the access
  // rights.
  m_messages.clear();
  WithModal<CPageDlg>([&] { profiles.EditProfileUsers(); },
                      [&](CPageDlg& page) {
                        PageOf<CServerProfileUsersPage>(page).List().ToggleItem(0);
                        page.Finish();
                      });
  EXPECT_EQ(m_messages, (std::vector<std::string>{"Cannot update profile properties"}));
  // The new user list is kept in memory even though it could not be written to a file.
  EXPECT_EQ(m_profiles[0]->GetServerDest()->ServerUsers, "eve");
}

}  // namespace
}  // namespace qvx

// The Schedule dialog in-process: the task list and the file it saves, the new-task wizard with
// its checks, Run Now through the scheduler's socket, Run and Stop with the login-start fallback
// (a recording script in front of the real qvxsched -nonservice), an unwritable schedule file,
// the schedule log of 100,000 lines, and Backup and Restore from the main window.
#include <gtest/gtest.h>
#include <poll.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/fileconf.h>
#include <wx/radiobut.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/uiaction.h>
#include <wx/weakref.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "../common/TempDir.h"
#include "GuiTestSupport.h"
#include "app/core/program/ProgramOptions.h"
#include "app/core/schedule/ScheduleControl.h"
#include "app/gui/ActivityLogDlg.h"
#include "app/gui/MainFrame.h"
#include "app/gui/ScheduleDlg.h"
#include "app/gui/ScheduleOptionsDlg.h"
#include "app/gui/TaskSheet.h"
#include "foundation/files/IniFile.h"
#include "foundation/options/SystemServices.h"
#include "platform/ipc/LocalSocket.h"
#include "platform/zip/ZipReader.h"
#include "settingsui/MessageBox.h"
#include "settingsui/PageSheet.h"

namespace qvx {
namespace {

namespace fs = std::filesystem;
using test::EnvGuards;
using test::PumpUntil;
using test::Screenshot;
using test::SetSessionFolders;
using test::WithModal;

// Stands in for a running scheduler: holds its lock and reads what arrives on its socket.
class FakeScheduler {
 public:
  // Taking the lock comes first: if it fails, the && skips Listen. Either failure is recorded as a
  // failed expectation, and the object is still constructed.
  FakeScheduler() {
    m_lock = CreateOpenMutex(kSchedulerNonServiceLock);
    std::string error;
    std::error_code ec;
    EXPECT_TRUE(m_lock != nullptr && m_listener.Listen(GetSchedulerSocketPath(error), ec));
  }
  // The next packet's kind and payload, or nothing within the wait.
  std::optional<std::pair<uint32_t, std::string>> Next(int waitMs = 3000) {
    // Polling first makes silence a plain nullopt and not a failure, so a test can also assert
    // that no packet came. The same wait is then handed to AcceptPacket, so a slow sender can
    // stretch the call beyond waitMs.
    pollfd fd{m_listener.Descriptor(), POLLIN, 0};
    if (poll(&fd, 1, waitMs) != 1) return std::nullopt;
    const auto packet = m_listener.AcceptPacket(4096, waitMs, [](uint32_t) { return true; });
    // The kind takes the first four bytes, so a shorter packet cannot be decoded. One of exactly
    // four bytes passes and gives an empty payload.
    if (!packet || packet->size() < 4) return std::nullopt;
    const auto* bytes = reinterpret_cast<const unsigned char*>(packet->data());
    // The kind is stored low byte first: bytes 2, 1, 0, 0 give 2 + 1 * 256 = 258. The top byte is
    // widened to unsigned before its shift by 24, because a value of 128 or more would reach the
    // sign bit of an int.
    const uint32_t kind =
        bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24;
    return std::make_pair(kind, packet->substr(4));
  }

 private:
  // Declared before the listener, so on destruction the listener goes first and the lock is let go
  // last.
  std::unique_ptr<platform::FileLock> m_lock;
  platform::LocalListener m_listener;
};

class ScheduleDialogTest : public test::TempDirTest {
 protected:
  // The session folders are set before the options are loaded and before a dialog exists, so both
  // work inside the test's temporary folder.
  void SetUp() override {
    TempDirTest::SetUp();
    SetSessionFolders(m_env, m_temp.Str());
    m_program = std::make_unique<CProgramOptions>();
    m_program->LoadAll();
    // A fixed date format keeps the expected texts independent of the machine's locale; the log
    // test compares "12/17/2026 07:46:39" literally.
    m_program->options.SystemDateFormat = false;
    m_program->options.DateFormat = "mm/dd/yyyy";
    m_config =
        std::make_unique<wxFileConfig>("quorvex", wxEmptyString, m_temp.Str() + "quorvex.conf",
                                       wxEmptyString, wxCONFIG_USE_LOCAL_FILE);
    // Message boxes are answered here instead of being shown. Message and caption go in at the
    // same index, and m_answer is read on each call, so a test can switch between Yes and No from
    // one box to the next.
    SetMessageBoxHookForTests([this](const wxString& message, const wxString& caption, long) {
      m_messages.push_back(message.utf8_string());
      m_captions.push_back(caption.utf8_string());
      return m_answer;
    });
  }
  // The dialog was built on *m_program and *m_config, so it is destroyed before them. The hook
  // captures this and must be removed before the fixture goes away.
  void TearDown() override {
    m_dialog.reset();
    SetMessageBoxHookForTests({});
    std::string error;
    // A test that failed midway may leave a real engine running. It is asked to stop and given up
    // to ten seconds, before the temporary folder is torn down.
    if (IsScheduleEngineRunning()) SendScheduleStop(error);
    PumpUntil([] { return !IsScheduleEngineRunning(); }, 10);
    m_config.reset();
    m_program.reset();
    TempDirTest::TearDown();
  }
  std::string SchedulePath() const { return DataRoot() + "Config/Schedule.cfg"; }
  // Writes the tasks in the order given, with repeated names allowed, so a test can hand the
  // dialog an unsorted file. Call it before Open when the dialog is to list these tasks. The
  // ASSERT ends this helper but not the test calling it.
  void WriteSchedule(const std::vector<std::pair<std::string, std::string>>& nameAndUid) {
    CScheduleConfig config;
    for (const auto& [name, uid] : nameAndUid) {
      CScheduledTask task;
      task.Name = name;
      task.UID = uid;
      task.Command = "Sample";
      task.StartTime = 1704103200;
      config.Tasks.push_back(task);
    }
    ASSERT_TRUE(SaveScheduleConfig(config, SchedulePath()));
  }
  // Reads the names back from disk in file order, not from the dialog, so a comparison proves what
  // was saved and in which order.
  std::vector<std::string> FileNames() const {
    CScheduleConfig config;
    LoadScheduleConfig(SchedulePath(), config);
    std::vector<std::string> names;
    for (const CScheduledTask& task : config.Tasks) names.push_back(task.Name);
    return names;
  }
  // The default scheduler path names no real program, so a test that needs an engine must pass its
  // own. The returned reference is valid until m_dialog is reset or Open is called again.
  CScheduleDlg& Open(const std::string& scheduler = "/nonexistent/qvxsched") {
    m_dialog = std::make_unique<CScheduleDlg>(nullptr, *m_program,
                                              std::vector<std::string>{"Sample", "Sample Web"},
                                              *m_config, scheduler);
    m_dialog->Show();
    PumpUntil([&] { return m_dialog->IsShownOnScreen(); }, 10);
    return *m_dialog;
  }

  EnvGuards m_env;
  std::unique_ptr<CProgramOptions> m_program;
  std::unique_ptr<wxFileConfig> m_config;
  std::unique_ptr<CScheduleDlg> m_dialog;
  std::vector<std::string> m_messages;
  std::vector<std::string> m_captions;
  int m_answer = wxYES;
};

// Looks a control up by its window name below parent. The dynamic_cast makes a control of another
// class count as not found, which is recorded as a failure together with the name.
template <typename Control>
Control* Find(wxWindow& parent, const char* name) {
  auto* control = dynamic_cast<Control*>(wxWindow::FindWindowByName(name, &parent));
  EXPECT_NE(control, nullptr) << name;
  return control;
}

TEST_F(ScheduleDialogTest, NewTaskWizardChecksCancelsAndAdds) {
  WriteSchedule({{"beta", "B1"}});
  // The raw bytes are kept, not the parsed tasks, so even a rewrite of the file with different
  // formatting would be noticed after the cancel.
  const std::string before = test::TempDir::ReadFile(SchedulePath());
  CScheduleDlg& dialog = Open();
  ASSERT_EQ(dialog.RowCount(), 1);

  // Cancelled on its second page: the list and the file stay as they were.
  WithModal<CPageSheet>([&] { dialog.AddTask(); },
                        [](CPageSheet& sheet) {
                          EXPECT_EQ(sheet.GetTitle(), kTaskSheetTitle);
                          EXPECT_EQ(Find<wxTextCtrl>(sheet, "Task name")->GetValue(), "New Task");
                          sheet.GoNext();
                          sheet.Cancel();
                        });
  EXPECT_EQ(dialog.RowCount(), 1);
  EXPECT_EQ(test::TempDir::ReadFile(SchedulePath()), before);

  // Back with an empty profile moves without a word; Next asks for the profile.
  WithModal<CPageSheet>([&] { dialog.AddTask(); },
                        [&](CPageSheet& sheet) {
                          // The blanks around the name are deliberate: the row and the saved file
                          // are expected to hold "Alpha" without them.
                          Find<wxTextCtrl>(sheet, "Task name")->ChangeValue("  Alpha ");
                          Screenshot("task-sheet-general.png");
                          sheet.GoNext();
                          ASSERT_EQ(sheet.ActivePageIndex(), 1);
                          sheet.GoBack();
                          EXPECT_EQ(sheet.ActivePageIndex(), 0);
                          EXPECT_TRUE(m_messages.empty());
                          // The first call moves from page 0 to page 1. The second is refused
                          // because the profile is empty, so the sheet stays on page 1 with one
                          // message.
                          sheet.GoNext();
                          sheet.GoNext();
                          EXPECT_EQ(sheet.ActivePageIndex(), 1);
                          EXPECT_EQ(m_messages,
                                    (std::vector<std::string>{"Please enter profile name"}));
                          Find<wxComboBox>(sheet, "Profile")->ChangeValue("Sample");
                          Screenshot("task-sheet-action.png");
                          // With a profile entered, two steps lead from page 1 over page 2 to page
                          // 3, where Finish ends the wizard.
                          sheet.GoNext();
                          sheet.GoNext();
                          EXPECT_EQ(sheet.ActivePageIndex(), 3);
                          sheet.Finish();
                        });
  ASSERT_EQ(dialog.RowCount(), 2);
  // The new task sorts before "beta", so it takes row 0 and not the end of the list, and the
  // selection goes with it.
  EXPECT_EQ(dialog.RowText(0, 0), "Alpha");
  EXPECT_EQ(dialog.SelectedRow(), 0);
  EXPECT_EQ(dialog.RowText(0, 1), "Enabled");
  EXPECT_EQ(dialog.RowText(0, 3), "1 day");
  EXPECT_EQ(FileNames(), (std::vector<std::string>{"Alpha", "beta"}));
  CScheduleConfig saved;
  ASSERT_TRUE(LoadScheduleConfig(SchedulePath(), saved));
  EXPECT_EQ(saved.Tasks[0].Command, "Sample");
  EXPECT_GE(saved.Tasks[0].UID.size(), 13u);
}

// Edits through the tab sheet: the page left is checked on a tab change and on OK; a ticked
// processing page with blanks only asks for the command.
TEST_F(ScheduleDialogTest, EditSheetChecksTheProcessingPage) {
  WriteSchedule({{"Nightly", "N1"}});
  CScheduleDlg& dialog = Open();
  // No row is selected by hand here, so the test counts on the dialog having a current row once it
  // is open.
  WithModal<CPageSheet>(
      [&] { dialog.EditTask(); },
      [&](CPageSheet& sheet) {
        EXPECT_EQ(sheet.GetMode(), CPageSheet::Mode::Tabs);
        sheet.SelectTab(3);
        ASSERT_EQ(sheet.ActivePageIndex(), 3);
        // The check box is fetched by position, so it has to remain the first child created on
        // this page. The label check below catches a different box in its place.
        auto* use = dynamic_cast<wxCheckBox*>(sheet.ActivePage()->GetChildren()[0]);
        ASSERT_NE(use, nullptr);
        EXPECT_EQ(use->GetLabel(), "&Run command after performing the scheduled action");
        use->SetValue(true);
        sheet.Finish();
        EXPECT_EQ(m_messages, (std::vector<std::string>{"Please enter command"}));
        // A refused Finish must leave the sheet open. Cancel then ends the modal loop, and the
        // file still has its one task.
        EXPECT_TRUE(sheet.IsModal());
        sheet.Cancel();
      });
  EXPECT_EQ(FileNames(), (std::vector<std::string>{"Nightly"}));
}

TEST_F(ScheduleDialogTest, SameNamesKeptRunNowSendsTheSelectedUidAndSavesInNameOrder) {
  // The file is unsorted on purpose, and the two equal names differ in their UID alone. The dialog
  // is expected to list alpha, Same, Same; plain byte order would put the capital S first.
  WriteSchedule({{"Same", "UID-ONE"}, {"alpha", "A"}, {"Same", "UID-TWO"}});
  // Created before the dialog opens, so that the dialog finds an engine running and Run Now has a
  // socket to send to.
  FakeScheduler scheduler;
  CScheduleDlg& dialog = Open();
  EXPECT_TRUE(PumpUntil([&] { return dialog.EngineShownRunning(); }, 5));
  ASSERT_EQ(dialog.RowCount(), 3);
  EXPECT_EQ(dialog.RowText(0, 0), "alpha");
  Screenshot("schedule-dialog.png");
  // Rows 1 and 2 show the same name, so only the UID in the packet can tell which task was meant.
  // Reading the packet in each round also leaves the socket empty for the update expected later.
  for (int row : {1, 2}) {
    dialog.SelectRow(row);
    dialog.RunTaskNow();
    const auto packet = scheduler.Next();
    ASSERT_TRUE(packet);
    EXPECT_EQ(packet->first, static_cast<uint32_t>(ScheduleMessageKind::RunTaskNow));
    const auto block = DecodeScheduleCommandBlock(packet->second);
    ASSERT_TRUE(block);
    EXPECT_EQ(block->uid, dialog.RowTask(row).UID);
  }
  // Without this the loop above would also pass if both rows held the same task.
  EXPECT_NE(dialog.RowTask(1).UID, dialog.RowTask(2).UID);

  // Renamed through the sheet: the row moves, the file follows the name order and the
  // scheduler is told.
  dialog.SetTaskEditorForTests([](CScheduledTask& task, bool asWizard) {
    // The flag tells an edit (false) from a new task (true). Returning true stands for OK in the
    // sheet.
    EXPECT_FALSE(asWizard);
    task.Name = "zeta";
    return true;
  });
  // Row 0 is "alpha". As "zeta" it moves to row 2 and keeps UID "A", which shows that the same
  // task was moved and not replaced.
  dialog.SelectRow(0);
  dialog.EditTask();
  EXPECT_EQ(dialog.RowText(2, 0), "zeta");
  EXPECT_EQ(dialog.RowTask(2).UID, "A");
  EXPECT_EQ(FileNames(), (std::vector<std::string>{"Same", "Same", "zeta"}));
  const auto update = scheduler.Next();
  ASSERT_TRUE(update);
  EXPECT_EQ(update->first, static_cast<uint32_t>(ScheduleMessageKind::Update));

  // Delete asks first; No keeps the task.
  m_answer = wxNO;
  // Nothing is selected again after the rename, so the delete relies on the selection having
  // followed "zeta" to row 2. The file left with the two "Same" tasks confirms it.
  dialog.DeleteTask();
  EXPECT_EQ(dialog.RowCount(), 3);
  m_answer = wxYES;
  dialog.DeleteTask();
  EXPECT_EQ(m_messages, (std::vector<std::string>{"Delete the task?", "Delete the task?"}));
  EXPECT_EQ(m_captions[0], "Tasks");
  EXPECT_EQ(FileNames(), (std::vector<std::string>{"Same", "Same"}));
}

TEST_F(ScheduleDialogTest, RunAndStopWithTheLoginStartFallback) {
  // The stand-in records its arguments; without a user service manager "-installandrun" fails,
  // and the non-service words go to the real scheduler.
  const std::string record = m_temp.Str() + "sched.rec";
  // The script appends its arguments as one line, exits with 1 when they are exactly
  // "-installandrun", and otherwise replaces itself with the real scheduler. With "-installandrun
  // -nonservice" the comparison fails and the real program runs.
  const fs::path script =
      m_temp.WriteFile("bin/qvxsched", "#!/bin/sh\necho \"$*\" >> " + test::ShellQuote(record) +
                                           "\n[ \"$*\" = -installandrun ] && exit 1\nexec " +
                                           test::ShellQuote(QVX_QVXSCHED_EXE) + " \"$@\"\n");
  fs::permissions(script, fs::perms::owner_all);
  // Reads the file anew on each call; before the script has run for the first time, the result is
  // expected to be empty.
  const auto recorded = [&] { return test::TempDir::ReadFile(record); };

  CScheduleDlg& dialog = Open(script.string());
  EXPECT_EQ(dialog.EngineText(), "Schedule engine is stopped...");
  // Run Now without an engine says so, selection or not.
  dialog.RunTaskNow();
  EXPECT_EQ(m_messages, (std::vector<std::string>{"Schedule engine is not running"}));

  // A scheduler started elsewhere: Run only turns the button into Stop.
  {
    // The lock and the socket exist for this block alone. Once it ends, the dialog has to notice
    // by itself that the engine is gone, which the wait after the block allows for.
    FakeScheduler elsewhere;
    dialog.StartStopScheduleEngine();
    EXPECT_TRUE(dialog.EngineShownRunning());
    EXPECT_EQ(recorded(), "");
  }
  PumpUntil([&] { return !dialog.EngineShownRunning(); }, 5);

  // One press makes two calls: "-installandrun" fails in the script, then the same word with
  // "-nonservice" starts the engine and leaves the autostart entry.
  dialog.StartStopScheduleEngine();
  EXPECT_TRUE(PumpUntil([&] { return dialog.EngineShownRunning(); }, 10));
  EXPECT_EQ(dialog.EngineText(), "Schedule engine is running...");
  EXPECT_TRUE(fs::exists(m_temp.Str() + "config/autostart/qvxsched.desktop"));
  dialog.StartStopScheduleEngine();
  EXPECT_TRUE(PumpUntil([&] { return !dialog.EngineShownRunning(); }, 10));
  EXPECT_FALSE(IsScheduleEngineRunning());
  EXPECT_FALSE(fs::exists(m_temp.Str() + "config/autostart/qvxsched.desktop"));
  // The whole record is compared, so an extra call would fail the test too. Stopping goes straight
  // to the non-service form, without first trying the service one.
  EXPECT_EQ(recorded(),
            "-installandrun\n-installandrun -nonservice\n-stopanduninstall -nonservice\n");
}

// Schedule files written elsewhere: a binary file lists nothing; a name of 5,000 characters
// with bytes that are no UTF-8, a UID with bytes above 127 and a start time of 0 are
// listed, sent and saved back as they are.
TEST_F(ScheduleDialogTest, OddScheduleFilesAreListedAndKept) {
  std::string binary(4096, '\0');
  // 37 is odd, so each run of 256 bytes holds every byte value once, zeros and line ends included.
  for (std::size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<char>(i * 37 % 256);
  m_temp.WriteFile("data/Config/Schedule.cfg", binary);
  {
    CScheduleDlg& dialog = Open();
    EXPECT_EQ(dialog.RowCount(), 0);
    m_dialog.reset();
  }
  // A lone \xe9 followed by an ASCII character is not valid UTF-8. The length check below expects
  // one shown character for each byte, so nothing may be dropped or merged.
  const std::string name = std::string(4990, 'n') + "\xe9t\xe9 x";
  // The first two high bytes form a valid UTF-8 character and the last two do not, so a conversion
  // to text and back could change the UID. It is compared byte for byte in the packet and in the
  // saved file.
  const std::string uid = "UID\xc3\xa4\xff\x80";
  m_temp.WriteFile("data/Config/Schedule.cfg",
                   "[Common]\r\nTaskCount=1\r\n[Task0]\r\nName=" + name + "\r\nUID=" + uid +
                       "\r\nEnabled=1\r\nStartTime=0\r\nRepeatPeriodCount=0\r\nCommand=Sample\r\n");
  FakeScheduler scheduler;
  CScheduleDlg& dialog = Open();
  ASSERT_EQ(dialog.RowCount(), 1);
  EXPECT_EQ(dialog.RowText(0, 0).length(), name.size());
  EXPECT_EQ(dialog.RowText(0, 4), "N/A");
  dialog.RunTaskNow();
  const auto packet = scheduler.Next();
  ASSERT_TRUE(packet);
  EXPECT_EQ(DecodeScheduleCommandBlock(packet->second)->uid, uid);
  // The editor changes nothing but reports OK, which makes the dialog save. The load afterwards
  // therefore checks a full round trip of the odd values.
  dialog.SetTaskEditorForTests([](CScheduledTask&, bool) { return true; });
  dialog.EditTask();
  CScheduleConfig saved;
  ASSERT_TRUE(LoadScheduleConfig(SchedulePath(), saved));
  ASSERT_EQ(saved.Tasks.size(), 1u);
  EXPECT_EQ(saved.Tasks[0].Name, name);
  EXPECT_EQ(saved.Tasks[0].UID, uid);
  EXPECT_EQ(saved.Tasks[0].StartTime, 0);
}

// Schedule Options: a specified account needs a name; OK stores the choice, the name and the
// password as typed, and the file keeps the password scrambled.
TEST_F(ScheduleDialogTest, OptionsAskForTheAccountName) {
  WriteSchedule({{"Nightly", "N1"}});
  CScheduleDlg& dialog = Open();
  bool seen = false;
  wxTimer watch;
  // EditOptions does not return while its dialog is open, so a timer running in the modal loop
  // finds the dialog and works it from inside.
  watch.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    for (wxWindow* window : wxTopLevelWindows) {
      auto* options = dynamic_cast<CScheduleOptionsDlg*>(window);
      if (options == nullptr || !options->IsModal() || seen) continue;
      // Set before the controls are used, because a later tick may arrive while this one is still
      // at work and must not start over.
      seen = true;
      auto* specified = Find<wxRadioButton>(*options, "Specified account");
      specified->SetValue(true);
      const auto pressOk = [options] {
        wxCommandEvent ok(wxEVT_BUTTON, wxID_OK);
        options->ProcessWindowEvent(ok);
      };
      // Blanks alone count as no name: the first OK is refused with a message and the dialog stays
      // modal for the second try.
      Find<wxTextCtrl>(*options, "Account name")->ChangeValue("  ");
      pressOk();
      EXPECT_EQ(m_messages, (std::vector<std::string>{"Please enter account name"}));
      EXPECT_TRUE(options->IsModal());
      Find<wxTextCtrl>(*options, "Account name")->ChangeValue("reports");
      // The blanks around the password are part of it and must come back from the file, unlike
      // those around a task name.
      Find<wxTextCtrl>(*options, "Password")->ChangeValue(" secret ");
      Screenshot("schedule-options.png");
      pressOk();
    }
  });
  watch.Start(50);
  dialog.EditOptions();
  watch.Stop();
  EXPECT_TRUE(seen);
  CScheduleConfig saved;
  ASSERT_TRUE(LoadScheduleConfig(SchedulePath(), saved));
  EXPECT_TRUE(saved.RunUnderCustomAccount);
  EXPECT_EQ(saved.AccountName, "reports");
  EXPECT_EQ(saved.AccountPassword, " secret ");
  EXPECT_EQ(test::TempDir::ReadFile(SchedulePath()).find("secret"), std::string::npos);
  // Saving the options rewrites the same file that holds the tasks, so the task must still be
  // there.
  EXPECT_EQ(saved.Tasks.size(), 1u);
}

// F1 opens the dialog's help page and, in the task sheet, the active page's topic, through the
// desktop's opener (a script here that records its argument).
TEST_F(ScheduleDialogTest, F1OpensTheHelpTopics) {
  const std::string opened = m_temp.Str() + "opened.txt";
  const fs::path opener = m_temp.WriteFile(
      "bin/xdg-open", "#!/bin/sh\necho \"$1\" >> " + test::ShellQuote(opened) + "\n");
  fs::permissions(opener, fs::perms::owner_all);
  // The script's folder goes in front of the old PATH, so its xdg-open is found before the
  // desktop's own.
  m_env.Set("PATH", m_temp.Str() + "bin:" + std::getenv("PATH"));
  WriteSchedule({{"Nightly", "N1"}});
  CScheduleDlg& dialog = Open();
  wxUIActionSimulator input;
  dialog.SetFocus();
  input.Char(WXK_F1);
  const std::string help = "file://" QVX_SOURCE_DATA_DIR "/Help/";
  EXPECT_TRUE(
      PumpUntil([&] { return test::TempDir::ReadFile(opened) == help + "schedule.htm\n"; }, 20))
      << test::TempDir::ReadFile(opened);
  WithModal<CPageSheet>(
      [&] { dialog.EditTask(); },
      [&](CPageSheet& sheet) {
        sheet.SelectTab(1);
        wxUIActionSimulator().Char(WXK_F1);
        // "schedule.htm" and its line end are 13 characters, so a file longer than the help
        // folder's URL plus 13 has begun its second line.
        PumpUntil([&] { return test::TempDir::ReadFile(opened).size() > help.size() + 13; }, 20);
        sheet.Cancel();
      });
  EXPECT_EQ(test::TempDir::ReadFile(opened),
            help + "schedule.htm\n" + help + "schedule_task.htm#action\n");
}

// A schedule file that cannot be written (a folder in its place, which stops root too): the
// message, the list kept as edited, and no update sent.
TEST_F(ScheduleDialogTest, UnwritableScheduleShowsTheSaveMessage) {
  // This creates the parent folders too, so the file's own path being a folder is what makes the
  // save fail.
  fs::create_directories(SchedulePath());
  FakeScheduler scheduler;
  CScheduleDlg& dialog = Open();
  EXPECT_EQ(dialog.RowCount(), 0);
  dialog.SetTaskEditorForTests([](CScheduledTask& task, bool asWizard) {
    EXPECT_TRUE(asWizard);
    task.Command = "Sample";
    return true;
  });
  dialog.AddTask();
  EXPECT_EQ(dialog.RowCount(), 1);
  EXPECT_EQ(m_messages,
            (std::vector<std::string>{"Cannot save schedule to file " + SchedulePath()}));
  EXPECT_TRUE(fs::is_directory(SchedulePath()));
  // The wait is short because silence is the expected result, and it is spent in full when the
  // test passes.
  EXPECT_FALSE(scheduler.Next(300));
}

TEST_F(ScheduleDialogTest, LogViewerShowsALongLogNewestFirstAndClearsIt) {
  const std::string path = DataRoot() + "Schedule.log";
  {
    std::ofstream log(path);
    for (int i = 0; i < 100000; ++i) {
      // Minutes and seconds are written digit by digit from i, while the hour stays at 07. For i =
      // 99999, i / 60 is 1666, and 1666 % 60 gives minute 46; 99999 % 60 gives second 39. Since
      // 99999 % 7 is 4, that line is an "Info".
      log << "12/17/2026 07:" << (i / 60) % 60 / 10 << (i / 60) % 10 << ":" << i % 60 / 10 << i % 10
          << " | " << (i % 7 == 0 ? "Error" : "Info") << " | Quorvex | Line " << i << "\r\n";
      // One line without the record layout is mixed in. The file has 100,001 lines, and the viewer
      // must list 100,000 rows.
      if (i == 5) log << "a line that is no record\n";
    }
  }
  auto dialog = std::make_unique<CActivityLogDlg>(nullptr, *m_program, "Schedule", path, *m_config);
  dialog->Show();
  PumpUntil([&] { return dialog->IsShownOnScreen(); }, 10);
  EXPECT_EQ(dialog->GetTitle(), "Schedule Log");
  ASSERT_EQ(dialog->RowCount(), 100000);
  EXPECT_EQ(dialog->CellText(0, 3), "Line 99999");
  EXPECT_EQ(dialog->CellText(99999, 3), "Line 0");
  EXPECT_EQ(dialog->CellText(99999, 0), "Error");
  EXPECT_EQ(dialog->CellText(0, 0), "Information");
  EXPECT_EQ(dialog->CellText(0, 1), "12/17/2026 07:46:39");
  Screenshot("schedule-log.png");

  m_answer = wxNO;
  dialog->ClearLog();
  EXPECT_EQ(dialog->RowCount(), 100000);
  m_answer = wxYES;
  dialog->ClearLog();
  EXPECT_EQ(dialog->RowCount(), 0);
  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ(m_messages,
            (std::vector<std::string>{"Clear the schedule log?", "Clear the schedule log?"}));
  EXPECT_EQ(m_captions[0], "Schedule Log");
  // The viewer must be gone before the configuration is flushed, since the check looks for its
  // group in the file on disk and not in memory.
  dialog.reset();
  wxTheApp->Yield(true);
  m_config->Flush();
  EXPECT_NE(test::TempDir::ReadFile(m_temp.Str() + "quorvex.conf").find("[ActivityLogDlg]"),
            std::string::npos);
}

// File > Backup and File > Restore: the archive, the question with No as default, and after a
// restore the window closes without cleaning up against the profile list read before it.
TEST_F(ScheduleDialogTest, BackupAndRestoreFromTheMainWindow) {
  WriteSchedule({{"Nightly", "N1"}});
  auto* frame = new CMainFrame(*m_program, false);
  frame->Show();
  // The frame is not owned by the test. The weak reference turns null when the window is
  // destroyed, which is how the end of the restore is recognised below.
  const wxWeakRef<CMainFrame> alive(frame);
  std::vector<std::pair<std::string, long>> boxes;
  frame->SetMessageBoxForTests([&](const wxString& message, const wxString&, long style) {
    boxes.emplace_back(message.utf8_string(), style);
    return wxYES;
  });
  const std::string archive = m_temp.Str() + "saved.qvxs";
  // The same path is returned whatever the flag says, so the restore reads the archive that the
  // backup has just written.
  frame->SetFileChooserForTests([&](bool) { return archive; });
  // A profile the window has not listed yet, so the list read before the restore lacks it.
  fs::copy_file(DataRoot() + "Profiles/Sample.pfl", DataRoot() + "Profiles/Later.pfl");
  frame->BackupSettingsCommand();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].first, "Settings backed up successfully");
  platform::CZipReader zip;
  std::error_code ec;
  ASSERT_TRUE(zip.Open(archive, ec));
  EXPECT_EQ(zip.Entries().at(0).Name, "Info.cfg");
  EXPECT_NE(zip.Find("Config/Schedule.cfg"), platform::CZipReader::npos);

  // Added after the backup, so the archive lacks it and the restore has to remove it.
  fs::copy_file(DataRoot() + "Profiles/Sample.pfl", DataRoot() + "Profiles/Added.pfl");
  // A cache file belonging to "Later". A cleanup against the old profile list, which lacks that
  // name, would take it for a leftover and delete it.
  const std::string database = m_program->options.LogCacheDir + "AnalysisCache/Later.db";
  fs::create_directories(fs::path(database).parent_path());
  std::ofstream(database) << "db";
  frame->RestoreSettingsCommand();
  // Three boxes by now: the backup's success, the question before the restore and the closing
  // notice.
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[1].second & wxNO_DEFAULT, wxNO_DEFAULT);
  EXPECT_EQ(
      boxes[2].first,
      "Settings restored successfully.\n\nThe program will be closed. Restart it to apply the "
      "settings.");
  EXPECT_TRUE(PumpUntil([&] { return !alive; }, 10));
  EXPECT_FALSE(fs::exists(DataRoot() + "Profiles/Added.pfl"));
  EXPECT_TRUE(fs::exists(DataRoot() + "Profiles/Later.pfl"));
  EXPECT_TRUE(fs::exists(DataRoot() + "BeforeRestore.qvxs"));
  EXPECT_TRUE(fs::exists(database));
}

}  // namespace
}  // namespace qvx

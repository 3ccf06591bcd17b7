// The hosts of the settings pages with test pages: the Options tree dialog (lazy pages, OK that
// checks every page made so far, groups, help, Enter in a multi-line text), the Profile
// Properties sheet as a wizard and as tabs, and the Options command of the main window.
#include <gtest/gtest.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "../common/TempDir.h"
#include "GuiTestSupport.h"
#include "app/core/desktop/DesktopRules.h"
#include "app/core/program/ProgramOptions.h"
#include "app/core/settings/OptionsChanges.h"
#include "app/gui/MainFrame.h"
#include "app/gui/OptionsCommand.h"
#include "app/gui/ProfilePropertiesSheet.h"
#include "settingsui/MessageBox.h"
#include "settingsui/PageSheet.h"
#include "settingsui/SAPrefsDialog.h"

namespace qvx {
namespace {

namespace fs = std::filesystem;
using test::EnvGuards;
using test::PumpUntil;
using test::Screenshot;
using test::SetSessionFolders;
using test::WithModal;

// A page with one text bound to value; it refuses to store the text "bad" (with a message and
// the focus on the text), and counts how often it was filled and stored.
class CTextPage : public CSheetPage {
 public:
  // The page only holds a reference to its counters, so a test can still read them after the
  // dialog has destroyed the page.
  struct Counts {
    int made = 0;
    int fills = 0;
    int stores = 0;
  };

  // Pages made with a plain parent, as in the Options tree, leave m_wizardButtons at 0.
  CTextPage(wxWindow* parent, const wxString& title, std::string& value, Counts& counts,
            bool multiLine = false)
      : CSheetPage(parent, title), m_value(value), m_counts(counts) {
    Build(multiLine);
  }
  // Pages made for a sheet pass the buttons they want, which OnSetActive applies each time the
  // page becomes active.
  CTextPage(CPageSheet& sheet, const wxString& title, std::string& value, Counts& counts,
            int wizardButtons)
      : CSheetPage(sheet, title), m_value(value), m_counts(counts), m_wizardButtons(wizardButtons) {
    Build(false);
  }

  wxTextCtrl* Text() const { return m_text; }
  // Copies the bound value into the text. ChangeValue sends no text event, so filling doesn't look
  // like typing. A second fill would overwrite what was typed, which is why fills are counted.
  void FillControls() override {
    ++m_counts.fills;
    m_text->ChangeValue(wxString::FromUTF8(m_value));
  }
  // The attempt is counted before the check, so a refused store counts too. On "bad" the bound
  // value stays as it was and false tells the host to keep the page open; any other text, even an
  // empty one, is written as typed, without trimming.
  bool StoreValues(PageLeave) override {
    ++m_counts.stores;
    const std::string typed = m_text->GetValue().utf8_string();
    if (typed == "bad") {
      ShowMessageBox(this, GetPageTitle() + ": please enter a good value", "Quorvex",
                     wxOK | wxICON_EXCLAMATION);
      m_text->SetFocus();
      return false;
    }
    m_value = typed;
    return true;
  }
  // The topic follows from the title: "Files" gives "options_files.htm". Tests look for that name
  // in what the recording opener wrote.
  std::string HelpTopic() const override {
    return "options_" + GetPageTitle().Lower().utf8_string() + ".htm";
  }
  void OnSetActive() override { SetWizardButtons(m_wizardButtons); }

 private:
  // Shared by both constructors and run once per page, so made counts the pages constructed. The
  // text is left empty here; the value arrives with FillControls.
  void Build(bool multiLine) {
    ++m_counts.made;
    m_text = new wxTextCtrl(this, wxID_ANY, "", wxDefaultPosition, FromDIP(wxSize(320, -1)),
                            multiLine ? wxTE_MULTILINE : 0);
    m_text->SetName(GetPageTitle() + " text");
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(new wxStaticText(this, wxID_ANY, GetPageTitle() + " value:"));
    // A multi-line text gets proportion 1 and takes the spare height, while a single-line one
    // keeps its own height and only grows in width.
    sizer->Add(m_text, wxSizerFlags(multiLine ? 1 : 0).Expand().Border(wxTOP, FromDIP(4)));
    SetSizer(sizer);
  }

  // Bound, not copied: the owner of the value must outlive the page, and must not move the value
  // while the page exists.
  std::string& m_value;
  Counts& m_counts;
  int m_wizardButtons = 0;
  wxTextCtrl* m_text = nullptr;
};

class SettingsHostsTest : public test::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    SetSessionFolders(m_env, m_temp.Str());
    // Help topics reach a recording opener.
    m_opened = test::InstallRecordingOpener(m_env, m_temp.Str());
    // Stands in for the user: the text is recorded for the test to compare, and the answer is
    // wxOK. The hook captures this fixture, so TearDown has to remove it.
    SetMessageBoxHookForTests([this](const wxString& message, const wxString&, long) {
      m_messages.push_back(message.utf8_string());
      return wxOK;
    });
    m_program = std::make_unique<CProgramOptions>();
    m_program->LoadAll();
  }
  // The order matters. The hook goes first because it points into the fixture; then the frame is
  // closed by force and pending events are run, so that it is gone before the m_program it was
  // built on is released.
  void TearDown() override {
    SetMessageBoxHookForTests({});
    if (m_frame != nullptr) {
      m_frame->Close(true);
      wxTheApp->Yield(true);
      m_frame = nullptr;
    }
    m_program.reset();
    TempDirTest::TearDown();
  }
  EnvGuards m_env;
  std::string m_opened;
  std::unique_ptr<CProgramOptions> m_program;
  std::vector<std::string> m_messages;
  // Stays null in tests that open no main window. It is a plain pointer because wxWidgets destroys
  // top-level windows itself once they are closed.
  CMainFrame* m_frame = nullptr;
};

// The Options tree's shape with test pages: three groups, each with pages.
struct TreeOfTestPages {
  // One row of the table: group is an index into groups, value is the string the page edits in
  // place, and entry stays kNoEntry until AddTo has filled it in.
  struct Page {
    const char* title;
    int group;
    std::string value;
    CTextPage::Counts counts;
    int entry = CSAPrefsDialog::kNoEntry;
  };
  std::vector<int> groups;
  // Files and Proxy start with "bad", so each refuses OK until a test types something else. They
  // sit in different groups with accepted pages between them, which makes the order of checking
  // visible.
  std::vector<Page> pages = {{"General", 0, "one", {}}, {"Files", 0, "bad", {}},
                             {"Notes", 0, "a\nb", {}},  {"Format", 1, "html", {}},
                             {"Items", 1, "50", {}},    {"Proxy", 2, "bad", {}}};

  // Groups are added first, because each page needs the entry number of its parent. Call it once
  // per object: a second call would append to groups, and the indexes in pages would still lead to
  // the first three.
  void AddTo(CSAPrefsDialog& dialog) {
    for (const char* group : {"Analysis", "Report", "Network"}) {
      groups.push_back(dialog.AddPage(group, {}));
    }
    for (Page& page : pages) {
      const bool multiLine = std::string(page.title) == "Notes";
      // The factory keeps a reference to the row in the vector and may run much later, when the
      // entry is first shown. So pages must not grow or be reassigned after this, and the object
      // must outlive the dialog. The last argument marks General as the start entry.
      page.entry = dialog.AddPage(
          page.title,
          [&page, multiLine](wxWindow* parent) {
            return new CTextPage(parent, page.title, page.value, page.counts, multiLine);
          },
          groups[static_cast<std::size_t>(page.group)], std::string(page.title) == "General");
    }
  }
  // Looks a page up by its title. An unknown title throws instead of adding a row, so a misspelt
  // name in a test fails at once.
  Page& operator[](const std::string& title) {
    for (Page& page : pages) {
      if (title == page.title) return page;
    }
    throw std::out_of_range(title);
  }
};

TEST_F(SettingsHostsTest, TreeDialogMakesPagesWhenShownAndChecksThemOnOk) {
  TreeOfTestPages tree;
  CSAPrefsDialog dialog(nullptr, "Options");
  tree.AddTo(dialog);
  int result = wxID_NONE;
  // The first function blocks in ShowModal, and the second drives the dialog while it is open. A
  // failed ASSERT in the second leaves only that function, not the test.
  WithModal<CSAPrefsDialog>(
      [&] { result = dialog.ShowModal(); },
      [&](CSAPrefsDialog& shown) {
        // The start entry is shown; nothing else is made yet.
        EXPECT_EQ(shown.ShownEntry(), tree["General"].entry);
        EXPECT_EQ(tree["Files"].counts.made, 0);
        Screenshot("options-tree.png");

        // Switching checks nothing, and what was typed stays in the page.
        shown.SelectEntry(tree["Files"].entry);
        // The pointer is used again after several switches, which relies on the dialog keeping a
        // page once it is made.
        auto* files = dynamic_cast<CTextPage*>(shown.ShownPage());
        ASSERT_NE(files, nullptr);
        shown.SelectEntry(tree["Proxy"].entry);
        shown.SelectEntry(tree["General"].entry);
        EXPECT_EQ(tree["General"].counts.stores, 0);
        EXPECT_EQ(tree["Files"].counts.stores, 0);
        // General has been shown twice but filled once; a refill on return would lose what the
        // user had typed.
        EXPECT_EQ(tree["General"].counts.fills, 1);
        dynamic_cast<CTextPage*>(shown.ShownPage())->Text()->ChangeValue("two");

        // A group shows its first child's page.
        shown.SelectEntry(tree.groups[1]);
        EXPECT_EQ(shown.ShownEntry(), tree["Format"].entry);
        EXPECT_NE(shown.CreatedPage(tree["Format"].entry), nullptr);

        // OK: the first refusing page in tree order is shown, the dialog stays open.
        shown.Ok();
        // Proxy was made as well and also holds "bad", yet only the message from Files is
        // recorded: checking stops at the first refusal.
        EXPECT_TRUE(shown.IsModal());
        EXPECT_EQ(shown.ShownEntry(), tree["Files"].entry);
        EXPECT_EQ(m_messages, std::vector<std::string>{"Files: please enter a good value"});
        Screenshot("options-tree-refused.png");
        files->Text()->ChangeValue("csv");
        // With Files corrected to "csv", the same check now gets as far as Proxy, and a third OK
        // is needed to close the dialog.
        shown.Ok();
        EXPECT_TRUE(shown.IsModal());
        EXPECT_EQ(shown.ShownEntry(), tree["Proxy"].entry);
        dynamic_cast<CTextPage*>(shown.ShownPage())->Text()->ChangeValue("proxy.example");
        shown.Ok();
        EXPECT_FALSE(shown.IsModal());
      });
  EXPECT_EQ(result, wxID_OK);
  EXPECT_EQ(tree["General"].value, "two");
  EXPECT_EQ(tree["Files"].value, "csv");
  EXPECT_EQ(tree["Proxy"].value, "proxy.example");
  // Format was made by selecting its group, so it took part in OK, and its unchanged text came
  // back as "html".
  EXPECT_EQ(tree["Format"].value, "html");
  // Never shown: never made, never checked, the owner's value kept.
  EXPECT_EQ(tree["Notes"].counts.made, 0);
  EXPECT_EQ(tree["Items"].counts.made, 0);
  EXPECT_EQ(tree["Items"].value, "50");
}

TEST_F(SettingsHostsTest, TreeDialogCancelStoresNothingAndHelpAsksTheShownPage) {
  TreeOfTestPages tree;
  // Replaces the "bad" of the table before the page is made, so the final comparison shows that
  // neither the typed "new" nor anything else was stored.
  tree["Files"].value = "old";
  CSAPrefsDialog dialog(nullptr, "Options");
  tree.AddTo(dialog);
  int result = wxID_NONE;
  WithModal<CSAPrefsDialog>(
      [&] { result = dialog.ShowModal(); },
      [&](CSAPrefsDialog& shown) {
        shown.SelectEntry(tree["Files"].entry);
        dynamic_cast<CTextPage*>(shown.ShownPage())->Text()->ChangeValue("new");
        shown.ShowHelp();
        shown.Cancel();
      });
  EXPECT_EQ(result, wxID_CANCEL);
  EXPECT_EQ(tree["Files"].value, "old");
  EXPECT_EQ(tree["Files"].counts.stores, 0);
  // The opener's file may appear some time after ShowHelp returns, so the test waits for it before
  // reading.
  ASSERT_TRUE(PumpUntil([&] { return fs::exists(m_opened); }, 10));
  const std::string opened = test::TempDir::ReadFile(m_opened);
  EXPECT_NE(opened.find("options_files.htm"), std::string::npos) << opened;
}

TEST_F(SettingsHostsTest, KeysMoveThroughTheTreeTypeLineBreaksInAMultiLineTextAndOpenHelp) {
  TreeOfTestPages tree;
  CSAPrefsDialog dialog(nullptr, "Options");
  tree.AddTo(dialog);
  WithModal<CSAPrefsDialog>(
      [&] { dialog.ShowModal(); },
      [&](CSAPrefsDialog& shown) {
        // Down in the tree shows the next entry's page, made as it comes.
        auto* treeCtrl = wxWindow::FindWindowByName("Options tree", &shown);
        ASSERT_NE(treeCtrl, nullptr);
        // Simulated keys go to whichever window has the focus, so the test waits for the focus to
        // arrive before sending any.
        treeCtrl->SetFocus();
        PumpUntil([&] { return treeCtrl->HasFocus(); }, 5);
        wxUIActionSimulator keys;
        // Starting on General, the first key reaches Files and the second Notes, so Files is made
        // in passing but not asked to store.
        keys.Char(WXK_DOWN);
        keys.Char(WXK_DOWN);
        ASSERT_TRUE(PumpUntil([&] { return shown.ShownEntry() == tree["Notes"].entry; }, 5));
        EXPECT_EQ(tree["Files"].counts.made, 1);
        EXPECT_EQ(tree["Files"].counts.stores, 0);

        wxTextCtrl* notes = dynamic_cast<CTextPage*>(shown.ShownPage())->Text();
        notes->SetFocus();
        // With the insertion point at the end, Return and "c" turn "a\nb" into "a\nb\nc".
        notes->SetInsertionPointEnd();
        PumpUntil([&] { return notes->HasFocus(); }, 5);
        keys.Char(WXK_RETURN);
        keys.Char('c');
        EXPECT_TRUE(PumpUntil([&] { return notes->GetValue() == "a\nb\nc"; }, 5))
            << notes->GetValue().utf8_string();
        // Return was taken by the text and did not press the dialog's default button.
        EXPECT_TRUE(shown.IsModal());

        // F1 opens the shown page's topic.
        keys.Char(WXK_F1);
        // Waits for the topic name as well as the file, since the file can exist before its text
        // has been written.
        EXPECT_TRUE(PumpUntil(
            [&] {
              return fs::exists(m_opened) && test::TempDir::ReadFile(m_opened).find(
                                                 "options_notes.htm") != std::string::npos;
            },
            10));
        shown.Cancel();
      });
}

// Adds a Name page and a Domain page over the profile copy, each asking for its wizard buttons.
void AddNameAndDomainPages(CPageSheet& sheet, CProfile& edited, CTextPage::Counts& counts) {
  // Both pages edit the working profile handed in by the sheet, not the caller's, and share one
  // set of counters. The first offers only Next; the last offers Back and Finish.
  sheet.AddPage(new CTextPage(sheet, "General", edited.Name, counts, kWizardNext));
  sheet.AddPage(new CTextPage(sheet, "Site", edited.Domain, counts, kWizardBack | kWizardFinish));
}

TEST_F(SettingsHostsTest, ProfileSheetIsAWizardForANewProfileAndTabsOtherwise) {
  struct Case {
    bool isNew;
    bool finish;  // else Cancel
  };
  for (const Case c : {Case{true, true}, Case{true, false}, Case{false, true}}) {
    SCOPED_TRACE(c.isNew ? (c.finish ? "new, Finish" : "new, Cancel") : "edit, OK");
    CProfile profile(m_program->options, &m_program->tableDefinitions);
    profile.Name = "New Profile";
    profile.Domain = "www.example.com";
    CTextPage::Counts counts;
    bool stored = false;
    WithModal<CPageSheet>(
        [&] {
          stored = ShowProfileProperties(nullptr, profile, c.isNew, *m_program,
                                         [&](CPageSheet& sheet, CProfile& edited) {
                                           AddNameAndDomainPages(sheet, edited, counts);
                                           return std::function<void()>();
                                         });
        },
        [&](CPageSheet& sheet) {
          EXPECT_EQ(sheet.GetTitle(), kProfilePropertiesTitle);
          EXPECT_EQ(sheet.GetMode(), c.isNew ? CPageSheet::Mode::Wizard : CPageSheet::Mode::Tabs);
          // Asks for the active page on every call, so the same helper reaches General first and
          // Site after the page change.
          auto text = [&] { return dynamic_cast<CTextPage*>(sheet.ActivePage())->Text(); };
          text()->ChangeValue("  Shop  ");
          if (c.isNew) {
            sheet.GoNext();
          } else {
            sheet.SelectTab(1);
          }
          ASSERT_EQ(sheet.ActivePageIndex(), 1);
          text()->ChangeValue("http://www.shop.example//");
          if (c.isNew) Screenshot("profile-wizard.png");
          if (c.finish) {
            // Finish also serves as OK when the sheet shows tabs.
            sheet.Finish();
          } else {
            sheet.Cancel();
          }
        });
    EXPECT_EQ(stored, c.finish);
    EXPECT_EQ(profile.Name, c.finish ? "Shop" : "New Profile");
    EXPECT_EQ(profile.Domain, c.finish ? "www.shop.example" : "www.example.com");
  }
}

// Option pages over copies of two values, one of them a date or time setting.
class CTestOptionPages : public IOptionPages {
 public:
  // The current options are copied in here, while the new texts are only kept for Type. Nothing
  // reaches the program before CopyBack.
  CTestOptionPages(const CProgramOptions& program, std::string dateFormat, std::string proxy)
      : m_dateFormat(program.options.DateFormat),
        m_proxy(program.options.ProxyAddress),
        m_newDateFormat(std::move(dateFormat)),
        m_newProxy(std::move(proxy)) {}
  // The factories capture this object, so it must live for as long as the dialog can still make
  // pages. The entry numbers saved here are what Type uses later.
  void AddTo(CSAPrefsDialog& dialog) override {
    const int analysis = dialog.AddPage("Analysis", {});
    m_dateEntry = dialog.AddPage(
        "Date & Time",
        [this](wxWindow* parent) {
          return new CTextPage(parent, "Date & Time", m_dateFormat, m_counts);
        },
        analysis, true);
    const int network = dialog.AddPage("Network", {});
    m_proxyEntry = dialog.AddPage(
        "Proxy",
        [this](wxWindow* parent) { return new CTextPage(parent, "Proxy", m_proxy, m_counts); },
        network);
  }
  void CopyBack(CProgramOptions& program) override {
    program.options.DateFormat = m_dateFormat;
    program.options.ProxyAddress = m_proxy;
  }
  // What the user types while the dialog is open.
  void Type(CSAPrefsDialog& dialog) {
    // Selecting the entry first makes its page exist and become the shown one. The typed text
    // reaches m_dateFormat only when the page stores it on OK.
    dialog.SelectEntry(m_dateEntry);
    dynamic_cast<CTextPage*>(dialog.ShownPage())->Text()->ChangeValue(m_newDateFormat);
    dialog.SelectEntry(m_proxyEntry);
    dynamic_cast<CTextPage*>(dialog.ShownPage())->Text()->ChangeValue(m_newProxy);
  }

 private:
  std::string m_dateFormat;
  std::string m_proxy;
  std::string m_newDateFormat;
  std::string m_newProxy;
  CTextPage::Counts m_counts;
  int m_dateEntry = 0;
  int m_proxyEntry = 0;
};

// The column text serves as the witness: a label in an outdated format proves that the row was not
// rewritten, and a label in the current format proves that it was.
TEST_F(SettingsHostsTest, OptionsCommandRelabelsTimeRangesOnlyForDateAndTimeChanges) {
  // A profile over a custom range, whose column shows two dates.
  CProfile custom(m_program->options, &m_program->tableDefinitions);
  custom.Name = "Custom range";
  custom.TimeRangeType = 1;
  custom.StartTime = 1700000000;
  custom.EndTime = 1700600000;
  // The profile has to be on disk before the main window is created for it to turn up in the list.
  ASSERT_TRUE(custom.SaveToFile(DataRoot() + "Profiles/Custom.pfl"));
  COptions& options = m_program->options;
  // Turned off so that the labels follow DateFormat, which the test changes.
  options.SystemDateFormat = false;
  options.DateFormat = "mm/dd/yyyy";
  const std::string usLabel = ProfileTimeRangeText(custom);

  m_frame = new CMainFrame(*m_program, false);
  m_frame->Show();
  wxTheApp->Yield(true);
  int row = -1;
  // The row is found by name, so the test does not depend on the order of the list or on other
  // profiles in it.
  for (int r = 0; r < m_frame->RowCount(); ++r) {
    if (m_frame->RowText(r, 0) == "Custom range") row = r;
  }
  ASSERT_GE(row, 0);
  ASSERT_EQ(m_frame->RowText(row, 2).utf8_string(), usLabel);

  const auto runOptions = [&](const std::string& dateFormat, const std::string& proxy) {
    // Only borrowed: ownership goes to OpenOptions with the returned pointer, and the object is
    // used here just while the dialog is open.
    CTestOptionPages* pages = nullptr;
    WithModal<CSAPrefsDialog>(
        [&] {
          m_frame->OpenOptions([&](CProgramOptions& program, OptionsTableCopies&) {
            auto made = std::make_unique<CTestOptionPages>(program, dateFormat, proxy);
            pages = made.get();
            return made;
          });
        },
        [&](CSAPrefsDialog& dialog) {
          EXPECT_EQ(dialog.GetTitle(), kOptionsTitle);
          pages->Type(dialog);
          dialog.Ok();
        });
  };

  // Only the proxy changes: the column is not written again (it still shows the dates as they
  // were written before the format was changed behind the window's back).
  options.DateFormat = "yyyy-mm-dd";
  // The page stores the same "yyyy-mm-dd" that is already set, so only the proxy differs. Had the
  // column been rewritten, it would now show the new format instead of usLabel.
  runOptions("yyyy-mm-dd", "proxy.example");
  EXPECT_EQ(options.ProxyAddress, "proxy.example");
  EXPECT_EQ(m_frame->RowText(row, 2).utf8_string(), usLabel);

  // The date format changes: every time range is written with it.
  runOptions("dd.mm.yyyy", "proxy.example");
  EXPECT_EQ(options.DateFormat, "dd.mm.yyyy");
  // The profile was built on the same options object, so its label now comes out in "dd.mm.yyyy".
  // The check that it differs from usLabel keeps the last comparison from passing on an unchanged
  // row.
  const std::string label = ProfileTimeRangeText(custom);
  EXPECT_NE(label, usLabel);
  EXPECT_EQ(m_frame->RowText(row, 2).utf8_string(), label);
  EXPECT_TRUE(m_messages.empty());
}

}  // namespace
}  // namespace qvx

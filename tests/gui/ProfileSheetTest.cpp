// The Profile Properties sheet with its real pages, run from the main window: the New wizard
// walked with the keyboard, the tabs of Edit (a refusal on a tab change, the time range shown in
// the list after OK), Copy, a time typed into the time picker, the Apache format page whose sample
// line follows the typing, and pictures of every page and host dialog.
#include <gtest/gtest.h>
#include <wx/bookctrl.h>
#include <wx/textctrl.h>
#include <wx/timectrl.h>
#include <wx/uiaction.h>

#include <filesystem>
#include <utility>
#include <string>
#include <tuple>
#include <vector>

#include "../common/Shell.h"
#include "ProfileSheetFixture.h"
#include "app/gui/ProfilePropertiesSheet.h"
#include "settingsui/OptionPageViews.h"
#include "settingsui/CheckList.h"
#include "settingsui/model/FilterWizard.h"
#include "settingsui/model/FiltersPage.h"

namespace qvx {
namespace {

namespace fs = std::filesystem;
using test::PumpUntil;
using test::Screenshot;
using test::WithModal;

// Each test opens a sheet through the fixture's modal helpers, which run the opening action and
// hand the open sheet to a lambda; the lambda acts on the active page's widgets and ends with
// Finish, Cancel or a wizard key. Once the sheet has closed, the test turns to what remains: the
// messages in m_prompts, the rows of the main window and the profile files read back from disk. A
// profile that Edit or Copy works on has to be stored before OpenWindow, and its row selected
// before the command runs. The last test goes on to analyse the profile it made.
class ProfileSheetTest : public ProfileSheetFixture {};

TEST_F(ProfileSheetTest, NewProfileWizardWalkedWithTheKeyboard) {
  OpenWindow();
  const int rows = m_frame->RowCount();
  wxUIActionSimulator keys;
  WithModal<CPageSheet>([&] { m_frame->NewProfile(); }, [&](CPageSheet& sheet) {
    // An ASSERT that fails in here returns from this lambda only, with the sheet still modal. The
    // guard then cancels the sheet so the opening call can return; after a normal finish IsModal
    // is false and it does nothing.
    const CancelIfOpen cancel{sheet};
    // A wizard button's mnemonic, and the page it leads to.
    const auto press = [&](char mnemonic, int page) {
      // Simulated keys arrive through the event loop, so the page change can't be checked right
      // after Char. The result is false when the page isn't reached within the wait, which also
      // lets a caller test for a refusal.
      keys.Char(mnemonic, wxMOD_ALT);
      return PumpUntil([&] { return sheet.ActivePageIndex() == page; }, 10);
    };
    EXPECT_EQ(sheet.GetTitle(), kProfilePropertiesTitle);
    ASSERT_EQ(sheet.GetMode(), CPageSheet::Mode::Wizard);
    ASSERT_EQ(sheet.ActivePageIndex(), kGeneral);
    // The name field has the keys from the start.
    auto& name = Get<wxTextCtrl>(Active(sheet), CGeneralProfilePage::kIdName);
    EXPECT_EQ(name.GetValue(), "New Profile");
    // With the whole text selected, the typing replaces "New Profile" instead of being inserted
    // into it.
    name.SetFocus();
    name.SelectAll();
    keys.Text("Shop");
    EXPECT_TRUE(PumpUntil([&] { return name.GetValue() == "Shop"; }, 10));
    Get<wxTextCtrl>(Active(sheet), CGeneralProfilePage::kIdDomain)
        .SetValue(" http://www.shop.example/ ");
    Get<wxTextCtrl>(Active(sheet), CGeneralProfilePage::kIdIndexFile).SetValue("index.html");
    // A page that refuses to be left reports why through a prompt, so the recorded prompts are
    // printed if the step fails.
    ASSERT_TRUE(press('n', kLogFiles)) << testing::PrintToString(m_prompts);
    // Back from an empty path shows no message and keeps what was typed on General.
    ASSERT_TRUE(press('b', kGeneral));
    // The field is looked up again on the page now active, so the check doesn't rely on the
    // earlier reference to the widget.
    EXPECT_EQ(Get<wxTextCtrl>(Active(sheet), CGeneralProfilePage::kIdName).GetValue(), "Shop");
    ASSERT_TRUE(press('n', kLogFiles));
    // Next with no path is refused and keeps the page.
    EXPECT_FALSE(press('n', kTimeRange));
    Get<wxTextCtrl>(Active(sheet), CLogFilesProfilePage::kIdFilePath).SetValue(m_log);
    Screenshot("profile-new-logfiles.png");
    ASSERT_TRUE(press('n', kTimeRange));
    ASSERT_TRUE(press('n', kTracking));
    ASSERT_TRUE(press('n', kFilters));
    ASSERT_TRUE(press('n', kReport));
    // Finish is pressed by its mnemonic as well, and the wait is for the sheet to leave its modal
    // state, since no further page follows.
    keys.Char('f', wxMOD_ALT);
    EXPECT_TRUE(PumpUntil([&] { return !sheet.IsModal(); }, 10));
  });
  ASSERT_EQ(m_frame->RowCount(), rows + 1);
  EXPECT_GE(SelectProfile("Shop"), 0);
  // Exactly one message: the refused Next on the empty path. A second one would mean that Back had
  // checked the path too.
  EXPECT_EQ(m_prompts, std::vector<std::string>{"Quorvex: Please enter log file name"});
  // The file is loaded into a new profile object, so these checks cover what was written to disk
  // and not what the window holds in memory. In a fresh data root the first profile stored is
  // 1.pfl.
  CProfile stored(m_program->options, &m_program->tableDefinitions);
  stored.LoadFromFile(GetDataPath("Profiles") + "1.pfl");
  EXPECT_EQ(stored.Name, "Shop");
  EXPECT_EQ(stored.Domain, "www.shop.example");
  EXPECT_EQ(stored.mainLogSource.FilePath, m_log);
}

// Covers both outcomes of leaving a tab: a blank name holds the user on General, a valid one lets
// the change through. OK must then update the existing row and file instead of adding new ones.
TEST_F(ProfileSheetTest, EditTabsCheckThePageLeftAndOkRelabelsTheRow) {
  StoreTestProfile("Site");
  OpenWindow();
  const int rows = m_frame->RowCount();
  ASSERT_GE(SelectProfile("Site"), 0);
  WithModal<CPageSheet>([&] { m_frame->EditSelected(); }, [&](CPageSheet& sheet) {
    const CancelIfOpen cancel{sheet};
    ASSERT_EQ(sheet.GetMode(), CPageSheet::Mode::Tabs);
    auto& name = Get<wxTextCtrl>(Active(sheet), CGeneralProfilePage::kIdName);
    // Two blanks rather than an empty text: a name made up of spaces has to be refused as missing.
    name.SetValue("  ");
    sheet.SelectTab(kTimeRange);
    // The page that refused stays shown, with the focus on the field at fault.
    const auto* book = static_cast<wxBookCtrlBase*>(sheet.PageParent());
    // The book control's selection and the sheet's own page index are separate states. Both must
    // end on General, or the tab shown and the page being edited would differ. The selection is
    // waited for, as it may be put back only once events are handled.
    EXPECT_TRUE(PumpUntil([&] { return book->GetSelection() == kGeneral; }, 10));
    EXPECT_EQ(sheet.ActivePageIndex(), kGeneral);
    EXPECT_EQ(wxWindow::FindFocus(), &name);
    name.SetValue("Renamed");
    sheet.SelectTab(kTimeRange);
    ASSERT_EQ(sheet.ActivePageIndex(), kTimeRange);
    Choose(Active(sheet), CTimeRangeProfilePage::kIdType, "Yesterday");
    sheet.Finish();
  });
  EXPECT_EQ(m_prompts, std::vector<std::string>{"Quorvex: Please enter profile name"});
  // The row count is unchanged, so the rename went to the row already there.
  ASSERT_EQ(m_frame->RowCount(), rows);
  const int row = SelectProfile("Renamed");
  ASSERT_GE(row, 0);
  EXPECT_EQ(m_frame->RowText(row, 2), "Yesterday");
  CProfile stored(m_program->options, &m_program->tableDefinitions);
  // Still 1.pfl after the rename: the file name doesn't follow the profile's name.
  stored.LoadFromFile(GetDataPath("Profiles") + "1.pfl");
  EXPECT_EQ(stored.Name, "Renamed");
}

TEST_F(ProfileSheetTest, CopyStoresTheNextFreeFileAndCancelChangesNothing) {
  StoreTestProfile("Site");
  OpenWindow();
  const int rows = m_frame->RowCount();
  ASSERT_GE(SelectProfile("Site"), 0);
  // The whole text of the file is kept, so that after Cancel a change to any setting shows, not
  // just one to the name.
  const std::string original = test::TempDir::ReadFile(GetDataPath("Profiles") + "1.pfl");
  WithModal<CPageSheet>([&] { m_frame->EditSelected(); },
                        [&](CPageSheet& sheet) {
                          Get<wxTextCtrl>(Active(sheet), CGeneralProfilePage::kIdName)
                              .SetValue("Changed");
                          sheet.Cancel();
                        });
  EXPECT_EQ(test::TempDir::ReadFile(GetDataPath("Profiles") + "1.pfl"), original);
  // Selects the row for Copy and also shows that the list still has the old name after the
  // cancelled edit.
  ASSERT_GE(SelectProfile("Site"), 0);
  WithModal<CPageSheet>([&] { m_frame->CopySelected(); }, [&](CPageSheet& sheet) {
    const CancelIfOpen cancel{sheet};
    EXPECT_EQ(Get<wxTextCtrl>(Active(sheet), CGeneralProfilePage::kIdName).GetValue(),
              "Copy of Site");
    sheet.Finish();
  });
  ASSERT_EQ(m_frame->RowCount(), rows + 1);
  EXPECT_GE(SelectProfile("Copy of Site"), 0);
  // 1.pfl belongs to "Site", so the copy takes the next number, 2.pfl.
  EXPECT_TRUE(fs::exists(GetDataPath("Profiles") + "2.pfl"));
}

TEST_F(ProfileSheetTest, ProfileFileDeletedWhileOpenIsStoredAgainOrTheFailureShown) {
  StoreTestProfile("Site");
  OpenWindow();
  const std::string path = GetDataPath("Profiles") + "1.pfl";
  // The order of the passes matters: the first one ends with the file stored again, so the second
  // starts from a profile that exists on disk.
  for (const bool blocked : {false, true}) {
    SCOPED_TRACE(blocked ? "a folder in the file's place" : "the file deleted");
    m_prompts.clear();
    ASSERT_GE(SelectProfile("Site"), 0);
    WithModal<CPageSheet>([&] { m_frame->EditSelected(); }, [&](CPageSheet& sheet) {
      const CancelIfOpen cancel{sheet};
      // Removed only once the sheet is open, when the profile has already been read, so Finish has
      // to write the file from what the sheet holds.
      fs::remove_all(path);
      // A folder with the file's name can't be opened for writing as a file, which makes the save
      // fail.
      if (blocked) fs::create_directory(path);
      sheet.Finish();
    });
    if (blocked) {
      EXPECT_EQ(m_prompts,
                std::vector<std::string>{"Quorvex: Cannot save profile to file " + path});
      fs::remove_all(path);
    } else {
      EXPECT_TRUE(m_prompts.empty());
      EXPECT_NE(test::TempDir::ReadFile(path).find("Name=Site"), std::string::npos);
    }
  }
}

TEST_F(ProfileSheetTest, TimeTypedIntoTheTimePickerIsStored) {
  wxUIActionSimulator keys;
  EditSite([&](CPageSheet& sheet) {
    sheet.SelectTab(kTimeRange);
    CModelPageView& page = Active(sheet);
    Choose(page, CTimeRangeProfilePage::kIdType, "Specified time range");
    // Choosing the specified range is what should enable the start time; a disabled picker would
    // take no keys, so the test stops here if it isn't.
    ASSERT_TRUE(page.Widget(CTimeRangeProfilePage::kIdStartTime)->IsEnabled());
    auto& picker = Get<wxTimePickerCtrl>(page, CTimeRangeProfilePage::kIdStartTime);
    picker.SetFocus();
    wxTheApp->Yield(true);
    // Four digits with no separator: the picker moves on from the hours to the minutes by itself,
    // so "0930" becomes 09:30:00.
    keys.Text("0930");
    // The wait reads the page's model, not the picker, so it covers the way from the typed keys
    // through the widget's event to the value that gets stored.
    EXPECT_TRUE(PumpUntil(
        [&] {
          return page.Model().Find(CTimeRangeProfilePage::kIdStartTime)->text == "09:30:00";
        },
        10))
        << page.Model().Find(CTimeRangeProfilePage::kIdStartTime)->text;
    Screenshot("profile-time-typed.png");
    sheet.Finish();
  });
  CProfile stored(m_program->options, &m_program->tableDefinitions);
  stored.LoadFromFile(GetDataPath("Profiles") + "1.pfl");
  EXPECT_EQ(stored.TimeRangeType, 1);
  // The remainder by 86400 drops the days and leaves the seconds since midnight, here 32400 + 1800
  // = 34200, so the check holds whatever date the start time carries.
  EXPECT_EQ(stored.StartTime % 86400, 9 * 3600 + 30 * 60);
}

TEST_F(ProfileSheetTest, ApacheFormatSampleFollowsTheTyping) {
  wxUIActionSimulator keys;
  EditSite([&](CPageSheet& sheet) {
    sheet.SelectTab(kLogFiles);
    CModelPageView& page = Active(sheet);
    Choose(page, CLogFilesProfilePage::kIdFormat, "Apache");
    ASSERT_TRUE(page.Widget(CLogFilesProfilePage::kIdCustomFormat)->IsEnabled());
    WithHost<CPageDlg>(page, CLogFilesProfilePage::kIdCustomFormat, [&](CPageDlg& dialog) {
      EXPECT_EQ(dialog.GetTitle(), "Apache Log Format");
      CModelPageView& format = PageOf(dialog);
      // Reads the model anew on each call, so the same lambda gives the sample line before and
      // after the typing.
      const auto sample = [&] {
        return format.Model().Find(CApacheLogFormatPage::kIdSample)->text;
      };
      Choose(format, CApacheLogFormatPage::kIdPreset, "Custom");
      auto& text = Get<wxTextCtrl>(format, CApacheLogFormatPage::kIdFormatString);
      text.SetFocus();
      // The field is emptied before the first sample is taken, so "before" belongs to an empty
      // format and a later difference comes from the typed "%h %t".
      text.SetValue("");
      const std::string before = sample();
      keys.Text("%h %t");
      EXPECT_TRUE(PumpUntil([&] { return text.GetValue() == "%h %t"; }, 10));
      EXPECT_NE(sample(), before);
      Screenshot("profile-apache-format-typed.png");
      dialog.Finish();
    });
    sheet.Cancel();
  });
}

TEST_F(ProfileSheetTest, PagesAndHostsScreens) {
  EditSite([&](CPageSheet& sheet) {
    const char* names[] = {"general", "logfiles", "timerange", "tracking"};
    // The loop must stop at kTracking: names has four entries, for pages 0 to 3, and a further
    // page would read past its end.
    for (int page = kGeneral; page <= kTracking; ++page) {
      sheet.SelectTab(page);
      Screenshot(std::string("profile-") + names[page] + ".png");
    }
    sheet.SelectTab(kGeneral);
    Tick(Active(sheet), CGeneralProfilePage::kIdCustomAnalysis);
    // The title is given because the dialog opened here is a CPageSheet like the one already open,
    // so the type alone wouldn't tell the two apart. The CPageDlg hosts below do without it.
    WithHost<CPageSheet>(Active(sheet), CGeneralProfilePage::kIdCustomize,
                         [&](CPageSheet& settings) {
                           for (int tab = 0; tab < 3; ++tab) {
                             settings.SelectTab(tab);
                             Screenshot("profile-analysis-settings-" + std::to_string(tab) +
                                        ".png");
                           }
                           settings.Cancel();
                         },
                         "Analysis Settings");
    sheet.SelectTab(kLogFiles);
    CModelPageView& logs = Active(sheet);
    Choose(logs, CLogFilesProfilePage::kIdKind, "Multiple");
    Screenshot("profile-logfiles-multiple.png");
    WithHost<CPageDlg>(logs, CLogFilesProfilePage::kIdAdd, [&](CPageDlg& location) {
      Screenshot("profile-log-location.png");
      location.Cancel();
    });
    Choose(logs, CLogFilesProfilePage::kIdKind, "FTP");
    Screenshot("profile-logfiles-ftp.png");
    Choose(logs, CLogFilesProfilePage::kIdKind, "Local file");
    Choose(logs, CLogFilesProfilePage::kIdFormat, "Apache");
    WithHost<CPageDlg>(logs, CLogFilesProfilePage::kIdCustomFormat, [&](CPageDlg& format) {
      Screenshot("profile-apache-format.png");
      format.Cancel();
    });
    sheet.SelectTab(kTracking);
    CModelPageView& tracking = Active(sheet);
    WithHost<CPageDlg>(tracking, CTrackingProfilePage::kIdAdd, [&](CPageDlg& file) {
      Screenshot("profile-tracked-file.png");
      file.Cancel();
    });
    Tick(tracking, CTrackingProfilePage::kIdPaidSearchAndGoals);
    // Three modal levels follow: the profile sheet, this sheet and the dialog its Add button
    // opens. Press returns only when the dialog it opened has closed, so each lambda has to end
    // its own dialog before the level above can go on.
    WithHost<CPageSheet>(
        tracking, CTrackingProfilePage::kIdCustomize,
        [&](CPageSheet& goals) {
          Screenshot("profile-landing-pages.png");
          WithHost<CPageDlg>(Active(goals), CLandingPagesProfilePage::kIdAdd,
                             [&](CPageDlg& landing) {
                               Screenshot("profile-landing-page.png");
                               landing.Cancel();
                             });
          goals.SelectTab(1);
          Screenshot("profile-goals.png");
          WithHost<CPageDlg>(Active(goals), CGoalsProfilePage::kIdAdd, [&](CPageDlg& goal) {
            Screenshot("profile-goal.png");
            goal.Cancel();
          });
          goals.Cancel();
        },
        "Paid Search And Goals");
    sheet.Cancel();
  });
  // The streamed part is evaluated only when the expectation fails, that is when there is a
  // prompt, so front() is never called on an empty vector.
  EXPECT_TRUE(m_prompts.empty()) << m_prompts.front();
}

// The filter wizard opened from the Filters page: the Filter Type page, the Filter page with each
// of its editors, both multiple modes with a criterion each and the criterion wizard, pictured.
TEST_F(ProfileSheetTest, FilterWizardScreens) {
  EditSiteFilters([&](CPageSheet& sheet) {
    Screenshot("filter-page.png");
    WithHost<CPageSheet>(
        Active(sheet), CFiltersProfilePage::kIdAdd,
        [&](CPageSheet& wizard) {
          // The inner wizard needs its own guard: a failed ASSERT leaves just this lambda, and the
          // outer sheet can't continue while the wizard is still modal.
          const CancelIfOpen cancelWizard{wizard};
          Screenshot("filter-type.png");
          // Radio ids on the Filter Type page, each with the name its editor's picture gets.
          const std::pair<int, const char*> editors[] = {
              {1432, "text"},       {1439, "list"},       {1444, "checks"},
              {1434, "name-value"}, {1446, "check-list"}, {1457, "engine-phrase"}};
          for (const auto& [radio, name] : editors) {
            Pick(Active(wizard), radio);
            wizard.GoNext();
            ASSERT_EQ(wizard.ActivePageIndex(), 1) << name;
            Screenshot(std::string("filter-value-") + name + ".png");
            // Back to the type page for the next turn, because Pick looks for its radio on the
            // active page and throws when it isn't there.
            wizard.GoBack();
          }
          // A criterion of each multiple mode, through the criterion wizard.
          const std::tuple<const char*, int, const char*> modes[] = {
              {"Multiple (Hits)", 1437, "hits"}, {"Multiple (Visitors)", 1454, "visitors"}};
          for (const auto& [mode, radio, name] : modes) {
            Choose(Active(wizard), CFilterTypePage::kIdMode, mode);
            WithHost<CPageSheet>(
                Active(wizard), CFilterTypePage::kIdAdd,
                [&](CPageSheet& criterion) {
                  Pick(Active(criterion), radio);
                  Screenshot(std::string("filter-criteria-") + name + ".png");
                  criterion.GoNext();
                  // The two criteria take their value in different ways: 1437 leads to a check box
                  // to tick, 1454 to a text field, which gets "/".
                  if (radio == 1437) {
                    Tick(Active(criterion), 1108);
                  } else {
                    Get<wxTextCtrl>(Active(criterion), CFilterPage::kIdText).SetValue("/");
                  }
                  criterion.Finish();
                },
                "New Criteria");
            // One line in both turns: the criterion added for hits must not show up in the list
            // for visitors.
            EXPECT_EQ(Active(wizard).Model().Find(CFilterTypePage::kIdList)->lines.size(), 1u);
            Screenshot(std::string("filter-multiple-") + name + ".png");
          }
          wizard.Cancel();
        },
        "New Filter");
    sheet.Cancel();
  });
  EXPECT_TRUE(m_prompts.empty()) << m_prompts.front();
}

// A Query filter typed with the keyboard and a country ticked in the check list with Space, both
// stored with the profile.
TEST_F(ProfileSheetTest, FiltersEnteredWithTheKeyboard) {
  wxUIActionSimulator keys;
  EditSiteFilters([&](CPageSheet& sheet) {
    CModelPageView& filters = Active(sheet);
    WithHost<CPageSheet>(
        filters, CFiltersProfilePage::kIdAdd,
        [&](CPageSheet& wizard) {
          const CancelIfOpen cancelWizard{wizard};
          Pick(Active(wizard), 1434);
          wizard.GoNext();
          ASSERT_EQ(wizard.ActivePageIndex(), 1);
          auto& name = Get<wxTextCtrl>(Active(wizard), CFilterPage::kIdName);
          name.SetFocus();
          keys.Text("utm_source");
          // Tab has to lead from the name straight to the value; with another tab order
          // "newsletter" would land elsewhere and the wait below would fail.
          keys.Char(WXK_TAB);
          keys.Text("newsletter");
          auto& value = Get<wxTextCtrl>(Active(wizard), CFilterPage::kIdValue);
          EXPECT_TRUE(PumpUntil([&] { return value.GetValue() == "newsletter"; }, 10))
              << value.GetValue();
          Screenshot("filter-query-typed.png");
          keys.Char('f', wxMOD_ALT);
          EXPECT_TRUE(PumpUntil([&] { return !wizard.IsModal(); }, 10));
        },
        "New Filter");
    WithHost<CPageSheet>(
        filters, CFiltersProfilePage::kIdAdd,
        [&](CPageSheet& wizard) {
          const CancelIfOpen cancelWizard{wizard};
          Pick(Active(wizard), 1446);
          wizard.GoNext();
          auto& list = Get<CCheckList>(Active(wizard), CFilterPage::kIdCheckList);
          // Stays -1 when the list has no such line, and the ASSERT below then stops before a bad
          // index reaches the model.
          int germany = -1;
          for (int item = 0; item < list.GetCount(); ++item) {
            if (list.GetItemText(item) == "Germany") germany = item;
          }
          ASSERT_GE(germany, 0);
          // Germany selected as a click on its line does, then ticked with Space.
          Active(wizard).Model().SelectLine(CFilterPage::kIdCheckList, germany);
          // The line was selected in the model, so the widget has to be redrawn from it before
          // Space can act on that line.
          Active(wizard).Redraw();
          list.SetFocus();
          // Lets the focus change take effect before the key is sent, or Space could go to another
          // widget.
          wxTheApp->Yield(true);
          keys.Char(WXK_SPACE);
          EXPECT_TRUE(PumpUntil([&] { return list.IsChecked(germany); }, 10));
          Screenshot("filter-country-ticked.png");
          wizard.Finish();
        },
        "New Filter");
    const ControlState& lines = *filters.Model().Find(CFiltersProfilePage::kIdList);
    ASSERT_EQ(lines.lines.size(), 2u);
    // The Query filter was entered first yet stands second. The stored profile is expected in the
    // same order, with the country at index 0.
    EXPECT_EQ(lines.lines[1].text, "Include - Query: utm_source=newsletter");
    sheet.Finish();
  });
  EXPECT_TRUE(m_prompts.empty()) << m_prompts.front();
  CProfile stored(m_program->options, &m_program->tableDefinitions);
  stored.LoadFromFile(GetDataPath("Profiles") + "1.pfl");
  ASSERT_EQ(stored.filters.size(), 2u);
  // The check list shows "Germany", while the stored filter describes itself by the country code
  // DE.
  EXPECT_EQ(stored.filters[0].GetDescription(true), "Include - Country: DE");
  EXPECT_EQ(stored.filters[1].GetDescription(true), "Include - Query: utm_source=newsletter");
}

}  // namespace
}  // namespace qvx

namespace qvx {
namespace {

// A new user's first steps: a profile made with the wizard for a generated log, typed at the
// keyboard; its row analysed with Enter, the report handed to the desktop's opener; then the
// time range changed to "Yesterday" in Edit, which the row's Time Range column shows.
TEST_F(ProfileSheetTest, NewUserMakesAnalysesAndEditsAProfile) {
  const std::string log = m_temp.Str() + "generated.log";
  // The first part of the result is the command's exit status. Anything but 0 ends the test here,
  // before a window opens, as there would be no log to analyse. Both paths are quoted for the
  // shell.
  ASSERT_EQ(test::RunShell("python3 " + test::ShellQuote(QVX_LOG_GENERATOR) +
                           " --lines 500 --days 2 -o " + test::ShellQuote(log))
                .first,
            0);
  OpenWindow();
  wxUIActionSimulator keys;
  WithModal<CPageSheet>([&] { m_frame->NewProfile(); }, [&](CPageSheet& sheet) {
    const CancelIfOpen cancel{sheet};
    // Waits until the field on the active page holds exactly the text. This confirms that Tab
    // reached the expected field and that the keys have been handled before the next ones are
    // sent.
    const auto typed = [&](int id, const std::string& text) {
      auto& field = Get<wxTextCtrl>(Active(sheet), id);
      return PumpUntil([&] { return field.GetValue() == text; }, 10);
    };
    const auto next = [&](int page) {
      keys.Char('n', wxMOD_ALT);
      return PumpUntil([&] { return sheet.ActivePageIndex() == page; }, 10);
    };
    Get<wxTextCtrl>(Active(sheet), CGeneralProfilePage::kIdName).SetFocus();
    Get<wxTextCtrl>(Active(sheet), CGeneralProfilePage::kIdName).SelectAll();
    keys.Text("Shop");
    ASSERT_TRUE(typed(CGeneralProfilePage::kIdName, "Shop"));
    // From here the focus moves by Tab alone, so the fields are filled in tab order: name, index
    // file, domain.
    keys.Char(WXK_TAB);
    keys.Text("index.html");
    ASSERT_TRUE(typed(CGeneralProfilePage::kIdIndexFile, "index.html"));
    keys.Char(WXK_TAB);
    keys.Text("www.shop.example");
    ASSERT_TRUE(typed(CGeneralProfilePage::kIdDomain, "www.shop.example"));
    ASSERT_TRUE(next(kLogFiles)) << testing::PrintToString(m_prompts);
    Get<wxTextCtrl>(Active(sheet), CLogFilesProfilePage::kIdFilePath).SetFocus();
    keys.Text(log.c_str());
    ASSERT_TRUE(typed(CLogFilesProfilePage::kIdFilePath, log));
    ASSERT_TRUE(next(kTimeRange));
    ASSERT_TRUE(next(kTracking));
    ASSERT_TRUE(next(kFilters));
    ASSERT_TRUE(next(kReport));
    keys.Char('f', wxMOD_ALT);
    EXPECT_TRUE(PumpUntil([&] { return !sheet.IsModal(); }, 10));
  });
  // Selects the row as well as finding it; Enter in the list then acts on this profile.
  ASSERT_GE(SelectProfile("Shop"), 0);
  m_frame->FocusList();
  keys.Char(WXK_RETURN);
  // Both conditions are needed. IsAnalysing is also false before the run has begun, so it is the
  // report folder's path in the recording opener's file that shows a report was made and handed
  // over.
  EXPECT_TRUE(PumpUntil([&] {
    return !m_frame->IsAnalysing() && test::TempDir::ReadFile(m_opened).find(
                                          GetDataPath("Report")) != std::string::npos;
  })) << test::TempDir::ReadFile(m_opened);

  WithModal<CPageSheet>([&] { m_frame->EditSelected(); }, [&](CPageSheet& sheet) {
    const CancelIfOpen cancel{sheet};
    sheet.SelectTab(kTimeRange);
    Choose(Active(sheet), CTimeRangeProfilePage::kIdType, "Yesterday");
    sheet.Finish();
  });
  // The row is looked up again after OK, and its index is then used to read column 2, the time
  // range.
  const int row = SelectProfile("Shop");
  ASSERT_GE(row, 0);
  EXPECT_EQ(m_frame->RowText(row, 2), "Yesterday");
  Screenshot("profile-new-user-walk.png");
  EXPECT_TRUE(m_prompts.empty()) << m_prompts.front();
}

}  // namespace
}  // namespace qvx

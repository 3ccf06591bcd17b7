// The Profile Properties sheet's tests share this: a main window over a fresh data root with a
// stored test profile, boxes and questions recorded (questions get their default), a recording
// opener, and the acts of a user on a page's widgets (choosing an entry, ticking, pressing a
// button, with the dialog it opens handed on). UI thread only.
#pragma once

#include <gtest/gtest.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/radiobut.h>

#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "../common/TempDir.h"
#include "GuiTestSupport.h"
#include "app/core/profiles/ProfileList.h"
#include "app/core/program/ProgramOptions.h"
#include "app/gui/MainFrame.h"
#include "platform/DataFolders.h"
#include "profile/settings/Profile.h"
#include "settingsui/ModelPageView.h"
#include "settingsui/PageDlg.h"
#include "settingsui/PageSheet.h"

namespace qvx {

// The sheet's pages, in their order.
enum SheetPage { kGeneral, kLogFiles, kTimeRange, kTracking, kFilters, kReport };

// Cancels a sheet still open when a test's checks inside it stopped early, so the test ends.
struct CancelIfOpen {
  CPageSheet& sheet;
  ~CancelIfOpen() {
    if (sheet.IsModal()) sheet.Cancel();
  }
};

class ProfileSheetFixture : public test::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    test::SetSessionFolders(m_env, m_temp.Str());
    m_opened = test::InstallRecordingOpener(m_env, m_temp.Str());
    m_previous = RecordPrompts();
    m_program = std::make_unique<CProgramOptions>();
    m_program->LoadAll();
    m_log = m_temp.Str() + "access.log";
    std::ofstream(m_log) << "127.0.0.1 - - [10/Mar/2024:10:00:00 +0000] \"GET / HTTP/1.1\" 200 5\n";
  }
  void TearDown() override {
    SetPromptFunction(m_previous);
    if (m_frame != nullptr) m_frame->Close(true);
    wxTheApp->Yield(true);
    m_program.reset();
    TempDirTest::TearDown();
  }

  // Every box and question from here on is recorded; questions get their default. The function
  // replaced.
  PromptFunction RecordPrompts() {
    return SetPromptFunction([this](const PromptRequest& request) {
      m_prompts.push_back(request.caption + ": " + request.text);
      PromptAnswer answer;
      answer.yes = request.yesIsDefault;
      return answer;
    });
  }

  // A stored profile named name reading the test's log, before the window opens.
  void StoreTestProfile(const std::string& name) {
    CProfile profile(m_program->options, &m_program->tableDefinitions);
    profile.Name = name;
    profile.Domain = "www.example.com";
    profile.IndexFile = "index.html";
    profile.mainLogSource.FilePath = m_log;
    std::string error;
    ASSERT_TRUE(StoreProfile(profile, GetDataPath("Profiles"), error)) << error;
  }
  void OpenWindow() {
    m_frame = new CMainFrame(*m_program, false);
    m_frame->Show();
    wxTheApp->Yield(true);
  }
  // Edit on a stored profile "Site" from the window, with the sheet handed to whileOpen (and
  // cancelled should it stay open).
  void EditSite(const std::function<void(CPageSheet&)>& whileOpen) {
    StoreTestProfile("Site");
    OpenWindow();
    ASSERT_GE(SelectProfile("Site"), 0);
    test::WithModal<CPageSheet>([&] { m_frame->EditSelected(); }, [&](CPageSheet& sheet) {
      const CancelIfOpen cancel{sheet};
      whileOpen(sheet);
    });
  }

  // The row of the profile named name, selected; -1 when not listed.
  int SelectProfile(const wxString& name) {
    for (int row = 0; row < m_frame->RowCount(); ++row) {
      if (m_frame->RowText(row, 0) != name) continue;
      m_frame->SelectRow(row);
      return row;
    }
    return -1;
  }

  static CModelPageView& Active(CPageSheet& sheet) {
    auto* view = dynamic_cast<CModelPageView*>(sheet.ActivePage());
    if (view == nullptr) throw std::runtime_error("no page view");
    return *view;
  }
  template <class Widget>
  static Widget& Get(CModelPageView& view, int id) {
    auto* widget = dynamic_cast<Widget*>(view.Widget(id));
    if (widget == nullptr) throw std::runtime_error("no widget " + std::to_string(id));
    return *widget;
  }
  // Chooses entry text of the drop list id as a user's choice does.
  static void Choose(CModelPageView& view, int id, const wxString& text) {
    auto& choice = Get<wxChoice>(view, id);
    choice.SetStringSelection(text);
    wxCommandEvent event(wxEVT_CHOICE, id);
    event.SetEventObject(&choice);
    event.SetInt(choice.GetSelection());
    choice.ProcessWindowEvent(event);
  }
  // Ticks the check box id as a user's click does.
  static void Tick(CModelPageView& view, int id) {
    auto& box = Get<wxCheckBox>(view, id);
    box.SetValue(true);
    wxCommandEvent event(wxEVT_CHECKBOX, id);
    event.SetEventObject(&box);
    event.SetInt(1);
    box.ProcessWindowEvent(event);
  }
  // Chooses the radio id as a user's click does.
  static void Pick(CModelPageView& view, int id) {
    auto& radio = Get<wxRadioButton>(view, id);
    radio.SetValue(true);
    wxCommandEvent event(wxEVT_RADIOBUTTON, id);
    event.SetEventObject(&radio);
    event.SetInt(1);
    radio.ProcessWindowEvent(event);
  }
  static void Press(CModelPageView& view, int id) {
    wxCommandEvent click(wxEVT_BUTTON, id);
    click.SetEventObject(view.Widget(id));
    view.Widget(id)->ProcessWindowEvent(click);
  }
  // Presses the button id of view with the dialog of type Dialog it opens handed to whileOpen.
  template <class Dialog>
  static void WithHost(CModelPageView& view, int id, const std::function<void(Dialog&)>& whileOpen,
                       const char* title = nullptr) {
    test::WithModal<Dialog>([&] { Press(view, id); }, whileOpen, title);
  }
  // Opens Edit on a stored profile "Site" on its Filters tab and hands the sheet to whileOpen.
  void EditSiteFilters(const std::function<void(CPageSheet&)>& whileOpen) {
    StoreTestProfile("Site");
    OpenWindow();
    ASSERT_GE(SelectProfile("Site"), 0);
    test::WithModal<CPageSheet>([&] { m_frame->EditSelected(); }, [&](CPageSheet& sheet) {
      const CancelIfOpen cancel{sheet};
      sheet.SelectTab(kFilters);
      whileOpen(sheet);
    });
  }
  static CModelPageView& PageOf(CPageDlg& dialog) {
    return *dynamic_cast<CModelPageView*>(dialog.GetPage());
  }

  test::EnvGuards m_env;
  PromptFunction m_previous;
  std::unique_ptr<CProgramOptions> m_program;
  std::vector<std::string> m_prompts;
  CMainFrame* m_frame = nullptr;
  std::string m_log;
  std::string m_opened;
};

}  // namespace qvx

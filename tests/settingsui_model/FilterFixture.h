// Test fixture for the filter editor: the profile page fixture's data root with a few OS,
// browser and spider rules and a domain table that holds Portugal, the lists made from them, and
// a queue of answers to the wizards the host runs. Single-threaded use.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "ProfilePageFixture.h"
#include "settingsui/model/FilterValuePage.h"
#include "settingsui/model/FilterWizard.h"

namespace qvx::test {

class FilterFixture : public ProfilePageFixture {
 protected:
  void SetUp() override {
    ProfilePageFixture::SetUp();
    m_temp.WriteFile("data/Config/Domains.cfg",
                     "uk=United Kingdom\ngb=United Kingdom\nus=United States\nde=Germany\n"
                     "pt=Portugal\ncom=Commercial\n");
    m_temp.WriteFile("data/Config/OperatingSystems.cfg",
                     "windows nt 10=Windows%VersionSep%10\nwindows ce=Windows%VersionSep%CE\n"
                     "iphone os (\\d+)~=iOS%VersionSep%\\1\nandroid (\\d+)#~=Android%VersionSep%\\1\n"
                     "linux=Linux\n");
    m_temp.WriteFile("data/Config/Browsers.cfg",
                     "firefox/(\\d+)~=Firefox%VersionSep%\\1\nchrome/(\\d+)~=Chrome%VersionSep%\\1\n"
                     "chromium/(\\d+)~=Chrome%VersionSep%\\1\ncurl=curl\n");
    m_temp.WriteFile("data/Config/Spiders.cfg",
                     "googlebot=Googlebot\nbingbot=bingbot\nfoo (\\d+)~=Foo\\1\n");
    Reload();
    m_lists = MakeFilterValueLists(m_program->options);
    m_host.onSheet = [this](CSheetModel& sheet) {
      if (m_sheets.empty()) {
        ADD_FAILURE() << "unexpected sheet " << sheet.Caption();
        return false;
      }
      const SheetAnswer answer = m_sheets.front();
      m_sheets.pop_front();
      return answer(sheet);
    };
  }

  // Acts on the next sheet the host runs, as the user would: true for Finish, false Cancel.
  using SheetAnswer = std::function<bool(CSheetModel& sheet)>;
  void Answer(SheetAnswer answer) { m_sheets.push_back(std::move(answer)); }

  FilterValueLists m_lists;
  std::deque<SheetAnswer> m_sheets;
};

// The ids of the shown, ticked check boxes among ids.
inline std::vector<int> TickedBoxes(const CPageModel& page, std::initializer_list<int> ids) {
  std::vector<int> ticked;
  for (int id : ids) {
    const ControlState* box = page.Find(id);
    if (box != nullptr && box->shown && box->check) ticked.push_back(id);
  }
  return ticked;
}

// The texts of a list's ticked lines.
inline std::vector<std::string> TickedLines(const ControlState& list) {
  std::vector<std::string> texts;
  for (const ControlLine& line : list.lines) {
    if (line.check == 1) texts.push_back(line.text);
  }
  return texts;
}

}  // namespace qvx::test

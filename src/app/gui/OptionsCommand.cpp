#include "app/gui/OptionsCommand.h"

#include <vector>

#include "app/core/program/ProgramOptions.h"
#include "app/core/settings/OptionsChanges.h"
#include "settingsui/MessageBox.h"
#include "settingsui/OptionPageViews.h"
#include "settingsui/SAPrefsDialog.h"
#include "settingsui/WxText.h"
#include "settingsui/model/OptionsPages.h"

namespace qvx {

namespace {

// The option pages: the tree of page models, each shown by its view when its entry
// is first shown; the models ask for windows through the host.
class COptionPageViews : public IOptionPages {
 public:
  COptionPageViews(CProgramOptions& program, OptionsTableCopies& tables)
      : m_pages(m_host, program, tables) {}

  void AddTo(CSAPrefsDialog& dialog) override {
    m_host.SetWindow(&dialog);
    AddOptionPageViews(dialog, m_pages, m_host);
  }
  void CopyBack(CProgramOptions& program) override { m_pages.CopyBack(program); }

 private:
  CWxPageHost m_host;  // before the pages, which keep it
  COptionsPages m_pages;
};

}  // namespace

std::unique_ptr<IOptionPages> MakeOptionPages(CProgramOptions& program,
                                              OptionsTableCopies& tables) {
  return std::make_unique<COptionPageViews>(program, tables);
}

bool RunOptionsCommand(wxWindow* parent, CProgramOptions& program,
                       const OptionPagesFactory& makePages) {
  OptionsTableCopies tables = CopyOptionsTables(program);
  const std::unique_ptr<IOptionPages> pages = makePages(program, tables);
  CSAPrefsDialog dialog(parent, kOptionsTitle);
  pages->AddTo(dialog);
  if (dialog.ShowModal() != wxID_OK) return false;

  const DateTimeOptions before = DateTimeOptionsOf(program.options);
  pages->CopyBack(program);
  const OptionsChangeResult result = ApplyOptionsChanges(program, before, tables);
  if (!result.error.empty()) {
    ShowMessageBox(parent, result.error, "Quorvex", wxOK | wxICON_ERROR);
  }
  return result.dateTimeChanged;
}

}  // namespace qvx

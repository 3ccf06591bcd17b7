#include "app/gui/OptionsCommand.h"

#include "app/core/program/ProgramOptions.h"
#include "app/core/settings/OptionsChanges.h"
#include "settingsui/MessageBox.h"
#include "settingsui/SAPrefsDialog.h"

namespace qvx {

namespace {

// No option page has its view yet; until then the window keeps the Options command off.
class CNoOptionPages : public IOptionPages {
 public:
  void AddTo(CSAPrefsDialog&) override {}
  void CopyBack(CProgramOptions&) override {}
};

}  // namespace

std::unique_ptr<IOptionPages> MakeOptionPages(CProgramOptions&, OptionsTableCopies&) {
  return std::make_unique<CNoOptionPages>();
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

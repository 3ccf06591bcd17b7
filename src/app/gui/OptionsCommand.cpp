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

// The Analysis and Network pages: the tree of page models, each shown by its view when its entry
// is first shown; the models ask for windows through the host.
class COptionPageViews : public IOptionPages {
 public:
  explicit COptionPageViews(CProgramOptions& program) : m_pages(m_host, program) {}

  void AddTo(CSAPrefsDialog& dialog) override {
    m_host.SetWindow(&dialog);
    const auto& entries = m_pages.Entries();
    std::vector<int> added(entries.size(), CSAPrefsDialog::kNoEntry);
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const COptionsPages::Entry& entry = entries[i];
      const int parent = entry.parent >= 0 ? added[static_cast<std::size_t>(entry.parent)]
                                           : CSAPrefsDialog::kNoEntry;
      CSAPrefsDialog::PageMaker makePage;
      if (entry.page) {
        CPageModel* model = entry.page.get();
        const wxString title = ToWx(entry.title);
        makePage = [this, model, title](wxWindow* window) {
          return MakePageView(window, title, *model, m_host);
        };
      }
      added[i] = dialog.AddPage(ToWx(entry.title), std::move(makePage), parent,
                                static_cast<int>(i) == m_pages.Shown());
    }
  }
  void CopyBack(CProgramOptions& program) override { m_pages.CopyBack(program); }

 private:
  CWxPageHost m_host;  // before the pages, which keep it
  COptionsPages m_pages;
};

}  // namespace

std::unique_ptr<IOptionPages> MakeOptionPages(CProgramOptions& program, OptionsTableCopies&) {
  return std::make_unique<COptionPageViews>(program);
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

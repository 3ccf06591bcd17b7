// CSheetModel: the rules of a tabbed sheet or wizard of page models, which the windowed sheet and
// the page script runner both follow: a page loads when first shown; leaving a tab checks the
// page left; Next, OK and Finish check the page shown; Back stores it in going-back mode, where
// the page decides whether it checks. The pages are not owned. UI thread only.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "settingsui/model/PageModel.h"

namespace qvx {

class CSheetModel {
 public:
  enum class Mode { Tabs, Wizard };
  // The wizard buttons a page asks for when it becomes active.
  static constexpr int kBack = 1;
  static constexpr int kNext = 2;
  static constexpr int kFinish = 4;

  // reloadOnShow: a page shown again loads its controls from its members again (the profile
  // pages); otherwise a page keeps its controls once made.
  CSheetModel(std::string caption, Mode mode, bool reloadOnShow);

  // Adds a page (which must outlive the sheet) with its tab title and its wizard buttons.
  void AddPage(std::string title, CPageModel& page, int wizardButtons = 0);

  const std::string& Caption() const { return m_caption; }
  Mode GetMode() const { return m_mode; }
  std::size_t Count() const { return m_pages.size(); }
  const std::string& Title(std::size_t index) const { return m_pages[index].title; }
  CPageModel& Page(std::size_t index) { return *m_pages[index].page; }
  bool IsMade(std::size_t index) const { return m_pages[index].made; }
  // The page with that title, or -1.
  int FindPage(const std::string& title) const;
  // The page shown, -1 before Start.
  int Shown() const { return m_shown; }
  CPageModel& ShownPage() { return Page(static_cast<std::size_t>(m_shown)); }

  // Opens the sheet on its first page.
  void Start();
  // Tabs: shows another page after checking the page left; a refusal keeps it shown.
  std::optional<PageRefusal> ShowTab(int index);
  // Changes the wizard buttons a page asks for, for a page whose buttons follow its entries (a
  // view shows the new buttons after the input that changed them). A page not in the sheet is
  // ignored.
  void SetWizardButtons(const CPageModel& page, int wizardButtons);
  // Wizard: Next checks the page shown and shows the next one; Back stores it in going-back mode
  // and shows the previous one. A refusal keeps the page shown.
  std::optional<PageRefusal> Next();
  std::optional<PageRefusal> Back();
  // OK or Finish: checks the page shown (pages left earlier were checked when left); nothing
  // when the sheet may close with its pages' members taken back.
  std::optional<PageRefusal> Finish();
  bool ReloadOnShow() const { return m_reloadOnShow; }
  // The wizard buttons of a page: what it asks for, the last page of the sheet showing Finish
  // in place of Next; WizardButtons() those of the page shown.
  int WizardButtons(std::size_t index) const;
  int WizardButtons() const;

 private:
  struct Entry {
    std::string title;
    CPageModel* page = nullptr;
    int wizardButtons = 0;
    bool made = false;
  };
  void Activate(int index);

  std::string m_caption;
  Mode m_mode;
  bool m_reloadOnShow;
  std::vector<Entry> m_pages;
  int m_shown = -1;
};

}  // namespace qvx

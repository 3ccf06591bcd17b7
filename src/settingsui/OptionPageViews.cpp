/*
 * Pairs page models with the views that draw them and gives those views a host that runs real
 * windows. MakePageView is the shared step: the Options tree calls it when an entry's page is
 * made, AddSheetPageViews calls it up front for the pages of a sheet, and CWxPageHost calls it for
 * a sub-page. The host passes itself to the views it makes, so a sub-page can open further
 * sub-pages, and its stack of running windows decides which one is the parent or gets closed.
 */
#include "settingsui/OptionPageViews.h"

#include <functional>
#include <utility>

#include "settingsui/HelpTopic.h"
#include "settingsui/PageDlg.h"
#include "settingsui/SAPrefsDialog.h"
#include "settingsui/WaitDlg.h"
#include "settingsui/model/SheetModel.h"
#include "settingsui/WxText.h"

namespace qvx {

CLogCacheOptionsPageView::CLogCacheOptionsPageView(wxWindow* parent, const wxString& title,
                                                   CLogCacheOptionsPage& model, IPageHost& host)
    : CPageView(parent, title, model, host), m_page(model) {}

// Update paints the window at once, so the pending text is on screen before LoadCounts holds up
// the UI thread. The test is repeated inside the posted call because a second showing may queue
// another call before the first has run.
void CLogCacheOptionsPageView::OnSetActive() {
  if (!m_page.CountsPending()) return;
  Update();
  CallAfter([this] {
    if (!m_page.CountsPending()) return;
    m_page.LoadCounts();
    Redraw();
  });
}

namespace {

// Yields null when the model is of another type, and creates the window only after the cast
// succeeds, so trying a maker that doesn't fit leaves no stray child in parent.
template <class PageType, class View = CPageView<PageType>>
CModelPageView* ViewIf(wxWindow* parent, const wxString& title, CPageModel& model,
                       IPageHost& host) {
  auto* typed = dynamic_cast<PageType*>(&model);
  return typed != nullptr ? new View(parent, title, *typed, host) : nullptr;
}

}  // namespace

CModelPageView* MakePageView(wxWindow* parent, const wxString& title, CPageModel& model,
                             IPageHost& host) {
  using Maker = CModelPageView* (*)(wxWindow*, const wxString&, CPageModel&, IPageHost&);
  // The first match wins, and dynamic_cast also accepts derived types: a page type derived from
  // another listed one must stand before it. A page whose view overrides something names that view
  // as the second argument.
  static const Maker makers[] = {
      ViewIf<CLogCacheOptionsPage, CLogCacheOptionsPageView>,
      ViewIf<CGeneralOptionsPage>,
      ViewIf<CFilesOptionsPage>,
      ViewIf<CTimeDateOptionsPage>,
      ViewIf<CIgnoreListsOptionsPage>,
      ViewIf<CIgnoreListDlg>,
      ViewIf<CGeolocationOptionsPage>,
      ViewIf<CGeoIPEntryPage>,
      ViewIf<CGeolocationDatabasesPage>,
      ViewIf<CTimeRangeCacheOptionsPage>,
      ViewIf<CPageTitleCacheOptionsPage>,
      ViewIf<CDNSOptionsPage>,
      ViewIf<CProxyOptionsPage>,
      ViewIf<CEmailOptionsPage>,
      ViewIf<COtherSMTPOptionsPage>,
      ViewIf<CMailContentsPage>,
  };
  for (Maker make : makers) {
    if (CModelPageView* view = make(parent, title, model, host)) return view;
  }
  // Models without a row, such as the profile pages, get the plain view; CPageView adds no
  // behaviour to it.
  return new CModelPageView(parent, title, model, host);
}

void AddOptionPageViews(CSAPrefsDialog& dialog, COptionsPages& pages, IPageHost& host) {
  const auto& entries = pages.Entries();
  // Maps an entry's index to the id AddPage returned for it. A parent must come before its
  // children: with entry.parent 0, entry 2 reads added[0], already filled, while a parent further
  // on would still read kNoEntry.
  std::vector<int> added(entries.size(), CSAPrefsDialog::kNoEntry);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const COptionsPages::Entry& entry = entries[i];
    const int parent = entry.parent >= 0 ? added[static_cast<std::size_t>(entry.parent)]
                                         : CSAPrefsDialog::kNoEntry;
    // Stays empty for an entry that has no page of its own.
    CSAPrefsDialog::PageMaker makePage;
    if (entry.page) {
      CPageModel* model = entry.page.get();
      const wxString title = ToWx(entry.title);
      // Runs after this loop has ended, so the model pointer and title are captured by value; only
      // host is held by reference.
      makePage = [model, title, &host](wxWindow* window) {
        return MakePageView(window, title, *model, host);
      };
    }
    added[i] = dialog.AddPage(ToWx(entry.title), std::move(makePage), parent,
                              static_cast<int>(i) == pages.Shown());
  }
}

// The sheet model's button values reach the view as a plain int with no conversion, so both sets
// of constants must agree.
static_assert(CSheetModel::kBack == kWizardBack && CSheetModel::kNext == kWizardNext &&
              CSheetModel::kFinish == kWizardFinish);

void AddSheetPageViews(CPageSheet& window, CSheetModel& sheet, IPageHost& host) {
  for (std::size_t i = 0; i < sheet.Count(); ++i) {
    CModelPageView* view =
        MakePageView(window.PageParent(), ToWx(sheet.Title(i)), sheet.Page(i), host);
    // Left null in tabs mode, which tells FollowSheet there are no wizard buttons.
    std::function<int()> buttons;
    if (sheet.GetMode() == CSheetModel::Mode::Wizard) {
      buttons = [&sheet, i] { return sheet.WizardButtons(i); };
    }
    view->FollowSheet(sheet.ReloadOnShow(), std::move(buttons));
    window.AddPage(view);
  }
}

CWxPageHost::CWxPageHost() = default;

CWxPageHost::~CWxPageHost() { HideWait(); }

wxWindow* CWxPageHost::Top() const { return m_subPages.empty() ? m_window : m_subPages.back(); }

bool CWxPageHost::RunSubPage(CPageModel& page, const std::string& caption) {
  CPageDlg dialog(Top(), ToWx(caption));
  dialog.SetPage(MakePageView(dialog.PageParent(), ToWx(caption), page, *this));
  // Pushed before ShowModal so that whatever the page opens while running stands over this dialog,
  // and popped before the local dialog is destroyed.
  m_subPages.push_back(&dialog);
  const int result = dialog.ShowModal();
  m_subPages.pop_back();
  return result == wxID_OK;
}

bool CWxPageHost::RunSheet(CSheetModel& sheet) {
  CPageSheet window(Top(), ToWx(sheet.Caption()),
                    sheet.GetMode() == CSheetModel::Mode::Wizard ? CPageSheet::Mode::Wizard
                                                                 : CPageSheet::Mode::Tabs);
  AddSheetPageViews(window, sheet, *this);
  m_subPages.push_back(&window);
  const int result = window.ShowModal();
  m_subPages.pop_back();
  return result == wxID_OK;
}

void CWxPageHost::RequestOk(CPageModel&) {
  if (m_subPages.empty()) return;
  // The stack holds plain wxWindow pointers; the innermost is the last one pushed.
  auto* dialog = dynamic_cast<CPageSheet*>(m_subPages.back());
  // Posted: the page's own input handler is still running. A dialog closed before then takes the
  // call with it.
  if (dialog != nullptr) dialog->CallAfter([dialog] { dialog->Finish(); });
}

void CWxPageHost::ShowWait(const std::string& text) {
  // Without this, a second call would overwrite m_wait and leave the earlier window with nothing
  // to destroy it.
  HideWait();
  m_wait = new CWaitDlg(Top(), ToWx(text));
}

void CWxPageHost::HideWait() {
  if (m_wait == nullptr) return;
  m_wait->Destroy();
  m_wait = nullptr;
}

void CWxPageHost::ShowHelp(const std::string& topic) { ShowHelpTopic(topic); }

}  // namespace qvx

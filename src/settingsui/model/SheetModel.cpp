/*
 * Moves a sheet between its pages by one index, m_shown. ShowTab, Next and Back save the page on
 * view first and return its refusal before the index changes; Activate then sets the index and
 * brings up the new page. An empty result means either that the step was taken or that there was
 * nothing to do, so a caller that must tell these apart compares Shown() before and after.
 */
#include "settingsui/model/SheetModel.h"

#include <utility>

namespace qvx {

CSheetModel::CSheetModel(std::string caption, Mode mode, bool reloadOnShow)
    : m_caption(std::move(caption)), m_mode(mode), m_reloadOnShow(reloadOnShow) {}

void CSheetModel::AddPage(std::string title, CPageModel& page, int wizardButtons) {
  m_pages.push_back(Entry{std::move(title), &page, wizardButtons, false});
}

void CSheetModel::SetWizardButtons(const CPageModel& page, int wizardButtons) {
  for (Entry& entry : m_pages) {
    if (entry.page == &page) entry.wizardButtons = wizardButtons;
  }
}

int CSheetModel::FindPage(const std::string& title) const {
  for (std::size_t i = 0; i < m_pages.size(); ++i) {
    if (m_pages[i].title == title) return static_cast<int>(i);
  }
  return -1;
}

void CSheetModel::Activate(int index) {
  m_shown = index;
  Entry& entry = m_pages[static_cast<std::size_t>(index)];
  // made is false until the first showing, so Load runs then; on later showings the controls are
  // left alone unless m_reloadOnShow is set.
  if (!entry.made || m_reloadOnShow) entry.page->Load();
  entry.made = true;
  entry.page->Shown();
}

void CSheetModel::Start() {
  if (!m_pages.empty()) Activate(0);
}

std::optional<PageRefusal> CSheetModel::ShowTab(int index) {
  if (index < 0 || index >= static_cast<int>(m_pages.size()) || index == m_shown) {
    return std::nullopt;
  }
  if (m_shown >= 0) {
    if (auto refusal = ShownPage().Save(false)) return refusal;
  }
  Activate(index);
  return std::nullopt;
}

std::optional<PageRefusal> CSheetModel::Next() {
  if (m_shown < 0 || m_shown + 1 >= static_cast<int>(m_pages.size())) return std::nullopt;
  if (auto refusal = ShownPage().Save(false)) return refusal;
  Activate(m_shown + 1);
  return std::nullopt;
}

std::optional<PageRefusal> CSheetModel::Back() {
  if (m_shown <= 0) return std::nullopt;
  if (auto refusal = ShownPage().Save(true)) return refusal;
  Activate(m_shown - 1);
  return std::nullopt;
}

std::optional<PageRefusal> CSheetModel::Finish() {
  if (m_shown < 0) return std::nullopt;
  return ShownPage().Save(false);
}

int CSheetModel::WizardButtons(std::size_t index) const {
  int buttons = m_pages[index].wizardButtons;
  // A last page that asks for kBack | kNext (3) gets 3 & ~2 = 1, then 1 | 4 = 5: Back and Finish.
  if (index + 1 == m_pages.size()) buttons = (buttons & ~kNext) | kFinish;
  return buttons;
}

int CSheetModel::WizardButtons() const {
  return m_shown < 0 ? 0 : WizardButtons(static_cast<std::size_t>(m_shown));
}

}  // namespace qvx

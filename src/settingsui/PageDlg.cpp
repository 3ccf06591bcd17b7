/*
 * Puts a single page into a sheet without tabs, leaving all button handling to CPageSheet.
 */
#include "settingsui/PageDlg.h"

namespace qvx {

CPageDlg::CPageDlg(wxWindow* parent, const wxString& title)
    : CPageSheet(parent, title, Mode::Single) {}

void CPageDlg::SetPage(CSheetPage* page) {
  if (m_page != nullptr || page == nullptr) return;
  m_page = page;
  AddPage(page);
}

}  // namespace qvx

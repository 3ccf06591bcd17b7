// CPageDlg: the one-page host dialog in which the small editors of the settings dialogs are
// shown: one CSheetPage with OK, Cancel and Help, sized to the page, with the caption the caller
// gives. UI thread only.
//
// The caller makes the page with PageParent() as its parent, fills the page's values, hands it
// to SetPage and runs ShowModal. OK checks and stores the page (a refusal keeps the dialog open);
// the page's values count only when ShowModal returned wxID_OK, and stay readable until the
// dialog is destroyed. Help and F1 open the page's help topic.
#pragma once

#include "settingsui/PageSheet.h"

namespace qvx {

class CPageDlg : public CPageSheet {
 public:
  CPageDlg(wxWindow* parent, const wxString& title);

  // The page; the dialog owns it (as its child window). Only the first page is taken.
  void SetPage(CSheetPage* page);
  CSheetPage* GetPage() const { return m_page; }

 private:
  CSheetPage* m_page = nullptr;
};

}  // namespace qvx

#include "app/gui/ProfilePropertiesSheet.h"

#include "app/core/settings/ProfileProperties.h"
#include "settingsui/PageSheet.h"

namespace qvx {

void AddProfilePropertiesPages(CPageSheet&, CProfile&) {
  // The profile pages are added here as their views are built; until then the window keeps the
  // New, Edit and Copy commands off.
}

bool ShowProfileProperties(wxWindow* parent, CProfile& profile, bool isNew,
                           const CProgramOptions& program, const ProfilePagesFactory& addPages) {
  CProfile edited = MakeProfilePageCopy(profile, program);
  CPageSheet sheet(parent, kProfilePropertiesTitle,
                   isNew ? CPageSheet::Mode::Wizard : CPageSheet::Mode::Tabs);
  addPages(sheet, edited);
  if (sheet.ShowModal() != wxID_OK) return false;
  TakeBackProfilePageCopy(edited, profile);
  return true;
}

}  // namespace qvx

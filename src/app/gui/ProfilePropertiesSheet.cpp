#include "app/gui/ProfilePropertiesSheet.h"

#include <memory>

#include "app/core/settings/ProfileProperties.h"
#include "settingsui/OptionPageViews.h"
#include "settingsui/PageSheet.h"
#include "settingsui/model/ProfilePages.h"

namespace qvx {

std::function<void()> AddProfilePropertiesPages(CPageSheet& sheet, CProfile& edited,
                                                const CProgramOptions& program) {
  // The page models and their host live as long as the returned function, which the owner keeps
  // until the sheet is gone.
  struct Pages {
    CWxPageHost host;  // before the pages, which keep it
    std::unique_ptr<CProfilePages> pages;
  };
  auto shared = std::make_shared<Pages>();
  shared->host.SetWindow(&sheet);
  shared->pages = std::make_unique<CProfilePages>(
      shared->host, edited, program,
      sheet.GetMode() == CPageSheet::Mode::Wizard ? CSheetModel::Mode::Wizard
                                                  : CSheetModel::Mode::Tabs);
  AddSheetPageViews(sheet, shared->pages->Sheet(), shared->host);
  return [shared, &edited] { shared->pages->CopyBack(edited); };
}

bool ShowProfileProperties(wxWindow* parent, CProfile& profile, bool isNew,
                           const CProgramOptions& program, const ProfilePagesFactory& addPages) {
  CProfile edited = MakeProfilePageCopy(profile, program);
  std::function<void()> takeBack;  // outlives the sheet, whose pages use what it keeps
  CPageSheet sheet(parent, kProfilePropertiesTitle,
                   isNew ? CPageSheet::Mode::Wizard : CPageSheet::Mode::Tabs);
  takeBack = addPages ? addPages(sheet, edited) : AddProfilePropertiesPages(sheet, edited, program);
  if (sheet.ShowModal() != wxID_OK) return false;
  if (takeBack) takeBack();
  TakeBackProfilePageCopy(edited, profile);
  return true;
}

}  // namespace qvx

#include "settingsui/HyperLink.h"

#include <string>

#include "app/core/desktop/DesktopRules.h"
#include "platform/ProgramStart.h"

namespace qvx {

namespace {
// How long the opener may take before it counts as started.
constexpr int kOpenerWaitMs = 3000;
}  // namespace

CHyperLink::CHyperLink(wxWindow* parent, const wxString& label, const wxString& target)
    : wxHyperlinkCtrl(parent, wxID_ANY, label.empty() ? target : label,
                      target.empty() ? label : target, wxDefaultPosition, wxDefaultSize,
                      wxHL_CONTEXTMENU | wxHL_ALIGN_LEFT | wxNO_BORDER) {
  // Handled here, so the toolkit never opens the address itself.
  Bind(wxEVT_HYPERLINK, &CHyperLink::OnClicked, this);
}

void CHyperLink::OnClicked(wxHyperlinkEvent& event) {
  const std::string address = event.GetURL().utf8_string();
  if (!IsOpenableLinkAddress(address)) return;
  platform::StartProgram("xdg-open", {address}, kOpenerWaitMs);
}

}  // namespace qvx

/*
 * Turns message boxes, questions and choosers into PromptRequests and answers them through the
 * installed prompt function or with real windows. ShowMessageBox translates wx styles into a
 * request and passes it to AskUser, which picks the route. The prompt function is shared state:
 * the window scope and the test hook both replace it, so the order in which they are set up and
 * ended matters.
 */
#include "settingsui/MessageBox.h"

#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/msgdlg.h>  // wxGenericMessageDialog

#include <utility>

#include "settingsui/WxText.h"

namespace qvx {

namespace {

// Finds out by taking the function out and putting it back, as SetPromptFunction hands over the
// previous one. Nothing may prompt in between.
bool PromptFunctionInstalled() {
  PromptFunction installed = SetPromptFunction({});
  const bool any = static_cast<bool>(installed);
  SetPromptFunction(std::move(installed));
  return any;
}

long IconStyle(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::Information:
      return wxICON_INFORMATION;
    case MessageIcon::Warning:
      return wxICON_EXCLAMATION;
    case MessageIcon::Error:
      return wxICON_ERROR;
    case MessageIcon::Question:
      return wxICON_QUESTION;
  }
  return wxICON_INFORMATION;
}

long StyleOf(const PromptRequest& request) {
  long style = IconStyle(request.icon);
  if (request.kind == PromptRequest::Kind::Question) {
    style |= wxYES_NO | (request.yesIsDefault ? 0 : wxNO_DEFAULT);
  } else {
    style |= wxOK;
  }
  return style;
}

PromptAnswer WindowPrompt(wxWindow* parent, const PromptRequest& request) {
  PromptAnswer answer;
  switch (request.kind) {
    case PromptRequest::Kind::Message:
    case PromptRequest::Kind::Question: {
      wxGenericMessageDialog box(parent, ToWx(request.text), ToWx(request.caption),
                                 StyleOf(request));
      // A plain message closes with an id other than wxID_YES, so its answer is not a yes.
      answer.yes = box.ShowModal() == wxID_YES;
      break;
    }
    case PromptRequest::Kind::Chooser:
      if (request.chooser == ChooserKind::Folder) {
        // A folder that does not exist yet may be typed: the caller makes it.
        wxDirDialog dialog(parent, ToWx(request.caption), ToWx(request.start));
        if (dialog.ShowModal() == wxID_OK) answer.path = dialog.GetPath().utf8_string();
      } else {
        const bool save = request.chooser == ChooserKind::Save;
        // Splits the start path: "/data/a.txt" opens the chooser in "/data" with "a.txt" as the
        // name.
        const wxFileName start(ToWx(request.start));
        wxFileDialog dialog(parent, ToWx(request.caption), start.GetPath(), start.GetFullName(),
                            request.filter.empty() ? wxString("All Files (*)|*")
                                                   : ToWx(request.filter),
                            save ? wxFD_SAVE | wxFD_OVERWRITE_PROMPT
                                 : wxFD_OPEN | wxFD_FILE_MUST_EXIST);
        dialog.SetFilterIndex(request.filterIndex);
        if (dialog.ShowModal() == wxID_OK) answer.path = dialog.GetPath().utf8_string();
      }
      break;
  }
  return answer;
}

// The first match wins, so a style with both the error and the question icon gives Error; one with
// no icon gives Information.
MessageIcon IconOf(long style) {
  if ((style & wxICON_ERROR) != 0) return MessageIcon::Error;
  if ((style & wxICON_EXCLAMATION) != 0) return MessageIcon::Warning;
  if ((style & wxICON_QUESTION) != 0) return MessageIcon::Question;
  return MessageIcon::Information;
}

}  // namespace

// The parent serves only the direct route: an installed function receives the request alone.
PromptAnswer AskUser(wxWindow* parent, const PromptRequest& request) {
  if (PromptFunctionInstalled()) return Prompt(request);
  return WindowPrompt(parent, request);
}

CWindowPromptScope::CWindowPromptScope() {
  // A nested scope finds the outer one's function, installs nothing and so removes nothing when it
  // ends.
  if (PromptFunctionInstalled()) return;
  // Boxes and choosers stand over the active window (the innermost dialog).
  SetPromptFunction([](const PromptRequest& request) { return WindowPrompt(nullptr, request); });
  m_installed = true;
}

CWindowPromptScope::~CWindowPromptScope() {
  if (m_installed) SetPromptFunction({});
}

// For example, wxYES_NO | wxNO_DEFAULT | wxICON_QUESTION becomes a Question with yesIsDefault
// false, and returns wxYES or wxNO.
int ShowMessageBox(wxWindow* parent, const wxString& message, const wxString& caption, long style) {
  PromptRequest request;
  request.kind = (style & wxYES_NO) != 0 ? PromptRequest::Kind::Question
                                         : PromptRequest::Kind::Message;
  request.text = message.utf8_string();
  request.caption = caption.utf8_string();
  request.icon = IconOf(style);
  request.yesIsDefault = (style & wxNO_DEFAULT) == 0;
  const PromptAnswer answer = AskUser(parent, request);
  // A message has nothing to decide, so it gives wxOK whatever the answer holds.
  if (request.kind == PromptRequest::Kind::Message) return wxOK;
  return answer.yes ? wxYES : wxNO;
}

void SetMessageBoxHookForTests(MessageBoxHook hook) {
  // An empty hook must clear the prompt function; wrapped in the lambda below, it would count as
  // installed and fail when called.
  if (!hook) {
    SetPromptFunction({});
    return;
  }
  SetPromptFunction([hook = std::move(hook)](const PromptRequest& request) {
    PromptAnswer answer;
    // The hook has no way to return a path, so a chooser gets an untouched answer.
    if (request.kind == PromptRequest::Kind::Chooser) return answer;
    answer.yes = hook(ToWx(request.text), ToWx(request.caption), StyleOf(request)) == wxYES;
    return answer;
  });
}

}  // namespace qvx

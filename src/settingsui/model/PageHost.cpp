/*
 * Routes messages, yes/no questions and file choosers through one replaceable prompt function, and
 * supplies do-nothing defaults for three host calls. CPromptPageHost packs each call into a
 * PromptRequest and unpacks the answer; with no function installed, Prompt answers by itself
 * without showing anything.
 */
#include "settingsui/model/PageHost.h"

#include <utility>

namespace qvx {

namespace {

// The installed prompt function (UI thread only).
PromptFunction& InstalledPrompt() {
  // Created empty on first use, so it can be reached even during the start-up of other static
  // objects.
  static PromptFunction function;
  return function;
}

}  // namespace

bool IPageHost::RunSheet(CSheetModel&) { return false; }

void IPageHost::FocusGiven(const std::string&, int) {}

void IPageHost::RequestOk(CPageModel&) {}

PromptAnswer Prompt(const PromptRequest& request) {
  const PromptFunction& function = InstalledPrompt();
  if (function) return function(request);
  PromptAnswer answer;
  // Without a function a question gets its default answer, so clearing the DNS cache, which
  // defaults to No, does not happen.
  answer.yes = request.kind == PromptRequest::Kind::Question && request.yesIsDefault;
  return answer;
}

// Returns the function it replaces, possibly an empty one, so that a caller can put it back later.
PromptFunction SetPromptFunction(PromptFunction function) {
  return std::exchange(InstalledPrompt(), std::move(function));
}

void CPromptPageHost::ShowMessage(const std::string& caption, const std::string& text,
                                  MessageIcon icon) {
  PromptRequest request;
  request.kind = PromptRequest::Kind::Message;
  request.caption = caption;
  request.text = text;
  request.icon = icon;
  Prompt(request);
}

bool CPromptPageHost::AskYesNo(const std::string& caption, const std::string& text,
                               bool yesIsDefault) {
  PromptRequest request;
  request.kind = PromptRequest::Kind::Question;
  request.caption = caption;
  request.text = text;
  request.icon = MessageIcon::Question;
  request.yesIsDefault = yesIsDefault;
  return Prompt(request).yes;
}

std::optional<std::string> CPromptPageHost::Choose(ChooserKind kind, const std::string& title,
                                                   const std::string& start,
                                                   const std::string& filter, int filterIndex) {
  PromptRequest request;
  request.kind = PromptRequest::Kind::Chooser;
  request.chooser = kind;
  request.caption = title;
  request.start = start;
  request.filter = filter;
  request.filterIndex = filterIndex;
  PromptAnswer answer = Prompt(request);
  // An empty path stands for no choice, so callers never receive an empty string.
  if (answer.path.empty()) return std::nullopt;
  return std::move(answer.path);
}

}  // namespace qvx

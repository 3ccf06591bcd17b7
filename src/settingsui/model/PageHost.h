// IPageHost: what a settings page model needs of a window (message boxes, questions, choosers,
// sub-pages, the wait window, help), and the one replaceable prompt route through which every
// message box, question and chooser of the settings dialogs passes. UI thread only.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace qvx {

class CPageModel;
class CSheetModel;

// The caption of message boxes that name none of their own.
inline constexpr char kProgramCaption[] = "Quorvex";

enum class MessageIcon { Information, Warning, Error, Question };
enum class ChooserKind { Open, Save, Folder };

// One message box, Yes/No question or file or folder chooser.
struct PromptRequest {
  enum class Kind { Message, Question, Chooser };
  Kind kind = Kind::Message;
  std::string caption;  // message and question; the chooser's title
  std::string text;     // message and question
  MessageIcon icon = MessageIcon::Warning;
  bool yesIsDefault = false;  // question
  ChooserKind chooser = ChooserKind::Open;
  std::string start;   // chooser: the folder or file it starts at
  std::string filter;  // open and save choosers: "Name (*.a)|*.a|All Files (*)|*"
  int filterIndex = 0;  // open and save choosers: the pattern chosen first
};

// The answer: a question's Yes, a chooser's path (empty when cancelled).
struct PromptAnswer {
  bool yes = false;
  std::string path;
};

using PromptFunction = std::function<PromptAnswer(const PromptRequest&)>;

// Asks through the installed prompt function. Without one, a message is dropped, a question
// gets its default button and a chooser is cancelled.
PromptAnswer Prompt(const PromptRequest& request);
// Installs the prompt function (the views install the real dialogs; tools and tests install
// their answers) and returns the one it replaces. An empty function restores the default.
PromptFunction SetPromptFunction(PromptFunction function);

class IPageHost {
 public:
  virtual ~IPageHost() = default;
  virtual void ShowMessage(const std::string& caption, const std::string& text,
                           MessageIcon icon) = 0;
  // True for Yes. yesIsDefault names the default button (Enter, and the answer when none is
  // given).
  virtual bool AskYesNo(const std::string& caption, const std::string& text, bool yesIsDefault) = 0;
  // The chosen path, or nothing when cancelled. title is the chooser's title; filter and
  // filterIndex as in PromptRequest (every override gives filterIndex the same default).
  virtual std::optional<std::string> Choose(ChooserKind kind, const std::string& title,
                                            const std::string& start, const std::string& filter,
                                            int filterIndex = 0) = 0;
  // Shows page in a one-page host dialog (or a sheet) with caption, loaded first; true when it
  // ended with OK, after the page saved without refusal. The page must outlive the call.
  virtual bool RunSubPage(CPageModel& page, const std::string& caption) = 0;
  // Shows a tabbed sheet of pages (opened on its first page) with its caption; true when it
  // ended with OK, after the sheet's Finish found no refusal. A host that shows no sheets
  // cancels it.
  virtual bool RunSheet(CSheetModel& sheet);
  // The modeless wait window with text, shown and painted at once; HideWait closes it.
  virtual void ShowWait(const std::string& text) = 0;
  virtual void HideWait() = 0;
  // Opens a topic of the help pages.
  virtual void ShowHelp(const std::string& topic) = 0;
  // After a refusal's message in a window: the page (or host dialog) titled page refused and
  // the control focusId (-1 when none is named) got the focus. The windows need nothing here; a
  // tool that reports what the dialogs do hears it.
  virtual void FocusGiven(const std::string& page, int focusId);
  // The page shown in a one-page host asks to end it as OK pressed (a double click that picks
  // an item): the host saves the page and closes when it does not refuse. A host without such
  // a dialog ignores it.
  virtual void RequestOk(CPageModel& page);
};

// A host whose message boxes, questions and choosers go through Prompt; the rest is left to
// the window or tool that derives from it.
class CPromptPageHost : public IPageHost {
 public:
  void ShowMessage(const std::string& caption, const std::string& text, MessageIcon icon) override;
  bool AskYesNo(const std::string& caption, const std::string& text, bool yesIsDefault) override;
  std::optional<std::string> Choose(ChooserKind kind, const std::string& title,
                                    const std::string& start, const std::string& filter,
                                    int filterIndex = 0) override;
};

}  // namespace qvx

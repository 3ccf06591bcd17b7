// Test helper: an IPageHost that records what a page shows and answers from queues: questions
// (their default when none is queued), choosers (cancelled when none is queued) and sub-pages
// (run by the test's callback, then saved as the host's OK does). Single-threaded use.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "settingsui/model/PageModel.h"
#include "settingsui/model/SheetModel.h"

namespace qvx::test {

class FakePageHost : public IPageHost {
 public:
  // What the host showed, one line each: "message|CAPTION|TEXT", "question|CAPTION|TEXT|yes",
  // "chooser|TITLE|START", "wait|TEXT", "hide-wait", "help|TOPIC", "page|CAPTION",
  // "sheet|CAPTION", "refused|MESSAGE|FOCUS".
  std::vector<std::string> events;
  std::deque<bool> answers;
  std::deque<std::string> choices;
  int chosenFilter = -1;  // the pattern the last chooser chose first
  // Acts on a sub-page (already loaded) as the user would; true presses OK, false Cancel. A
  // refused OK counts as Cancel. Without a callback the sub-page is cancelled.
  std::function<bool(CPageModel& page, const std::string& caption)> onSubPage;

  void ShowMessage(const std::string& caption, const std::string& text, MessageIcon) override {
    events.push_back("message|" + caption + "|" + text);
  }
  bool AskYesNo(const std::string& caption, const std::string& text, bool yesIsDefault) override {
    bool yes = yesIsDefault;
    if (!answers.empty()) {
      yes = answers.front();
      answers.pop_front();
    }
    events.push_back("question|" + caption + "|" + text + "|" + (yes ? "yes" : "no"));
    return yes;
  }
  std::optional<std::string> Choose(ChooserKind, const std::string& title, const std::string& start,
                                    const std::string&, int filterIndex = 0) override {
    events.push_back("chooser|" + title + "|" + start);
    chosenFilter = filterIndex;
    if (choices.empty()) return std::nullopt;
    std::string path = choices.front();
    choices.pop_front();
    return path;
  }
  bool RunSubPage(CPageModel& page, const std::string& caption) override {
    events.push_back("page|" + caption);
    page.Load();
    if (!onSubPage || !onSubPage(page, caption)) return false;
    if (auto refusal = page.Save(false)) {
      events.push_back("refused|" + refusal->message + "|" + std::to_string(refusal->focusId));
      return false;
    }
    return true;
  }
  // Acts on a sheet (opened on its first page) as the user would; true presses OK, false
  // Cancel. A refused OK counts as Cancel. Without a callback the sheet is cancelled.
  std::function<bool(CSheetModel& sheet)> onSheet;
  bool RunSheet(CSheetModel& sheet) override {
    events.push_back("sheet|" + sheet.Caption());
    sheet.Start();
    if (!onSheet || !onSheet(sheet)) return false;
    if (auto refusal = sheet.Finish()) {
      events.push_back("refused|" + refusal->message + "|" + std::to_string(refusal->focusId));
      return false;
    }
    return true;
  }
  void ShowWait(const std::string& text) override { events.push_back("wait|" + text); }
  void HideWait() override { events.push_back("hide-wait"); }
  void ShowHelp(const std::string& topic) override { events.push_back("help|" + topic); }
  void RequestOk(CPageModel&) override { events.push_back("ok-requested"); }
};

// The texts of a list control's lines.
inline std::vector<std::string> LineTexts(const ControlState& control) {
  std::vector<std::string> texts;
  for (const ControlLine& line : control.lines) texts.push_back(line.text);
  return texts;
}

// Chooses the drop-list entry with that text (a test failure when there is none).
inline void ChooseText(CPageModel& page, int id, const std::string& text) {
  const ControlState& control = *page.Find(id);
  for (std::size_t i = 0; i < control.entries.size(); ++i) {
    if (control.entries[i] == text) {
      page.ChooseEntry(id, static_cast<int>(i));
      return;
    }
  }
  ADD_FAILURE() << "no entry " << text << " in " << id;
}

}  // namespace qvx::test

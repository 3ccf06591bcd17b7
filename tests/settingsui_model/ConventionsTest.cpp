// The conventions every settings page shares: the numeric prompts, the editable check list and
// its "More" menus, and the prompt route.
#include <gtest/gtest.h>

#include "FakePageHost.h"
#include "settingsui/model/PageHost.h"
#include "settingsui/model/PageModel.h"

namespace qvx {
namespace {

TEST(PageConventions, StripMnemonic) {
  const std::pair<const char*, const char*> cases[] = {
      {"&Add...", "Add..."},       {"Pass&word:", "Password:"}, {"Date && Time", "Date & Time"},
      {"&&&Both", "&Both"},        {"End &", "End &"},          {"", ""},
      {"No mark", "No mark"},
  };
  for (const auto& [label, text] : cases) EXPECT_EQ(StripMnemonic(label), text) << label;
}

TEST(PageConventions, IntegerPrompts) {
  struct Case {
    const char* text;
    const char* refusal;  // nullptr: accepted
    int32_t value;
  };
  const Case cases[] = {
      {"0", "Enter an integer between 1 and 100000.", 0},
      {"100001", "Enter an integer between 1 and 100000.", 0},
      {"1", nullptr, 1},
      {"100000", nullptr, 100000},
      {"  42\t", nullptr, 42},
      {"+7", nullptr, 7},
      {"-3", "Enter an integer between 1 and 100000.", 0},
      {"", "Enter an integer.", 0},
      {"12a", "Enter an integer.", 0},
      {"1.5", "Enter an integer.", 0},
      {"2147483648", "Enter an integer.", 0},  // outside the 32-bit range
      {"+-1", "Enter an integer.", 0},
  };
  for (const Case& c : cases) {
    int32_t value = -99;
    const auto refusal = ReadInteger(c.text, 1, 100000, 1110, value);
    if (c.refusal == nullptr) {
      EXPECT_FALSE(refusal) << c.text;
      EXPECT_EQ(value, c.value) << c.text;
    } else {
      ASSERT_TRUE(refusal) << c.text;
      EXPECT_EQ(refusal->message, c.refusal) << c.text;
      EXPECT_EQ(refusal->caption, "Quorvex");
      EXPECT_EQ(refusal->focusId, 1110);
      EXPECT_EQ(value, -99) << "a refused text leaves the value alone: " << c.text;
    }
  }
}

TEST(PageConventions, NumberPrompts) {
  struct Case {
    const char* text;
    const char* refusal;
    double value;
  };
  const Case cases[] = {
      {"24.5", "Enter a number between -24 and 24.", 0},
      {"-24.001", "Enter a number between -24 and 24.", 0},
      {"-24", nullptr, -24},
      {"24", nullptr, 24},
      {" 5.5 ", nullptr, 5.5},
      {".5", nullptr, 0.5},
      {"abc", "Enter a number.", 0},
      {"5,5", "Enter a number.", 0},
      {"inf", "Enter a number.", 0},
      {"nan", "Enter a number.", 0},
      {"1e1", "Enter a number.", 0},
      {"", "Enter a number.", 0},
  };
  for (const Case& c : cases) {
    double value = -99;
    const auto refusal = ReadNumber(c.text, -24, 24, 1017, value);
    if (c.refusal == nullptr) {
      EXPECT_FALSE(refusal) << c.text;
      EXPECT_DOUBLE_EQ(value, c.value) << c.text;
    } else {
      ASSERT_TRUE(refusal) << c.text;
      EXPECT_EQ(refusal->message, c.refusal) << c.text;
      EXPECT_EQ(refusal->focusId, 1017);
    }
  }
  // Bounds are written in their shortest decimal form.
  double value = 0;
  EXPECT_EQ(ReadNumber("2", 0.5, 1.25, 1, value)->message, "Enter a number between 0.5 and 1.25.");
  EXPECT_EQ(ShortestDecimal(-0.0), "0");
  EXPECT_EQ(ShortestDecimal(5.5), "5.5");
}

// A page with one sorted check list and its buttons, as the profile pages have them.
class ListPage : public CPageModel {
 public:
  explicit ListPage(IPageHost& host, bool sorted)
      : CPageModel(host, "topic.htm"), list(AddControl(1, ControlKind::List), sorted) {}
  void Load() override {}
  std::optional<PageRefusal> Save(bool) override { return std::nullopt; }
  using CPageModel::Control;
  CEditableCheckList<int> list;
};

TEST(PageConventions, SortedCheckListOrdersByCaseInsensitiveBytes) {
  test::FakePageHost host;
  ListPage page(host, true);
  page.list.Add("zeta", true, 1);
  page.list.Add("Alpha", false, 2);
  page.list.Add("alpha", true, 3);
  EXPECT_EQ(test::LineTexts(*page.Find(1)), (std::vector<std::string>{"Alpha", "alpha", "zeta"}));
  EXPECT_EQ(page.list.Selection(), 1) << "an added line is selected";
  // Bytes compare after folding A-Z only: '_' (0x5F) sorts before 'a' but after 'A'.
  page.list.Add("_under", true, 4);
  EXPECT_EQ(test::LineTexts(*page.Find(1)),
            (std::vector<std::string>{"_under", "Alpha", "alpha", "zeta"}));
  EXPECT_EQ(page.list.Elements(), (std::vector<int>{4, 2, 3, 1}));

  // An edited line moves to its new place, keeps its check and stays selected.
  page.SelectLine(1, 1);
  page.list.ReplaceSelected("beta", 5);
  EXPECT_EQ(test::LineTexts(*page.Find(1)),
            (std::vector<std::string>{"_under", "alpha", "beta", "zeta"}));
  EXPECT_EQ(page.list.Elements(), (std::vector<int>{4, 3, 5, 1}));
  EXPECT_EQ(page.list.Selection(), 2);
  EXPECT_FALSE(page.list.IsChecked(2));
}

TEST(PageConventions, CheckListMenuCommands) {
  test::FakePageHost host;
  ListPage page(host, false);
  for (int i = 0; i < 3; ++i) page.list.Add("line" + std::to_string(i), i != 1, i);

  // Move Up on the first line and Move Down on the last change nothing.
  page.SelectLine(1, 0);
  page.list.RunMenuCommand(kCmdMoveUp);
  page.SelectLine(1, 2);
  page.list.RunMenuCommand(kCmdMoveDown);
  EXPECT_EQ(page.list.Elements(), (std::vector<int>{0, 1, 2}));
  // A moved line keeps its check and its selection; the elements follow the lines.
  page.SelectLine(1, 1);
  page.list.RunMenuCommand(kCmdMoveDown);
  EXPECT_EQ(page.list.Elements(), (std::vector<int>{0, 2, 1}));
  EXPECT_EQ(test::LineTexts(*page.Find(1)), (std::vector<std::string>{"line0", "line2", "line1"}));
  EXPECT_EQ(page.list.Selection(), 2);
  EXPECT_FALSE(page.list.IsChecked(2));

  page.list.RunMenuCommand(kCmdInvertChecks);
  EXPECT_EQ(page.Find(1)->lines[0].check, 0);
  EXPECT_EQ(page.Find(1)->lines[2].check, 1);
  page.list.RunMenuCommand(kCmdUncheckAll);
  for (const ControlLine& line : page.Find(1)->lines) EXPECT_EQ(line.check, 0);
  page.list.RunMenuCommand(kCmdCheckAll);
  for (const ControlLine& line : page.Find(1)->lines) EXPECT_EQ(line.check, 1);

  // Delete selects the first remaining line; the last delete leaves no selection.
  page.list.DeleteSelected();
  EXPECT_EQ(page.list.Selection(), 0);
  page.list.DeleteSelected();
  page.list.DeleteSelected();
  EXPECT_EQ(page.list.Selection(), -1);
  EXPECT_EQ(page.list.Size(), 0u);

  const std::vector<MenuEntry> menu = CheckListMenu194();
  ASSERT_EQ(menu.size(), 6u);
  EXPECT_EQ(menu[0].text, "Move Up");
  EXPECT_EQ(menu[2].command, 0) << "separator";
  EXPECT_EQ(menu[5].text, "Invert All Checks");
  EXPECT_EQ(CheckListMenu193().front().text, "Check All");
}

// A window's host: its prompts go through the prompt route, the rest is its own.
class WindowHost : public CPromptPageHost {
 public:
  bool RunSubPage(CPageModel&, const std::string&) override { return false; }
  void ShowWait(const std::string&) override {}
  void HideWait() override {}
  void ShowHelp(const std::string&) override {}
};

TEST(PageConventions, PromptRouteDefaultsAndReplacement) {
  WindowHost host;
  // Without a prompt function a question gets its default button and a chooser is cancelled.
  EXPECT_TRUE(host.AskYesNo("Geolocation", "Delete the geolocation record?", true));
  EXPECT_FALSE(host.AskYesNo("Options", "Do you wish to clear the DNS cache?", false));
  EXPECT_FALSE(host.Choose(ChooserKind::Folder, "Select log cache folder", "/tmp/", ""));

  std::vector<PromptRequest> seen;
  PromptFunction previous = SetPromptFunction([&](const PromptRequest& request) {
    seen.push_back(request);
    PromptAnswer answer;
    answer.yes = true;
    answer.path = "/chosen";
    return answer;
  });
  EXPECT_TRUE(host.AskYesNo("Options", "Sure?", false));
  EXPECT_EQ(host.Choose(ChooserKind::Open, "Open", "/start", "All Files (*)|*"), "/chosen");
  host.ShowMessage("Options", "Done", MessageIcon::Warning);
  SetPromptFunction(previous);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].kind, PromptRequest::Kind::Question);
  EXPECT_FALSE(seen[0].yesIsDefault);
  EXPECT_EQ(seen[1].start, "/start");
  EXPECT_EQ(seen[2].text, "Done");
}

}  // namespace
}  // namespace qvx

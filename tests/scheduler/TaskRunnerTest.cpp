// The argument vectors, folders and nice values of a task's steps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scheduler/TaskRunner.h"

namespace qvx {
namespace {

// Action 0 takes the whole command as one profile name: outer blanks, leading at signs and
// existing quotes go, then one pair of quotes is put around it, so " @@My Shop " becomes "My Shop"
// in quotes. Action 1 cuts the command into separate arguments at blanks outside quotes. A command
// that names no profile or list file gives no step.
TEST(TaskRunner, StepArgumentVectors) {
  struct Case {
    const char* name;
    int32_t action;
    std::string command;
    std::vector<std::string> args;  // empty: the step does not start
  };
  // In the parameters case the blank within the quotes does not cut, and the argument keeps its
  // opening quote but not its closing one.
  const std::vector<Case> cases = {
      {"profile", 0, "Shop", {"-FromScheduler", "\"Shop\""}},
      {"at signs and blanks", 0, " @@My Shop ", {"-FromScheduler", "\"My Shop\""}},
      {"already quoted", 0, "\"My Shop\"", {"-FromScheduler", "\"My Shop\""}},
      {"leading dash stays a profile", 0, "-Shop", {"-FromScheduler", "\"-Shop\""}},
      {"shell text is one profile",
       0,
       "a; rm -rf $HOME",
       {"-FromScheduler", "\"a; rm -rf $HOME\""}},
      {"only at signs", 0, "@@", {}},
      {"line break", 0, "a\r\nb", {"-FromScheduler", "\"a\r\nb\""}},
      {"5,000 characters", 0, std::string(5000, 'x'),
       {"-FromScheduler", "\"" + std::string(5000, 'x') + "\""}},
      {"parameters",
       1,
       "Shop -l\"/logs/a b.log\" -tToday",
       {"-FromScheduler", "Shop", "-l\"/logs/a b.log", "-tToday"}},
      {"list file", 1, "@list.txt", {"-FromScheduler", "@list.txt"}},
      {"switches only", 1, "-tToday -s", {}},
      {"empty", 1, "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CScheduledTask task;
    task.Action = c.action;
    task.Command = c.command;
    // The blank in the install folder shows that program and working folder are passed on as they
    // are, neither cut nor quoted.
    const std::optional<StepCommand> step = BuildStepCommand(task, kStepAnalyzer, "/opt/q b");
    // An empty vector is free to mean "no step", since each step that starts here has at least
    // -FromScheduler.
    if (c.args.empty()) {
      EXPECT_FALSE(step.has_value());
      continue;
    }
    ASSERT_TRUE(step.has_value());
    EXPECT_EQ(step->program, "/opt/q b/quorvex");
    EXPECT_EQ(step->workingFolder, "/opt/q b");
    EXPECT_EQ(step->args, c.args);
  }
}

// Quotes group and then vanish here, even in the middle of an element: -o"a b"c becomes the single
// element -oa bc, and a bare pair of quotes becomes an empty element. Shell characters arrive as
// plain text. A program loses its quotes only as a pair; a lone one stays part of the name.
TEST(TaskRunner, PreAndPostCommands) {
  struct Case {
    const char* name;
    std::string program;
    std::string params;
    std::string expectedProgram;
    std::vector<std::string> args;
  };
  const std::vector<Case> cases = {
      {"quoted path with a blank",
       "\"/opt/my tools/pre\"",
       "\"a b\" c $HOME *",
       "/opt/my tools/pre",
       {"a b", "c", "$HOME", "*"}},
      {"plain name", "gzip", "", "gzip", {}},
      {"empty element", "tool", "x \"\" y", "tool", {"x", "", "y"}},
      {"specials reach the program",
       "tool",
       "~ ; `id` a\\b  |",
       "tool",
       {"~", ";", "`id`", "a\\b", "|"}},
      {"quotes inside an element", "tool", "-o\"a b\"c", "tool", {"-oa bc"}},
      {"one quote left alone", "\"tool", "", "\"tool", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CScheduledTask task;
    task.PreCommand = c.program;
    task.PreCommandParams = c.params;
    task.PreCommandWorkDir = "/work dir";
    task.PostCommand = c.program;
    task.PostCommandParams = c.params;
    // Both steps get the same program and parameters, so they must be cut by the same rules. Only
    // the pre step was given a folder, and the post step must not pick it up.
    for (const int32_t stepNumber : {kStepPreCommand, kStepPostCommand}) {
      const std::optional<StepCommand> step = BuildStepCommand(task, stepNumber, "/opt/q");
      ASSERT_TRUE(step.has_value());
      EXPECT_EQ(step->program, c.expectedProgram);
      EXPECT_EQ(step->args, c.args);
      EXPECT_EQ(step->workingFolder, stepNumber == kStepPreCommand ? "/work dir" : "");
    }
  }
}

// A higher nice value means less processor time, so 0 is the low priority and 2 the raised one.
// Any other number tested gives no value at all, which differs from a nice value of 0.
TEST(TaskRunner, NiceValues) {
  EXPECT_EQ(NiceValueOfPriority(0), 19);
  EXPECT_EQ(NiceValueOfPriority(1), std::nullopt);
  EXPECT_EQ(NiceValueOfPriority(2), -5);
  EXPECT_EQ(NiceValueOfPriority(7), std::nullopt);
}

}  // namespace
}  // namespace qvx

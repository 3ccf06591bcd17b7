// A child started with its own folder, environment, nice value and standard input; its pidfd,
// SIGTERM and exit status; and the errors of a start that fails.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "../common/TempDir.h"
#include "platform/ProgramStart.h"

namespace qvx::platform {
namespace {

// Sets just the fields the start errors depend on; the others keep the defaults of SpawnOptions.
SpawnOptions Options(const std::string& program, const std::vector<std::string>& args = {},
                     const std::string& folder = {}) {
  SpawnOptions options;
  options.program = program;
  options.args = args;
  options.workingFolder = folder;
  return options;
}

TEST(ChildProcess, RunsWithItsFolderEnvironmentNiceValueAndInput) {
  test::TempDir dir;
  const std::string input = dir.WriteFile("in.txt", "from stdin\n").string();
  // O_CLOEXEC keeps this descriptor number from passing through exec; the child is meant to see
  // the file as its standard input.
  const int in = open(input.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(in, 0);
  SpawnOptions options;
  options.program = "sh";  // looked up on PATH
  // Field 19 of /proc/self/stat is the nice value, here that of cut, which inherits it from sh.
  // cut reads a named file, so the input is left whole for cat. The relative out.txt lands in the
  // working folder.
  options.args = {"-c",
                  "{ pwd; echo \"$QVX_X|$HOME\"; cut -d' ' -f19 /proc/self/stat; cat; } > out.txt;"
                  " exit 7"};
  options.workingFolder = dir.Path().string();
  // This list is the whole environment, not an addition to the parent's: HOME is not in it, so
  // nothing follows the bar in "a b|". PATH is there for sh to find cut and cat.
  options.environment = std::vector<std::string>{"QVX_X=a b", "PATH=/usr/bin:/bin"};
  options.niceValue = 19;
  options.standardInput = in;
  ChildProcess child;
  int error = 0;
  ASSERT_TRUE(child.Start(options, error)) << error;
  close(in);
  ASSERT_GE(child.WaitDescriptor(), 0);
  // A pidfd turns readable when its process ends, so poll gives 1 on exit and 0 if the child still
  // runs after 30 seconds. TryWait then has the status without blocking.
  pollfd wait{child.WaitDescriptor(), POLLIN, 0};
  ASSERT_EQ(poll(&wait, 1, 30000), 1);
  int status = 0;
  ASSERT_TRUE(child.TryWait(status));
  EXPECT_EQ(status, 7);
  EXPECT_EQ(test::TempDir::ReadFile(dir.Path() / "out.txt"),
            dir.Path().string() + "\na b|\n19\nfrom stdin\n");
}

TEST(ChildProcess, TerminateAndFailedStarts) {
  ChildProcess sleeper;
  int error = 0;
  ASSERT_TRUE(sleeper.Start(Options("/bin/sleep", {"30"}), error));
  int status = 0;
  EXPECT_FALSE(sleeper.TryWait(status));
  EXPECT_TRUE(sleeper.Terminate());
  EXPECT_EQ(sleeper.Wait(), -1);  // ended by the signal
  // Once Wait has collected the child, its pid may be given to another process, so there is
  // nothing left to signal.
  EXPECT_FALSE(sleeper.Terminate());

  test::TempDir dir;
  // Without an execute bit exec fails with EACCES, even for root.
  const std::string text = dir.WriteFile("text", "no program\n").string();  // mode 0644
  struct Case {
    const char* name;
    SpawnOptions options;
    int error;
  };
  const Case cases[] = {
      {"no such program", Options("/nonexistent/program"), ENOENT},
      {"not on PATH", Options("no-such-program-qvx"), ENOENT},
      {"not executable", Options(text), EACCES},
      {"no such folder", Options("/bin/true", {}, "/nonexistent"), ENOENT},
  };
  // A new ChildProcess for each case keeps IsStarted from reflecting an earlier start.
  for (const Case& c : cases) {
    ChildProcess child;
    EXPECT_FALSE(child.Start(c.options, error)) << c.name;
    EXPECT_EQ(error, c.error) << c.name;
    EXPECT_FALSE(child.IsStarted()) << c.name;
  }
}

}  // namespace
}  // namespace qvx::platform

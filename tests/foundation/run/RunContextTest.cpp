#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "foundation/run/RunContext.h"

namespace qvx {
namespace {

class RecordingSink : public IProgressSink {
 public:
  void OnStage(const std::string& text) override { lines.push_back("stage " + text); }
  void OnProgress(const std::string& text, int percent, bool force) override {
    lines.push_back("progress " + text + " " + std::to_string(percent) + (force ? " !" : ""));
  }
  void OnError(const std::string& message, const std::string& caption,
               const std::string& helpTopic) override {
    // The context's lock is free again: the sink may read the stored error.
    if (run != nullptr) {
      EXPECT_TRUE(run->HasError());
    }
    lines.push_back("error " + message + "|" + caption + "|" + helpTopic);
  }
  std::vector<std::string> lines;
  CRunContext* run = nullptr;  // when set, checked to hold the error already
};

TEST(RunContext, PassesReportsOnAndKeepsTheLastError) {
  RecordingSink sink;
  CRunContext run(&sink);
  RecordingSink checking;
  CRunContext checked(&checking);
  checking.run = &checked;
  checked.SetError("first", "Downloading", "");
  EXPECT_EQ(checking.lines.size(), 1u);

  run.SetStage("Downloading a.log");
  run.SetProgress("Connecting...", 0, true);
  EXPECT_FALSE(run.HasError());
  run.SetError("Cannot download x", "Downloading", "");
  run.SetError("Cannot access y", "Downloading", "topic");
  EXPECT_FALSE(run.IsCancelled());  // an error alone does not stop the run
  EXPECT_EQ(sink.lines,
            (std::vector<std::string>{"stage Downloading a.log", "progress Connecting... 0 !",
                                      "error Cannot download x|Downloading|",
                                      "error Cannot access y|Downloading|topic"}));
  RunError error = run.GetError();
  EXPECT_EQ(error.message, "Cannot access y");
  EXPECT_EQ(error.helpTopic, "topic");

  run.Cancel();
  EXPECT_TRUE(run.IsCancelled());
  run.Reset();
  EXPECT_FALSE(run.IsCancelled());
  EXPECT_FALSE(run.HasError());
  CRunContext silent;  // no sink
  silent.SetProgress("x", 5, false);
  silent.SetError("e", "c", "");
  EXPECT_EQ(silent.GetError().message, "e");
}

// Another thread cancels and reads the error while the run reports (checked under tsan).
TEST(RunContext, CancelAndErrorCrossThreads) {
  CRunContext run;
  std::jthread watcher([&] {
    while (!run.HasError()) std::this_thread::yield();
    EXPECT_EQ(run.GetError().caption, "Downloading");
    run.Cancel();
  });
  for (int i = 0; i < 100; ++i) run.SetProgress("step", i, false);
  run.SetError("Cannot download x", "Downloading", "");
  while (!run.IsCancelled()) std::this_thread::yield();
  SUCCEED();
}

// Page test over the run's file types: folders are pages, images never, case is ignored, the
// query and fragment play no part, and a type must match a whole entry of the list.
TEST(RunContext, IsPageOrFileOfKind) {
  CRunContext run;
  EXPECT_FALSE(run.IsPageOrFileOfKind("/index.html"));  // no lists yet
  EXPECT_TRUE(run.IsPageOrFileOfKind("/docs/"));
  run.SetFileKinds("gif jpg png", "htm html php");
  EXPECT_EQ(run.PageList(), " htm html php ");
  const struct {
    const char* url;
    bool page;
  } cases[] = {{"/", true},           {"/a/", true},          {"/a/b.HTML", true},
               {"/b.php?x=1.gif", true}, {"/b.html#x.jpg", true}, {"/logo.JPG", false},
               {"/a.ht", false},      {"/a.phpx", false},     {"/robots", false},
               {"", false},           {"/a.txt", false}};
  for (const auto& c : cases) EXPECT_EQ(run.IsPageOrFileOfKind(c.url), c.page) << c.url;
  run.SetFileKinds("html", "html");  // an image type is never a page
  EXPECT_FALSE(run.IsPageOrFileOfKind("/a.html"));
}

}  // namespace
}  // namespace qvx

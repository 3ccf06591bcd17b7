// Progress of batch runs on standard error: stage lines in pipes, one line redrawn in place on a
// terminal, nothing in quiet runs.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "app/core/batch/BatchProgressSink.h"

namespace qvx {
namespace {

std::string Written(std::FILE* file) {
  std::fflush(file);
  std::rewind(file);
  std::string text;
  int c;
  while ((c = std::fgetc(file)) != EOF) text += static_cast<char>(c);
  return text;
}

void Feed(CBatchProgressSink& sink) {
  sink.OnStage("Analysis");
  sink.OnProgress("Loading time range cache...", 0, true);
  sink.OnStage("Analyzing a\x1b[2J.log");  // control bytes from a file name are blanked
  sink.OnProgress("Analyzing log: 5% (10 lines)", 5, false);
  sink.OnProgress("Analyzing log: 6% (12 lines)", 6, false);  // within 200 ms: not drawn
  sink.OnProgress("Analyzing log: 100% (20 lines)", 100, true);
  sink.OnStage("Analyzing a\x1b[2J.log");
  sink.OnStage("Analysis");
  sink.Finish();
}

TEST(BatchProgressSink, ModesWriteStagesLineOrNothing) {
  std::FILE* file = std::tmpfile();
  CBatchProgressSink stages(file, CBatchProgressSink::Mode::kStages);
  Feed(stages);
  EXPECT_EQ(Written(file), "Analysis\nAnalyzing a [2J.log\nAnalysis\n");
  std::fclose(file);

  file = std::tmpfile();
  CBatchProgressSink quiet(file, CBatchProgressSink::Mode::kQuiet);
  Feed(quiet);
  EXPECT_EQ(Written(file), "");
  std::fclose(file);

  file = std::tmpfile();
  CBatchProgressSink terminal(file, CBatchProgressSink::Mode::kTerminal, 30);
  Feed(terminal);
  // Each drawing rewrites the line, cut to fit the width; unforced progress within 200 ms of
  // the last drawing waits; Finish clears the line.
  EXPECT_EQ(Written(file),
            "\rAnalysis\x1b[K"
            "\rAnalysis - Loading time range\x1b[K"
            "\rAnalyzing a [2J.log\x1b[K"
            "\rAnalyzing a [2J.log - Analyzi\x1b[K"
            "\rAnalyzing a [2J.log\x1b[K"
            "\rAnalysis\x1b[K"
            "\r\x1b[K");
  std::fclose(file);
}

}  // namespace
}  // namespace qvx

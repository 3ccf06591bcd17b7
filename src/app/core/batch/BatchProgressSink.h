// CBatchProgressSink: the progress of a batch analysis on standard error. On a terminal one line
// shows the stage and the progress text and is rewritten in place (at most every 200 ms unless
// forced); elsewhere (a pipe, a file) only each new stage is written, one line each; a quiet run
// writes nothing. The analysis thread reports; the owner calls Finish after that thread ended.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>

#include "foundation/run/ProgressSink.h"

namespace qvx {

class CBatchProgressSink : public IProgressSink {
 public:
  enum class Mode { kQuiet, kStages, kTerminal };

  // stream must outlive the sink; columns (terminal mode) is the line width, 0 for 80.
  CBatchProgressSink(std::FILE* stream, Mode mode, int columns = 0);
  // The mode for stream: quiet, else a terminal line when stream is a terminal, else stages.
  static Mode ModeFor(std::FILE* stream, bool quiet);

  void OnStage(const std::string& text) override;
  void OnProgress(const std::string& text, int percent, bool force) override;
  // Errors are shown by the owner when the run has ended.
  void OnError(const std::string&, const std::string&, const std::string&) override {}

  // Clears the terminal line, so that what follows starts on an empty line; the next run starts
  // with no stage shown.
  void Finish();

 private:
  void DrawLine();

  std::FILE* m_stream;
  Mode m_mode;
  std::size_t m_columns;
  std::string m_stage;
  std::string m_text;
  std::string m_shownStage;  // the stage last written in stage mode
  bool m_lineOpen = false;
  std::chrono::steady_clock::time_point m_lastDraw{};
};

}  // namespace qvx

// IProgressSink: where a running analysis reports its stage, progress and errors. The GUI posts
// them to its own thread, the batch mode prints them. Called on the analysis thread.
#pragma once

#include <string>

namespace qvx {

class IProgressSink {
 public:
  virtual ~IProgressSink() = default;
  // A new step of the run ("Downloading access.log").
  virtual void OnStage(const std::string& text) = 0;
  // Progress within the step; percent 0 to 100. force asks to show it at once rather than at
  // the next throttled update.
  virtual void OnProgress(const std::string& text, int percent, bool force) = 0;
  // An error that the owner shows when the run ends, with its caption and help topic.
  virtual void OnError(const std::string& message, const std::string& caption,
                       const std::string& helpTopic) = 0;
};

}  // namespace qvx

/*
 * Turns the byte counts of a running transfer into a progress line and a percent for the run
 * context.
 */
#include "loginput/TransferProgress.h"

#include <algorithm>
#include <string>

#include "foundation/run/RunContext.h"
#include "foundation/text/TextUtils.h"

namespace qvx {

namespace {

std::string ProgressText(int64_t bytes, int64_t size, int percent) {
  std::string text = "Downloading log file: " + FormatByteSize(bytes);
  // A negative size leaves out the total and the percent.
  if (size >= 0) {
    text += " of " + FormatByteSize(size) + " (" + std::to_string(percent) + "%)";
  }
  return text;
}

}  // namespace

void CLogTransferProgress::OnStartTransfer() {
  m_run.SetProgress(ProgressText(0, m_size, 0), 0, true);
}

void CLogTransferProgress::OnTransfer(int64_t bytesSoFar) {
  // Whole sizes and remainder are scaled apart, so large counts are not multiplied by 100: 700 of
  // 1500 gives 0 + 70000 / 1500 = 46.
  if (m_size > 0) {
    // A file that grew since it was listed would pass 100 %: the bar stops there.
    int percent = static_cast<int>(
        std::min<int64_t>(bytesSoFar / m_size * 100 + bytesSoFar % m_size * 100 / m_size, 100));
    m_run.SetProgress(ProgressText(bytesSoFar, m_size, percent), percent, percent == 100);
  } else {
    m_run.SetProgress(ProgressText(bytesSoFar, -1, 0), 0, false);
  }
}

}  // namespace qvx

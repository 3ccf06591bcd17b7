// CLogTransferProgress: the progress lines of one log file's transfer, for HTTP and FTP. Used
// on the analysis thread by the transfer it is handed to.
#pragma once

#include <cstdint>

#include "platform/net/NetTransfer.h"

namespace qvx {

class CRunContext;

class CLogTransferProgress : public platform::ITransferEvents {
 public:
  // run must outlive the object.
  explicit CLogTransferProgress(CRunContext& run) : m_run(run) {}

  // The size the percent is counted against; -1 when unknown.
  void SetExpectedSize(int64_t size) { m_size = size; }
  int64_t GetExpectedSize() const { return m_size; }

  // "Downloading log file: 0 B of 1.50 KB (0%)", or without a known size
  // "Downloading log file: 0 B"; at 0 %, shown at once.
  void OnStartTransfer() override;
  // The same with the bytes so far and bytes x 100 / size (0 without a size); shown at once
  // only at 100 %.
  void OnTransfer(int64_t bytesSoFar) override;

 private:
  CRunContext& m_run;
  int64_t m_size = -1;
};

}  // namespace qvx

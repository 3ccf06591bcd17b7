// Settings and callbacks shared by the HTTP and FTP clients: proxy, credentials, the cancel
// flag and the transfer events. Plain values; an object is used by one thread at a time.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace qvx::platform {

// An HTTP proxy. When use is false no proxy is taken, whatever the environment says.
struct NetProxy {
  bool use = false;
  std::string address;
  int32_t port = 0;
  std::string userName;
  std::string password;  // handed only to libcurl's credential options
};

// Events of one body transfer, called on the thread that runs the request. Sizes are 64-bit.
class ITransferEvents {
 public:
  virtual ~ITransferEvents() = default;
  // The first byte of the body arrived (or the body turned out empty).
  virtual void OnStartTransfer() = 0;
  // bytesSoFar bytes of the body have arrived.
  virtual void OnTransfer(int64_t bytesSoFar) = 0;
};

// The text a cancelled request leaves as its last error.
inline constexpr char kTransferCancelledText[] = "Transfer cancelled";

}  // namespace qvx::platform

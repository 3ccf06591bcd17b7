// CSmtpClient: sends one prepared message to an SMTP server over libcurl. One object per
// message, used by one thread; the cancel flag may be set by another.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/net/NetTransfer.h"

namespace qvx::platform {

namespace net_detail {
class CCurlTransfer;
}

class CSmtpClient {
 public:
  // cancel may be null; when given it must outlive the client. A set flag ends a running send
  // within about a second and fails it.
  explicit CSmtpClient(const std::atomic<bool>* cancel);
  ~CSmtpClient();
  CSmtpClient(const CSmtpClient&) = delete;
  CSmtpClient& operator=(const CSmtpClient&) = delete;

  // The server: "smtp://host:port" with STARTTLS whenever the server offers it, or
  // "smtps://host:port" (TLS from the start) for port 465. Certificates and host names are
  // always checked; a server that fails the check gets neither the login nor the message.
  void SetServer(const std::string& host, int32_t port);
  // An account for AUTH; none when userName is empty. The password goes only into libcurl's
  // credential options.
  void SetCredentials(const std::string& userName, const std::string& password);
  // A file of CA certificates trusted in place of the system's; empty for the system's own.
  void SetCaFile(const std::string& path);

  // Sends the message in messagePath (header and body, lines ending in CR LF) from the
  // envelope sender to each recipient. False with the last error set: the server's reply when
  // it refused ("550 5.1.1 <x@y>: Recipient address rejected"), else libcurl's reason, or
  // kTransferCancelledText. events (not owned, may be null) hears of the bytes sent so far.
  bool Send(const std::string& sender, const std::vector<std::string>& recipients,
            const std::string& messagePath, ITransferEvents* events);

  const std::string& GetLastError() const { return m_lastError; }

 private:
  std::unique_ptr<net_detail::CCurlTransfer> m_transfer;
  std::string m_host;
  int32_t m_port = 25;
  std::string m_userName;
  std::string m_password;
  std::string m_caFile;
  std::string m_lastError;
};

}  // namespace qvx::platform

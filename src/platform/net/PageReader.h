// CPageReader: GET of a web page over libcurl whose body goes to a callback as it arrives,
// restricted to one host: redirects are followed only while they stay on the host and port the
// caller allows. Used for page titles. One object per thread; the cancel flag may be set by
// another thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/net/NetTransfer.h"

namespace qvx::platform {

class CPageReader {
 public:
  // Receives the body's bytes; returning false stops the transfer (the read still succeeds).
  using BodySink = std::function<bool(const unsigned char* bytes, size_t count)>;

  // cancel may be null; when given it must outlive the reader.
  explicit CPageReader(const std::atomic<bool>* cancel);
  CPageReader(const CPageReader&) = delete;
  CPageReader& operator=(const CPageReader&) = delete;

  void SetProxy(const NetProxy& proxy) { m_proxy = proxy; }
  void SetUserAgent(const std::string& userAgent) { m_userAgent = userAgent; }
  // The limit of each request, in seconds.
  void SetTimeout(int32_t seconds) { m_timeoutSeconds = seconds; }

  // "host:port" of an http or https URL (host in lower case, the scheme's port when none is
  // written); "" for any other URL.
  static std::string HostPortOf(const std::string& url);

  // Why the last Get returned false.
  enum class Failure {
    kNone,          // Get returned true
    kNotRequested,  // the URL's host and port are not the allowed ones
    kUnreachable,   // the host (or the proxy) was not reached: its name did not resolve, the
                    // connection was refused or failed, the secure handshake failed, or no
                    // answer at all came before the time ran out
    kOther,         // cancelled, or the answer broke off
  };

  // GET of url when its host and port are allowedHostPort; a redirect is followed (at most 10
  // times) only when it leads to the same host and port, otherwise its status is the answer.
  // True when an answer came (status then holds its code); false when nothing was requested,
  // the connection failed, the time ran out or the run was cancelled (status -1 when no answer
  // had come). LastFailure tells which.
  bool Get(const std::string& url, const std::string& allowedHostPort, const BodySink& sink,
           int32_t& status);
  Failure LastFailure() const { return m_lastFailure; }

 private:
  const std::atomic<bool>* m_cancel;
  NetProxy m_proxy;
  std::string m_userAgent;
  int32_t m_timeoutSeconds = 20;
  Failure m_lastFailure = Failure::kNone;
};

}  // namespace qvx::platform

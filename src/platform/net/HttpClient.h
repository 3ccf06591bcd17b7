// CHttpClient: HEAD and GET requests over libcurl for the log download and the page titles.
// One object per transfer sequence, used by one thread; the cancel flag may be set by another.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/net/NetTransfer.h"

namespace qvx::platform {

namespace net_detail {
class CCurlTransfer;
}

class CHttpClient {
 public:
  // cancel may be null; when given it must outlive the client. A set flag ends a running
  // request within about a second (at libcurl's next progress report) and fails it.
  explicit CHttpClient(const std::atomic<bool>* cancel);
  ~CHttpClient();
  CHttpClient(const CHttpClient&) = delete;
  CHttpClient& operator=(const CHttpClient&) = delete;

  // Applies to every later request. The password goes only into libcurl's credential options
  // (Basic authentication, sent only to the host of the URL, not to a host it redirects to).
  void SetProxy(const NetProxy& proxy);
  void SetCredentials(const std::string& userName, const std::string& password);
  void SetUserAgent(const std::string& userAgent);

  // HEAD of url. True when the server answered with a status below 400; the headers of the
  // answer are then available. False on a connection failure, an error status or cancel, with
  // the last error set (the server's reply such as "404 Not Found", or the connection's reason).
  bool Head(const std::string& url);
  // GET of url with the body written into localPath (created or emptied when the body starts;
  // an empty body gives an empty file). False as for Head, also when the file cannot be
  // written or the body ends before its announced length; a file that was started is then
  // deleted. events (not owned, may be null) hears of the body's progress.
  bool GetToFile(const std::string& url, const std::string& localPath, ITransferEvents* events);
  // GET of url with the body appended to body. An error status does not fail the request:
  // GetStatus tells it.
  bool GetToText(const std::string& url, std::string& body, ITransferEvents* events);

  // Status code of the last answer (-1 when none came), its reply text ("200 OK") and the
  // header fields (name, value) of the last answer, in arrival order.
  int32_t GetStatus() const;
  const std::string& GetReplyText() const;
  const std::vector<std::pair<std::string, std::string>>& GetHeaders() const;
  // The value of the last header field named name (ASCII case ignored); null when none.
  const std::string* FindHeader(std::string_view name) const;
  // Why the last request failed; empty after a success.
  const std::string& GetLastError() const;

 private:
  bool Run(const std::string& url, bool head, const std::string* localPath, std::string* text,
           ITransferEvents* events, bool failOnHttpError);

  std::unique_ptr<net_detail::CCurlTransfer> m_transfer;
};

}  // namespace qvx::platform

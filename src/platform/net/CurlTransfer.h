// One libcurl easy handle with what the HTTP and FTP clients share: the cancel test, the body
// written into a file or a text, the reply texts and response headers, the transfer events.
// Internal to platform/net. One object per client; used by one thread at a time.
#pragma once

#include <curl/curl.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/net/NetTransfer.h"

namespace qvx::platform::net_detail {

class CCurlTransfer {
 public:
  // cancel may be null; when given it must outlive the object. Throws std::runtime_error when
  // libcurl cannot make a handle.
  explicit CCurlTransfer(const std::atomic<bool>* cancel);
  ~CCurlTransfer();
  CCurlTransfer(const CCurlTransfer&) = delete;
  CCurlTransfer& operator=(const CCurlTransfer&) = delete;

  CURL* Handle() const { return m_curl; }

  // Where the body of the next request goes.
  struct Body {
    const std::string* localPath = nullptr;   // created (or emptied) when the body starts
    const std::string* uploadPath = nullptr;  // a local file sent as the request's body
    std::string* text = nullptr;              // appended to
    ITransferEvents* events = nullptr;        // not owned
    bool failOnHttpError = false;             // a status of 400 or more fails the request
  };

  // Runs the request set up on the handle. True on success. On failure the last error is the
  // server's reply when it refused the request, else libcurl's reason; a local file that was
  // started is deleted. A set cancel flag ends the transfer at its next progress report and
  // leaves kTransferCancelledText. An upload reports the bytes it has handed to libcurl.
  bool Perform(const Body& body);

  // Status code of the last HTTP response (-1 when none) and its reply ("404 Not Found").
  int32_t GetStatus() const { return m_status; }
  // The last reply of the server: the HTTP status line without the version, or the last FTP
  // reply (its lines joined by LF).
  const std::string& GetReplyText() const { return m_reply; }
  // The last reply of the last request that began with 4 or 5 (a command the server refused),
  // also when later replies (an SMTP "221" to QUIT) followed it; empty when there was none.
  const std::string& GetLastRefusalReply() const { return m_refusalReply; }
  // Header fields of the last HTTP response, in arrival order (name, value), trimmed.
  const std::vector<std::pair<std::string, std::string>>& GetHeaders() const { return m_headers; }
  const std::string& GetLastError() const { return m_lastError; }
  void SetLastError(std::string text) {
    m_lastError = std::move(text);
    m_refused = false;
  }
  // True when the last failed request was refused by the server: the last error is its reply.
  bool WasRefused() const { return m_refused; }
  bool IsCancelled() const { return m_cancel != nullptr && m_cancel->load(); }

  // Turns on the proxy, or turns proxies off entirely (also those of the environment).
  void ApplyProxy(const NetProxy& proxy);
  // A set cancel flag also shuts the connection down, so that libcurl does not wait for the
  // server's answer to a closing command (an SMTP server still busy with the message).
  void ShutDownOnCancel();

 private:
  static size_t OnHeaderData(char* data, size_t size, size_t count, void* self);
  static size_t OnBodyData(char* data, size_t size, size_t count, void* self);
  static size_t OnUploadData(char* data, size_t size, size_t count, void* self);
  static int OnProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t);
  static int OnSocket(void* self, curl_socket_t socket, curlsocktype purpose);
  bool OpenUpload();
  size_t ReadUpload(char* data, size_t size);
  void HeaderLine(std::string_view line);
  bool WriteBody(const char* data, size_t size);
  void StartBody();
  void CloseFile();

  CURL* m_curl = nullptr;
  const std::atomic<bool>* m_cancel;
  char m_errorBuffer[CURL_ERROR_SIZE] = {};
  curl_socket_t m_socket = CURL_SOCKET_BAD;  // the last connection made, with ShutDownOnCancel

  // State of the running request.
  const Body* m_body = nullptr;
  int m_fd = -1;
  int m_uploadFd = -1;
  bool m_started = false;
  std::string m_writeError;
  int64_t m_bytes = 0;
  int32_t m_status = -1;
  std::string m_reply;
  std::string m_replyLines;  // an FTP reply whose last line has not come yet
  std::string m_refusalReply;
  std::vector<std::pair<std::string, std::string>> m_headers;
  std::string m_lastError;
  bool m_refused = false;
};

// Percent-encodes every byte of text except unreserved characters and '/'.
std::string EncodeUrlPath(std::string_view text);

}  // namespace qvx::platform::net_detail

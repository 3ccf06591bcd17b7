/*
 * Runs libcurl requests one at a time on a single handle and gathers their outcome. The
 * constructor ties libcurl's header, body and progress callbacks to the object; the client sets up
 * the request through Handle() and calls Perform, which clears the previous results, lets the
 * callbacks fill in new ones and then settles success, error text and removal of a partial file.
 * HeaderLine supplies the status that WriteBody and Perform test. A callback can only tell libcurl
 * to stop, so m_writeError carries the reason for a failed file operation back to Perform.
 */
#include "platform/net/CurlTransfer.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <stdexcept>

namespace qvx::platform::net_detail {
namespace {

void InitCurlOnce() {
  static std::once_flag once;
  // Global initialisation must come before the first handle and is not thread-safe in every
  // libcurl build; call_once lets clients be created on several threads.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string_view TrimLineEnd(std::string_view text) {
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.remove_suffix(1);
  return text;
}

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Failures where the server refused a command (rather than the connection failing).
bool IsRefusal(CURLcode code) {
  // A code from this list is not enough by itself: Perform also wants a reply starting with 4 or 5
  // before it reports the server's words.
  switch (code) {
    case CURLE_REMOTE_ACCESS_DENIED:
    case CURLE_LOGIN_DENIED:
    case CURLE_FTP_COULDNT_RETR_FILE:
    case CURLE_REMOTE_FILE_NOT_FOUND:
    case CURLE_FTP_PORT_FAILED:
    case CURLE_FTP_COULDNT_USE_REST:
    case CURLE_FTP_WEIRD_PASV_REPLY:
    case CURLE_FTP_WEIRD_SERVER_REPLY:
    case CURLE_FTP_ACCEPT_FAILED:
    case CURLE_QUOTE_ERROR:
    case CURLE_UPLOAD_FAILED:
      return true;
    default:
      return false;
  }
}

}  // namespace

CCurlTransfer::CCurlTransfer(const std::atomic<bool>* cancel) : m_cancel(cancel) {
  InitCurlOnce();
  m_curl = curl_easy_init();
  if (m_curl == nullptr) throw std::runtime_error("Cannot start a network transfer");
  // Keeps libcurl from using signals for its time-outs, which would disturb a program with several
  // threads.
  curl_easy_setopt(m_curl, CURLOPT_NOSIGNAL, 1L);
  // libcurl keeps this address and the pointers to the object given below, so the object must stay
  // in place as long as the handle lives.
  curl_easy_setopt(m_curl, CURLOPT_ERRORBUFFER, m_errorBuffer);
  curl_easy_setopt(m_curl, CURLOPT_HEADERFUNCTION, &CCurlTransfer::OnHeaderData);
  curl_easy_setopt(m_curl, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(m_curl, CURLOPT_WRITEFUNCTION, &CCurlTransfer::OnBodyData);
  curl_easy_setopt(m_curl, CURLOPT_WRITEDATA, this);
  // Progress reports are off by default. Without them OnProgress would not run, and a cancel would
  // go unnoticed while no data moves.
  curl_easy_setopt(m_curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(m_curl, CURLOPT_XFERINFOFUNCTION, &CCurlTransfer::OnProgress);
  curl_easy_setopt(m_curl, CURLOPT_XFERINFODATA, this);
  curl_easy_setopt(m_curl, CURLOPT_CONNECTTIMEOUT, 30L);
  // A server that stops sending for two minutes has gone away.
  curl_easy_setopt(m_curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(m_curl, CURLOPT_LOW_SPEED_TIME, 120L);
  ApplyProxy(NetProxy{});
}

CCurlTransfer::~CCurlTransfer() {
  CloseFile();
  curl_easy_cleanup(m_curl);
}

void CCurlTransfer::ApplyProxy(const NetProxy& proxy) {
  if (proxy.use && !proxy.address.empty()) {
    curl_easy_setopt(m_curl, CURLOPT_PROXY, proxy.address.c_str());
    curl_easy_setopt(m_curl, CURLOPT_PROXYPORT, static_cast<long>(proxy.port));
    // Null clears what an earlier proxy left on the handle. A password is passed on only together
    // with a user name.
    curl_easy_setopt(m_curl, CURLOPT_PROXYUSERNAME,
                     proxy.userName.empty() ? nullptr : proxy.userName.c_str());
    curl_easy_setopt(m_curl, CURLOPT_PROXYPASSWORD,
                     proxy.userName.empty() ? nullptr : proxy.password.c_str());
  } else {
    // An empty text turns proxies off, also those named by the environment.
    curl_easy_setopt(m_curl, CURLOPT_PROXY, "");
    curl_easy_setopt(m_curl, CURLOPT_PROXYUSERNAME, nullptr);
    curl_easy_setopt(m_curl, CURLOPT_PROXYPASSWORD, nullptr);
  }
}

bool CCurlTransfer::Perform(const Body& body) {
  // Points at the caller's Body for the length of this call only; each return path sets it back to
  // null.
  m_body = &body;
  m_started = false;
  m_writeError.clear();
  m_bytes = 0;
  m_status = -1;
  m_reply.clear();
  m_replyLines.clear();
  m_refusalReply.clear();
  m_headers.clear();
  m_lastError.clear();
  m_refused = false;
  m_errorBuffer[0] = '\0';
  if (body.uploadPath != nullptr && !OpenUpload()) {
    m_body = nullptr;
    return false;
  }

  // With the cancel flag already set, no connection is made and this preset code leads into the
  // same failure path as a cancel midway.
  CURLcode code = CURLE_ABORTED_BY_CALLBACK;
  if (!IsCancelled()) code = curl_easy_perform(m_curl);
  if (m_uploadFd >= 0) {
    ::close(m_uploadFd);
    m_uploadFd = -1;
    // The next request on this handle downloads again.
    curl_easy_setopt(m_curl, CURLOPT_UPLOAD, 0L);
    curl_easy_setopt(m_curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(-1));
  }
  // m_status stays -1 for FTP, so the status test affects HTTP responses only.
  bool ok = code == CURLE_OK && !(body.failOnHttpError && m_status >= 400);
  // Without body bytes WriteBody never ran. Creating the file here keeps a successful empty
  // download from leaving no file, or the old content of an existing one.
  if (ok && body.localPath != nullptr && !m_started) StartBody();  // an empty body
  // Must come before the m_writeError test, since closing can itself report a failed write.
  CloseFile();
  if (!m_writeError.empty()) ok = false;

  if (!ok) {
    // The order picks the real cause. A cancel or a file error also makes libcurl fail, but with a
    // general code that would hide it, and an error page stopped by WriteBody looks like a write
    // error to libcurl.
    if (IsCancelled()) {
      m_lastError = kTransferCancelledText;
    } else if (!m_writeError.empty()) {
      m_lastError = m_writeError;
    } else if (body.failOnHttpError && m_status >= 400) {
      m_lastError = m_reply;
    } else if (m_status < 0 && IsRefusal(code) && !m_reply.empty() &&
               (m_reply[0] == '4' || m_reply[0] == '5')) {
      m_lastError = m_reply;  // the FTP server refused the command: its own words say why
      m_refused = true;
    } else {
      m_lastError = m_errorBuffer[0] != '\0' ? m_errorBuffer : curl_easy_strerror(code);
    }
  }
  // An upload sets m_started as well, so localPath is tested too.
  if (!ok && m_started && body.localPath != nullptr) ::unlink(body.localPath->c_str());
  m_body = nullptr;
  return ok;
}

size_t CCurlTransfer::OnHeaderData(char* data, size_t size, size_t count, void* self) {
  static_cast<CCurlTransfer*>(self)->HeaderLine(std::string_view(data, size * count));
  return size * count;
}

void CCurlTransfer::HeaderLine(std::string_view line) {
  line = TrimLineEnd(line);
  if (line.starts_with("HTTP/")) {
    // A new response (after a redirect or an interim answer): its headers replace the earlier.
    m_headers.clear();
    // "HTTP/1.1 404 Not Found" leaves "404 Not Found" in m_reply and 4 * 100 + 0 * 10 + 4 = 404 in
    // m_status.
    std::size_t blank = line.find(' ');
    m_reply = blank == std::string_view::npos ? std::string()
                                              : std::string(TrimBlanks(line.substr(blank + 1)));
    m_status = -1;
    if (m_reply.size() >= 3 && IsDigit(m_reply[0]) && IsDigit(m_reply[1]) && IsDigit(m_reply[2])) {
      m_status = (m_reply[0] - '0') * 100 + (m_reply[1] - '0') * 10 + (m_reply[2] - '0');
    }
    return;
  }
  // A status marks the response as HTTP, so the line is a header field. Lines without a colon or
  // without a name, such as the blank line that ends the headers, are skipped.
  if (m_status >= 0) {
    std::size_t colon = line.find(':');
    if (colon != std::string_view::npos && colon > 0) {
      m_headers.emplace_back(std::string(TrimBlanks(line.substr(0, colon))),
                             std::string(TrimBlanks(line.substr(colon + 1))));
    }
    return;
  }
  // An FTP reply: "nnn text" ends it, "nnn-text" and other lines continue it.
  if (line.empty()) return;
  if (!m_replyLines.empty()) m_replyLines += '\n';
  m_replyLines += line;
  // "230-Welcome" followed by "230 Logged in" is gathered until the second line, and m_reply then
  // holds both, joined by LF. A bare "226" also ends a reply.
  if ((line.size() >= 4 && IsDigit(line[0]) && IsDigit(line[1]) && IsDigit(line[2]) &&
       line[3] == ' ') ||
      (line.size() == 3 && IsDigit(line[0]) && IsDigit(line[1]) && IsDigit(line[2]))) {
    m_reply = std::move(m_replyLines);
    // A moved-from string has unspecified content, so it is emptied before the next reply is
    // gathered.
    m_replyLines.clear();
    if (m_reply[0] == '4' || m_reply[0] == '5') m_refusalReply = m_reply;
  }
}

// Runs when the first body bytes arrive, not when the request starts, so a request that fails
// earlier leaves an existing local file untouched.
void CCurlTransfer::StartBody() {
  m_started = true;
  if (m_body->localPath != nullptr) {
    m_fd = ::open(m_body->localPath->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (m_fd < 0) {
      m_writeError = "Cannot create file " + *m_body->localPath + ": " + std::strerror(errno);
      m_started = false;  // nothing of ours to delete
    }
  }
  if (m_body->events != nullptr) m_body->events->OnStartTransfer();
}

// False makes OnBodyData return an error, which ends the transfer. The checks come before
// StartBody so that neither a cancel nor an error page creates or empties the local file.
bool CCurlTransfer::WriteBody(const char* data, size_t size) {
  if (IsCancelled()) return false;
  if (m_body == nullptr) return true;  // a body where none was asked for is dropped
  if (m_body->failOnHttpError && m_status >= 400) return false;  // an error page is no file
  if (!m_started) StartBody();
  if (!m_writeError.empty()) return false;
  if (m_fd >= 0) {
    size_t done = 0;
    // write may take fewer bytes than offered: if 10000 of 16384 are taken, the next round offers
    // the remaining 6384.
    while (done < size) {
      ssize_t n = ::write(m_fd, data + done, size - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        m_writeError = "Cannot write file " + *m_body->localPath + ": " + std::strerror(errno);
        return false;
      }
      done += static_cast<size_t>(n);
    }
  } else if (m_body->text != nullptr) {
    m_body->text->append(data, size);
  }
  // Counted only after the bytes are stored, so events never report data that failed to reach the
  // file.
  m_bytes += static_cast<int64_t>(size);
  if (m_body->events != nullptr) m_body->events->OnTransfer(m_bytes);
  return true;
}

size_t CCurlTransfer::OnBodyData(char* data, size_t size, size_t count, void* self) {
  auto* transfer = static_cast<CCurlTransfer*>(self);
  if (!transfer->WriteBody(data, size * count)) return CURL_WRITEFUNC_ERROR;
  return size * count;
}

bool CCurlTransfer::OpenUpload() {
  m_uploadFd = ::open(m_body->uploadPath->c_str(), O_RDONLY | O_CLOEXEC);
  struct stat facts {};
  // Only a regular file passes, because its size is announced to libcurl below as the length of
  // the upload.
  if (m_uploadFd < 0 || ::fstat(m_uploadFd, &facts) != 0 || !S_ISREG(facts.st_mode)) {
    m_lastError = "Cannot open file " + *m_body->uploadPath + ": " +
                  std::strerror(m_uploadFd < 0 ? errno : EISDIR);
    if (m_uploadFd >= 0) ::close(m_uploadFd);
    m_uploadFd = -1;
    return false;
  }
  curl_easy_setopt(m_curl, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(m_curl, CURLOPT_READFUNCTION, &CCurlTransfer::OnUploadData);
  curl_easy_setopt(m_curl, CURLOPT_READDATA, this);
  // Perform sets this back to -1, meaning unknown, and turns upload mode off once the request has
  // ended.
  curl_easy_setopt(m_curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(facts.st_size));
  return true;
}

size_t CCurlTransfer::ReadUpload(char* data, size_t size) {
  if (IsCancelled()) return CURL_READFUNC_ABORT;
  // The first request for data marks the start of the upload, so OnStartTransfer comes before the
  // first OnTransfer.
  if (!m_started) {
    m_started = true;
    if (m_body->events != nullptr) m_body->events->OnStartTransfer();
  }
  for (;;) {
    const ssize_t n = ::read(m_uploadFd, data, size);
    if (n >= 0) {
      m_bytes += n;
      if (n > 0 && m_body->events != nullptr) m_body->events->OnTransfer(m_bytes);
      // At the end of the file read returns 0, which is also how libcurl is told that the upload
      // is complete.
      return static_cast<size_t>(n);
    }
    if (errno == EINTR) continue;
    m_writeError = "Cannot read file " + *m_body->uploadPath + ": " + std::strerror(errno);
    return CURL_READFUNC_ABORT;
  }
}

size_t CCurlTransfer::OnUploadData(char* data, size_t size, size_t count, void* self) {
  return static_cast<CCurlTransfer*>(self)->ReadUpload(data, size * count);
}

int CCurlTransfer::OnProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* transfer = static_cast<CCurlTransfer*>(self);
  // libcurl calls this regularly even while no data flows, so a cancel also takes effect during a
  // silent wait.
  if (!transfer->IsCancelled()) return 0;
  // The socket stays libcurl's to close; shut down, it ends every wait for an answer at once.
  if (transfer->m_socket != CURL_SOCKET_BAD) ::shutdown(transfer->m_socket, SHUT_RDWR);
  // Non-zero ends the transfer with CURLE_ABORTED_BY_CALLBACK.
  return 1;
}

void CCurlTransfer::ShutDownOnCancel() {
  // Must be set before Perform, since libcurl calls OnSocket as it creates a connection's socket.
  // Without it m_socket stays CURL_SOCKET_BAD and OnProgress skips the shutdown.
  curl_easy_setopt(m_curl, CURLOPT_SOCKOPTFUNCTION, &CCurlTransfer::OnSocket);
  curl_easy_setopt(m_curl, CURLOPT_SOCKOPTDATA, this);
}

int CCurlTransfer::OnSocket(void* self, curl_socket_t socket, curlsocktype purpose) {
  // Records only connections made by this side, not those accepted from a server; a later one
  // replaces the earlier.
  if (purpose == CURLSOCKTYPE_IPCXN) static_cast<CCurlTransfer*>(self)->m_socket = socket;
  return CURL_SOCKOPT_OK;
}

void CCurlTransfer::CloseFile() {
  if (m_fd >= 0) {
    // Some file systems report a failed write only at close. An earlier m_writeError is kept as
    // the first cause, and m_body is null when the destructor calls this outside a request.
    if (::close(m_fd) != 0 && m_writeError.empty() && m_body != nullptr) {
      m_writeError = "Cannot write file " + *m_body->localPath + ": " + std::strerror(errno);
    }
    m_fd = -1;
  }
}

std::string EncodeUrlPath(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string result;
  result.reserve(text.size());
  for (char ch : text) {
    // As a signed char, a byte of 0x80 or more would be negative and give c >> 4 a negative index
    // into kHex.
    auto c = static_cast<unsigned char>(ch);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '.' || c == '_' || c == '~' || c == '/') {
      result += ch;
    } else {
      result += '%';
      // Byte 0xC3 gives 12 and 3, hence "%C3", and a space gives "%20". A '%' becomes "%25", so
      // text that is already encoded would be encoded twice.
      result += kHex[c >> 4];
      result += kHex[c & 15];
    }
  }
  return result;
}

}  // namespace qvx::platform::net_detail

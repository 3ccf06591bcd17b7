/*
 * Reads one web page per call with a fresh libcurl handle and passes its bytes to a sink as they
 * arrive. Get switches off libcurl's own redirects and loops over the hops itself, so that each
 * URL's host and port can be compared with the allowed ones before it is requested. The callbacks
 * share a Transfer on Get's stack: OnBody notes there that the sink has had enough, which lets Get
 * tell a wanted stop from a real write error, and OnProgress polls the cancel flag. Proxy, user
 * agent and timeout count from the next Get on.
 */
#include "platform/net/PageReader.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>

namespace qvx::platform {
namespace {

constexpr int kMaxRedirects = 10;

struct Transfer {
  const CPageReader::BodySink* sink = nullptr;
  const std::atomic<bool>* cancel = nullptr;
  CURL* handle = nullptr;
  bool stoppedBySink = false;
};

// Returning the full count without calling the sink swallows the block, as happens with the body
// of a 301. Returning 0 for a non-empty block makes libcurl stop with CURLE_WRITE_ERROR.
size_t OnBody(char* data, size_t size, size_t count, void* self) {
  auto* transfer = static_cast<Transfer*>(self);
  const size_t bytes = size * count;
  long answer = 0;
  curl_easy_getinfo(transfer->handle, CURLINFO_RESPONSE_CODE, &answer);
  // A redirect's own body is not the page.
  if (transfer->stoppedBySink || (answer >= 300 && answer <= 399)) return bytes;
  if (!(*transfer->sink)(reinterpret_cast<const unsigned char*>(data), bytes)) {
    transfer->stoppedBySink = true;
    return 0;  // ends the transfer; the read counts as complete
  }
  return bytes;
}

// A non-zero return makes libcurl abort the request, which Get then reports as kOther.
int OnProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto* transfer = static_cast<Transfer*>(self);
  return transfer->cancel != nullptr && transfer->cancel->load() ? 1 : 0;
}

// Whether a failed request shows that the host itself cannot be reached, so that asking it for
// another page would fail the same way: a name that does not resolve, a refused or failed
// connection, a failed secure handshake, or a time-out before any answer came.
bool IsUnreachable(CURLcode code, long answer) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
      return true;
    case CURLE_OPERATION_TIMEDOUT:
      // Once a status has arrived the host is known to answer, so another page may still succeed.
      return answer == 0;
    default:
      return false;
  }
}

struct CurlDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

}  // namespace

CPageReader::CPageReader(const std::atomic<bool>* cancel) : m_cancel(cancel) {}

std::string CPageReader::HostPortOf(const std::string& url) {
  std::unique_ptr<CURLU, UrlDeleter> handle(curl_url());
  if (!handle || curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return {};
  char* scheme = nullptr;
  char* host = nullptr;
  char* port = nullptr;
  std::string result;
  if (curl_url_get(handle.get(), CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
      curl_url_get(handle.get(), CURLUPART_HOST, &host, 0) == CURLUE_OK &&
      curl_url_get(handle.get(), CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
    std::string schemeText = scheme;
    std::transform(schemeText.begin(), schemeText.end(), schemeText.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (schemeText == "http" || schemeText == "https") {
      result = host;
      std::transform(result.begin(), result.end(), result.begin(),
                     [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
      result += ":" + std::string(port);
    }
  }
  // A part that was not read has left its pointer null, which curl_free accepts.
  curl_free(scheme);
  curl_free(host);
  curl_free(port);
  return result;
}

bool CPageReader::Get(const std::string& url, const std::string& allowedHostPort,
                      const BodySink& sink, int32_t& status) {
  status = -1;
  // Set first so that an early return already has a reason; later exits replace it where they know
  // more.
  m_lastFailure = Failure::kOther;
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return false;
  Transfer transfer;
  transfer.sink = &sink;
  transfer.cancel = m_cancel;
  CURL* handle = curl.get();
  transfer.handle = handle;
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);  // redirects are checked below
  curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
  // The limit applies to each perform, so every followed redirect starts with the full time again.
  curl_easy_setopt(handle, CURLOPT_TIMEOUT, static_cast<long>(m_timeoutSeconds));
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(handle, CURLOPT_USERAGENT, m_userAgent.c_str());
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &OnBody);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &OnProgress);
  curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &transfer);
  if (m_proxy.use && !m_proxy.address.empty()) {
    curl_easy_setopt(handle, CURLOPT_PROXY, m_proxy.address.c_str());
    curl_easy_setopt(handle, CURLOPT_PROXYPORT, static_cast<long>(m_proxy.port));
    if (!m_proxy.userName.empty()) {
      curl_easy_setopt(handle, CURLOPT_PROXYUSERNAME, m_proxy.userName.c_str());
      curl_easy_setopt(handle, CURLOPT_PROXYPASSWORD, m_proxy.password.c_str());
    }
  } else {
    // An empty string, unlike an unset option, also makes libcurl ignore the proxy environment
    // variables.
    curl_easy_setopt(handle, CURLOPT_PROXY, "");
  }

  std::string current = url;
  for (int hop = 0;; ++hop) {
    // The empty test is needed because HostPortOf gives "" for a URL that is not http or https,
    // which would otherwise equal an empty allowedHostPort.
    if (allowedHostPort.empty() || HostPortOf(current) != allowedHostPort) {
      m_lastFailure = Failure::kNotRequested;
      return false;
    }
    curl_easy_setopt(handle, CURLOPT_URL, current.c_str());
    const CURLcode code = curl_easy_perform(handle);
    long answer = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &answer);
    if (answer > 0) status = static_cast<int32_t>(answer);
    if (code != CURLE_OK && !(code == CURLE_WRITE_ERROR && transfer.stoppedBySink)) {
      m_lastFailure = IsUnreachable(code, answer) ? Failure::kUnreachable : Failure::kOther;
      return false;
    }
    char* location = nullptr;
    curl_easy_getinfo(handle, CURLINFO_REDIRECT_URL, &location);
    // hop starts at 0, so hops 0 to 9 may lead on, and the answer to the eleventh request is final
    // even if it is another redirect.
    if (answer < 300 || answer > 399 || location == nullptr || hop >= kMaxRedirects) {
      if (answer > 0) m_lastFailure = Failure::kNone;
      return answer > 0;
    }
    // Copied because the pointer belongs to the handle and does not outlast the next perform.
    const std::string next = location;
    if (HostPortOf(next) != allowedHostPort) {
      m_lastFailure = Failure::kNone;
      return true;  // the redirect's status is the answer
    }
    current = next;
    transfer.stoppedBySink = false;
  }
}

}  // namespace qvx::platform

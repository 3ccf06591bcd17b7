/*
 * Sends HEAD and GET requests through one libcurl handle kept for the object's life. The
 * constructor and the setters leave lasting options on that handle; the three request methods
 * differ only in the arguments they give Run, which sets URL and method and passes the body's
 * destination to the transfer object. Status, headers and error text are kept there too, so the
 * getters just forward to it.
 */
#include "platform/net/HttpClient.h"

#include "platform/net/CurlTransfer.h"

namespace qvx::platform {

namespace {

// The length test keeps b[i] in range. Only ASCII letters are folded, whatever the locale, which
// is enough for header names: "ETag" matches "etag".
bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
    char y = b[i] >= 'A' && b[i] <= 'Z' ? static_cast<char>(b[i] - 'A' + 'a') : b[i];
    if (x != y) return false;
  }
  return true;
}

}  // namespace

CHttpClient::CHttpClient(const std::atomic<bool>* cancel)
    : m_transfer(std::make_unique<net_detail::CCurlTransfer>(cancel)) {
  CURL* curl = m_transfer->Handle();
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  // Redirects are followed, so the schemes they may lead to are limited too; one that points to
  // ftp or file fails the request.
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
  // https keeps libcurl's certificate and host-name checks (its defaults), stated here so no
  // later change turns them off by accident.
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, nullptr);  // the body as the server has it
}

CHttpClient::~CHttpClient() = default;

void CHttpClient::SetProxy(const NetProxy& proxy) { m_transfer->ApplyProxy(proxy); }

void CHttpClient::SetCredentials(const std::string& userName, const std::string& password) {
  CURL* curl = m_transfer->Handle();
  // An empty user name takes the credentials off the handle; without this, earlier ones would
  // still go out with later requests.
  if (userName.empty()) {
    curl_easy_setopt(curl, CURLOPT_USERNAME, nullptr);
    curl_easy_setopt(curl, CURLOPT_PASSWORD, nullptr);
    curl_easy_setopt(curl, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
  } else {
    curl_easy_setopt(curl, CURLOPT_USERNAME, userName.c_str());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, password.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
  }
}

void CHttpClient::SetUserAgent(const std::string& userAgent) {
  curl_easy_setopt(m_transfer->Handle(), CURLOPT_USERAGENT, userAgent.c_str());
}

bool CHttpClient::Head(const std::string& url) {
  return Run(url, true, nullptr, nullptr, nullptr, true);
}

bool CHttpClient::GetToFile(const std::string& url, const std::string& localPath,
                            ITransferEvents* events) {
  return Run(url, false, &localPath, nullptr, events, true);
}

// Error statuses are let through here, so the text of a 404 page still reaches body; Head and
// GetToFile fail on them.
bool CHttpClient::GetToText(const std::string& url, std::string& body, ITransferEvents* events) {
  return Run(url, false, nullptr, &body, events, false);
}

bool CHttpClient::Run(const std::string& url, bool head, const std::string* localPath,
                      std::string* text, ITransferEvents* events, bool failOnHttpError) {
  CURL* curl = m_transfer->Handle();
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  if (head) {
    curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  } else {
    // This option also sets NOBODY back to 0, so a GET after a Head on the same handle receives
    // its body.
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  }
  net_detail::CCurlTransfer::Body body;
  body.localPath = localPath;
  body.text = text;
  body.events = events;
  body.failOnHttpError = failOnHttpError;
  return m_transfer->Perform(body);
}

int32_t CHttpClient::GetStatus() const { return m_transfer->GetStatus(); }
const std::string& CHttpClient::GetReplyText() const { return m_transfer->GetReplyText(); }
const std::vector<std::pair<std::string, std::string>>& CHttpClient::GetHeaders() const {
  return m_transfer->GetHeaders();
}
const std::string& CHttpClient::GetLastError() const { return m_transfer->GetLastError(); }

// The loop runs to the end so that the last of several equal names wins. The result points into
// the transfer's own header list, so copy the value if it is needed after another request.
const std::string* CHttpClient::FindHeader(std::string_view name) const {
  const std::string* found = nullptr;
  for (const auto& [key, value] : m_transfer->GetHeaders()) {
    if (EqualsIgnoringCase(key, name)) found = &value;
  }
  return found;
}

}  // namespace qvx::platform

/*
 * Sends one mail message through libcurl's SMTP support. The setters only store values; Send turns
 * them into options on the handle owned by m_transfer, hands Perform the message path and the
 * event sink, and reduces a failure to one text in m_lastError. Server and login must therefore be
 * set before Send, which reads them afresh on each call.
 */
#include "platform/net/SmtpClient.h"

#include <curl/curl.h>

#include "platform/net/CurlTransfer.h"

namespace qvx::platform {
namespace {

constexpr int32_t kImplicitTlsPort = 465;

// A list of libcurl texts, freed with the object.
class CCurlList {
 public:
  CCurlList() = default;
  ~CCurlList() { curl_slist_free_all(m_list); }
  CCurlList(const CCurlList&) = delete;
  CCurlList& operator=(const CCurlList&) = delete;
  bool Append(const std::string& text) {
    // On failure curl_slist_append returns null and leaves the old list intact, so m_list changes
    // only on success and the destructor can still free what was built.
    curl_slist* grown = curl_slist_append(m_list, text.c_str());
    if (grown == nullptr) return false;
    m_list = grown;
    return true;
  }
  curl_slist* Get() const { return m_list; }

 private:
  curl_slist* m_list = nullptr;
};

}  // namespace

CSmtpClient::CSmtpClient(const std::atomic<bool>* cancel)
    : m_transfer(std::make_unique<net_detail::CCurlTransfer>(cancel)) {
  m_transfer->ShutDownOnCancel();
}

// Defined here because unique_ptr needs the complete CCurlTransfer to delete it, and the header
// only declares that class.
CSmtpClient::~CSmtpClient() = default;

void CSmtpClient::SetServer(const std::string& host, int32_t port) {
  m_host = host;
  // Zero or a negative port falls back to 25.
  m_port = port > 0 ? port : 25;
}

void CSmtpClient::SetCredentials(const std::string& userName, const std::string& password) {
  m_userName = userName;
  m_password = password;
}

void CSmtpClient::SetCaFile(const std::string& path) { m_caFile = path; }

bool CSmtpClient::Send(const std::string& sender, const std::vector<std::string>& recipients,
                       const std::string& messagePath, ITransferEvents* events) {
  m_lastError.clear();
  CURL* curl = m_transfer->Handle();
  const bool implicitTls = m_port == kImplicitTlsPort;
  // An IPv6 address goes in brackets.
  const std::string host = m_host.find(':') != std::string::npos ? "[" + m_host + "]" : m_host;
  const std::string url =
      std::string(implicitTls ? "smtps://" : "smtp://") + host + ":" + std::to_string(m_port);
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_USE_SSL,
                   static_cast<long>(implicitTls ? CURLUSESSL_ALL : CURLUSESSL_TRY));
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(curl, CURLOPT_CAINFO, m_caFile.empty() ? nullptr : m_caFile.c_str());
  curl_easy_setopt(curl, CURLOPT_USERNAME, m_userName.empty() ? nullptr : m_userName.c_str());
  // Tests the user name, not the password, so a password stored without a user name is never set.
  curl_easy_setopt(curl, CURLOPT_PASSWORD, m_userName.empty() ? nullptr : m_password.c_str());
  const std::string from = "<" + sender + ">";
  curl_easy_setopt(curl, CURLOPT_MAIL_FROM, from.c_str());
  CCurlList rcpt;
  for (const std::string& recipient : recipients) {
    if (!rcpt.Append("<" + recipient + ">")) {
      m_lastError = "Out of memory";
      return false;
    }
  }
  curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, rcpt.Get());

  net_detail::CCurlTransfer::Body body;
  body.uploadPath = &messagePath;
  body.events = events;
  const bool ok = m_transfer->Perform(body);
  // libcurl keeps the list pointer without copying it, so the handle must drop it before rcpt
  // frees the list on return.
  curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, nullptr);
  curl_easy_setopt(curl, CURLOPT_PASSWORD, nullptr);
  if (ok) return true;
  const std::string& reply = m_transfer->GetLastRefusalReply();
  // A server's refusal says why in its own words; a cancel or a broken connection says
  // libcurl's reason.
  if (!m_transfer->IsCancelled() && !reply.empty() && (reply[0] == '4' || reply[0] == '5')) {
    m_lastError = reply;
  } else {
    m_lastError = m_transfer->GetLastError();
  }
  return false;
}

}  // namespace qvx::platform

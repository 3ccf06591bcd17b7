#include "loginput/PageTitleRetriever.h"

#include "loginput/NetProxyOptions.h"

namespace qvx {

CPageTitleRetriever::CPageTitleRetriever(const COptions& options, const std::atomic<bool>* cancel,
                                         const std::string& siteUrl)
    : m_reader(cancel), m_siteHostPort(platform::CPageReader::HostPortOf(siteUrl)) {
  m_reader.SetUserAgent("Quorvex");
  m_reader.SetTimeout(20);
  m_reader.SetProxy(ProxyOfOptions(options));
}

bool CPageTitleRetriever::RetrieveTitle(const std::string& url, std::string& title) {
  m_scanner.Reset();
  title.clear();
  if (m_siteUnreachable) return false;
  int32_t status = -1;
  const bool answered = m_reader.Get(
      url, m_siteHostPort,
      [this](const unsigned char* bytes, size_t count) {
        m_scanner.ScanData(bytes, count);
        return !m_scanner.IsDone();  // the rest of the page is not needed
      },
      status);
  // Pages are only fetched from the site's own host: when it cannot be reached, neither can
  // the rest of its pages in this run.
  if (m_reader.LastFailure() == platform::CPageReader::Failure::kUnreachable) {
    m_siteUnreachable = true;
  }
  bool final = m_scanner.IsDone();
  title = m_scanner.Title();
  if ((answered && (status < 200 || status > 299)) || (answered && status < 0)) {
    title.clear();
    final = true;
  }
  return answered || final;
}

}  // namespace qvx

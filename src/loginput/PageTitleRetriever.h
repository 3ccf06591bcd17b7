// CPageTitleRetriever: fetches a page of the analysed site and scans its title: GET with the
// User-Agent "Quorvex", 20 seconds per request, the options' proxy and no site credentials, only
// on the site's own host and port. Once the site cannot be reached, no further page is asked
// for, so a site that is down costs one failed connection per retriever, not one per page. One
// object per thread; the cancel flag may be set by another.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "loginput/PageTitleScanner.h"
#include "platform/net/PageReader.h"

namespace qvx {

class COptions;

class CPageTitleRetriever {
 public:
  // options and cancel must outlive the retriever; siteUrl names the host and port that pages
  // may be fetched from (the profile's domain).
  CPageTitleRetriever(const COptions& options, const std::atomic<bool>* cancel,
                      const std::string& siteUrl);

  // True when the answer for url is final: a 2xx page (title as found, possibly empty), any
  // other status (title empty), or a failed request whose scan had already finished. False
  // when nothing should be stored (a page of another host, a connection failure, cancel, or a
  // site found unreachable before).
  bool RetrieveTitle(const std::string& url, std::string& title);

  // True once a request found the site unreachable (no such host, connection refused or failed,
  // no answer at all within the time limit); every later RetrieveTitle then asks nothing.
  bool IsSiteUnreachable() const { return m_siteUnreachable; }

  // The limit of each request in seconds (20 unless changed).
  void SetTimeout(int32_t seconds) { m_reader.SetTimeout(seconds); }

 private:
  platform::CPageReader m_reader;
  CPageTitleScanner m_scanner;
  std::string m_siteHostPort;
  bool m_siteUnreachable = false;
};

}  // namespace qvx

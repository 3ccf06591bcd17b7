// CPageTitleRetriever: fetches a page of the analysed site and scans its title: GET with the
// User-Agent "Quorvex", 20 seconds per request, the options' proxy and no site credentials, only
// on the site's own host and port. One object per thread; the cancel flag may be set by another.
#pragma once

#include <atomic>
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
  // when nothing should be stored (a page of another host, a connection failure, cancel).
  bool RetrieveTitle(const std::string& url, std::string& title);

 private:
  platform::CPageReader m_reader;
  CPageTitleScanner m_scanner;
  std::string m_siteHostPort;
};

}  // namespace qvx

// HTTP log download: CAnalyzerHTTP checks and fetches one remote log file; the functions below
// fetch one path item and every item of an HTTP source. Analysis thread only.
#pragma once

#include <cstdint>
#include <string>

#include "loginput/RemoteLogDownload.h"
#include "loginput/TransferProgress.h"
#include "platform/net/HttpClient.h"
#include "profile/sources/LogSource.h"

namespace qvx {

class CAnalyzerHTTP {
 public:
  // Sends the user agent "Quorvex". context must outlive the object.
  CAnalyzerHTTP(const RemoteLogContext& context, const CLogSource& source);

  // The proxy of the options when UseProxy is on (no proxy otherwise, whatever the
  // environment says), then the source's user name and password.
  void ApplySettings();
  // HEAD of url: true when the server answered; stamp is the Last-Modified value ("" without
  // one) and size the Content-Length value (-1 without one).
  bool CheckRemoteFile(const std::string& url, std::string& stamp, int64_t& size);
  // GET of url into localPath, with progress lines; stamp as for CheckRemoteFile. False on any
  // failure, an HTTP error status included; the partial file is then deleted.
  bool DownloadFile(const std::string& url, const std::string& localPath, std::string& stamp);
  // The reason of the last failure ("404 Not Found", a connection error); may be empty.
  const std::string& GetLastError() const { return m_client.GetLastError(); }

 private:
  // Reads the size and stamp of the last answer's headers.
  void ReadHeaders(std::string& stamp);

  const RemoteLogContext& m_context;
  CLogSource m_source;
  CLogTransferProgress m_progress;
  platform::CHttpClient m_client;
};

// The local paths of every item of the source's HTTPPath (date macros expanded), joined by
// ';'. Items starting with '#' are switched off and skipped.
std::string DownloadHTTPLogSource(const RemoteLogContext& context, const CLogSource& source);
// The local path of one item ("" when none was obtained): the cached copy while the server's
// size and Last-Modified match it, else a fresh copy.
std::string DownloadLogsHTTP(const RemoteLogContext& context, const CLogSource& source,
                             const std::string& path);

}  // namespace qvx

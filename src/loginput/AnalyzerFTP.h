// FTP log download: CAnalyzerFTP logs on, lists one remote folder and fetches its matching
// files; the functions below fetch one path item and every item of an FTP source. Analysis
// thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "loginput/RemoteLogDownload.h"
#include "loginput/TransferProgress.h"
#include "platform/net/FtpClient.h"
#include "profile/sources/LogSource.h"

namespace qvx {

// One file of a folder listing; fileTime (the listing's time text, trimmed) is the file's stamp
// in the download cache.
struct FTPDirEntry {
  std::string fileName;
  std::string fileTime;
  bool isFolder = false;
  int64_t fileSize = 0;
};

// The password sent for an anonymous log-on.
inline constexpr char kAnonymousFtpPassword[] = "quorvex@example.com";

class CAnalyzerFTP {
 public:
  // context must outlive the object.
  CAnalyzerFTP(const RemoteLogContext& context, const CLogSource& source);

  // Server, port, passive mode and the source's user and password, or "anonymous" with an
  // address-shaped password when the source names no user.
  void ApplySettings();
  // Connects and logs on; false with GetLastError set.
  bool Logon();
  // Changes the remote folder; false with GetLastError set.
  bool SetRemoteFolder(const std::string& folder);
  const std::string& GetRemoteFolder() const { return m_client.GetRemoteFolder(); }
  // Lists the remote folder into the listing: files only (folders never), whose trimmed name is
  // not empty and matches mask with case significant. False with GetLastError set.
  bool ListFolder(const std::string& mask);
  const std::vector<FTPDirEntry>& GetListing() const { return m_listing; }
  // Fetches remoteFile into localPath with progress lines against size; false with
  // GetLastError set (the server's reply when it refused), the partial file deleted.
  bool DownloadFile(const std::string& remoteFile, const std::string& localPath, int64_t size);
  const std::string& GetLastError() const { return m_client.GetLastError(); }

 private:
  const RemoteLogContext& m_context;
  CLogSource m_source;
  std::vector<FTPDirEntry> m_listing;
  CLogTransferProgress m_progress;
  platform::CFtpClient m_client;
};

// The local paths of every item of the source's FTPPath (date macros expanded), joined by ';'.
// Items starting with '#' are exclusion masks, never fetched themselves.
std::string DownloadFTPLogSource(const RemoteLogContext& context, const CLogSource& source);
// The local paths of the files of one item ("<folder>/<mask>"), joined by ';'; list is the
// source's whole expanded path list, whose '#' items leave files out.
std::string DownloadLogsFTP(const RemoteLogContext& context, const CLogSource& source,
                            const std::string& path, const std::string& list);

}  // namespace qvx

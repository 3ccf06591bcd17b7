// CFtpClient: FTP log-on, folder listing, file download and upload, folder making and file
// deletion over libcurl, on one control connection kept open between requests. One object per
// session, used by one thread; the cancel flag may be set by another.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/net/NetTransfer.h"

namespace qvx::platform {

namespace net_detail {
class CCurlTransfer;
}

// One line of a folder listing. fileTime is the listing's time text as the server wrote it,
// its words joined by single blanks ("Dec 17 02:07", "Dec 17 2025", "12-17-26 02:07AM").
struct FtpListEntry {
  std::string fileName;
  bool isFolder = false;
  int64_t fileSize = 0;
  std::string fileTime;
};

// Reads a LIST answer in the Unix form ("-rw-r--r-- 1 u g 1234 Dec 17 02:07 name") or the
// MS-DOS form of IIS ("12-17-26  02:07AM  <DIR>|1234  name"). Lines that fit neither (the
// "total" line, damaged lines, sizes beyond 64 bits) and the names "." and ".." are skipped.
// A link keeps its name without the " -> target" part and counts as a file.
std::vector<FtpListEntry> ParseFtpListing(std::string_view listing);

class CFtpClient {
 public:
  // cancel may be null; when given it must outlive the client. A set flag ends a running
  // request within about a second and fails it.
  explicit CFtpClient(const std::atomic<bool>* cancel);
  ~CFtpClient();
  CFtpClient(const CFtpClient&) = delete;
  CFtpClient& operator=(const CFtpClient&) = delete;

  // Settings for the next log-on. The password goes only into libcurl's credential options.
  void SetServer(const std::string& host, int32_t port);
  void SetCredentials(const std::string& userName, const std::string& password);
  void SetPassive(bool passive);

  // Connects and logs on; the remote folder becomes the one the server starts in. False with
  // the last error set (e.g. "530 Login incorrect.") when the server cannot be reached or
  // refuses the log-on.
  bool Logon();
  // Changes the remote folder: an absolute folder as given, a relative one below the current
  // folder. False, with the current folder unchanged, when the server refuses it.
  bool SetRemoteFolder(const std::string& folder);
  // The current remote folder, ending with '/'.
  const std::string& GetRemoteFolder() const { return m_remoteFolder; }
  // Lists the current remote folder, or folder (absolute, or relative to the current folder).
  // False with the last error set when the listing fails.
  bool ListFolder(std::vector<FtpListEntry>& entries);
  bool ListFolder(const std::string& folder, std::vector<FtpListEntry>& entries);
  // Downloads remoteFile (absolute, or relative to the current folder) into localPath in binary
  // form. False with the last error set (the server's reply such as "550 ..." when it refused);
  // a file that was started is deleted. events (not owned, may be null) hears of the progress.
  bool Download(const std::string& remoteFile, const std::string& localPath,
                ITransferEvents* events);

  // Sends localPath in binary form as remoteFile (absolute, or relative to the current folder),
  // replacing a file of that name. False with the last error set (the server's reply when it
  // refused the file). events (not owned, may be null) hears of the bytes sent so far.
  bool Upload(const std::string& localPath, const std::string& remoteFile, ITransferEvents* events);
  // Makes one remote folder (MKD); missing parents are not made. False with the last error set.
  bool MakeFolder(const std::string& folder);
  // Deletes one remote file (DELE). False with the last error set.
  bool DeleteFile(const std::string& remoteFile);

  const std::string& GetLastError() const;
  // The server's reply that refused the last failed request ("550 No such file or
  // directory."); empty when the request failed otherwise (connection, cancel) or succeeded.
  std::string GetRefusalReply() const;

 private:
  std::string ServerUrl() const;
  std::string MakeUrl(const std::string& absolutePath) const;
  std::string MakeAbsolute(const std::string& path) const;
  // One command (its argument an absolute path) on the control connection.
  bool SendCommand(const std::string& verb, const std::string& path);

  std::unique_ptr<net_detail::CCurlTransfer> m_transfer;
  std::string m_host;
  int32_t m_port = 21;
  std::string m_remoteFolder = "/";
};

}  // namespace qvx::platform

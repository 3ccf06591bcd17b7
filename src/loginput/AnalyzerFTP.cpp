#include "loginput/AnalyzerFTP.h"

#include <filesystem>
#include <system_error>

#include "foundation/files/FileUtils.h"
#include "foundation/files/PathUtils.h"
#include "foundation/run/RunContext.h"
#include "foundation/text/TextUtils.h"
#include "foundation/text/Wildcard.h"
#include "loginput/LogDownloadCache.h"
#include "loginput/LogPathList.h"
#include "profile/settings/Profile.h"

namespace qvx {

namespace {

// The text IIS answers for a log it is still writing (compared in lower case).
constexpr std::string_view kInUseText =
    "the process cannot access the file because it is being used by another process";

bool IsInUseReply(const std::string& errorText) {
  std::string lower = errorText;
  for (char& c : lower) c = ToLowerAscii(c);
  return lower.find("550") != std::string::npos && lower.find(kInUseText) != std::string::npos;
}

}  // namespace

CAnalyzerFTP::CAnalyzerFTP(const RemoteLogContext& context, const CLogSource& source)
    : m_context(context),
      m_source(source),
      m_progress(context.run),
      m_client(&context.run.CancelFlag()) {}

void CAnalyzerFTP::ApplySettings() {
  m_client.SetServer(m_source.FTPServer, m_source.FTPPort);
  if (!m_source.FTPUserName.empty()) {
    m_client.SetCredentials(m_source.FTPUserName, m_source.FTPPassword);
  } else {
    m_client.SetCredentials("anonymous", kAnonymousFtpPassword);
  }
  m_client.SetPassive(m_source.FTPPassiveMode);
}

bool CAnalyzerFTP::Logon() { return m_client.Logon(); }

bool CAnalyzerFTP::SetRemoteFolder(const std::string& folder) {
  return m_client.SetRemoteFolder(folder);
}

bool CAnalyzerFTP::ListFolder(const std::string& mask) {
  m_listing.clear();
  std::vector<platform::FtpListEntry> entries;
  if (!m_client.ListFolder(entries)) return false;
  for (auto& entry : entries) {
    if (entry.isFolder) continue;
    if (TrimCopy(entry.fileName).empty() || !WildcardMatch(mask, entry.fileName, true)) continue;
    m_listing.push_back(
        FTPDirEntry{std::move(entry.fileName), TrimCopy(entry.fileTime), false, entry.fileSize});
  }
  return true;
}

bool CAnalyzerFTP::DownloadFile(const std::string& remoteFile, const std::string& localPath,
                                int64_t size) {
  m_progress.SetExpectedSize(size);
  return m_client.Download(remoteFile, localPath, &m_progress);
}

std::string DownloadFTPLogSource(const RemoteLogContext& context, const CLogSource& source) {
  const std::string expanded = ExpandLogPathList(context.profile, source.FTPPath);
  std::string_view list = expanded;
  std::string result;
  std::string item;
  while (!context.run.IsCancelled() && TakeLogPathEntry(list, item)) {
    if (item[0] == '#') continue;  // an exclusion mask
    std::string local = DownloadLogsFTP(context, source, item, expanded);
    if (local.empty()) continue;
    if (!result.empty()) result += ';';
    result += local;
  }
  return result;
}

std::string DownloadLogsFTP(const RemoteLogContext& context, const CLogSource& source,
                            const std::string& path, const std::string& list) {
  CRunContext& run = context.run;
  CLogDownloadCache& cache = context.cache;
  CAnalyzerFTP ftp(context, source);
  run.SetStage("Downloading " + GetFileNamePart(source.GetFullPath(path, false)));

  run.SetProgress("Connecting...", 0, true);
  ftp.ApplySettings();
  if (!ftp.Logon()) {
    ReportDownloadFailure(context, "Cannot login to " + source.FTPServer, ftp.GetLastError());
    return "";
  }
  run.SetProgress("Getting remote folder contents...", 0, true);

  std::string mask = GetFileNamePart(path);
  if (mask == "*.*") mask = "*";
  std::string folder = RemoveSlash(GetFolderPart(path));
  // "/*.log" names the server's root, not the folder the log-on starts in.
  if (folder.empty() && !path.empty() && (path[0] == '/' || path[0] == '\\')) folder = "/";
  const std::string exclusionPrefix = AddSlash(folder);

  bool listed = folder.empty() || ftp.SetRemoteFolder(folder);
  const std::string serverFolder = AddSlash(ftp.GetRemoteFolder());
  if (listed) listed = ftp.ListFolder(mask);
  if (!listed) {
    ReportDownloadFailure(context, "Cannot get remote folder contents", ftp.GetLastError());
    return "";
  }
  if (run.IsCancelled() || ftp.GetListing().empty()) return "";

  const bool hasExclusions = list.find('#') != std::string::npos;
  std::string result;
  for (const FTPDirEntry& entry : ftp.GetListing()) {
    if (run.IsCancelled()) break;
    if (hasExclusions && MatchLogFileName(list, exclusionPrefix + entry.fileName)) continue;
    const std::string remoteFile = serverFolder + entry.fileName;
    const std::string key = source.GetFullPath(remoteFile, true);
    std::string localPath;
    if (cache.IsUpToDate(key, entry.fileSize, entry.fileTime)) {
      localPath = cache.GetDownloadFolder() + cache.GetLocalFileName(key);
    } else {
      const std::string localName = cache.MakeLocalFileName(key);
      if (localName.empty()) {  // the download folder cannot be created
        ReportDownloadFailure(context, "Cannot save file " + remoteFile, "");
        return "";
      }
      localPath = cache.GetDownloadFolder() + localName;
      cache.RemoveEntry(key);
      run.SetStage("Downloading " + GetFileNamePart(source.GetFullPath(remoteFile, false)));
      run.SetProgress("Starting file download...", 0, true);
      if (ftp.DownloadFile(remoteFile, localPath, entry.fileSize)) {
        if (!FileExists(localPath)) {
          ReportDownloadFailure(context, "Cannot save file " + remoteFile, "");
          return "";
        }
        cache.AddEntry(key, localPath, entry.fileTime);
      } else {
        std::error_code ignored;  // a file that was never made is no failure
        std::filesystem::remove(localPath, ignored);
        if (run.IsCancelled()) return "";
        // A log the web server is still writing is left for the next run.
        if (!IsInUseReply(ftp.GetLastError())) {
          ReportDownloadFailure(context, "Cannot download " + remoteFile, ftp.GetLastError());
          return "";
        }
        localPath.clear();
      }
    }
    if (localPath.empty()) continue;
    if (!result.empty()) result += ';';
    result += localPath;
  }
  return result;
}

}  // namespace qvx

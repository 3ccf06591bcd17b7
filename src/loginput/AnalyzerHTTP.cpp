/*
 * Fetches the log files of an HTTP source one path item at a time, reusing a cached copy where the
 * server's headers still match it. The source-level function expands the path list and hands each
 * item to the item-level one, which asks with HEAD only when the cache already has an entry and
 * otherwise goes straight to GET. Size and stamp both come from the answer's headers: the stamp
 * travels through reference parameters, the size through the progress object. A cache entry is
 * dropped before its file is fetched again and added only after the new file is on disk.
 */
#include "loginput/AnalyzerHTTP.h"

#include <charconv>
#include <filesystem>
#include <system_error>

#include "foundation/files/FileUtils.h"
#include "foundation/files/PathUtils.h"
#include "foundation/options/Options.h"
#include "foundation/run/RunContext.h"
#include "loginput/LogDownloadCache.h"
#include "loginput/LogPathList.h"
#include "loginput/NetProxyOptions.h"
#include "profile/settings/Profile.h"

namespace qvx {

CAnalyzerHTTP::CAnalyzerHTTP(const RemoteLogContext& context, const CLogSource& source)
    : m_context(context),
      m_source(source),
      m_progress(context.run),
      m_client(&context.run.CancelFlag()) {
  m_client.SetUserAgent("Quorvex");
}

void CAnalyzerHTTP::ApplySettings() {
  m_client.SetProxy(ProxyOfOptions(m_context.options));
  m_client.SetCredentials(m_source.HTTPUserName, m_source.HTTPPassword);
}

void CAnalyzerHTTP::ReadHeaders(std::string& stamp) {
  // Stays -1, meaning unknown, unless the whole header value is one non-negative number that fits
  // 64 bits: "1024" gives 1024, while "1024 bytes", "-5" or an overflowing value leave -1.
  int64_t size = -1;
  if (const std::string* length = m_client.FindHeader("Content-Length")) {
    int64_t value = 0;
    auto [end, error] = std::from_chars(length->data(), length->data() + length->size(), value);
    if (error == std::errc() && end == length->data() + length->size() && value >= 0) {
      size = value;
    }
  }
  m_progress.SetExpectedSize(size);
  const std::string* modified = m_client.FindHeader("Last-Modified");
  stamp = modified != nullptr ? *modified : std::string();
}

bool CAnalyzerHTTP::CheckRemoteFile(const std::string& url, std::string& stamp, int64_t& size) {
  ApplySettings();
  // Clears the size left by an earlier request, so a failed HEAD returns -1 and an empty stamp
  // instead of old values.
  m_progress.SetExpectedSize(-1);
  stamp.clear();
  bool ok = m_client.Head(url);
  if (ok) ReadHeaders(stamp);
  size = m_progress.GetExpectedSize();
  return ok;
}

bool CAnalyzerHTTP::DownloadFile(const std::string& url, const std::string& localPath,
                                 std::string& stamp) {
  ApplySettings();
  m_progress.SetExpectedSize(-1);
  stamp.clear();
  // The size for the progress lines comes from the answer's headers, read as the body starts.
  class HeaderAwareProgress : public platform::ITransferEvents {
   public:
    HeaderAwareProgress(CAnalyzerHTTP& owner, std::string& stamp)
        : m_owner(owner), m_stamp(stamp) {}
    void OnStartTransfer() override {
      m_owner.ReadHeaders(m_stamp);
      m_owner.m_progress.OnStartTransfer();
    }
    void OnTransfer(int64_t bytesSoFar) override { m_owner.m_progress.OnTransfer(bytesSoFar); }

   private:
    CAnalyzerHTTP& m_owner;
    std::string& m_stamp;
  } events(*this, stamp);
  bool ok = m_client.GetToFile(url, localPath, &events);
  if (ok) ReadHeaders(stamp);
  return ok;
}

std::string DownloadHTTPLogSource(const RemoteLogContext& context, const CLogSource& source) {
  const std::string expanded = ExpandLogPathList(context.profile, source.HTTPPath);
  std::string_view list = expanded;
  std::string result;
  std::string item;
  while (!context.run.IsCancelled() && TakeLogPathEntry(list, item)) {
    // A '#' entry is switched off in the source's settings; fetching "#http://..." could only
    // fail and stop the analysis.
    if (item[0] == '#') continue;
    std::string local = DownloadLogsHTTP(context, source, item);
    // An item without a file adds neither a path nor a stray ';', so the joined list has no empty
    // entries from here.
    if (local.empty()) continue;
    if (!result.empty()) result += ';';
    result += local;
  }
  return result;
}

std::string DownloadLogsHTTP(const RemoteLogContext& context, const CLogSource& source,
                             const std::string& path) {
  CRunContext& run = context.run;
  CLogDownloadCache& cache = context.cache;
  std::string stamp;
  int64_t size = -1;
  CAnalyzerHTTP http(context, source);

  const std::string url = source.GetFullPath(path, false);
  // Built from url rather than path; every cache call below must use this same key, while requests
  // and messages use url.
  const std::string key = source.GetFullPath(url, true);
  run.SetStage("Downloading " + GetFileNamePart(url));

  bool connecting = true;
  if (cache.IsCached(key)) {
    run.SetProgress("Checking remote log file...", 0, true);
    if (!http.CheckRemoteFile(url, stamp, size)) {
      ReportDownloadFailure(context, "Cannot access " + url, http.GetLastError());
      return "";
    }
    if (cache.IsUpToDate(key, size, stamp)) {
      return cache.GetDownloadFolder() + cache.GetLocalFileName(key);
    }
    // A stale copy whose new size is known goes on without the "Connecting..." line; with size -1,
    // or with nothing cached, the line is shown.
    connecting = size == -1;
  }
  if (connecting) run.SetProgress("Connecting...", 0, true);
  // Checked before the cache is touched, so cancelling here keeps the existing entry.
  if (run.IsCancelled()) return "";

  const std::string localName = cache.MakeLocalFileName(key);
  if (localName.empty()) {  // the download folder cannot be created
    ReportDownloadFailure(context, "Cannot save file " + url, "");
    return "";
  }
  const std::string localPath = cache.GetDownloadFolder() + localName;
  // Must come before the transfer: if that fails, no entry is left pointing to a missing or
  // half-written file.
  cache.RemoveEntry(key);

  if (http.DownloadFile(url, localPath, stamp)) {
    if (FileExists(localPath)) {
      cache.AddEntry(key, localPath, stamp);
      return localPath;
    }
    ReportDownloadFailure(context, "Cannot save file " + url, "");
    return "";
  }
  std::error_code ignored;  // a file that was never made is no failure
  std::filesystem::remove(localPath, ignored);
  ReportDownloadFailure(context, "Cannot download " + url, http.GetLastError());
  return "";
}

}  // namespace qvx

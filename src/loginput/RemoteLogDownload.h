// Remote log download: the logs of a profile's FTP and HTTP sources are fetched into the
// download folder of the download cache, or taken from there while the remote copy is
// unchanged, and enter the analysis as local paths. Runs on the analysis thread; only the run's
// cancel flag comes from other threads.
#pragma once

#include <string>

namespace qvx {

class CLogDownloadCache;
class CLogSource;
class COptions;
class CProfile;
class CRunContext;

// What a download works with; all must outlive it. The run carries the cancel flag and takes
// the stage, progress and error reports; the options give the proxy; the profile its sources
// and date macros.
struct RemoteLogContext {
  CRunContext& run;
  const COptions& options;
  const CProfile& profile;
  CLogDownloadCache& cache;
};

// Separators of a download result with several sources: each source's ';'-separated list is
// followed by kSourceNumberMark and its 1-based position in the profile's source list; the
// blocks are joined by kSourceGroupSeparator: "a.log\x02" "1" "\x01" "c.log\x02" "3".
inline constexpr char kSourceGroupSeparator = '\x01';
inline constexpr char kSourceNumberMark = '\x02';

// The local paths of the profile's logs when its main source is FTP, HTTP or several sources
// (local sources of the list are expanded, not fetched); "" for a local main source or when
// nothing was obtained. Entries whose copy is gone and unclaimed files of the download folder
// are dropped before and after. A failure is reported once through SetError with the caption
// "Downloading" and sets the cancel flag; the sources after it are not tried.
std::string DownloadRemoteLogs(const RemoteLogContext& context);

// Reports a failed step unless the run was already cancelled, then cancels it: message, and
// when there is one, two line breaks and the component's error text.
void ReportDownloadFailure(const RemoteLogContext& context, const std::string& message,
                           const std::string& errorText);

}  // namespace qvx

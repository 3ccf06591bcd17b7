/*
 * Turns the remote sources of a profile into one string of local paths, fetching them one after
 * another through the FTP and HTTP downloaders. The run's cancel flag links the steps: a reported
 * failure sets it, and the loop over several sources checks it before each one.
 */
#include "loginput/RemoteLogDownload.h"

#include "foundation/run/RunContext.h"
#include "loginput/AnalyzerFTP.h"
#include "loginput/AnalyzerHTTP.h"
#include "loginput/LogDownloadCache.h"
#include "loginput/LogPathList.h"
#include "profile/settings/Profile.h"

namespace qvx {

// The check has to come before Cancel: it lets the first failure set the error, while later ones,
// or those after a cancel by the user, add no message.
void ReportDownloadFailure(const RemoteLogContext& context, const std::string& message,
                           const std::string& errorText) {
  if (!context.run.IsCancelled()) {
    std::string text = message;
    if (!errorText.empty()) text += "\n\n" + errorText;
    context.run.SetError(text, "Downloading", "");
  }
  context.run.Cancel();
}

std::string DownloadRemoteLogs(const RemoteLogContext& context) {
  const CProfile& profile = context.profile;
  std::string result;
  context.cache.PruneFiles();
  switch (profile.mainLogSource.Source) {
    case CLogSource::kFTP:
      result = DownloadFTPLogSource(context, CLogSource(profile.mainLogSource));
      break;
    case CLogSource::kHTTP:
      result = DownloadHTTPLogSource(context, CLogSource(profile.mainLogSource));
      break;
    case CLogSource::kSeveral:
      for (std::size_t i = 0; i < profile.logSources.size(); ++i) {
        // Leaves the loop but keeps the blocks gathered so far, and the final PruneFiles still
        // runs.
        if (context.run.IsCancelled()) break;
        const CLogSource& source = profile.logSources[i];
        if (!source.SourceEnabled) continue;
        std::string list;
        switch (source.Source) {
          case CLogSource::kLocal:
            list = ExpandLogPathList(profile, source.FilePath);
            break;
          case CLogSource::kFTP:
            list = DownloadFTPLogSource(context, source);
            break;
          case CLogSource::kHTTP:
            list = DownloadHTTPLogSource(context, source);
            break;
          default:
            break;
        }
        if (list.empty()) continue;
        if (!result.empty()) result += kSourceGroupSeparator;
        result += list;
        result += kSourceNumberMark;
        // Numbered by list position, not by block: with source 2 disabled, the third source is
        // still marked 3.
        result += std::to_string(i + 1);
      }
      break;
    default:
      break;
  }
  context.cache.PruneFiles();
  return result;
}

}  // namespace qvx

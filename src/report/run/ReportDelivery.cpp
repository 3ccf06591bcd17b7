/*
 * Delivers finished reports from the run's own folder to a local folder, an FTP server or, through
 * SendReport, by mail. DeliverReport chooses by the kind of the main destination and, for a list,
 * walks the enabled entries in order. CopyReport and UploadReportFTP serve one destination each,
 * with one branch for an HTML report, a folder with one level of sub-folders, and one for a single
 * file. They report through the shared run object: a failure is its error plus its stop flag,
 * which the loops test as they go. IsCancelRequested tells a real cancel from such a failure.
 */
#include "report/run/ReportDelivery.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "engine/analyzer/Analyzer.h"
#include "foundation/files/FileUtils.h"
#include "foundation/files/PathUtils.h"
#include "foundation/text/TextUtils.h"
#include "foundation/text/Wildcard.h"
#include "loginput/AnalyzerFTP.h"
#include "platform/net/FtpClient.h"
#include "profile/settings/Profile.h"
#include "report/builders/HTMLReportBuilder.h"
#include "report/run/ReportMail.h"
#include "report/run/ReportRun.h"
#include "report/run/ReportRunSupport.h"

namespace qvx {
namespace {

namespace fs = std::filesystem;

constexpr char kCopyCaption[] = "Copying Report";
constexpr char kUploadCaption[] = "Uploading";
// 262144 bytes. CopyOneFile looks at the stop flag once per buffer, so this also limits how much
// is still copied after a cancel.
constexpr std::size_t kCopyBufferSize = 256 * 1024;

// One entry of a report folder: a file to deliver or a sub-folder (one level deep only).
struct FolderEntry {
  std::string name;
  bool folder = false;
  // The size when the folder was listed, used for progress only; 0 for folders.
  int64_t size = 0;
};

// The entries of folder in directory order: regular files other than "*.zip" (ASCII case
// ignored) and folders. Links and other kinds are left out, so nothing outside the report's
// own folder is delivered. False when the folder cannot be listed.
bool ListReportFolder(const std::string& folder, std::vector<FolderEntry>& entries) {
  entries.clear();
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return false;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    // symlink_status describes the entry itself, so a link matches neither branch below. A call
    // that follows links would let its target through.
    const fs::file_status status = it->symlink_status(ec);
    if (ec) break;
    const std::string name = it->path().filename().string();
    if (fs::is_directory(status)) {
      entries.push_back({name, true, 0});
    } else if (fs::is_regular_file(status) && !IsZipFile(name)) {
      // A size that cannot be read counts as 0 and does not end the listing, because the next
      // increment sets ec anew.
      const uintmax_t size = it->file_size(ec);
      entries.push_back({name, false, ec ? 0 : static_cast<int64_t>(size)});
    }
  }
  // ec is set here when a status or the step to the next entry failed; entries then holds only
  // what was read before that.
  return !ec;
}

// The bytes to deliver: the files of folder and of its immediate sub-folders. False when the
// folder cannot be listed.
bool CountReportBytes(const std::string& folder, int64_t& total) {
  total = 0;
  std::vector<FolderEntry> entries;
  if (!ListReportFolder(folder, entries)) return false;
  for (const FolderEntry& entry : entries) {
    if (!entry.folder) {
      total += entry.size;
      continue;
    }
    std::vector<FolderEntry> inner;
    // A sub-folder that cannot be listed adds nothing; the copy and upload loops skip it in the
    // same way. Names are appended directly, so folder must end with '/'.
    if (!ListReportFolder(folder + entry.name + "/", inner)) continue;
    for (const FolderEntry& file : inner) {
      if (!file.folder) total += file.size;
    }
  }
  return true;
}

// "<prefix>: 1.2 KB of 3.4 KB (35%)", or "<prefix>: 1.2 KB" when nothing is counted.
void ReportBytes(CAnalyzer& run, const std::string& prefix, int64_t bytes, int64_t total,
                 bool first) {
  if (total > 0) {
    // Multiplying first keeps the whole percents: 300 of 1000 bytes is 30000 / 1000 = 30. The cap
    // at 100 covers files that grew after total was counted.
    const int percent = static_cast<int>(std::min<int64_t>(bytes * 100 / total, 100));
    run.SetProgress(prefix + ": " + FormatByteSize(bytes) + " of " + FormatByteSize(total) + " (" +
                        std::to_string(percent) + "%)",
                    percent, percent == 100 || first);
  } else {
    run.SetProgress(prefix + ": " + FormatByteSize(bytes), 0, first);
  }
}

// Copies source over target; a link in target's place is refused rather than followed. False
// when a file cannot be opened, read or written, or the run is cancelled midway.
bool CopyOneFile(CAnalyzer& run, const std::string& source, const std::string& target) {
  const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  // O_NOFOLLOW makes the open fail when the last part of target is a link. O_TRUNC empties an
  // existing file, so a shorter report leaves no old tail behind it.
  const int out =
      ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (out < 0) {
    ::close(in);
    return false;
  }
  std::vector<char> buffer(kCopyBufferSize);
  bool ok = true;
  while (ok && !run.IsCancelled()) {
    const ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // read gives 0 at the end of the file, which is the one good way out here; a negative result
      // is a read error.
      ok = n == 0;
      break;
    }
    // write may take less than it is offered, so the rest is offered again: when 600 of 1000 bytes
    // were taken, the next call starts at 600 with 400 left.
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(out, buffer.data() + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        ok = false;
        break;
      }
      done += w;
    }
  }
  // A cancel leaves the loop with ok still true although the copy may be cut short, so it is
  // turned into a failure here.
  if (run.IsCancelled()) ok = false;
  ::close(in);
  // close can be the first call to report that written data did not reach the disk, so its result
  // counts as well.
  if (::close(out) != 0) ok = false;
  return ok;
}

// Sets the error, then the stop flag, so a caller only has to return afterwards. Where a cancel
// may itself be the cause of the failure, callers test IsCancelled first, which keeps a cancel
// free of an error message.
void Fail(CAnalyzer& run, const std::string& message, const char* caption) {
  run.SetError(message, caption, "");
  run.Context().Cancel();
}

// A pages extension that can only widen nothing: letters and digits.
bool IsPlainExtension(const std::string& ext) {
  // "html" passes; "", "*" and ".html" do not, since an empty text, a wildcard or a dot is
  // refused.
  return !ext.empty() && std::all_of(ext.begin(), ext.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  });
}

// Makes the target folder, removes an old report when asked, counts the bytes for progress, then
// copies the top-level files and those one folder down in a single pass. The first file that fails
// ends the copy; files already copied stay.
void CopyHtmlReport(CAnalyzer& run, const std::string& reportPath, const CReportDest& dest,
                    const std::string& expanded) {
  const std::string target = AddBackslash(expanded);
  const std::string source = AddBackslash(reportPath);
  // Read before the folder is created: a folder made by this call holds no old report to delete.
  const bool existed = FolderExists(target);
  if (!existed && (target.empty() || !CreateFolderPath(target))) {
    Fail(run, "Cannot create folder " + target, kCopyCaption);
    return;
  }
  if (existed && dest.DeleteOldReport) {
    // The names come from the same HTML format the report uses. An index page name "index" with
    // extension "html" gives the folder target + "index_files" and the ending ".html".
    const HTMLReportFormat html = dest.GetEffectiveHTMLFormat(run.Options());
    DeleteOldReportFiles(target + TrimCopy(html.indexPageName) + "_files",
                         "." + TrimCopy(html.pagesExt));
  }

  int64_t total = 0;
  if (!CountReportBytes(source, total)) return;
  std::vector<FolderEntry> entries;
  if (!ListReportFolder(source, entries)) return;
  int64_t copied = 0;
  // Copies one file into folder; false (with the error set unless the run was cancelled) when
  // it failed.
  const auto copy = [&](const std::string& from, const std::string& folder,
                        const FolderEntry& file) {
    if (!CopyOneFile(run, from + file.name, folder + file.name)) {
      if (!run.IsCancelled()) {
        Fail(run, "Cannot copy file " + from + file.name + "\n" + "to " + folder, kCopyCaption);
      }
      return false;
    }
    // The listed size is added rather than the bytes really copied, to match the way total was
    // summed.
    copied += file.size;
    ReportBytes(run, "Copying report files", copied, total, false);
    return true;
  };
  for (const FolderEntry& entry : entries) {
    if (run.IsCancelled()) return;
    if (!entry.folder) {
      if (!copy(source, target, entry)) return;
      continue;
    }
    const std::string subTarget = target + entry.name + "/";
    std::error_code ec;
    // create_directory also returns false for a folder that is already there, so existence is
    // tested first; otherwise a repeated delivery would be taken for a failure.
    if (!FolderExists(subTarget) && !fs::create_directory(subTarget, ec)) {
      Fail(run, "Cannot create folder " + subTarget, kCopyCaption);
      return;
    }
    const std::string subSource = source + entry.name + "/";
    std::vector<FolderEntry> files;
    if (!ListReportFolder(subSource, files)) continue;
    for (const FolderEntry& file : files) {
      if (run.IsCancelled()) return;
      if (!file.folder && !copy(subSource, subTarget, file)) return;
    }
  }
}

// Upload progress: the bytes of the files already sent plus those of the running file.
class CUploadProgress : public platform::ITransferEvents {
 public:
  explicit CUploadProgress(CAnalyzer& run) : m_run(run) {}
  void OnStartTransfer() override { OnTransfer(0); }
  void OnTransfer(int64_t bytesSoFar) override {
    // The first-call mark is given only while nothing at all has been sent, so the start of a
    // later file does not count as a new beginning.
    ReportBytes(m_run, "Uploading report files", done + bytesSoFar, total,
                bytesSoFar == 0 && done == 0);
  }

  // Set by the owner before the first upload; while it is 0, ReportBytes shows the bytes without a
  // percentage.
  int64_t total = 0;
  // Raised by the owner after each finished file, because bytesSoFar starts at 0 again with the
  // next one: done 5000 and 200 bytes of the running file show as 5200.
  int64_t done = 0;

 private:
  CAnalyzer& m_run;
};

// FTP answers 550 when a file or folder is unavailable, which may mean that it is missing and
// worth making. "550 No such directory" gives true; "550 Permission denied" gives false, since
// making the folder would not help there.
bool StartsWith550WithoutDenied(const std::string& reply) {
  std::string lower = TrimCopy(reply);
  for (char& c : lower) c = ToLowerAscii(c);
  return lower.starts_with("550") && lower.find("denied") == std::string::npos;
}

// Enters the remote folder before anything else, because the names used for deleting, making
// folders and uploading are relative to it. Old files go first, so that the deletion cannot hit
// files of the new report.
void UploadHtmlReport(CAnalyzer& run, platform::CFtpClient& client, const std::string& reportPath,
                      const CReportDest& dest, const std::string& remote) {
  const std::string source = AddBackslash(reportPath);
  run.SetProgress("Changing current remote folder...", 0, true);
  const std::string folder = RemoveSlash(remote);
  bool entered = client.SetRemoteFolder(folder);
  if (!entered && !run.IsCancelled() && StartsWith550WithoutDenied(client.GetRefusalReply())) {
    // The last folder is made; its parents must exist already.
    entered = client.MakeFolder(folder) && client.SetRemoteFolder(folder);
  }
  if (!entered) {
    if (!run.IsCancelled()) {
      Fail(run, "Cannot change the current remote folder to \"" + dest.FTPPath + "\"",
           kUploadCaption);
    }
    return;
  }

  const HTMLReportFormat html = dest.GetEffectiveHTMLFormat(run.Options());
  const std::string filesFolder = TrimCopy(html.indexPageName) + "_files/";
  const std::string ext = TrimCopy(html.pagesExt);
  // Masks from any other extension ("", "*") could match what is not the report's.
  if (dest.DeleteOldReport && IsPlainExtension(ext)) {
    // With the extension "html" the masks are "*.html *.png *-Menu.js"; files of other kinds stay
    // on the server.
    const std::string masks = "*." + ext + " *.png *-Menu.js";
    run.SetProgress("Deleting old report files...", 0, true);
    std::vector<platform::FtpListEntry> listing;
    // A folder that cannot be listed (a first upload) has nothing to delete.
    if (client.ListFolder(filesFolder, listing)) {
      for (const platform::FtpListEntry& entry : listing) {
        if (run.IsCancelled()) break;
        // Folders are left alone, and a blank name must not reach DeleteFile, where the path would
        // be that of the folder itself.
        if (entry.isFolder || TrimCopy(entry.fileName).empty()) continue;
        if (!MatchMaskList(masks, entry.fileName, true)) continue;
        if (!client.DeleteFile(filesFolder + entry.fileName)) {
          if (!run.IsCancelled()) Fail(run, "Cannot delete old report files", kUploadCaption);
          break;
        }
      }
    }
    // Catches both a cancel and a failed deletion above, since Fail raises the same flag.
    if (run.IsCancelled()) return;
  }

  CUploadProgress progress(run);
  if (!CountReportBytes(source, progress.total)) return;
  std::vector<FolderEntry> entries;
  if (!ListReportFolder(source, entries)) return;
  const auto upload = [&](const std::string& localFolder, const std::string& remotePrefix,
                          const FolderEntry& file) {
    const std::string remoteName = remotePrefix + file.name;
    if (!client.Upload(localFolder + file.name, remoteName, &progress)) {
      if (!run.IsCancelled()) {
        const std::string& reason = client.GetLastError();
        Fail(run, "Cannot upload file " + remoteName + (reason.empty() ? "" : "\n\n" + reason),
             kUploadCaption);
      }
      return false;
    }
    // Added only after success, when the running file's own count no longer applies; adding it
    // earlier would count the file twice.
    progress.done += file.size;
    return true;
  };
  for (const FolderEntry& entry : entries) {
    if (run.IsCancelled()) return;
    if (!entry.folder) {
      if (!upload(source, "", entry)) return;
      continue;
    }
    // A folder left from an earlier upload makes this fail; the uploads tell a real failure.
    client.MakeFolder(entry.name);
    const std::string subSource = source + entry.name + "/";
    std::vector<FolderEntry> files;
    if (!ListReportFolder(subSource, files)) continue;
    for (const FolderEntry& file : files) {
      if (run.IsCancelled()) return;
      if (!file.folder && !upload(subSource, entry.name + "/", file)) return;
    }
  }
}

}  // namespace

// The first match wins, so destinations with the same output share one folder: a format that
// matches formats[2] gives 3, the folder "3/" below the run's folder.
int32_t WorkingFolderNumber(const COptions& options, const std::vector<CReportFormat>& formats,
                            const CReportFormat& format) {
  for (std::size_t i = 0; i < formats.size(); ++i) {
    if (CReportFormat::IsSameOutput(options, formats[i], format)) {
      return static_cast<int32_t>(i + 1);
    }
  }
  return 1;
}

void CopyReport(CAnalyzer& run, const std::string& reportPath, CReportDest dest) {
  const std::string target = run.Profile().ExpandDateMacros(dest.DirPath);
  run.SetStage("Copying Report to " + target);
  run.SetProgress("Copying report files...", 0, true);
  if (dest.ReportFormat == CReportFormat::kHTML) {
    CopyHtmlReport(run, reportPath, dest, target);
    return;
  }
  // For a report that is a single file, target is the full path of the file, so only its folder
  // part is created. An empty folder part means there is nothing to make.
  const std::string folder = GetFolderPart(target);
  if (!folder.empty() && !FolderExists(folder) && !CreateFolderPath(folder)) {
    Fail(run, "Cannot create folder " + folder, kCopyCaption);
    return;
  }
  if (run.IsCancelled()) return;
  if (target.empty() || !CopyOneFile(run, reportPath, target)) {
    if (!run.IsCancelled()) {
      Fail(run, "Cannot copy file " + reportPath + "\n" + "to " + target, kCopyCaption);
    }
    return;
  }
  run.SetProgress("Copying report files...", 100, true);
}

void UploadReportFTP(CAnalyzer& run, const std::string& reportPath, CReportDest dest) {
  const std::string remote = run.Profile().ExpandDateMacros(dest.FTPPath);
  run.SetStage("Uploading Report to " + dest.GetDescription());
  run.SetProgress("Connecting...", 0, true);

  // The client gets the run's cancel flag, so that a cancel from another thread can reach it
  // during a transfer.
  platform::CFtpClient client(&run.Context().CancelFlag());
  client.SetServer(dest.FTPServer, dest.FTPPort);
  if (dest.FTPUserName.empty()) {
    client.SetCredentials("anonymous", kAnonymousFtpPassword);
  } else {
    client.SetCredentials(dest.FTPUserName, dest.FTPPassword);
  }
  client.SetPassive(dest.FTPPassiveMode);
  if (!client.Logon()) {
    if (!run.IsCancelled()) Fail(run, "Cannot login to " + dest.FTPServer, kUploadCaption);
    return;
  }
  if (dest.ReportFormat == CReportFormat::kHTML) {
    UploadHtmlReport(run, client, reportPath, dest, remote);
    return;
  }
  CUploadProgress progress(run);
  // A negative size is treated as 0, which turns the percentage off instead of spoiling it.
  progress.total = std::max<int64_t>(GetFileSize64(reportPath), 0);
  if (run.IsCancelled()) return;
  // Here remote names the file itself and not a folder, unlike in the HTML branch; no remote
  // folder is entered or made.
  if (!client.Upload(reportPath, remote, &progress) && !run.IsCancelled()) {
    const std::string& reason = client.GetLastError();
    Fail(run,
         "Cannot upload file " + GetFileNamePart(remote) + (reason.empty() ? "" : "\n\n" + reason),
         kUploadCaption);
  }
}

void DeliverReport(CAnalyzer& run, const ReportRunSettings& settings, const std::string& runFolder,
                   const std::vector<CReportFormat>& formats, bool& passedOver) {
  passedOver = false;
  if (runFolder.empty()) return;
  const CProfile& profile = run.Profile();
  const CReportDest& main = profile.mainReportDest;
  const auto delivered = [&](const std::string& where) {
    // A failed copy or upload has raised the stop flag, so this one test keeps failures as well as
    // cancels from being announced as delivered.
    if (settings.reportDelivered && !run.IsCancelled()) settings.reportDelivered(where);
  };
  if (main.Dest == CReportDest::kFTP) {
    // The profile's only destination is served whether or not it is marked enabled.
    UploadReportFTP(run, runFolder + main.GetReportFileName(), main);
    delivered(main.GetDescription());
    return;
  }
  if (main.Dest == CReportDest::kEmail) {
    if (SendReport(run, runFolder + main.GetReportFileName(), main)) {
      delivered(main.GetDescription());
    }
    return;
  }
  if (main.Dest != CReportDest::kSeveral) return;

  // A failed SMTP send leaves the run going. In a quiet run its error is put aside, so that a
  // later destination's failure is recorded under its own words, and is set again at the end.
  bool sendFailureKept = false;
  RunError sendFailure;

  for (const CReportDest& dest : profile.reportDests) {
    // In a run that is not quiet, a failed copy or upload leaves its stop flag up, and the loop
    // ends here on the next turn.
    if (run.IsCancelled() || run.IsCancelRequested()) break;
    if (!dest.DestEnabled) continue;
    const int32_t n = WorkingFolderNumber(run.Options(), formats, dest);
    const std::string path = runFolder + std::to_string(n) + "/" + dest.GetReportFileName();
    if (dest.Dest == CReportDest::kFolder) {
      CopyReport(run, path, dest);
      const std::string target = run.Profile().ExpandDateMacros(dest.DirPath);
      delivered(WrittenReportPath(dest, run.Options(), target));
    } else if (dest.Dest == CReportDest::kFTP) {
      UploadReportFTP(run, path, dest);
      delivered(dest.GetDescription());
    } else if (dest.Dest == CReportDest::kEmail) {
      // The return value is needed because a failed SMTP send sets an error without the stop flag,
      // which the test in delivered would not notice.
      if (SendReport(run, path, dest)) delivered(dest.GetDescription());
      if (settings.quiet && !run.IsCancelled() && run.Context().HasError()) {
        // Only the first send failure is kept; later ones are dropped.
        if (!sendFailureKept) sendFailure = run.Context().GetError();
        sendFailureKept = true;
        // Reset clears the error and the stop flag together. A cancel that arrived in the meantime
        // would be lost with them, so it is raised again on the next line.
        run.Context().Reset();
        if (run.IsCancelRequested()) run.Context().Cancel();
        continue;
      }
    } else {
      continue;
    }
    // A cancel is never recorded and never cleared: it ends delivery.
    if (!run.IsCancelled() || run.IsCancelRequested() || !settings.quiet) continue;
    // Copied before Reset clears the context. The record reads like: Uploading: Cannot upload file
    // a.pdf (analyzing profile "Shop").
    const RunError error = run.Context().GetError();
    if (settings.errorRecord) {
      settings.errorRecord(error.caption + ": " + error.message + " (analyzing profile \"" +
                           profile.Name + "\")");
    }
    passedOver = true;
    run.Context().Reset();
    // A cancel that came meanwhile stays a cancel.
    if (run.IsCancelRequested()) run.Context().Cancel();
  }
  // The kept failure goes back only into a run that has no other error and was not cancelled, so
  // it never replaces a later message.
  if (sendFailureKept && !run.IsCancelled() && !run.Context().HasError()) {
    run.SetError(sendFailure.message, sendFailure.caption, sendFailure.helpTopic);
  }
}

}  // namespace qvx

/*
 * Mails a finished report, either directly to an SMTP server or by handing the message to the
 * machine's sendmail program. SendReport prepares the attachment: an HTML folder becomes a ZIP
 * file, another report is copied under its mail name. SendBy then picks the way by the
 * EmailProtocol option, and both ways write the complete message to a file before sending it.
 * FileRemoval objects delete these temporary files once the send has returned. Fail stops the run,
 * whereas missing recipients and a failed SMTP send set only the error, so that other destinations
 * can still be served.
 */
#include "report/run/ReportMail.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

#include "engine/analyzer/Analyzer.h"
#include "foundation/files/FileUtils.h"
#include "foundation/files/PathUtils.h"
#include "foundation/options/Options.h"
#include "foundation/text/TextUtils.h"
#include "foundation/text/Wildcard.h"
#include "platform/Guid.h"
#include "platform/ProgramStart.h"
#include "platform/net/SmtpClient.h"
#include "platform/zip/ZipWriter.h"
#include "profile/settings/Profile.h"
#include "report/run/MailMessage.h"

namespace qvx {
namespace {

namespace fs = std::filesystem;

constexpr char kCaption[] = "Sending Report";
constexpr char kSendFailed[] = "Cannot send the report";
// A fixed name is enough beside an attachment, where the message is written and removed within one
// send; without an attachment MessagePath makes a random name.
constexpr char kMessageFileName[] = ".quorvex-message.eml";

void Fail(CAnalyzer& run, const std::string& message) {
  run.SetError(message, kCaption, "");
  run.Context().Cancel();
}

// Subject, body and whether an attachment goes with them: the destination's own with
// CustomMailContents, else the options'; the profile macros, then the date macros, expanded.
struct MailTexts {
  std::string subject;
  std::string body;
  bool attach = true;
};

// The replacements run one after another on the growing text. "%ProfileName% report" for a profile
// named "Shop" becomes "Shop report" before the date macros are looked at.
std::string ExpandMailMacros(const CProfile& profile, const std::string& text) {
  std::string out = ReplaceAllText(text, "%ProfileName%", profile.Name);
  out = ReplaceAllText(out, "%DomainName%", profile.Domain);
  return profile.ExpandDateMacros(out);
}

// The destination's texts and the options' texts are never mixed: with CustomMailContents an empty
// subject stays empty and does not fall back to the options.
MailTexts PrepareTexts(CAnalyzer& run, const CReportDest& dest) {
  const COptions& options = run.Options();
  MailTexts texts;
  if (dest.CustomMailContents) {
    texts.subject = dest.EmailSubject;
    texts.body = dest.EmailBody;
    texts.attach = !dest.EmailDoNotSendArchive;
  } else {
    texts.subject = options.ReportEmailSubject;
    texts.body = options.ReportEmailBody;
  }
  texts.subject = ExpandMailMacros(run.Profile(), texts.subject);
  texts.body = ExpandMailMacros(run.Profile(), texts.body);
  return texts;
}

// The attachment's file name without extension: the destination's or the options', date
// macros expanded; a '/' (no part of a file name) becomes '_'.
std::string AttachmentBaseName(CAnalyzer& run, const CReportDest& dest) {
  std::string name = run.Profile().ExpandDateMacros(
      dest.CustomMailContents ? dest.EmailArchiveName : run.Options().ReportEmailArchiveName);
  // The name is appended to a folder path, where a '/' would point into another folder: "a/b"
  // becomes "a_b".
  std::replace(name.begin(), name.end(), '/', '_');
  name = FlattenHeaderValue(name);
  // A blank result would leave a file name that is only an extension, so "Report" stands in.
  if (TrimCopy(name).empty()) name = "Report";
  return name;
}

// Goes by the last extension in lower case: "Weekly.PDF" gives application/pdf. A name with no
// dot, or with an extension not listed here, is sent as general binary data.
std::string AttachmentType(const std::string& path) {
  const std::string name = GetFileNamePart(path);
  const std::size_t dot = name.rfind('.');
  std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
  for (char& c : ext) c = ToLowerAscii(c);
  if (ext == "zip") return "application/zip";
  if (ext == "pdf") return "application/pdf";
  if (ext == "csv") return "text/csv";
  return "application/octet-stream";
}

// The recipients with a usable address; reason names the recipient text when none is left.
std::vector<MailRecipient> Recipients(const CReportDest& dest, std::string& reason) {
  std::vector<MailRecipient> all;
  const std::string text = FlattenHeaderValue(dest.EmailTo);
  ParseMailRecipients(text, all);
  std::vector<MailRecipient> usable;
  for (MailRecipient& r : all) {
    // An unusable address is dropped without a message as long as another one is left; reason is
    // only set when none remains.
    if (IsUsableMailAddress(r.address)) usable.push_back(std::move(r));
  }
  if (usable.empty()) reason = "No e-mail address in the recipients \"" + text + "\"";
  return usable;
}

// The message's file: beside the attachment, else in the data root's temporary folder.
std::string MessagePath(const std::string& attachmentPath) {
  // The folder part is followed directly by the name, so the message lies in the same folder as
  // the attachment and leaves no trace elsewhere.
  if (!attachmentPath.empty()) return GetFolderPart(attachmentPath) + kMessageFileName;
  std::error_code ec;
  const fs::path temp = fs::temp_directory_path(ec);
  // A random name: runs of one process may mail at the same time.
  static constexpr char kHex[] = "0123456789abcdef";
  unsigned char random[8] = {};
  platform::FillRandomBytes(random, sizeof random);
  std::string name = "quorvex-message-";
  for (unsigned char b : random) {
    // Each byte gives two digits, high half first: 0xa7 becomes "a7", so 8 bytes make 16 digits.
    name += kHex[b >> 4];
    name += kHex[b & 15];
  }
  return (ec ? std::string("/tmp") : temp.string()) + "/" + name + ".eml";
}

// Deletes the file at path when the object goes.
struct FileRemoval {
  std::string path;
  // An empty path means there is nothing to delete. The object must not be copied, since each copy
  // would delete the file when it goes.
  ~FileRemoval() {
    if (!path.empty()) std::remove(path.c_str());
  }
};

// Progress of the SMTP upload against the expected message size.
class CMailProgress : public platform::ITransferEvents {
 public:
  CMailProgress(CAnalyzer& run, int64_t total) : m_run(run), m_total(total) {}
  void OnStartTransfer() override { OnTransfer(0); }
  void OnTransfer(int64_t bytes) override {
    if (m_total > 0) {
      const int percent = static_cast<int>(std::min<int64_t>(bytes * 100 / m_total, 100));
      // The total is an estimate, so the bytes sent may pass it: 1200 of an expected 1000 are
      // shown as 1000 and 100%.
      const int64_t shown = std::min(bytes, m_total);
      m_run.SetProgress("Sending report: " + FormatByteSize(shown) + " of " +
                            FormatByteSize(m_total) + " (" + std::to_string(percent) + "%)",
                        percent, percent == 100 || bytes == 0);
    } else {
      m_run.SetProgress("Sending report: " + FormatByteSize(bytes), 0, bytes == 0);
    }
  }

 private:
  CAnalyzer& m_run;
  int64_t m_total;
};

// Compares device and inode numbers, so two spellings of one path, or a link and its target, count
// as the same file. When either file does not exist the answer is false.
bool SameFile(const std::string& a, const std::string& b) {
  struct stat first {};
  struct stat second {};
  return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

bool CopyFile(const std::string& source, const std::string& target) {
  std::error_code ec;
  // The target is replaced, never followed when it is a link.
  fs::remove(target, ec);
  return fs::copy_file(source, target, fs::copy_options::overwrite_existing, ec) && !ec;
}

// 0 sends over SMTP and 1 through the local mail program. The attachment path may be empty, which
// means a mail of text only.
bool SendBy(CAnalyzer& run, const std::string& attachmentPath, const CReportDest& dest) {
  switch (run.Options().EmailProtocol) {
    case 0:
      return SendMailSMTP(run, attachmentPath, dest);
    case 1:
      return SendReportMAPI(run, attachmentPath, dest);
    default:
      return false;
  }
}

// The first line of text, trimmed.
std::string FirstLine(const std::string& text) {
  const std::string trimmed = TrimCopy(text);
  // Without a line break find_first_of gives npos, and substr then returns the whole text.
  return trimmed.substr(0, trimmed.find_first_of("\r\n"));
}

// A PATH entry, then the two places sendmail is kept; empty when none is executable.
std::string FindSendmail() {
  const char* path = std::getenv("PATH");
  std::vector<std::string> candidates;
  if (path != nullptr) {
    std::string_view rest = path;
    while (true) {
      const std::size_t colon = rest.find(':');
      const std::string_view folder = rest.substr(0, colon);
      // An empty PATH entry stands for the current folder by convention; it is skipped, so a
      // program lying there is not picked up. "/a::/b" gives "/a/sendmail" and "/b/sendmail".
      if (!folder.empty()) candidates.push_back(std::string(folder) + "/sendmail");
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  candidates.push_back("/usr/sbin/sendmail");
  candidates.push_back("/usr/lib/sendmail");
  for (const std::string& candidate : candidates) {
    struct stat facts {};
    // The test for a regular file is needed because access also grants X_OK for a folder that may
    // be entered. The first candidate that passes is used, so PATH goes before the fixed places.
    if (::stat(candidate.c_str(), &facts) == 0 && S_ISREG(facts.st_mode) &&
        ::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
  }
  return {};
}

}  // namespace

// Packs the files of folder, which must end with '/', and on request those one level down. Folders
// further down are left out. The masks are matched against the bare file name at both levels, and
// nothing counts as done until Commit succeeds.
bool ZipReportFolder(const std::string& folder, const std::string& excludeMasks,
                     const std::string& archivePath, bool withSubFolders) {
  platform::CZipWriter writer;
  writer.Begin(archivePath);
  std::error_code ec;
  // Adds the files of folder + prefix under prefix + name; collects sub-folders when asked.
  const auto addFiles = [&](const std::string& prefix, std::vector<std::string>* subFolders) {
    fs::directory_iterator it(folder + prefix, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
      const fs::file_status status = it->symlink_status(ec);
      if (ec) break;
      const std::string name = it->path().filename().string();
      if (fs::is_directory(status)) {
        if (subFolders != nullptr) subFolders->push_back(name + "/");
        continue;
      }
      if (!fs::is_regular_file(status) || MatchMaskList(excludeMasks, name, false)) continue;
      const std::string local = folder + prefix + name;
      // The archive may lie in the very folder being packed, so it is kept out by identity, even
      // when the masks do not cover its name.
      if (SameFile(local, archivePath)) continue;
      writer.AddFile(local, prefix + name);
    }
    return !ec;
  };
  std::vector<std::string> subFolders;
  if (!addFiles("", withSubFolders ? &subFolders : nullptr)) return false;
  // Directory order is arbitrary; sorting gives the sub-folders a fixed order in the archive.
  std::sort(subFolders.begin(), subFolders.end());
  for (const std::string& sub : subFolders) {
    if (!addFiles(sub, nullptr)) return false;
  }
  return writer.Commit(ec);
}

// Missing server or sender settings stop the run, because no later SMTP send could do better. From
// the recipients on, failures go through sendFailed, which sets the error only and leaves the stop
// flag down.
bool SendMailSMTP(CAnalyzer& run, const std::string& attachmentPath, const CReportDest& dest) {
  const COptions& options = run.Options();
  if (TrimCopy(options.SMTPServer).empty()) {
    Fail(run, "Please specify SMTP server using the Options dialog");
    return false;
  }
  if (TrimCopy(options.SMTPSenderEmail).empty()) {
    Fail(run, "Please specify sender e-mail using the Options dialog");
    return false;
  }
  run.SetProgress("Connecting...", 0, true);
  std::string reason;
  const std::vector<MailRecipient> recipients = Recipients(dest, reason);
  const auto sendFailed = [&](const std::string& why) {
    // A cancel also makes the send fail, and it must not be reported as an error.
    if (!run.IsCancelled()) {
      run.SetError(std::string(kSendFailed) + (why.empty() ? "" : "\n\n" + why), kCaption, "");
    }
    return false;
  };
  if (recipients.empty()) return sendFailed(reason);

  const MailTexts texts = PrepareTexts(run, dest);
  MailMessage message;
  message.fromName = options.SMTPSenderName;
  message.fromAddress = TrimCopy(FlattenHeaderValue(options.SMTPSenderEmail));
  message.replyTo = TrimCopy(options.SMTPReplyTo);
  message.to = recipients;
  message.subject = texts.subject;
  message.body = texts.body;
  int64_t size = 0;
  if (!attachmentPath.empty()) {
    message.attachmentPath = attachmentPath;
    message.attachmentName = GetFileNamePart(attachmentPath);
    message.attachmentType = AttachmentType(attachmentPath);
    size = std::max<int64_t>(GetFileSize64(attachmentPath), 0);
  }
  // Declared before the message is written, so that a file left half written by a failure is
  // deleted too.
  FileRemoval removal{MessagePath(attachmentPath)};
  if (!WriteMailMessage(message, removal.path, reason)) return sendFailed(reason);

  std::vector<std::string> addresses;
  // The server is given the bare addresses; the recipients' names appear only in the message
  // itself.
  for (const MailRecipient& r : recipients) addresses.push_back(r.address);
  platform::CSmtpClient client(&run.Context().CancelFlag());
  client.SetServer(TrimCopy(options.SMTPServer), options.SMTPPort);
  // Without a user name no credentials are set, for servers that take mail without a login.
  if (!options.SMTPUserName.empty()) {
    client.SetCredentials(options.SMTPUserName, options.SMTPPassword);
  }
  const int64_t total = EstimateMailBytes(size);
  CMailProgress progress(run, total);
  if (!client.Send(message.fromAddress, addresses, removal.path, &progress)) {
    return sendFailed(client.GetLastError());
  }
  // The estimate may lie above the bytes really sent, so the progress is brought to 100% by hand
  // after success.
  progress.OnTransfer(total);
  return true;
}

// Writes the message to a file and feeds it to sendmail's standard input. Its success means that
// sendmail read everything and ended with status 0, not that the mail has arrived.
bool SendReportMAPI(CAnalyzer& run, const std::string& attachmentPath, const CReportDest& dest) {
  run.SetProgress("Sending report...", 0, true);
  std::string reason;
  const std::vector<MailRecipient> recipients = Recipients(dest, reason);
  if (recipients.empty()) {
    run.SetError(std::string(kSendFailed) + "\n\n" + reason, kCaption, "");
    return false;
  }
  const MailTexts texts = PrepareTexts(run, dest);
  MailMessage message;
  // No sender is written, as sendmail supplies the local user's own. Lines end in a plain newline,
  // the form a local program expects on its input, in contrast to SMTP.
  message.withFrom = false;
  message.lineEnd = "\n";
  message.to = recipients;
  message.subject = texts.subject;
  message.body = texts.body;
  if (!attachmentPath.empty()) {
    message.attachmentPath = attachmentPath;
    message.attachmentName = GetFileNamePart(attachmentPath);
    message.attachmentType = AttachmentType(attachmentPath);
  }
  FileRemoval removal{MessagePath(attachmentPath)};
  if (!WriteMailMessage(message, removal.path, reason)) {
    Fail(run, "Cannot send the report via the mail program\n\n" + reason);
    return false;
  }
  const std::string program = FindSendmail();
  if (program.empty()) {
    Fail(run, "Cannot start the mail program");
    return false;
  }
  const int in = ::open(removal.path.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    Fail(run, "Cannot send the report via the mail program\n\n" + std::string("Cannot open ") +
                  removal.path);
    return false;
  }
  // Returns the bytes read, 0 at the end of the file and a negative number on an error. A read
  // broken off by a signal is repeated, so it is not taken for an error.
  const platform::InputSource source = [in](char* buffer, std::size_t size) -> long {
    for (;;) {
      const ssize_t n = ::read(in, buffer, size);
      if (n < 0 && errno == EINTR) continue;
      return static_cast<long>(n);
    }
  };
  // -t makes sendmail take the recipients from the message headers, and -i keeps a line holding a
  // single dot from ending the message early.
  const platform::InputRunResult result =
      platform::RunProgramWithInput(program, {"-t", "-i"}, source, &run.Context().CancelFlag());
  ::close(in);
  if (result.cancelled || run.IsCancelled()) return false;
  // The last case covers a start that failed without a trace: no exit status, no error output and
  // input not taken up. With any of these present the program did run, and the more exact message
  // below is used.
  if (result.outcome == platform::StartOutcome::kNotFound ||
      result.outcome == platform::StartOutcome::kDenied ||
      (result.outcome == platform::StartOutcome::kFailed && result.exitStatus < 0 &&
       result.errorOutput.empty() && !result.inputComplete)) {
    Fail(run, "Cannot start the mail program");
    return false;
  }
  // Exit status 0 alone is not enough: a program that stopped reading early may have sent a
  // message that was cut short.
  if (result.outcome == platform::StartOutcome::kEnded && result.exitStatus == 0 &&
      result.inputComplete) {
    return true;
  }
  // The program's own first line of error output is the best reason; the texts below serve only
  // when it printed nothing.
  std::string why = FirstLine(result.errorOutput);
  if (why.empty()) {
    if (result.outcome != platform::StartOutcome::kEnded) {
      why = "The mail program was stopped by a signal";
    } else if (result.exitStatus != 0) {
      why = "Exit status " + std::to_string(result.exitStatus);
    } else {
      why = "The mail program did not read the whole message";
    }
  }
  Fail(run, "Cannot send the report via the mail program\n\n" + why);
  return false;
}

// dest is taken by value. An unknown protocol is turned away before any ZIP file or copy is made.
bool SendReport(CAnalyzer& run, const std::string& reportPath, CReportDest dest) {
  run.SetStage("Sending Report to " + FlattenHeaderValue(dest.EmailTo));
  const int32_t protocol = run.Options().EmailProtocol;
  if (protocol != 0 && protocol != 1) return false;
  // Only a destination with its own mail texts can leave the attachment out.
  if (dest.CustomMailContents && dest.EmailDoNotSendArchive) return SendBy(run, "", dest);

  if (dest.ReportFormat == CReportFormat::kHTML) {
    const std::string folder = AddBackslash(reportPath);
    run.SetProgress("Compressing report to a ZIP file...", 0, true);
    const std::string archive = folder + AttachmentBaseName(run, dest) + ".zip";
    // The archive is written into the report folder itself, so the "*.zip" mask keeps it and any
    // earlier archive out. ListReportFolder skips ZIP files too, so a copy or upload from the same
    // folder does not deliver them.
    if (!ZipReportFolder(folder, "*.zip", archive, true)) {
      Fail(run, "Cannot compress report files");
      return false;
    }
    const FileRemoval removal{archive};
    return SendBy(run, archive, dest);
  }

  // The report gets its mail name beside the original: "2/Report.pdf" with the base name "Weekly"
  // is attached as "2/Weekly.pdf".
  const std::string attachment =
      GetFolderPart(reportPath) + AttachmentBaseName(run, dest) + "." + dest.GetFileExtension();
  // When both names mean one file, a copy would first delete the report as its own target, so it
  // is attached as it is.
  const bool copy = !SameFile(attachment, reportPath);
  if (copy && !CopyFile(reportPath, attachment)) {
    Fail(run, "Cannot copy report file");
    return false;
  }
  // Only a copy may be deleted. The report itself must stay, because later destinations may use
  // the same working folder.
  const FileRemoval removal{copy ? attachment : std::string()};
  return SendBy(run, attachment, dest);
}

}  // namespace qvx

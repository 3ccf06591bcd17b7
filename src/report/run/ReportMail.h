// E-mail delivery of a finished report: the HTML report zipped into one attachment or the PDF
// or CSV file attached, sent through the SMTP server of the options or through the machine's
// own mail system (sendmail), with the subject, body and attachment name of the destination or
// of the options.
// Thread rule: the analysis thread of the run; another thread may cancel the run meanwhile.
#pragma once

#include <string>

#include "profile/reports/ReportDest.h"

namespace qvx {

class CAnalyzer;

// Mails the report at reportPath (an HTML report's folder, else the report file) to the
// destination's EmailTo. True when the message was handed over. A failed SMTP send sets the
// run's error ("Cannot send the report" + "\n\n" + the reason) but not the stop flag; every
// other failure sets both. EmailProtocol values other than 0 (SMTP) and 1 (the mail system)
// send nothing and set no error. A cancel ends the send without a message.
bool SendReport(CAnalyzer& run, const std::string& reportPath, CReportDest dest);

// Writes a ZIP archive at archivePath of the regular files of folder (ending with '/') and,
// withSubFolders, of its immediate sub-folders ("index_files/x.png"). The archive itself,
// names matching excludeMasks (blank-separated, ASCII case ignored), links and special files
// are left out. False when the archive cannot be written; nothing is left behind then.
bool ZipReportFolder(const std::string& folder, const std::string& excludeMasks,
                     const std::string& archivePath, bool withSubFolders);

// The SMTP branch: attachmentPath empty means no attachment. True when the server took the
// message.
bool SendMailSMTP(CAnalyzer& run, const std::string& attachmentPath, const CReportDest& dest);

// The mail-system branch: sendmail (on PATH, else /usr/sbin/sendmail or /usr/lib/sendmail)
// started with "-t -i" and the message on its standard input. True when it took the message.
bool SendReportMAPI(CAnalyzer& run, const std::string& attachmentPath, const CReportDest& dest);

}  // namespace qvx

// Report delivery after the report run has written the reports into its own folder: a copy into
// a local folder, an upload to an FTP server, a mail (ReportMail.h), and the loop over a list
// of destinations, which in quiet runs records a failed destination in the activity log and
// goes on with the next one.
// Thread rule: the analysis thread of the run; another thread may cancel the run meanwhile.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "profile/reports/ReportDest.h"

namespace qvx {

class CAnalyzer;
class COptions;
struct ReportRunSettings;

// The number of the working folder of a destination of a list: 1 + the index of the first of
// the run's distinct formats with the same output, 1 when none has it.
int32_t WorkingFolderNumber(const COptions& options, const std::vector<CReportFormat>& formats,
                            const CReportFormat& format);

// Hands the reports of the run's folder (runFolder, ending with '/'; formats as the report run
// collected them for a list) to the profile's FTP or e-mail destination, or to each enabled
// folder, FTP and e-mail destination of its list. A failure is the run's error and stop flag; in
// a quiet run a failed list destination is handed to settings.errorRecord instead, cleared and
// passedOver set. A failed SMTP send is an error without the stop flag: later destinations are
// still served, and in a quiet run it is set again once they are done. A cancel ends delivery
// without a message. settings.reportDelivered hears where each report
// arrived.
void DeliverReport(CAnalyzer& run, const ReportRunSettings& settings, const std::string& runFolder,
                   const std::vector<CReportFormat>& formats, bool& passedOver);

// Copies the report at reportPath (an HTML report's folder ending with '/', else the report
// file) to the destination's DirPath with its date macros expanded. Failure: the error
// "Cannot create folder ..." or "Cannot copy file ..." (caption "Copying Report") and the stop
// flag. Existing target files are replaced; a link in their place is refused, never followed.
void CopyReport(CAnalyzer& run, const std::string& reportPath, CReportDest dest);

// Uploads the report at reportPath (as for CopyReport) to the destination's FTP server under
// FTPPath with its date macros expanded. Failure: the error "Cannot login to ...", "Cannot
// change the current remote folder to ...", "Cannot delete old report files" or "Cannot upload
// file ..." (caption "Uploading") and the stop flag. The password reaches only libcurl's
// credential options.
void UploadReportFTP(CAnalyzer& run, const std::string& reportPath, CReportDest dest);

}  // namespace qvx

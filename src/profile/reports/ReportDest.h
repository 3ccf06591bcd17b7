// CReportDest: where one report of a profile goes (a folder, FTP, e-mail, several places, or
// the suite's built-in web server), with the format of the report it gets. A plain value;
// copies are independent; no locking.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "profile/reports/ReportContents.h"
#include "profile/reports/ReportFormat.h"

namespace qvx {

class CIniFile;
class CProfile;

class CReportDest : public CReportFormat {
 public:
  // Values of Dest.
  static constexpr int32_t kFolder = 0;
  static constexpr int32_t kFTP = 1;
  static constexpr int32_t kEmail = 2;
  static constexpr int32_t kSeveral = 3;  // main destination only: the real ones are the list
  static constexpr int32_t kWebServer = 4;

  // Rebuilds the record keeping the format part, Dest, DestEnabled and only the fields of its
  // kind (folder: DirPath trimmed, DeleteOldReport; FTP: path, server, user trimmed, password
  // as typed, port, passive mode, DeleteOldReport; e-mail: EmailTo trimmed, CustomMailContents
  // and, when set, subject and archive name trimmed, body as typed, the no-archive flag; web
  // server: ServerUsers trimmed, the dashboard settings and SaveRawData).
  void Normalize();
  // Folder: DirPath; FTP: "ftp://" + server + ("/" unless the path starts with '/') + path;
  // e-mail: "mailto: " + EmailTo; web server: "Web server"; several: empty.
  std::string GetDescription() const;
  // True for the default local destination: DirPath equal, ASCII case ignored, to the data
  // root's Report folder, DeleteOldReport set, an HTML report without custom common or HTML
  // settings and without site overlay (the kind is not tested).
  bool IsDefaultLocalReport() const;

  // Reads the destination's keys from the section, each key followed by suffix (empty for the
  // profile's main destination). defaultFormat supplies the defaults of the format keys (older
  // profiles kept them once in [Report]); tables supplies a dashboard that was never stored.
  //   Dest0=2  DestEnabled0=1  EmailTo0=a@example.com  CustomMailContents0=1
  //   EmailSubject0=Report  EmailBody0=%$%Hello%NL%World%$%  EmailArchiveName0=r
  //   EmailDoNotSendArchive0=0  CustomCommonReportFormat0=0  ReportFormat0=1
  //   CustomPDFReportFormat0=0
  void ReadFromIni(const CProfile& profile, const CIniFile& ini, std::string_view section,
                   std::string_view suffix, const CReportFormat& defaultFormat);
  // Writes the keys read by ReadFromIni; the FTP password scrambled with passwordKey.
  void WriteToIni(CIniFile& ini, std::string_view section, std::string_view suffix,
                  const std::string& passwordKey) const;

  int32_t Dest = kFolder;
  int32_t FTPPort = 21;
  bool DestEnabled = true;  // stored only for list members
  bool FTPPassiveMode = false;
  bool DeleteOldReport = true;
  bool CustomMailContents = false;
  bool EmailDoNotSendArchive = false;
  std::string DirPath;
  std::string FTPPath;
  std::string FTPServer;
  std::string FTPUserName;
  std::string FTPPassword;  // plain in memory; scrambled in the file
  std::string EmailTo;
  std::string EmailSubject;
  std::string EmailBody;  // may hold CR LF line breaks
  std::string EmailArchiveName;
  std::string ServerUsers;  // blank-separated user names allowed to see the published profile
  bool CustomDashboardSettings = false;
  DashboardItemList dashboard;
  bool SaveRawData = true;
};

}  // namespace qvx

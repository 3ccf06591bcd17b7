// The models of the Options dialog's Network pages DNS, Proxy and E-mail, with the E-mail page's
// "Additional SMTP Settings" and "Mail Contents" pages. Texts are taken back trimmed, the
// passwords and the mail message as typed. UI thread only.
#pragma once

#include <cstdint>
#include <string>

#include "settingsui/model/PageModel.h"

namespace qvx {

class CProgramOptions;

class CDNSOptionsPage : public CPageModel {
 public:
  static constexpr int kIdCacheDays = 1024;
  static constexpr int kIdCacheExpires = 1022;
  static constexpr int kIdThreads = 1086;
  static constexpr int kIdAskBeforeLookup = 1091;
  static constexpr int kIdClearCache = 1025;

  // program must outlive the page: "Clear DNS Cache" empties and saves its DNS cache at once.
  CDNSOptionsPage(IPageHost& host, CProgramOptions& program);
  void CopyIn(const CProgramOptions& program);
  void CopyOut(CProgramOptions& program) const;
  void Load() override;
  std::optional<PageRefusal> Save(bool goingBack) override;

  int32_t DNSCacheDays = 7;
  bool DNSCacheExpires = true;
  int32_t DNSThreads = 50;
  bool AskBeforeDNSLookup = true;

 protected:
  void OnCommand(int id) override;

 private:
  CProgramOptions& m_program;
};

class CProxyOptionsPage : public CPageModel {
 public:
  static constexpr int kIdUseProxy = 1138;
  static constexpr int kIdAddress = 1141;
  static constexpr int kIdPort = 1142;
  static constexpr int kIdUserName = 1143;
  static constexpr int kIdPassword = 1144;

  explicit CProxyOptionsPage(IPageHost& host);
  void CopyIn(const CProgramOptions& program);
  void CopyOut(CProgramOptions& program) const;
  void Load() override;
  // With the proxy on the address may not be blank and the port must be 1 to 65535; with it off
  // the port is read leniently and anything outside 1 to 65535 becomes 80.
  std::optional<PageRefusal> Save(bool goingBack) override;

  bool UseProxy = false;
  std::string ProxyAddress;
  int32_t ProxyPort = 80;
  std::string ProxyUserName;
  std::string ProxyPassword;

 protected:
  void OnCommand(int id) override;

 private:
  void ApplyEnabling();
};

class COtherSMTPOptionsPage : public CPageModel {
 public:
  static constexpr int kIdReplyTo = 1012;
  static constexpr int kIdPort = 1249;
  static constexpr int kIdAuthentication = 1122;
  static constexpr int kIdUserName = 1247;
  static constexpr int kIdPassword = 1248;

  explicit COtherSMTPOptionsPage(IPageHost& host);
  void Load() override;
  std::optional<PageRefusal> Save(bool goingBack) override;

  std::string SMTPReplyTo;
  int32_t SMTPPort = 25;
  std::string SMTPUserName;
  std::string SMTPPassword;
};

class CMailContentsPage : public CPageModel {
 public:
  static constexpr int kIdSubject = 1089;
  static constexpr int kIdMessage = 1090;
  static constexpr int kIdAttachment = 1091;
  static constexpr int kIdAttachmentHint = 1372;
  static constexpr int kIdDoNotAttach = 1370;

  explicit CMailContentsPage(IPageHost& host);
  void Load() override;
  // Refuses an attachment name that is blank or holds any of / \ . ? * : (it is a file name
  // without extension), even while "Do not attach report" is ticked.
  std::optional<PageRefusal> Save(bool goingBack) override;

  std::string subject;
  std::string message;
  std::string attachmentName;
  bool doNotAttach = false;
  // Whether the "Do not attach report" box is shown (a report destination's mail shows it).
  bool showDoNotAttach = true;
};

class CEmailOptionsPage : public CPageModel {
 public:
  static constexpr int kIdSMTP = 1158;
  static constexpr int kIdLocalMail = 1069;
  static constexpr int kIdServer = 1157;
  static constexpr int kIdSenderName = 1010;
  static constexpr int kIdSenderEmail = 1011;
  static constexpr int kIdOtherSMTP = 1164;
  static constexpr int kIdServerLabel = 1161;
  static constexpr int kIdSenderNameLabel = 1162;
  static constexpr int kIdSenderEmailLabel = 1163;
  // The mail client's profile and password rows: no local mail system needs them, so they stay
  // hidden and their stored values go back unchanged.
  static constexpr int kIdMAPIProfile = 1013;
  static constexpr int kIdMAPIPassword = 1014;
  static constexpr int kIdMAPIProfileLabel = 1165;
  static constexpr int kIdMAPIPasswordLabel = 1166;
  static constexpr int kIdMailContents = 1156;

  explicit CEmailOptionsPage(IPageHost& host);
  void CopyIn(const CProgramOptions& program);
  void CopyOut(CProgramOptions& program) const;
  void Load() override;
  std::optional<PageRefusal> Save(bool goingBack) override;

  int32_t EmailProtocol = 0;  // 0 SMTP, 1 the local mail system (sendmail)
  std::string SMTPServer;
  std::string SMTPSenderName;
  std::string SMTPSenderEmail;
  std::string SMTPReplyTo;
  std::string SMTPUserName;
  std::string SMTPPassword;
  int32_t SMTPPort = 25;
  std::string MAPIProfile;
  std::string MAPIPassword;
  std::string ReportEmailSubject;
  std::string ReportEmailBody;
  std::string ReportEmailArchiveName;

 protected:
  void OnCommand(int id) override;

 private:
  void ApplyEnabling();
  void EditOtherSMTP();
  void EditMailContents();
};

}  // namespace qvx

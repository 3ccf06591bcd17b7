/*
 * Carries network settings between the program options, the page members and the dialog controls.
 * On the DNS, Proxy and E-mail pages the data goes through CopyIn, Load, Save and CopyOut in that
 * order, so typed text reaches the options only once Save has put it in the members. The Saves
 * that can refuse finish their checks before they assign a member, so a refusal leaves the
 * previous values whole. The two mail sub-pages have no CopyIn or CopyOut: the E-mail page fills
 * their public members, runs them and takes the values back after OK.
 */
#include "settingsui/model/NetworkPages.h"

#include <cstdlib>

#include "app/core/program/ProgramOptions.h"
#include "foundation/text/TextUtils.h"

namespace qvx {

namespace {

// A port typed while the proxy is off: the leading decimal number (blanks and a sign allowed,
// 0 without one), and 80 for anything outside 1 to 65535, without a message.
int32_t LenientPort(const std::string& text) {
  // strtoll stops at the first character that is not a digit and saturates on overflow, so an
  // overlong number still fails the range test. "8080x" gives 8080, while "70000", "-5" and an
  // empty text give 80.
  const long long value = std::strtoll(text.c_str(), nullptr, 10);
  return value >= 1 && value <= 65535 ? static_cast<int32_t>(value) : 80;
}

}  // namespace

// DNS

CDNSOptionsPage::CDNSOptionsPage(IPageHost& host, CProgramOptions& program)
    : CPageModel(host, "options_network_dns.htm"), m_program(program) {
  AddControl(kIdCacheExpires, ControlKind::Check, "DNS lookup information &expires after ");
  AddEdit(kIdCacheDays, "", true);
  AddControl(-1, ControlKind::Label).text = "days";
  AddEdit(kIdThreads, "Number of &threads used during lookup:", true);
  AddControl(kIdAskBeforeLookup, ControlKind::Check,
             "&Ask for confirmation before analyzing profiles with DNS lookup ON");
  AddControl(kIdClearCache, ControlKind::Button, "C&lear DNS Cache");
}

// Fills the members only; the controls stay as they are until Load.
void CDNSOptionsPage::CopyIn(const CProgramOptions& program) {
  const COptions& o = program.options;
  DNSCacheDays = o.DNSCacheDays;
  DNSCacheExpires = o.DNSCacheExpires;
  DNSThreads = o.DNSThreads;
  AskBeforeDNSLookup = o.AskBeforeDNSLookup;
}

void CDNSOptionsPage::CopyOut(CProgramOptions& program) const {
  COptions& o = program.options;
  o.DNSCacheDays = DNSCacheDays;
  o.DNSCacheExpires = DNSCacheExpires;
  o.DNSThreads = DNSThreads;
  o.AskBeforeDNSLookup = AskBeforeDNSLookup;
}

void CDNSOptionsPage::Load() {
  SetText(kIdCacheDays, Int64ToText(DNSCacheDays));
  SetChecked(kIdCacheExpires, DNSCacheExpires);
  SetText(kIdThreads, Int64ToText(DNSThreads));
  SetChecked(kIdAskBeforeLookup, AskBeforeDNSLookup);
}

// Both numbers are read into locals first. With 30 days and 5001 threads the second check refuses
// and DNSCacheDays keeps its old value. The days must be 1 to 1000 even while the expiry box is
// unticked.
std::optional<PageRefusal> CDNSOptionsPage::Save(bool) {
  int32_t days = 0;
  int32_t threads = 0;
  if (auto refusal = ReadInteger(Text(kIdCacheDays), 1, 1000, kIdCacheDays, days)) return refusal;
  if (auto refusal = ReadInteger(Text(kIdThreads), 1, 5000, kIdThreads, threads)) return refusal;
  DNSCacheDays = days;
  DNSCacheExpires = Checked(kIdCacheExpires);
  DNSThreads = threads;
  AskBeforeDNSLookup = Checked(kIdAskBeforeLookup);
  return std::nullopt;
}

// Works on the live program rather than on the copied members, so a later cancel of the dialog
// does not bring the cache back. The question defaults to No.
void CDNSOptionsPage::OnCommand(int id) {
  if (id == kIdClearCache &&
      Host().AskYesNo("Options", "Do you wish to clear the DNS cache?", false)) {
    m_program.dnsCache.Clear();
    // Must follow Clear, so that it is the emptied cache that gets saved.
    m_program.dnsCache.Save();
  }
}

// Proxy

CProxyOptionsPage::CProxyOptionsPage(IPageHost& host)
    : CPageModel(host, "options_network_proxy.htm") {
  // The labels have the distinct ids -1 and -2 because ApplyEnabling greys them together with the
  // fields.
  AddControl(-1, ControlKind::Label).text = "Proxy Server Settings";
  AddControl(kIdUseProxy, ControlKind::Check, "&Use proxy server for downloading via HTTP");
  AddEdit(kIdAddress, "A&ddress:");
  AddEdit(kIdPort, "&Port:", true);
  AddControl(-2, ControlKind::Label).text = "Authentication information (if required):";
  AddEdit(kIdUserName, "User&name:");
  AddControl(kIdPassword, ControlKind::Password, "Pass&word:");
}

void CProxyOptionsPage::CopyIn(const CProgramOptions& program) {
  const COptions& o = program.options;
  UseProxy = o.UseProxy;
  ProxyAddress = o.ProxyAddress;
  ProxyPort = o.ProxyPort;
  ProxyUserName = o.ProxyUserName;
  ProxyPassword = o.ProxyPassword;
}

// Trimming happens here and not in Save, so the members keep the text as typed. The password is
// left alone because blanks can be part of it.
void CProxyOptionsPage::CopyOut(CProgramOptions& program) const {
  COptions& o = program.options;
  o.UseProxy = UseProxy;
  o.ProxyAddress = TrimCopy(ProxyAddress);
  o.ProxyPort = ProxyPort;
  o.ProxyUserName = TrimCopy(ProxyUserName);
  o.ProxyPassword = ProxyPassword;
}

void CProxyOptionsPage::Load() {
  SetChecked(kIdUseProxy, UseProxy);
  SetText(kIdAddress, ProxyAddress);
  SetText(kIdPort, Int64ToText(ProxyPort));
  SetText(kIdUserName, ProxyUserName);
  SetText(kIdPassword, ProxyPassword);
  // Has to come after the box is set, since ApplyEnabling reads the box and not the UseProxy
  // member.
  ApplyEnabling();
}

// Which checks run depends on the box as it is now, not on the stored UseProxy.
std::optional<PageRefusal> CProxyOptionsPage::Save(bool) {
  const bool useProxy = Checked(kIdUseProxy);
  int32_t port = 80;
  if (useProxy) {
    // Only the test uses a trimmed copy: an address of blanks is refused, but " proxy " passes and
    // is stored with its blanks until CopyOut.
    if (TrimCopy(Text(kIdAddress)).empty()) {
      PageRefusal refusal;
      refusal.message = "Please enter proxy address";
      refusal.focusId = kIdAddress;
      return refusal;
    }
    if (auto refusal = ReadInteger(Text(kIdPort), 1, 65535, kIdPort, port)) return refusal;
  } else {
    // With the proxy off a bad port must not keep the dialog from closing, so it falls back to 80
    // instead of refusing.
    port = LenientPort(Text(kIdPort));
  }
  UseProxy = useProxy;
  ProxyAddress = Text(kIdAddress);
  ProxyPort = port;
  ProxyUserName = Text(kIdUserName);
  ProxyPassword = Text(kIdPassword);
  return std::nullopt;
}

void CProxyOptionsPage::OnCommand(int id) {
  if (id == kIdUseProxy) ApplyEnabling();
}

// Leaves the check box itself out of the list; if it were disabled too, the user could not turn
// the proxy on again.
void CProxyOptionsPage::ApplyEnabling() {
  const bool on = Checked(kIdUseProxy);
  for (int id : {-1, kIdAddress, kIdPort, -2, kIdUserName, kIdPassword}) Enable(id, on);
}

// Additional SMTP Settings

COtherSMTPOptionsPage::COtherSMTPOptionsPage(IPageHost& host)
    : CPageModel(host, "options_network_email.htm") {
  AddEdit(kIdReplyTo, "&Reply e-mail:");
  AddEdit(kIdPort, "&Port:", true);
  AddControl(kIdAuthentication, ControlKind::Label).text =
      "Authentication information (if required):";
  AddEdit(kIdUserName, "&Username:");
  AddControl(kIdPassword, ControlKind::Password, "Pass&word:");
}

// Expects the owner to have set the four members beforehand, as EditOtherSMTP does.
void COtherSMTPOptionsPage::Load() {
  SetText(kIdReplyTo, SMTPReplyTo);
  SetText(kIdPort, Int64ToText(SMTPPort));
  SetText(kIdUserName, SMTPUserName);
  SetText(kIdPassword, SMTPPassword);
}

// The port is the only value that can be refused, so it is read before any member changes. The
// texts are stored as typed and trimmed by EditOtherSMTP.
std::optional<PageRefusal> COtherSMTPOptionsPage::Save(bool) {
  int32_t port = 0;
  if (auto refusal = ReadInteger(Text(kIdPort), 1, 65535, kIdPort, port)) return refusal;
  SMTPReplyTo = Text(kIdReplyTo);
  SMTPPort = port;
  SMTPUserName = Text(kIdUserName);
  SMTPPassword = Text(kIdPassword);
  return std::nullopt;
}

// Mail Contents

CMailContentsPage::CMailContentsPage(IPageHost& host) : CPageModel(host, "mail_contents.htm") {
  AddEdit(kIdSubject, "&Subject:");
  AddControl(kIdMessage, ControlKind::MultiLine, "&Message:");
  AddEdit(kIdAttachment, "&Attachment:");
  AddControl(kIdAttachmentHint, ControlKind::Label).text =
      "Enter report attachment name without extension.";
  AddControl(kIdDoNotAttach, ControlKind::Check,
             "Do &not attach report (send e-mail for notification purposes only)");
}

// The one place where showDoNotAttach takes effect, so it must be set before the page is loaded.
void CMailContentsPage::Load() {
  SetText(kIdSubject, subject);
  SetText(kIdMessage, message);
  SetText(kIdAttachment, attachmentName);
  SetChecked(kIdDoNotAttach, doNotAttach);
  Show(kIdDoNotAttach, showDoNotAttach);
}

// The test runs on a trimmed copy: "report.pdf" is refused for its dot, while " weekly " passes
// and is stored with its blanks for the caller to trim.
std::optional<PageRefusal> CMailContentsPage::Save(bool) {
  const std::string name = TrimCopy(Text(kIdAttachment));
  if (name.empty() || name.find_first_of("/\\.?*:") != std::string::npos) {
    PageRefusal refusal;
    refusal.message = "Please enter valid attachment name without extension";
    refusal.focusId = kIdAttachment;
    return refusal;
  }
  subject = Text(kIdSubject);
  message = Text(kIdMessage);
  attachmentName = Text(kIdAttachment);
  doNotAttach = Checked(kIdDoNotAttach);
  return std::nullopt;
}

// E-mail

CEmailOptionsPage::CEmailOptionsPage(IPageHost& host)
    : CPageModel(host, "options_network_email.htm") {
  AddRadio(kIdSMTP, "&SMTP", 1);
  AddControl(kIdServerLabel, ControlKind::Label).text = "SMTP Server:";
  AddEdit(kIdServer, "");
  AddControl(kIdSenderNameLabel, ControlKind::Label).text = "Sender name:";
  AddEdit(kIdSenderName, "");
  AddControl(kIdSenderEmailLabel, ControlKind::Label).text = "Sender e-mail:";
  AddEdit(kIdSenderEmail, "");
  AddControl(kIdOtherSMTP, ControlKind::Button, "O&ther SMTP settings...");
  AddRadio(kIdLocalMail, "&Local mail system (sendmail)", 1);
  AddControl(kIdMAPIProfileLabel, ControlKind::Label).text = "Profile name:";
  AddEdit(kIdMAPIProfile, "");
  AddControl(kIdMAPIPasswordLabel, ControlKind::Label).text = "Password:";
  AddControl(kIdMAPIPassword, ControlKind::Password);
  AddControl(kIdMailContents, ControlKind::Button, "&Default mail contents...");
  // Nothing in this class shows these four again. ApplyEnabling only enables them, while Load and
  // Save still pass the two texts through the hidden edits.
  for (int id : {kIdMAPIProfileLabel, kIdMAPIProfile, kIdMAPIPasswordLabel, kIdMAPIPassword}) {
    Show(id, false);
  }
}

// Copies more than this page has controls for: the reply address, the SMTP port and login and the
// report mail texts are held here for the two sub-pages.
void CEmailOptionsPage::CopyIn(const CProgramOptions& program) {
  const COptions& o = program.options;
  EmailProtocol = o.EmailProtocol;
  SMTPServer = o.SMTPServer;
  SMTPSenderName = o.SMTPSenderName;
  SMTPSenderEmail = o.SMTPSenderEmail;
  SMTPReplyTo = o.SMTPReplyTo;
  SMTPUserName = o.SMTPUserName;
  SMTPPassword = o.SMTPPassword;
  SMTPPort = o.SMTPPort;
  MAPIProfile = o.MAPIProfile;
  MAPIPassword = o.MAPIPassword;
  ReportEmailSubject = o.ReportEmailSubject;
  ReportEmailBody = o.ReportEmailBody;
  ReportEmailArchiveName = o.ReportEmailArchiveName;
}

// Both passwords, the MAPI profile and the mail body go back unaltered; the other texts are
// trimmed.
void CEmailOptionsPage::CopyOut(CProgramOptions& program) const {
  COptions& o = program.options;
  o.EmailProtocol = EmailProtocol;
  o.SMTPServer = TrimCopy(SMTPServer);
  o.SMTPSenderName = TrimCopy(SMTPSenderName);
  o.SMTPSenderEmail = TrimCopy(SMTPSenderEmail);
  o.SMTPReplyTo = TrimCopy(SMTPReplyTo);
  o.SMTPUserName = TrimCopy(SMTPUserName);
  o.SMTPPassword = SMTPPassword;
  o.SMTPPort = SMTPPort;
  o.MAPIProfile = MAPIProfile;
  o.MAPIPassword = MAPIPassword;
  o.ReportEmailSubject = TrimCopy(ReportEmailSubject);
  o.ReportEmailBody = ReportEmailBody;
  o.ReportEmailArchiveName = TrimCopy(ReportEmailArchiveName);
}

void CEmailOptionsPage::Load() {
  // Any stored protocol other than 1 ticks SMTP, so exactly one radio is set. A stored 2 shows as
  // SMTP and the next Save turns it into 0.
  SetChecked(kIdSMTP, EmailProtocol != 1);
  SetChecked(kIdLocalMail, EmailProtocol == 1);
  SetText(kIdServer, SMTPServer);
  SetText(kIdSenderName, SMTPSenderName);
  SetText(kIdSenderEmail, SMTPSenderEmail);
  SetText(kIdMAPIProfile, MAPIProfile);
  SetText(kIdMAPIPassword, MAPIPassword);
  // Reads the SMTP radio, so it must run after the radios are set.
  ApplyEnabling();
}

// Never refuses. The values of the two sub-pages are not read here because those pages have
// already written them to the members.
std::optional<PageRefusal> CEmailOptionsPage::Save(bool) {
  EmailProtocol = Checked(kIdLocalMail) ? 1 : 0;
  SMTPServer = Text(kIdServer);
  SMTPSenderName = Text(kIdSenderName);
  SMTPSenderEmail = Text(kIdSenderEmail);
  MAPIProfile = Text(kIdMAPIProfile);
  MAPIPassword = Text(kIdMAPIPassword);
  return std::nullopt;
}

void CEmailOptionsPage::OnCommand(int id) {
  switch (id) {
    case kIdSMTP:
    case kIdLocalMail:
      ApplyEnabling();
      break;
    case kIdOtherSMTP:
      EditOtherSMTP();
      break;
    case kIdMailContents:
      EditMailContents();
      break;
    default:
      break;
  }
}

// Follows the SMTP radio alone: its fields, labels and the button for the other settings are
// enabled with it, the MAPI controls without it.
void CEmailOptionsPage::ApplyEnabling() {
  const bool smtp = Checked(kIdSMTP);
  for (int id : {kIdServer, kIdSenderName, kIdSenderEmail, kIdOtherSMTP, kIdServerLabel,
                 kIdSenderNameLabel, kIdSenderEmailLabel}) {
    Enable(id, smtp);
  }
  for (int id : {kIdMAPIProfile, kIdMAPIPassword, kIdMAPIProfileLabel, kIdMAPIPasswordLabel}) {
    Enable(id, !smtp);
  }
}

// Edits a temporary page filled from the members, so cancelling drops the changes. After OK they
// are only in this page's members and reach the program options through CopyOut. Both texts are
// trimmed on the way back, the password is not.
void CEmailOptionsPage::EditOtherSMTP() {
  COtherSMTPOptionsPage page(Host());
  page.SMTPReplyTo = SMTPReplyTo;
  page.SMTPPort = SMTPPort;
  page.SMTPUserName = SMTPUserName;
  page.SMTPPassword = SMTPPassword;
  if (Host().RunSubPage(page, "Additional SMTP Settings")) {
    SMTPReplyTo = TrimCopy(page.SMTPReplyTo);
    SMTPPort = page.SMTPPort;
    SMTPUserName = TrimCopy(page.SMTPUserName);
    SMTPPassword = page.SMTPPassword;
  }
}

// Works like EditOtherSMTP, on the default subject, body and attachment name.
void CEmailOptionsPage::EditMailContents() {
  CMailContentsPage page(Host());
  page.subject = ReportEmailSubject;
  page.message = ReportEmailBody;
  page.attachmentName = ReportEmailArchiveName;
  // Set before the page runs because its Load reads it. With the box hidden, doNotAttach has no
  // counterpart here and is not taken back.
  page.showDoNotAttach = false;
  if (Host().RunSubPage(page, "Mail Contents")) {
    ReportEmailSubject = TrimCopy(page.subject);
    ReportEmailBody = page.message;
    ReportEmailArchiveName = TrimCopy(page.attachmentName);
  }
}

}  // namespace qvx

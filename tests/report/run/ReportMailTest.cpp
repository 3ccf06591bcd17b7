// E-mail delivery on fixture reports: against the SMTP test server on 127.0.0.1 (texts and
// macros, the archive and the attachment copy, refusals, a list that goes on after a refused
// mail) and through a test-made sendmail on PATH (a recorder, a failing one, msmtp relaying to
// the test server, none at all).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../../common/Shell.h"
#include "../../common/TempDir.h"
#include "../../common/TestServer.h"
#include "engine/analyzer/Analyzer.h"
#include "foundation/options/Options.h"
#include "profile/settings/Profile.h"
#include "report/run/ReportDelivery.h"
#include "report/run/ReportMail.h"
#include "report/run/ReportRun.h"

namespace qvx {
namespace {

namespace fs = std::filesystem;
using test::RunShell;
using test::ShellQuote;
using test::TempDir;
using test::TestServer;

// Collects progress and error texts in two separate lists and drops the stages, which these tests
// do not look at.
class ErrorSink : public IProgressSink {
 public:
  void OnStage(const std::string&) override {}
  void OnProgress(const std::string& text, int, bool) override { progress.push_back(text); }
  void OnError(const std::string& message, const std::string& caption,
               const std::string&) override {
    errors.push_back(caption + ": " + message);
  }
  std::vector<std::string> progress;
  std::vector<std::string> errors;
};

// Puts PATH back when the test ends.
class PathGuard {
 public:
  // getenv() returns null for an unset variable, and a std::string must not be built from null, so
  // an empty text stands in.
  PathGuard() : m_old(std::getenv("PATH") != nullptr ? std::getenv("PATH") : "") {}
  ~PathGuard() { setenv("PATH", m_old.c_str(), 1); }
  // A copy would put PATH back at the end of its own life, possibly in the middle of a test.
  PathGuard(const PathGuard&) = delete;
  PathGuard& operator=(const PathGuard&) = delete;

 private:
  std::string m_old;
};

// Fixture for SendReport: options with sender and default mail texts, a profile "Shop", and
// helpers that build a report, start a server or a fake mail program, and read back what arrived.
// EmailProtocol is left alone here; tests of the mail program set it to 1.
class MailTest : public test::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    fs::create_directories(m_temp.Str() + "prog");
    m_options = std::make_unique<COptions>(m_temp.Str() + "prog/");
    m_options->SMTPServer = "127.0.0.1";
    m_options->SMTPSenderName = "Log Bot";
    m_options->SMTPSenderEmail = "bot@example.com";
    // The profile macro appears twice to check that replacing does not stop at the first match:
    // the expected subject is "Stats Shop", the year, then "Shop" again.
    m_options->ReportEmailSubject = "Stats %ProfileName% %yyyy% %ProfileName%";
    m_options->ReportEmailBody = "Hello from %DomainName%";
    m_options->ReportEmailArchiveName = "Report";
    m_profile = std::make_unique<CProfile>(*m_options, nullptr);
    m_profile->Name = "Shop";
    m_profile->Domain = "www.shop.example";
    m_analyzer = std::make_unique<CAnalyzer>(*m_profile, *m_options, &m_sink);
    m_year = m_profile->ExpandDateMacros("%yyyy%");
  }
  // Starts the server and enters its port in the options, so a test that sends by SMTP has to call
  // it before SendReport. Accepted mails land in the spool folder as message-1, message-2 and so
  // on, as .eml for the text and .json for the envelope.
  void StartServer(std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {test::TestDataPath("servers/smtp_test_server.py"), "--dir",
                                     Spool()};
    args.insert(args.end(), extra.begin(), extra.end());
    m_server =
        std::make_unique<TestServer>(args, m_temp.Str() + "smtp.log", test::kScriptPortPattern);
    m_options->SMTPPort = m_server->Port();
  }
  std::string Spool() const { return m_temp.Str() + "spool/"; }
  // An HTML report folder with an old archive in it.
  std::string HtmlReport() const {
    m_temp.WriteFile("run/index.htm", "<html>index</html>");
    m_temp.WriteFile("run/index_files/General.htm", "<html>general</html>");
    m_temp.WriteFile("run/index_files/chart.png", std::string(300, '\x89'));
    m_temp.WriteFile("run/Old.ZIP", "old archive");
    return m_temp.Str() + "run";
  }
  // Custom contents are not switched on, so subject, body and archive name come from the options
  // unless a test sets them on the destination.
  static CReportDest Mail(const std::string& to, int32_t format = CReportFormat::kHTML) {
    CReportDest dest;
    dest.Dest = CReportDest::kEmail;
    dest.EmailTo = to;
    dest.ReportFormat = format;
    return dest;
  }
  // What Python's e-mail parser reads in a message file: headers, then the parts.
  std::string Parsed(const std::string& path) const {
    // A separate parser decodes the message, so the tests check what a recipient would read and
    // not the encoding chosen. Absent headers print nothing, which is how a missing From or
    // Reply-To shows. The attachment is saved to the file "attachment", overwriting the one
    // before.
    m_temp.WriteFile("read.py",
                     "import sys, email, email.policy\n"
                     "m = email.message_from_binary_file(open(sys.argv[1], 'rb'),"
                     " policy=email.policy.default)\n"
                     "for k in ['From', 'Reply-To', 'To', 'Subject', 'X-Mailer']:\n"
                     "    if m[k] is not None: print(k + ': ' + str(m[k]))\n"
                     "for p in m.walk():\n"
                     "    if p.is_multipart(): continue\n"
                     "    if p.get_filename():\n"
                     "        open(sys.argv[2], 'wb').write(p.get_content())\n"
                     "        print('attachment', p.get_content_type(), p.get_filename())\n"
                     "    else: print('body', p.get_content())\n");
    // The second half of the shell result is the output; the first is the exit status.
    return RunShell("/usr/bin/python3 " + ShellQuote(m_temp.Str() + "read.py") + " " +
                    ShellQuote(path) + " " + ShellQuote(m_temp.Str() + "attachment"))
        .second;
  }
  // Lists the attachment last saved by Parsed(), which therefore has to run first. Sorting makes
  // the result independent of the order inside the archive.
  std::string Zipped() const {
    return RunShell("unzip -Z1 " + ShellQuote(m_temp.Str() + "attachment") + " | sort").second;
  }
  std::string Error() const {
    const RunError error = m_analyzer->Context().GetError();
    return error.caption + ": " + error.message;
  }
  // A sendmail script first on PATH.
  void FakeSendmail(const std::string& script) {
    m_temp.WriteFile("bin/sendmail", "#!/bin/sh\n" + script);
    // The script needs the execute permission, or it could not be started as a program.
    fs::permissions(m_temp.Path() / "bin/sendmail", fs::perms::owner_all);
    // The system folders stay behind the fake one because the scripts call cat. The guard member
    // restores the old value after the test.
    setenv("PATH", (m_temp.Str() + "bin:/usr/bin:/bin").c_str(), 1);
  }

  // Declared first, so it saves PATH before a test can change it and restores it after the other
  // members are gone.
  PathGuard m_path;
  ErrorSink m_sink;
  std::unique_ptr<COptions> m_options;
  std::unique_ptr<CProfile> m_profile;
  std::unique_ptr<CAnalyzer> m_analyzer;
  std::unique_ptr<TestServer> m_server;
  std::string m_year;
};

TEST_F(MailTest, HtmlReportIsZippedWithoutOldArchivesAndTheArchiveGoes) {
  StartServer();
  m_options->SMTPReplyTo = "desk@example.com";
  const std::string report = HtmlReport();
  // Two recipients separated by a semicolon, one with a display name. The envelope must hold the
  // bare addresses, while the To header keeps the name and uses a comma.
  CReportDest dest = Mail("a@example.com; Bob <bob@example.com>");
  // With this switch on, the three texts below replace those of the options, and macros in them
  // are expanded too.
  dest.CustomMailContents = true;
  dest.EmailSubject = "Weekly %ProfileName% %yyyy%";
  dest.EmailBody = "Hi";
  dest.EmailArchiveName = "Stats-%yyyy%";
  ASSERT_TRUE(SendReport(*m_analyzer, report, dest)) << Error();
  EXPECT_EQ(TempDir::ReadFile(Spool() + "message-1.json"),
            R"({"mail_from": "bot@example.com", "rcpt_tos": ["a@example.com", "bob@example.com"],)"
            R"( "login": null, "tls": false})");
  EXPECT_EQ(Parsed(Spool() + "message-1.eml"),
            "From: Log Bot <bot@example.com>\nReply-To: desk@example.com\n"
            "To: a@example.com, Bob <bob@example.com>\nSubject: Weekly Shop " +
                m_year + "\nX-Mailer: Quorvex\nbody Hi\nattachment application/zip Stats-" +
                m_year + ".zip\n");
  // The old archive in the report folder must not be packed into the new one.
  EXPECT_EQ(Zipped(), "index.htm\nindex_files/General.htm\nindex_files/chart.png\n");
  // An exit status of zero from the unzip test means the archive came through the mail encoding
  // undamaged.
  EXPECT_EQ(RunShell("unzip -tq " + ShellQuote(m_temp.Str() + "attachment")).first, 0);
  // The archive made for sending is removed after a successful mail, but an archive that was
  // already there must stay.
  EXPECT_FALSE(fs::exists(report + "/Stats-" + m_year + ".zip"));
  EXPECT_TRUE(fs::exists(report + "/Old.ZIP"));
  EXPECT_TRUE(m_sink.progress.back().ends_with(" (100%)")) << m_sink.progress.back();
}

TEST_F(MailTest, PdfAttachmentIsTheReportOrACopyThatGoes) {
  StartServer();
  m_temp.WriteFile("run/Report.pdf", "%PDF-1.4 tiny");
  const std::string report = m_temp.Str() + "run/Report.pdf";
  // The options' texts, with both profile macros and a year macro.
  ASSERT_TRUE(SendReport(*m_analyzer, report, Mail("a@example.com", CReportFormat::kPDF)))
      << Error();
  EXPECT_EQ(Parsed(Spool() + "message-1.eml").substr(0, 200),
            "From: Log Bot <bot@example.com>\nTo: a@example.com\nSubject: Stats Shop " + m_year +
                " Shop\nX-Mailer: Quorvex\nbody Hello from www.shop.example\n"
                "attachment application/pdf Report.pdf\n");
  EXPECT_TRUE(fs::exists(report));  // sent under its own name: kept

  // The attachment name now differs from that of the report file, so a copy under the new name is
  // sent and then deleted, while the report itself stays.
  m_options->ReportEmailArchiveName = "Shop %yyyy%";
  ASSERT_TRUE(SendReport(*m_analyzer, report, Mail("a@example.com", CReportFormat::kPDF)));
  EXPECT_NE(Parsed(Spool() + "message-2.eml")
                .find("attachment application/pdf Shop " + m_year + ".pdf\n"),
            std::string::npos);
  // Written by the parser from the second message, so it also shows that the renamed copy has the
  // content of the report.
  EXPECT_EQ(TempDir::ReadFile(m_temp.Str() + "attachment"), "%PDF-1.4 tiny");
  EXPECT_TRUE(fs::exists(report));
  EXPECT_FALSE(fs::exists(m_temp.Str() + "run/Shop " + m_year + ".pdf"));

  // A message without attachment, and one of an empty report.
  CReportDest bare = Mail("a@example.com", CReportFormat::kPDF);
  bare.CustomMailContents = true;
  bare.EmailDoNotSendArchive = true;
  bare.EmailSubject = "Nothing attached";
  ASSERT_TRUE(SendReport(*m_analyzer, report, bare));
  EXPECT_EQ(Parsed(Spool() + "message-3.eml").find("attachment"), std::string::npos);
  // A file of zero bytes is still attached; only the switch above leaves the attachment out.
  m_temp.WriteFile("run/Report.pdf", "");
  ASSERT_TRUE(SendReport(*m_analyzer, report, Mail("a@example.com", CReportFormat::kPDF)));
  EXPECT_NE(Parsed(Spool() + "message-4.eml").find("attachment application/pdf Shop"),
            std::string::npos);
}

TEST_F(MailTest, FailuresGiveThePartsTexts) {
  StartServer({"--refuse", "gone@example.com"});
  const std::string report = HtmlReport();
  // The last column tells two kinds of failure apart. A refused or unusable recipient sets an
  // error but does not cancel, while a missing server or sender cancels the run. A sender of one
  // blank counts as missing, and protocol 2 sends nothing and sets no error. In the recipients
  // with a line break, CR and LF are each shown as a blank, so the message has two blanks before
  // "Bcc".
  const struct {
    const char* what;
    std::string to;
    std::string server;
    std::string sender;
    int32_t protocol;
    std::string error;  // empty: nothing sent and no error
    bool stops;
  } cases[] = {
      {"refused recipient", "a@example.com, gone@example.com", "127.0.0.1", "bot@example.com", 0,
       "Sending Report: Cannot send the report\n\n"
       "550 5.1.1 <gone@example.com>: Recipient address rejected",
       false},
      {"no address", "Ann <ann@example.com", "127.0.0.1", "bot@example.com", 0,
       "Sending Report: Cannot send the report\n\n"
       "No e-mail address in the recipients \"Ann <ann@example.com\"",
       false},
      {"line break in the recipients", "a@example.com\r\nBcc: b@example.com", "127.0.0.1",
       "bot@example.com", 0,
       "Sending Report: Cannot send the report\n\n"
       "No e-mail address in the recipients \"a@example.com  Bcc: b@example.com\"",
       false},
      {"no server", "a@example.com", "", "bot@example.com", 0,
       "Sending Report: Please specify SMTP server using the Options dialog", true},
      {"no sender", "a@example.com", "127.0.0.1", " ", 0,
       "Sending Report: Please specify sender e-mail using the Options dialog", true},
      {"protocol 2", "a@example.com", "127.0.0.1", "bot@example.com", 2, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears the error and the cancelled state of the row before, which would otherwise be taken
    // for the result of this one.
    m_analyzer->Context().Reset();
    m_options->SMTPServer = c.server;
    m_options->SMTPSenderEmail = c.sender;
    m_options->EmailProtocol = c.protocol;
    EXPECT_FALSE(SendReport(*m_analyzer, report, Mail(c.to)));
    EXPECT_EQ(m_analyzer->Context().HasError() ? Error() : "", c.error);
    EXPECT_EQ(m_analyzer->IsCancelled(), c.stops);
    // Whatever the failure, no archive made for the mail may be left behind in the report folder.
    EXPECT_EQ(RunShell("ls " + ShellQuote(report)).second, "Old.ZIP\nindex.htm\nindex_files\n");
  }
  // No row got a message accepted. In the first one a single refused recipient stops the mail for
  // the valid address as well.
  EXPECT_FALSE(fs::exists(Spool() + "message-1.eml"));
}

TEST_F(MailTest, QuietListServesTheFolderAfterARefusedMailAndEndsWithItsError) {
  StartServer({"--refuse", "gone@example.com"});
  // DeliverReport gets the run folder and looks for the report in the numbered folder of its
  // format, which is 1 here.
  m_temp.WriteFile("run/1/index.htm", "<html>index</html>");
  m_profile->mainReportDest.Dest = CReportDest::kSeveral;
  CReportDest folder;
  folder.Dest = CReportDest::kFolder;
  folder.DirPath = m_temp.Str() + "copy";
  CReportDest failing = folder;
  failing.DirPath = m_temp.Str() + "blocked/sub";
  m_temp.WriteFile("blocked", "a file where a folder must be");
  // The refused mail comes first so that its error is already set when the folder fails. The good
  // folder at the end shows that neither failure ends the list.
  m_profile->reportDests = {Mail("gone@example.com"), failing, folder};
  ReportRunSettings settings;
  settings.quiet = true;
  std::vector<std::string> records;
  settings.errorRecord = [&](const std::string& text) { records.push_back(text); };
  bool passedOver = false;
  DeliverReport(*m_analyzer, settings, m_temp.Str() + "run/", {CReportFormat()}, passedOver);
  EXPECT_TRUE(fs::exists(m_temp.Str() + "copy/index.htm"));
  // The folder's record names its own failure, not the mail's.
  ASSERT_EQ(records.size(), 1u);
  EXPECT_TRUE(records[0].starts_with("Copying Report: Cannot create folder")) << records[0];
  // The run counts as completed, yet the error of the mail is still in the analyzer at the end,
  // whereas the folder failure was recorded and cleared.
  EXPECT_FALSE(m_analyzer->IsCancelled());
  EXPECT_EQ(Error(),
            "Sending Report: Cannot send the report\n\n"
            "550 5.1.1 <gone@example.com>: Recipient address rejected");
}

TEST_F(MailTest, MailProgramGetsTheMessageOnStandardInput) {
  // Value 1 hands the message to a sendmail program instead of an SMTP server, so this test starts
  // no server.
  m_options->EmailProtocol = 1;
  const std::string report = HtmlReport();
  const std::string argv = m_temp.Str() + "argv";
  const std::string stdin = m_temp.Str() + "stdin.eml";
  // The script writes its arguments, each followed by a bar, to one file and its standard input to
  // another.
  FakeSendmail("printf '%s|' \"$@\" > " + ShellQuote(argv) + "\ncat > " + ShellQuote(stdin) + "\n");
  // The first display name looks like a command-line option. It must stay inside the message and
  // never reach the mail program as an argument.
  ASSERT_TRUE(SendReport(*m_analyzer, report, Mail("-oQ/tmp <a@example.com>; Bob <b@x.org>")))
      << Error();
  // Only these two options are passed: -t makes the program take the recipients from the headers,
  // and -i keeps a line with a single dot from ending the message.
  EXPECT_EQ(TempDir::ReadFile(argv), "-t|-i|");
  const std::string message = TempDir::ReadFile(stdin);
  // A mail program on this platform expects plain LF line ends, not the CR LF of SMTP.
  EXPECT_EQ(message.find('\r'), std::string::npos);
  // Unlike the SMTP mails, this one has no From header, so the sender is left to the mail program.
  EXPECT_EQ(message.find("From:"), std::string::npos);
  EXPECT_TRUE(message.starts_with("To: \"-oQ/tmp\" <a@example.com>, \"Bob\" <b@x.org>\n"))
      << message.substr(0, 200);
  EXPECT_EQ(Parsed(stdin), "To: -oQ/tmp <a@example.com>, Bob <b@x.org>\nSubject: Stats Shop " +
                               m_year +
                               " Shop\nX-Mailer: Quorvex\nbody Hello from www.shop.example\n"
                               "attachment application/zip Report.zip\n");
  EXPECT_EQ(Zipped(), "index.htm\nindex_files/General.htm\nindex_files/chart.png\n");
  EXPECT_FALSE(fs::exists(report + "/Report.zip"));

  // The error quotes only the first line of what the program wrote to its error output. Without
  // such a line the exit status is given instead, and an exit status of zero still fails if the
  // message was not read to the end.
  const struct {
    const char* what;
    std::string script;
    std::string error;
  } cases[] = {
      {"failing",
       "cat >/dev/null\necho 'sendmail: cannot connect to mail.example' >&2\n"
       "echo second line >&2\nexit 75\n",
       "Sending Report: Cannot send the report via the mail program\n\n"
       "sendmail: cannot connect to mail.example"},
      {"silent failure", "cat >/dev/null\nexit 69\n",
       "Sending Report: Cannot send the report via the mail program\n\nExit status 69"},
      {"reads nothing", "exit 0\n",
       "Sending Report: Cannot send the report via the mail program\n\n"
       "The mail program did not read the whole message"},
  };
  // A report larger than a pipe holds, so a program that reads nothing cannot take it all.
  m_temp.WriteFile("big/Report.pdf", std::string(300000, 'p'));
  const std::string pdf = m_temp.Str() + "big/Report.pdf";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    m_analyzer->Context().Reset();
    FakeSendmail(c.script);
    EXPECT_FALSE(SendReport(*m_analyzer, pdf, Mail("a@example.com", CReportFormat::kPDF)));
    EXPECT_EQ(Error(), c.error);
    // A failing mail program cancels the run, unlike a recipient refused by the SMTP server.
    EXPECT_TRUE(m_analyzer->IsCancelled());
  }

  m_analyzer->Context().Reset();
  // This folder is never created, so no program can be found through PATH.
  setenv("PATH", (m_temp.Str() + "empty").c_str(), 1);
  // Where the system has a sendmail in one of these fixed places, it could be started despite the
  // changed PATH, so the last check is left out there.
  if (fs::exists("/usr/sbin/sendmail") || fs::exists("/usr/lib/sendmail")) return;
  EXPECT_FALSE(SendReport(*m_analyzer, report, Mail("a@example.com")));
  EXPECT_EQ(Error(), "Sending Report: Cannot start the mail program");
}

TEST_F(MailTest, MsmtpAsSendmailRelaysToTheServer) {
  StartServer();
  m_options->EmailProtocol = 1;
  // The port differs from run to run, so the configuration is written only after the server has
  // started.
  m_temp.WriteFile("msmtp.conf", "account default\nhost 127.0.0.1\nport " +
                                     std::to_string(m_server->Port()) +
                                     "\nfrom relay@example.com\nauth off\ntls off\n");
  // msmtp can refuse a configuration file that other users have access to.
  fs::permissions(m_temp.Path() / "msmtp.conf", fs::perms::owner_read | fs::perms::owner_write);
  // With exec, msmtp takes the place of the shell, so standard input and exit status pass straight
  // through; "$@" hands on the options unchanged.
  FakeSendmail("exec /usr/bin/msmtp -C " + ShellQuote(m_temp.Str() + "msmtp.conf") + " \"$@\"\n");
  ASSERT_TRUE(SendReport(*m_analyzer, HtmlReport(), Mail("Bob <bob@example.com>"))) << Error();
  // No address was given on the command line, so this recipient can only come from the To header
  // of the message.
  EXPECT_NE(
      TempDir::ReadFile(Spool() + "message-1.json").find(R"("rcpt_tos": ["bob@example.com"])"),
      std::string::npos);
  EXPECT_NE(Parsed(Spool() + "message-1.eml").find("attachment application/zip Report.zip\n"),
            std::string::npos);
  EXPECT_EQ(Zipped(), "index.htm\nindex_files/General.htm\nindex_files/chart.png\n");
}

}  // namespace
}  // namespace qvx

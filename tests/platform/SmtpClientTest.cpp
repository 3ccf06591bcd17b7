// CSmtpClient against the aiosmtpd test server on 127.0.0.1: the envelope and the login, a
// refused recipient, STARTTLS with an untrusted and a trusted certificate, and a cancel from
// another thread during a slow DATA phase.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "../common/Shell.h"
#include "../common/TempDir.h"
#include "../common/TestServer.h"
#include "platform/net/SmtpClient.h"

namespace qvx::platform {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::TestServer;

// The text is 69 bytes with CRLF line ends, the last line included, so the spooled copy can be
// compared with it byte for byte and the cancel test can use its length.
constexpr char kMessage[] =
    "From: <sender@example.com>\r\nTo: a@example.com\r\nSubject: Hi\r\n\r\nHello\r\n";

class SmtpClientTest : public ::testing::Test {
 protected:
  void SetUp() override { m_temp.WriteFile("message.eml", kMessage); }
  // Puts the script and its spool folder first and a test's own options after them. The server
  // comes back by value; tests take the port from it and hand it to the client.
  TestServer Start(std::vector<std::string> extra) {
    std::vector<std::string> args = {test::TestDataPath("servers/smtp_test_server.py"), "--dir",
                                     Spool()};
    args.insert(args.end(), extra.begin(), extra.end());
    return TestServer(args, m_temp.Str() + "smtp.log", test::kScriptPortPattern);
  }
  std::string Spool() const { return m_temp.Str() + "spool/"; }
  std::string MessagePath() const { return m_temp.Str() + "message.eml"; }
  bool Spooled(const std::string& name) const { return fs::exists(Spool() + name); }
  // A self-signed certificate for 127.0.0.1: cert.pem (also the CA file) and key.pem.
  void MakeCertificate() {
    const auto [status, output] = test::RunShell(
        "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 "
        "-addext subjectAltName=IP:127.0.0.1 -keyout " +
        test::ShellQuote(m_temp.Str() + "key.pem") + " -out " +
        test::ShellQuote(m_temp.Str() + "cert.pem") + " 2>/dev/null");
    ASSERT_EQ(status, 0) << output;
  }

  // GoogleTest builds a new fixture for each test, so the spool starts empty and the first
  // accepted message is message-1.
  TempDir m_temp;
};

TEST_F(SmtpClientTest, LogsInAndSendsToEachRecipient) {
  TestServer server = Start({"--user", "mailer", "--password", "p4ss-w0rd"});
  CSmtpClient client(nullptr);
  client.SetServer("127.0.0.1", server.Port());
  client.SetCredentials("mailer", "p4ss-w0rd");
  ASSERT_TRUE(client.Send("sender@example.com", {"a@example.com", "bob@example.com"}, MessagePath(),
                          nullptr))
      << client.GetLastError();
  // Compared as text, so the order and spacing of the JSON fields count too. tls is false because
  // this server was started without a certificate.
  EXPECT_EQ(TempDir::ReadFile(Spool() + "message-1.json"),
            R"({"mail_from": "sender@example.com", "rcpt_tos": ["a@example.com", )"
            R"("bob@example.com"], "login": "mailer", "tls": false})");
  EXPECT_EQ(TempDir::ReadFile(Spool() + "message-1.eml"), kMessage);
  // The login succeeded, yet the password must not show up in clear in the server's log.
  EXPECT_EQ(server.Log().find("p4ss-w0rd"), std::string::npos);
}

TEST_F(SmtpClientTest, RefusalsGiveTheServersReply) {
  TestServer server =
      Start({"--user", "mailer", "--password", "right", "--refuse", "gone@example.com"});
  const struct {
    const char* what;
    std::string password;
    std::vector<std::string> recipients;
    std::string error;
  } cases[] = {
      {"refused recipient",
       "right",
       {"a@example.com", "gone@example.com"},
       "550 5.1.1 <gone@example.com>: Recipient address rejected"},
      {"refused login", "wrong", {"a@example.com"}, "535 5.7.8 Authentication credentials invalid"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new client for each case, so an error text cannot be left over from the case before.
    CSmtpClient client(nullptr);
    client.SetServer("127.0.0.1", server.Port());
    client.SetCredentials("mailer", c.password);
    EXPECT_FALSE(client.Send("sender@example.com", c.recipients, MessagePath(), nullptr));
    EXPECT_EQ(client.GetLastError(), c.error);
  }
  EXPECT_FALSE(Spooled("message-1.eml"));
}

TEST_F(SmtpClientTest, RefusedOrDroppedDataFailsTheSend) {
  const struct {
    const char* option;
    std::string error;  // empty: libcurl's reason, whatever its words
  } cases[] = {
      {"--refuse-data", "554 5.6.0 Message refused"},
      {"--drop-data", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.option);
    TestServer server = Start({c.option});
    CSmtpClient client(nullptr);
    client.SetServer("127.0.0.1", server.Port());
    EXPECT_FALSE(client.Send("sender@example.com", {"a@example.com"}, MessagePath(), nullptr));
    if (!c.error.empty()) {
      EXPECT_EQ(client.GetLastError(), c.error);
    } else {
      EXPECT_FALSE(client.GetLastError().empty());
      // A reply starting with 2 means success in SMTP, so an earlier 250 must not be handed out as
      // the reason for the failure.
      EXPECT_NE(client.GetLastError()[0], '2') << client.GetLastError();
    }
  }
}

TEST_F(SmtpClientTest, StartTlsTrustsOnlyAKnownCertificate) {
  MakeCertificate();
  TestServer server = Start({"--user", "mailer", "--password", "secret", "--tls-cert",
                             m_temp.Str() + "cert.pem", "--tls-key", m_temp.Str() + "key.pem"});
  {
    // No CA file is set here: the self-signed certificate is unknown, so the send must stop before
    // the login.
    CSmtpClient client(nullptr);
    client.SetServer("127.0.0.1", server.Port());
    client.SetCredentials("mailer", "secret");
    EXPECT_FALSE(client.Send("sender@example.com", {"a@example.com"}, MessagePath(), nullptr));
    EXPECT_FALSE(client.GetLastError().empty());
    EXPECT_FALSE(Spooled("auth.log"));  // the password never went out
    EXPECT_FALSE(Spooled("message-1.eml"));
  }
  CSmtpClient client(nullptr);
  client.SetServer("127.0.0.1", server.Port());
  client.SetCredentials("mailer", "secret");
  // A self-signed certificate is its own issuer, so the same file serves as the CA file. This is
  // the one setting that differs from the client that failed.
  client.SetCaFile(m_temp.Str() + "cert.pem");
  ASSERT_TRUE(client.Send("sender@example.com", {"a@example.com"}, MessagePath(), nullptr))
      << client.GetLastError();
  EXPECT_NE(TempDir::ReadFile(Spool() + "message-1.json").find(R"("tls": true)"),
            std::string::npos);
}

// Cancels once the whole message is handed over, while the server holds back its answer.
class CancelAtEnd : public ITransferEvents {
 public:
  CancelAtEnd(std::atomic<bool>& started, int64_t size) : m_started(started), m_size(size) {}
  void OnStartTransfer() override {}
  void OnTransfer(int64_t bytes) override {
    // The count is compared with the whole size and not added up here, so it is taken as a running
    // total.
    if (bytes >= m_size) m_started.store(true);
  }

 private:
  std::atomic<bool>& m_started;
  int64_t m_size;
};

TEST_F(SmtpClientTest, CancelFromAnotherThreadEndsASlowSend) {
  TestServer server = Start({"--slow-data", "60"});
  std::atomic<bool> cancel{false};
  std::atomic<bool> sent{false};
  // sizeof counts the terminating zero, hence the minus 1: 69 bytes.
  CancelAtEnd events(sent, static_cast<int64_t>(sizeof kMessage - 1));
  std::thread canceller([&] {
    while (!sent.load()) std::this_thread::yield();
    cancel.store(true);
  });
  CSmtpClient client(&cancel);
  client.SetServer("127.0.0.1", server.Port());
  const bool ok = client.Send("sender@example.com", {"a@example.com"}, MessagePath(), &events);
  sent.store(true);  // ends the other thread also when the send failed early
  // Joined before the checks: the thread uses cancel and sent by reference, and destroying a
  // std::thread that is still joinable ends the program.
  canceller.join();
  EXPECT_FALSE(ok);
  EXPECT_EQ(client.GetLastError(), kTransferCancelledText);
}

}  // namespace
}  // namespace qvx::platform

// The Network option pages: DNS, Proxy, E-mail and the E-mail page's two sub-pages.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "PageFixture.h"
#include "settingsui/model/NetworkPages.h"

namespace qvx {
namespace {

class NetworkPagesTest : public test::PageFixture {};

TEST_F(NetworkPagesTest, DNSChecksInRowOrder) {
  using P = CDNSOptionsPage;
  struct Case {
    const char* days;
    const char* threads;
    const char* message;
    int focus;
  };
  // The first row has both values out of range, so the cache days message shows that this field is
  // checked before the threads. The last row holds both upper limits and must pass, which makes
  // the ranges inclusive.
  const Case cases[] = {
      {"0", "0", "Enter an integer between 1 and 1000.", P::kIdCacheDays},
      {"1001", "50", "Enter an integer between 1 and 1000.", P::kIdCacheDays},
      {"7", "0", "Enter an integer between 1 and 5000.", P::kIdThreads},
      {"7", "5001", "Enter an integer between 1 and 5000.", P::kIdThreads},
      {"1000", "5000", nullptr, 0},
  };
  for (const Case& c : cases) {
    P page(m_host, *m_program);
    page.CopyIn(*m_program);
    page.Load();
    page.TypeText(P::kIdCacheDays, c.days);
    page.TypeText(P::kIdThreads, c.threads);
    // Save hands back an optional refusal, and an empty one means the values were accepted. A
    // refusal carries the message and the id of the control to focus.
    const auto refusal = page.Save(false);
    if (c.message == nullptr) {
      EXPECT_FALSE(refusal);
      page.CopyOut(*m_program);
    } else {
      ASSERT_TRUE(refusal) << c.days << " " << c.threads;
      EXPECT_EQ(refusal->message, c.message);
      EXPECT_EQ(refusal->focusId, c.focus);
    }
  }
  // CopyOut ran for the last row alone, so these values also show that the refused rows left
  // nothing behind.
  EXPECT_EQ(m_program->options.DNSThreads, 5000);
  EXPECT_EQ(m_program->options.DNSCacheDays, 1000);
}

TEST_F(NetworkPagesTest, ClearDNSCacheActsAtOnce) {
  using P = CDNSOptionsPage;
  m_program->dnsCache.Add(0x0100007F, "localhost");
  P page(m_host, *m_program);
  page.Load();
  page.Click(P::kIdClearCache);  // No is the default
  EXPECT_EQ(m_host.events.back(), "question|Options|Do you wish to clear the DNS cache?|no");
  EXPECT_EQ(m_program->dnsCache.Size(), 1u);
  // Supplies a yes for the next question. The first click had no answer waiting and got the
  // default no, which left the entry in place.
  m_host.answers = {true};
  page.Click(P::kIdClearCache);
  EXPECT_EQ(m_program->dnsCache.Size(), 0u);
  // Saved at once, whatever the dialog does later.
  EXPECT_TRUE(std::filesystem::exists(m_program->dnsCache.GetFilePath()));
  // Reload replaces the program object, so the zero size after Load speaks for the stored file and
  // not for the memory that the click has just cleared.
  Reload();
  m_program->dnsCache.Load(false, 7);
  EXPECT_EQ(m_program->dnsCache.Size(), 0u);
}

TEST_F(NetworkPagesTest, ProxyChecksFollowTheBox) {
  using P = CProxyOptionsPage;
  struct Case {
    bool on;
    const char* address;
    const char* port;
    const char* message;  // nullptr: accepted
    int focus;
    // Compared on accepted rows alone; the refused rows carry 0 as filler.
    int32_t stored;
  };
  // With the box on, address and port are checked strictly, though blanks around them are allowed.
  // With the box off, nothing is refused and the port text is read leniently: " 81x" gives 81 from
  // its leading digits, while "abc", "65536" and " -8" yield no port in range and end as 80.
  const Case cases[] = {
      {true, "proxy", "65536", "Enter an integer between 1 and 65535.", P::kIdPort, 0},
      {true, "   ", "8080", "Please enter proxy address", P::kIdAddress, 0},
      {true, "proxy", "abc", "Enter an integer.", P::kIdPort, 0},
      {true, " proxy ", " 3128 ", nullptr, 0, 3128},
      {false, "", "abc", nullptr, 0, 80},
      {false, "", "65536", nullptr, 0, 80},
      {false, "", " -8", nullptr, 0, 80},
      {false, "", " 81x", nullptr, 0, 81},
  };
  for (const Case& c : cases) {
    P page(m_host);
    page.CopyIn(*m_program);
    page.Load();
    page.SetCheck(P::kIdUseProxy, c.on);
    page.TypeText(P::kIdAddress, c.address);
    page.TypeText(P::kIdPort, c.port);
    const auto refusal = page.Save(false);
    if (c.message == nullptr) {
      ASSERT_FALSE(refusal) << c.port;
      // The page's own field is read, without CopyOut, so m_program stays as it was and the next
      // row starts from the same stored options.
      EXPECT_EQ(page.ProxyPort, c.stored) << c.port;
    } else {
      ASSERT_TRUE(refusal) << c.port;
      EXPECT_EQ(refusal->message, c.message);
      EXPECT_EQ(refusal->focusId, c.focus);
    }
  }
}

TEST_F(NetworkPagesTest, ProxyEnablingAndPasswordAsTyped) {
  using P = CProxyOptionsPage;
  P page(m_host);
  page.CopyIn(*m_program);
  page.Load();
  // A fresh data root has the proxy switched off, so the four fields start disabled and ticking
  // the box must enable them at once.
  for (int id : {P::kIdAddress, P::kIdPort, P::kIdUserName, P::kIdPassword}) {
    EXPECT_FALSE(page.Find(id)->enabled) << id;
  }
  page.SetCheck(P::kIdUseProxy, true);
  for (int id : {P::kIdAddress, P::kIdPort, P::kIdUserName, P::kIdPassword}) {
    EXPECT_TRUE(page.Find(id)->enabled) << id;
  }
  EXPECT_EQ(page.Find(P::kIdPassword)->kind, ControlKind::Password);
  page.TypeText(P::kIdAddress, "proxy.example");
  page.TypeText(P::kIdUserName, " user ");
  page.TypeText(P::kIdPassword, " s3cret ");
  ASSERT_FALSE(page.Save(false));
  page.CopyOut(*m_program);
  // The user name is trimmed but the password is kept exactly, since blanks can be part of it.
  EXPECT_EQ(m_program->options.ProxyUserName, "user");
  EXPECT_EQ(m_program->options.ProxyPassword, " s3cret ");
  ASSERT_TRUE(m_program->SaveAll());
  const std::string cfg = MainCfg();
  // The search text leaves out the surrounding blanks, so it would find the password in plain form
  // with or without them.
  EXPECT_EQ(cfg.find("s3cret"), std::string::npos) << "stored scrambled";
  struct stat st {};
  ASSERT_EQ(stat((DataRoot() + "Config/Main.cfg").c_str(), &st), 0);
  // The mask drops the file type bits from st_mode. What is left must be read and write for the
  // owner and nothing for group and others, because the file holds a password.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  Reload();
  // A new page on reloaded options shows that the scrambled password is turned back into the typed
  // text, blanks included.
  P reopened(m_host);
  reopened.CopyIn(*m_program);
  reopened.Load();
  EXPECT_EQ(reopened.Find(P::kIdPassword)->text, " s3cret ");
}

TEST_F(NetworkPagesTest, EmailEnablingAndHiddenMailClientRows) {
  using P = CEmailOptionsPage;
  // Set before CopyIn so that the page takes them over. Their rows are hidden here, and the values
  // must still come through Save and CopyOut unchanged.
  m_program->options.MAPIProfile = "kept";
  m_program->options.MAPIPassword = "kept-secret";
  P page(m_host);
  page.CopyIn(*m_program);
  page.Load();
  const int smtpSide[] = {P::kIdServer, P::kIdSenderName, P::kIdSenderEmail, P::kIdOtherSMTP,
                          P::kIdServerLabel};
  for (int id : smtpSide) EXPECT_TRUE(page.Find(id)->enabled) << id;
  for (int id :
       {P::kIdMAPIProfile, P::kIdMAPIPassword, P::kIdMAPIProfileLabel, P::kIdMAPIPasswordLabel}) {
    EXPECT_FALSE(page.Find(id)->shown) << id;
  }
  EXPECT_EQ(StripMnemonic(page.Find(P::kIdLocalMail)->label), "Local mail system (sendmail)");
  // Typed while the field is still enabled. Choosing local mail then disables it, but its trimmed
  // text is stored all the same, so switching back later does not lose the server.
  page.TypeText(P::kIdServer, " smtp.example ");
  page.SetCheck(P::kIdLocalMail, true);
  for (int id : smtpSide) EXPECT_FALSE(page.Find(id)->enabled) << id;
  EXPECT_TRUE(page.Find(P::kIdMailContents)->enabled);
  ASSERT_FALSE(page.Save(false));
  page.CopyOut(*m_program);
  EXPECT_EQ(m_program->options.EmailProtocol, 1);
  EXPECT_EQ(m_program->options.SMTPServer, "smtp.example") << "disabled values stay and are stored";
  EXPECT_EQ(m_program->options.MAPIProfile, "kept");
  EXPECT_EQ(m_program->options.MAPIPassword, "kept-secret");
}

TEST_F(NetworkPagesTest, AdditionalSMTPSettings) {
  using P = CEmailOptionsPage;
  using S = COtherSMTPOptionsPage;
  P page(m_host);
  page.CopyIn(*m_program);
  page.Load();
  // The callback runs while the sub-page is open, and returning true stands for OK. Here OK is
  // refused because 65536 is one above the highest port, and the host logs the message with the id
  // of the port field.
  m_host.onSubPage = [](CPageModel& smtp, const std::string& caption) {
    EXPECT_EQ(caption, "Additional SMTP Settings");
    EXPECT_EQ(smtp.Find(S::kIdPort)->text, "25");
    smtp.TypeText(S::kIdPort, "65536");
    return true;
  };
  page.Click(P::kIdOtherSMTP);
  EXPECT_EQ(m_host.events.back(),
            "refused|Enter an integer between 1 and 65535.|" + std::to_string(S::kIdPort));
  // A refused sub-page must not change the E-mail page, which keeps the earlier port.
  EXPECT_EQ(page.SMTPPort, 25);
  m_host.onSubPage = [](CPageModel& smtp, const std::string&) {
    smtp.TypeText(S::kIdPort, "587");
    smtp.TypeText(S::kIdReplyTo, " reply@example.com ");
    smtp.TypeText(S::kIdUserName, " mailer ");
    smtp.TypeText(S::kIdPassword, " pa ss ");
    return true;
  };
  // Accepted values travel in two steps: from the sub-page into the E-mail page, then through
  // CopyOut into the program options. The password again keeps its blanks while the other texts
  // lose theirs.
  page.Click(P::kIdOtherSMTP);
  page.CopyOut(*m_program);
  EXPECT_EQ(m_program->options.SMTPPort, 587);
  EXPECT_EQ(m_program->options.SMTPReplyTo, "reply@example.com");
  EXPECT_EQ(m_program->options.SMTPUserName, "mailer");
  EXPECT_EQ(m_program->options.SMTPPassword, " pa ss ");
}

TEST_F(NetworkPagesTest, MailContents) {
  using M = CMailContentsPage;
  struct Case {
    const char* name;
    bool refused;
  };
  // A dot, a slash, a backslash, a colon or a wildcard makes the name invalid, and so does a blank
  // one. Blanks around a good name are accepted, as the last row shows.
  const Case cases[] = {{"report.zip", true}, {"  ", true},        {"a/b", true},
                        {"a\\b", true},       {"what?", true},     {"x*", true},
                        {"c:", true},         {"Report_2", false}, {" Report ", false}};
  for (const Case& c : cases) {
    M page(m_host);
    page.attachmentName = "Report";
    page.Load();
    page.SetCheck(M::kIdDoNotAttach, true);  // the rule holds even without an attachment
    page.TypeText(M::kIdAttachment, c.name);
    const auto refusal = page.Save(false);
    EXPECT_EQ(refusal.has_value(), c.refused) << c.name;
    if (refusal) {
      EXPECT_EQ(refusal->message, "Please enter valid attachment name without extension");
      EXPECT_EQ(refusal->focusId, M::kIdAttachment);
    }
  }

  using P = CEmailOptionsPage;
  P page(m_host);
  page.CopyIn(*m_program);
  page.Load();
  m_host.onSubPage = [](CPageModel& mail, const std::string& caption) {
    EXPECT_EQ(caption, "Mail Contents");
    // Opened from the E-mail page, the sub-page hides the box for leaving out the attachment.
    EXPECT_FALSE(mail.Find(M::kIdDoNotAttach)->shown);
    EXPECT_EQ(mail.Find(M::kIdSubject)->text, "Quorvex Report");
    mail.TypeText(M::kIdSubject, " Weekly ");
    // The message keeps its blanks and empty line, while the subject and the attachment name are
    // trimmed.
    mail.TypeText(M::kIdMessage, "  Hello,\n\nthe report.  ");
    mail.TypeText(M::kIdAttachment, " Weekly_Report ");
    return true;
  };
  page.Click(P::kIdMailContents);
  page.CopyOut(*m_program);
  EXPECT_EQ(m_program->options.ReportEmailSubject, "Weekly");
  EXPECT_EQ(m_program->options.ReportEmailBody, "  Hello,\n\nthe report.  ");
  EXPECT_EQ(m_program->options.ReportEmailArchiveName, "Weekly_Report");
  ASSERT_TRUE(m_program->SaveAll());
  // The line breaks in the message are written to the file as this marker.
  EXPECT_NE(MainCfg().find("%NL%"), std::string::npos);
}

TEST_F(NetworkPagesTest, HelpTopics) {
  CDNSOptionsPage dns(m_host, *m_program);
  CProxyOptionsPage proxy(m_host);
  CEmailOptionsPage email(m_host);
  COtherSMTPOptionsPage smtp(m_host);
  CMailContentsPage mail(m_host);
  for (CPageModel* page : std::initializer_list<CPageModel*>{&dns, &proxy, &email, &smtp, &mail}) {
    page->Help();
  }
  // Compares the whole event log, so building the pages must not log anything. The SMTP sub-page
  // shares the E-mail topic, while the mail contents page has its own.
  EXPECT_EQ(m_host.events, (std::vector<std::string>{
                               "help|options_network_dns.htm", "help|options_network_proxy.htm",
                               "help|options_network_email.htm", "help|options_network_email.htm",
                               "help|mail_contents.htm"}));
}

}  // namespace
}  // namespace qvx

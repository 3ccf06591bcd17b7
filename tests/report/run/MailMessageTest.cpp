// The mail message writer: recipient parsing, header texts (quoting, encoded words, CR and LF
// that must not open a header), the size estimate, and a written message read back by Python's
// e-mail parser.
#include <gtest/gtest.h>

#include "../../common/Shell.h"
#include "../../common/TempDir.h"
#include "report/run/MailMessage.h"

namespace qvx {
namespace {

using test::TempDir;

TEST(MailRecipients, ParsesItemsAsTheMailProgramDid) {
  const struct {
    const char* text;
    std::vector<std::pair<std::string, std::string>> want;  // name, address
  } cases[] = {
      {"a@example.com; Bob <bob@example.com>",
       {{"a@example.com", "a@example.com"}, {"Bob", "bob@example.com"}}},
      {"Ann <ann@example.com", {{"Ann", ""}}},        // '<' without '>'
      {"x> Ann <ann@example.com", {{"x> Ann", ""}}},  // the first '>' comes before '<'
      {"<c@example.com>", {{"c@example.com", "c@example.com"}}},
      {"\"Quoted Name\" <q@example.com>", {{"\"Quoted Name\"", "q@example.com"}}},
      {"a@example.com,,;b@example.com",
       {{"a@example.com", "a@example.com"}, {"b@example.com", "b@example.com"}}},
      {"  ", {{"", ""}}},  // blanks only: a recipient without name and address
      {"", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<MailRecipient> to;
    ParseMailRecipients(c.text, to);
    // Has to stop the test on a mismatch, because the loop below indexes both lists by the same
    // count.
    ASSERT_EQ(to.size(), c.want.size());
    for (std::size_t i = 0; i < to.size(); ++i) {
      EXPECT_EQ(to[i].name, c.want[i].first);
      EXPECT_EQ(to[i].address, c.want[i].second);
    }
  }
}

TEST(MailHeaders, MailboxesAndTheSizeEstimate) {
  EXPECT_EQ(FormatMailbox("", "s@example.com", "\r\n"), "\"\" <s@example.com>");
  // Quotes and backslashes inside the name are escaped. A name that already comes in quotes, as in
  // the next check, keeps them and does not get a second pair.
  EXPECT_EQ(FormatMailbox("Log \"Bot\" \\ 1", "s@example.com", "\r\n"),
            "\"Log \\\"Bot\\\" \\\\ 1\" <s@example.com>");
  EXPECT_EQ(FormatMailbox("\"Shop\"", "s@example.com", "\r\n"), "\"Shop\" <s@example.com>");
  EXPECT_EQ(FormatMailbox("Sh\r\nop", "s@example.com", "\r\n"), "\"Sh  op\" <s@example.com>");
  EXPECT_EQ(EncodeHeaderText("Plain\r\nBcc: x@y", "\r\n"), "Plain  Bcc: x@y");
  // An empty attachment still counts 200 bytes. Less that share, ten million bytes grow to
  // 13703703, about 1.37 for each byte and so somewhat more than the 4/3 of base64 alone.
  EXPECT_EQ(EstimateMailBytes(10000000), 13703903);
  EXPECT_EQ(EstimateMailBytes(0), 200);
  EXPECT_TRUE(IsUsableMailAddress("a.b+c@example.com"));
  for (const char* bad : {"", "a b@x", "-oQ/tmp <x>", "a@x,b@y", "a@x\n"}) {
    EXPECT_FALSE(IsUsableMailAddress(bad)) << bad;
  }
}

// Writes a message and reads it back with Python's e-mail parser: one "name: value" line per
// header, then the parts as "part <type> <file name> <decoded size>".
class MailMessageTest : public test::TempDirTest {
 protected:
  std::string Parsed(const MailMessage& message) {
    const std::string path = m_temp.Str() + "message.eml";
    std::string error;
    // The function returns a value, so a fatal ASSERT cannot stand here; a failed write is noted
    // and the script still runs.
    EXPECT_TRUE(WriteMailMessage(message, path, error)) << error;
    // The default policy makes the parser decode encoded words and contents. Multipart containers
    // are skipped, so only the real parts are listed. The length counts characters for a text part
    // and bytes for a binary one.
    const std::string script =
        "import sys, email, email.policy\n"
        "m = email.message_from_binary_file(open(sys.argv[1], 'rb'), policy=email.policy.default)\n"
        "for k in ['From', 'Reply-To', 'To', 'Subject', 'X-Mailer', 'Bcc']:\n"
        "    if m[k] is not None: print(k + ': ' + str(m[k]))\n"
        "for p in m.walk():\n"
        "    if p.is_multipart(): continue\n"
        "    c = p.get_content()\n"
        "    print('part', p.get_content_type(), p.get_filename(), len(c))\n"
        "    if p.get_content_type() == 'text/plain': print(c, end='')\n";
    m_temp.WriteFile("read.py", script);
    const auto [status, output] =
        test::RunShell("/usr/bin/python3 " + m_temp.Str() + "read.py " + test::ShellQuote(path));
    EXPECT_EQ(status, 0);
    return output;
  }
};

TEST_F(MailMessageTest, HeadersBodyAndAttachmentReadBack) {
  m_temp.WriteFile("Report.zip", std::string(100000, '\x07'));
  MailMessage message;
  message.fromName = "Log Bot";
  message.fromAddress = "bot@example.com";
  message.replyTo = "desk@example.com";
  // The recipient without an address must be missing from the To line, and the one whose name
  // equals its address appears there as the bare address.
  message.to = {{"Bob", "bob@example.com"}, {"a@example.com", "a@example.com"}, {"Nobody", ""}};
  message.subject = "Übersicht für März – 2026";
  // The two kinds of line break must both read back as one LF, which makes 7 + 12 = 19 characters.
  message.body = "Hello,\nthe report.\r\n";
  message.attachmentPath = m_temp.Str() + "Report.zip";
  message.attachmentName = "Bericht März.zip";
  message.attachmentType = "application/zip";
  EXPECT_EQ(Parsed(message),
            "From: Log Bot <bot@example.com>\n"
            "Reply-To: desk@example.com\n"
            "To: Bob <bob@example.com>, a@example.com\n"
            "Subject: Übersicht für März – 2026\n"
            "X-Mailer: Quorvex\n"
            "part text/plain None 19\n"
            "Hello,\nthe report.\n"
            "part application/zip Bericht März.zip 100000\n");
  const std::string raw = TempDir::ReadFile(m_temp.Str() + "message.eml");
  // Measures each line without its CR and LF. The 100000 attachment bytes and the encoded subject
  // have to be folded to stay within the limit.
  for (std::size_t start = 0, end; (end = raw.find("\r\n", start)) != std::string::npos;
       start = end + 2) {
    ASSERT_LE(end - start, 76u) << raw.substr(start, end - start);
  }
}

TEST_F(MailMessageTest, LineBreaksInHeaderTextsAddNoHeaderAndNoRecipient) {
  MailMessage message;
  message.fromName = "Bot\r\nBcc: evil@example.com";
  message.fromAddress = "bot@example.com";
  message.to = {{"Bob\r\nBcc: evil@example.com", "bob@example.com"}};
  message.subject = "Report\r\nBcc: evil@example.com";
  // Runs the same header texts with bare LF line ends instead of the CR LF that the other test
  // looks for.
  message.lineEnd = "\n";
  const std::string parsed = Parsed(message);
  // The From line is printed first, and its quoted name ends right after the address. Equal
  // positions mean that the first "Bcc:" is the one inside that name.
  EXPECT_EQ(parsed.find("Bcc:"), parsed.find("Bcc: evil@example.com\"")) << parsed;
  EXPECT_NE(parsed.find("Subject: Report  Bcc: evil@example.com\n"), std::string::npos) << parsed;
  // The script prints a Bcc header on a line of its own if the parser finds one, so no line may
  // start that way.
  EXPECT_EQ(parsed.find("\nBcc"), std::string::npos) << parsed;
  // An empty body still makes a text part, of length 0.
  EXPECT_NE(parsed.find("part text/plain None 0\n"), std::string::npos) << parsed;
}

}  // namespace
}  // namespace qvx

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/text/UrlUtils.h"

namespace qvx {
namespace {

TEST(UrlUtils, EncodeStringTable) {
  const struct {
    std::string text;
    std::string expected;
  } cases[] = {
      {"a b&c", "a+b%26c"},
      {"\xE9", "%E9"},
      {"-_.!~*'()", "-_.!~*'()"},
      {"AZaz09", "AZaz09"},
      {"/?=%+", "%2F%3F%3D%25%2B"},
      {std::string("\0\x01\xFF", 3), "%00%01%FF"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(UrlEncodeString(c.text), c.expected) << c.text;
  }
}

TEST(UrlUtils, EncodeCutsAtWholeEscapeInShortBuffer) {
  // Writes go on only while more than 4 bytes are left: a 10-byte buffer takes "ab%26" and then
  // stops, leaving room for the NUL without splitting an escape.
  char out[10];
  std::memset(out, 'X', sizeof out);
  UrlEncode(sizeof out, "ab&cdefgh", out);
  EXPECT_STREQ(out, "ab%26c");
  for (std::size_t size = 1; size < 12; ++size) {
    std::vector<char> buffer(size + 1, 'X');
    UrlEncode(size, "&&&&", buffer.data());
    const std::string result = buffer.data();
    EXPECT_LT(result.size(), size);
    EXPECT_EQ(result.size() % 3, 0u) << "cut inside an escape at size " << size;
    EXPECT_EQ(buffer[size], 'X') << "wrote past the buffer at size " << size;
  }
  UrlEncode(0, "abc", nullptr);  // nothing to write into: must not crash
}

TEST(UrlUtils, DecodeTable) {
  const struct {
    const char* text;
    const char* expected;
  } cases[] = {
      {"%41%2f", "A/"}, {"100%", "100%"}, {"%4Z", "%4Z"},    {"a+b", "a+b"},
      {"%", "%"},       {"%%41", "%A"},   {"%e9x", "\xE9x"}, {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(UrlDecode(std::string_view(c.text)), c.expected) << c.text;
    std::vector<char> out(std::strlen(c.text) + 1, 'X');
    UrlDecode(c.text, out.data());
    EXPECT_STREQ(out.data(), c.expected) << c.text;
  }
  char inPlace[] = "a%20b%zz";
  UrlDecode(inPlace, inPlace);
  EXPECT_STREQ(inPlace, "a b%zz");
  // A decoded NUL byte is kept by the text form.
  EXPECT_EQ(UrlDecode(std::string_view("a%00b")), std::string("a\0b", 3));
}

TEST(UrlUtils, HostAndPathStartTable) {
  const struct {
    const char* url;
    const char* host;
    std::size_t pathStart;
  } cases[] = {
      {"http://www.example.com/a/b?x", "www.example.com", 22},
      {"https://user:pw@host:8080/x", "user:pw@host:8080", 25},
      {"http://host", "host", 11},
      {"http://host?q=1", "host", 11},
      {"http://host#top", "host", 11},
      {"example/a", "example", 7},
      {"/a", "", 0},
      {"", "", 0},
      {"ftp://h/", "h", 7},
      {"//host/a", "", 0},  // no scheme colon before the second slash: the host starts at 0
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(GetUrlHost(std::string_view(c.url)), c.host);
    EXPECT_EQ(GetUrlPathStart(c.url), c.pathStart);
    std::vector<char> out(std::strlen(c.url) + 1, 'X');
    GetUrlHost(c.url, out.data());
    EXPECT_STREQ(out.data(), c.host);
  }
}

TEST(UrlUtils, FileTypeTable) {
  const struct {
    const char* url;
    const char* expected;
  } cases[] = {
      {"/index.php?x=a.b", "php"},
      {"/dir.old/file", ""},
      {"/download/", "/"},
      {"/a/?x=1", "/"},
      {"/a/b.HTML", "HTML"},
      {"/a/b.", ""},
      {"/a/b", ""},
      {"/a/b.tar.gz#frag.x", "gz"},
      {"/a/b.jsp;jsessionid=1.2", "jsp"},
      {"http://host.com", "com"},
      {"", ""},
      {"/a?b/c.html", ""},
      {"/x.y#a;b?c.d", "y"},
      {"file.txt", "txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(GetUrlFileType(std::string_view(c.url)), c.expected);
    char out[kUrlFileTypeBufferSize];
    GetUrlFileType(c.url, out);
    EXPECT_STREQ(out, c.expected);
  }
  // A very long type is cut so it always fits the fixed buffer.
  const std::string longUrl = "/x." + std::string(5000, 'a');
  std::vector<char> out(kUrlFileTypeBufferSize + 16, 'X');
  GetUrlFileType(longUrl.c_str(), out.data());
  EXPECT_EQ(std::strlen(out.data()), kUrlFileTypeBufferSize - 1);
}

TEST(UrlUtils, HtmlEscapeTable) {
  EXPECT_EQ(HtmlEscape("a<b & \"c\"", false), "a&lt;b &amp; &quot;c&quot;");
  EXPECT_EQ(HtmlEscape("a<b & \"c\"", true), "a&lt;b & &quot;c&quot;");
  EXPECT_EQ(HtmlEscape("it's plain", false), "it's plain");
  EXPECT_EQ(HtmlEscape("&amp;", false), "&amp;amp;");
  EXPECT_EQ(HtmlEscape("", false), "");
  EXPECT_EQ(HtmlEscape("<script>", true), "&lt;script&gt;");
}

TEST(UrlUtils, InsertWrapPointsFollowsCounter) {
  const auto wrapped = [](std::string text) {
    InsertWrapPoints(text);
    return text;
  };
  const std::string short21(21, 'a');
  EXPECT_EQ(wrapped(short21), short21);
  const std::string plain56(56, 'a');
  EXPECT_EQ(wrapped(plain56), plain56);
  EXPECT_EQ(wrapped(std::string(57, 'a')), std::string(57, 'a') + " ");
  // Runs without separators get a blank after every 56 characters.
  EXPECT_EQ(wrapped(std::string(113, 'a')),
            std::string(56, 'a') + "a " + std::string(55, 'a') + "a ");

  // The first blank follows the first separator past the 21st character with more than 5
  // characters after it.
  const std::string url = "http://www.example.com/path/to/page.html?x=1";
  //                       0123456789012345678901234567890
  // '/' at 22 has counter 22 > 20 and 21 characters after it.
  EXPECT_EQ(wrapped(url), "http://www.example.com/ path/to/page.html?x=1");
  // A separator too close to the end does not get a blank.
  const std::string nearEnd = std::string(25, 'a') + "/abcde";
  EXPECT_EQ(wrapped(nearEnd), nearEnd);
  EXPECT_EQ(wrapped(std::string(25, 'a') + "/abcdef"), std::string(25, 'a') + "/ abcdef");
  EXPECT_EQ(wrapped(""), "");
}

TEST(UrlUtils, ReferrerLinkMarkupAndSafety) {
  EXPECT_EQ(FormatReferrerLink(""), "No Referrer");
  EXPECT_EQ(FormatReferrerLink("", "shown"), "No Referrer");
  EXPECT_EQ(FormatReferrerLink("http://a.com/?q=1&r=\"2\""),
            "<a href=\"http://a.com/?q=1&r=&quot;2&quot;\" target=\"_blank\" rel=\"nofollow\">"
            "http://a.com/?q=1&amp;r=&quot;2&quot;</a>");
  EXPECT_EQ(FormatReferrerLink("https://b.org/", "<b>"),
            "<a href=\"https://b.org/\" target=\"_blank\" rel=\"nofollow\">&lt;b&gt;</a>");
  EXPECT_EQ(FormatReferrerLink("FTP://c.net/x"),
            "<a href=\"FTP://c.net/x\" target=\"_blank\" rel=\"nofollow\">FTP://c.net/x</a>");
  // Texts from a log that are no web address never become active links.
  EXPECT_EQ(FormatReferrerLink("javascript:alert(1)"), "javascript:alert(1)");
  EXPECT_EQ(FormatReferrerLink("data:text/html,<script>"), "data:text/html,&lt;script&gt;");
  EXPECT_EQ(FormatReferrerLink("www.example.com"), "www.example.com");
  // The display text gets break opportunities at its wrap points, never a visible blank.
  const std::string longRef = "http://www.example.com/path/to/page.html";
  EXPECT_NE(FormatReferrerLink(longRef).find(">http://www.example.com/<wbr>path/to/page.html</a>"),
            std::string::npos);
}

TEST(UrlUtils, HtmlWrapPointsAreBreakOpportunitiesAtTheBlanksPlaces) {
  struct Case {
    std::string text;
    std::string html;
  };
  const std::string a56(56, 'a');
  const std::string eAcute = "\xC3\xA9";
  const std::vector<Case> cases = {
      {"", ""},
      {"http://host.example/page.html", "http://host.example/page.html"},
      {"http://www.example.com/path/to/page.html?x=1",
       "http://www.example.com/<wbr>path/to/page.html?x=1"},
      // Escaped pieces: the wrap point is counted on the text, not on its escaped form.
      {"http://www.example.com/a?q=\"x\"&r=<y>&s=1",
       "http://www.example.com/<wbr>a?q=&quot;x&quot;&amp;r=&lt;y&gt;&amp;s=1"},
      {a56 + "a", a56 + "a<wbr>"},
      // A break never splits a UTF-8 character: it waits for the character's last byte.
      {a56 + eAcute + "bc", a56 + eAcute + "<wbr>bc"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HtmlEscapeWithWrapPoints(c.text, false), c.html) << c.text;
    // The blanks of the plain-text form stand where the HTML form has its breaks.
    std::string plain = c.text;
    InsertWrapPoints(plain);
    std::string expected = c.html;
    for (std::size_t p; (p = expected.find("<wbr>")) != std::string::npos;) {
      expected.replace(p, 5, " ");
    }
    EXPECT_EQ(HtmlEscape(plain, false), expected) << c.text;
  }
}

}  // namespace
}  // namespace qvx

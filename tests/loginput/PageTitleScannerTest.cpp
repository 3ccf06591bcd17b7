// Title scanning: the title element's text found in arriving bytes, blank runs folded, entities
// and numeric references decoded, and the result in UTF-8 whatever the page's encoding.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/text/TextUtils.h"
#include "loginput/PageTitleScanner.h"

namespace qvx {
namespace {

// Scans page in pieces of chunk bytes, so tags and references split across reads are covered.
std::string Scan(const std::string& page, size_t chunk, bool* done = nullptr) {
  // The chunk size must be above 0, or the loop would not advance. Feeding goes on after the title
  // is complete, so the scanner also has to ignore whatever follows it.
  CPageTitleScanner scanner;
  scanner.Reset();
  for (size_t at = 0; at < page.size(); at += chunk) {
    const size_t count = std::min(chunk, page.size() - at);
    scanner.ScanData(reinterpret_cast<const unsigned char*>(page.data() + at), count);
  }
  if (done != nullptr) *done = scanner.IsDone();
  return TrimCopy(scanner.Title());
}

TEST(PageTitleScannerTest, TitlesOfPages) {
  struct Case {
    const char* name;
    std::string page;
    std::string title;
    bool done;
  };
  // In the numeric case 0x41 and 65 both give A, 0x4a gives J, and 9 is a tab that folds to a
  // blank. The references to 0 and 256 and the unknown name stay as written. A title cut off by
  // another tag or by the end of the data yields no text at all, not the part read so far.
  const std::vector<Case> cases = {
      {"upper-case tags, nbsp and blank runs",
       "<html><HEAD><TITLE>  Hello&nbsp;World </TITLE></HEAD>", "Hello World", true},
      {"numeric references", "<title>&#x41;&#65;&#X4a;&#9;x&#0;&#256;&nope;</title>",
       "AAJ x&#0;&#256;&nope;", true},
      {"ampersand without semicolon", "<title>Fish & Chips</title>", "Fish & Chips", true},
      {"head ends first", "<head><meta charset=x></head><title>Late</title>", "", true},
      {"title with attributes does not open", "<title lang=en>No</title></head>", "", true},
      {"tag inside the title closes it", "<title>A <b>B</b> C</title></head>", "", true},
      {"comment with a title inside", "<!-- <title>Hidden</title> --><title>Shown</title>", "Shown",
       true},
      {"stray less-than is text", "<title>a < b</title>", "a < b", true},
      {"latin-1 entity and bytes", "<title>Caf\xe9 &eacute;t&eacute;</title>",
       "Caf\xc3\xa9 \xc3\xa9t\xc3\xa9", true},
      {"utf-8 stays",
       "<title>Stra\xc3\x9f"
       "e &amp; M\xc3\xbchle</title>",
       "Stra\xc3\x9f"
       "e & M\xc3\xbchle",
       true},
      {"never ends", "<title>Open", "", false},
  };
  for (const Case& c : cases) {
    // Single bytes split each tag and reference, while 4,096 exceeds the length of each page and
    // delivers it in one call.
    for (const size_t chunk : {size_t{1}, size_t{3}, size_t{4096}}) {
      SCOPED_TRACE(std::string(c.name) + " chunk " + std::to_string(chunk));
      bool done = false;
      EXPECT_EQ(Scan(c.page, chunk, &done), c.title);
      EXPECT_EQ(done, c.done);
    }
  }
}

TEST(PageTitleScannerTest, HexNumbersSkipOtherLettersAndStopAtOtherCharacters) {
  EXPECT_EQ(CPageTitleScanner::ParseHexNumber("1f"), 0x1Fu);
  EXPECT_EQ(CPageTitleScanner::ParseHexNumber("1zF"), 0x1Fu);
  EXPECT_EQ(CPageTitleScanner::ParseHexNumber("41;x"), 0x41u);
  EXPECT_EQ(CPageTitleScanner::ParseHexNumber(""), 0u);
  // DecodeEntity takes the text between the ampersand and the semicolon and puts both back when it
  // cannot decode it. A number too long for an integer must come back unchanged, not wrap round to
  // some valid character.
  EXPECT_EQ(CPageTitleScanner::DecodeEntity("#99999999999999999999999"),
            "&#99999999999999999999999;");
  EXPECT_EQ(CPageTitleScanner::DecodeEntity("#-65"), "&#-65;");
  EXPECT_EQ(CPageTitleScanner::DecodeEntity("AMP"), "&AMP;");  // names keep their case
  EXPECT_EQ(CPageTitleScanner::DecodeEntity("yuml"), "\xc3\xbf");
  EXPECT_EQ(CPageTitleScanner::DecodeEntity("iexcl"), "\xc2\xa1");
}

}  // namespace
}  // namespace qvx

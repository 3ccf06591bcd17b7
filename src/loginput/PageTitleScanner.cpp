/*
 * Finds a page's title with a byte-by-byte state machine and turns its raw text into UTF-8. All
 * state lives in members, so a tag, a comment or a character may be split between two ScanData
 * calls. Bytes go to m_tag inside a tag and to m_text outside one, and the end of each tag decides
 * whether the text that follows is the title. At the closing tag the collected text goes through
 * DecodeEntities once, as a whole. Once m_done is set, further bytes are ignored until Reset.
 */
#include "loginput/PageTitleScanner.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <string>

#include "foundation/text/TextUtils.h"

namespace qvx {
namespace {

struct EntityEntry {
  const char* name;
  int code;
};

// Named entities: the four markup characters, nbsp as a plain space, and the Latin-1 names
// from iexcl (161) to yuml (255) in code order.
constexpr std::array<const char*, 95> kLatin1Names = {
    "iexcl",  "cent",   "pound",  "curren", "yen",    "brvbar", "sect",   "uml",    "copy",
    "ordf",   "laquo",  "not",    "shy",    "reg",    "macr",   "deg",    "plusmn", "sup2",
    "sup3",   "acute",  "micro",  "para",   "middot", "cedil",  "sup1",   "ordm",   "raquo",
    "frac14", "frac12", "frac34", "iquest", "Agrave", "Aacute", "Acirc",  "Atilde", "Auml",
    "Aring",  "AElig",  "Ccedil", "Egrave", "Eacute", "Ecirc",  "Euml",   "Igrave", "Iacute",
    "Icirc",  "Iuml",   "ETH",    "Ntilde", "Ograve", "Oacute", "Ocirc",  "Otilde", "Ouml",
    "times",  "Oslash", "Ugrave", "Uacute", "Ucirc",  "Uuml",   "Yacute", "THORN",  "szlig",
    "agrave", "aacute", "acirc",  "atilde", "auml",   "aring",  "aelig",  "ccedil", "egrave",
    "eacute", "ecirc",  "euml",   "igrave", "iacute", "icirc",  "iuml",   "eth",    "ntilde",
    "ograve", "oacute", "ocirc",  "otilde", "ouml",   "divide", "oslash", "ugrave", "uacute",
    "ucirc",  "uuml",   "yacute", "thorn",  "yuml"};
constexpr std::array<EntityEntry, 5> kMarkupEntities = {
    {{"quot", 34}, {"amp", 38}, {"lt", 60}, {"gt", 62}, {"nbsp", 32}}};

// The match is case-sensitive because case tells "Agrave" (192) from "agrave" (224). The Latin-1
// code follows from the position, so the order of the table matters: "eacute" is at index 72 and
// gives 161 + 72 = 233. 0 means unknown, as no entry has that code.
int LookUpEntity(std::string_view name) {
  for (const EntityEntry& entry : kMarkupEntities) {
    if (name == entry.name) return entry.code;
  }
  for (size_t i = 0; i < kLatin1Names.size(); ++i) {
    if (name == kLatin1Names[i]) return 161 + static_cast<int>(i);
  }
  return 0;
}

// A character from 1 to 255 (Latin-1) in UTF-8; 32 and below become a space.
std::string CharacterOf(int code) {
  if (code <= 32) return " ";
  if (code < 0x80) return std::string(1, static_cast<char>(code));
  // Two-byte form: 233 (0xE9) gives 0xC0 | 3 = 0xC3 and 0x80 | 0x29 = 0xA9.
  return {static_cast<char>(0xC0 | (code >> 6)), static_cast<char>(0x80 | (code & 0x3F))};
}

std::string Latin1ToUtf8(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      result += c;
    } else {
      result += CharacterOf(byte);
    }
  }
  return result;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // The casts matter: std::tolower is undefined for negative values, which bytes from
           // 0x80 up have where char is signed.
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

void CPageTitleScanner::Reset() {
  m_inTag = m_done = m_inComment = m_afterLess = m_inTitle = false;
  m_tag.clear();
  m_text.clear();
  m_title.clear();
}

// Drops the text gathered before the tag as well, so that m_text starts empty behind "<title>".
// m_inTitle is left alone, so a comment does not end the title.
void CPageTitleScanner::EndTag() {
  m_inTag = false;
  m_inComment = false;
  m_tag.clear();
  m_text.clear();
}

void CPageTitleScanner::ScanData(const unsigned char* bytes, size_t count) {
  for (size_t i = 0; i < count && !m_done; ++i) {
    const unsigned char c = bytes[i];
    if (c == '<') {
      if (m_inTag) {
        m_tag += '<';
      } else {
        // A '<' outside a tag stays pending until the next byte shows what it is. A second '<'
        // makes the first one plain text and becomes the pending one itself.
        if (m_afterLess) m_text += '<';
        m_afterLess = true;
      }
    } else if (c == '>') {
      if (!m_inTag) {
        if (m_afterLess) {
          m_text += '<';
          m_afterLess = false;
        }
        m_text += '>';
      } else if (m_inComment) {
        // A '>' ends a comment only straight after "--". In "<!-- a>b -->" the first '>' is kept
        // as comment text and the second closes it.
        if (m_tag.size() >= 2 && m_tag.compare(m_tag.size() - 2, 2, "--") == 0) {
          EndTag();
        } else {
          m_tag += '>';
        }
      } else {
        const std::string tag = TrimCopy(m_tag);
        if (EqualsIgnoringCase(tag, "title")) {
          m_inTitle = true;
        } else if (m_inTitle && EqualsIgnoringCase(tag, "/title")) {
          // Decoding waits for the complete text because a reference or a multi-byte character may
          // arrive in two pieces.
          m_title = DecodeEntities(m_text);
          m_done = true;
          return;
        } else if (EqualsIgnoringCase(tag, "/head")) {
          // A head that closes without a finished title leaves m_title empty, and the caller can
          // stop reading the page.
          m_done = true;
          return;
        } else {
          m_inTitle = false;
        }
        EndTag();
      }
    } else if (c <= 32) {
      if (m_inTag) {
        m_tag += ' ';
      } else {
        if (m_afterLess) {
          m_text += '<';
          m_afterLess = false;
        }
        // Folds a blank run to one space, also across calls, since the last byte kept is in
        // m_text. A single space can remain at either end. Spaces that come from references are
        // added later and are not folded: "A &nbsp;B" gives two.
        if (m_text.empty() || m_text.back() != ' ') m_text += ' ';
      }
    } else if (m_inTag) {
      m_tag += static_cast<char>(c);
      // The comparison can hold only at the third character of a tag. From then on a '>' no longer
      // ends the tag by itself.
      if (m_tag == "!--") m_inComment = true;
    } else if (m_afterLess) {
      // Only a letter, '!' or '/' after '<' opens a tag, so "1<2" stays text.
      if (std::isalpha(c) || c == '!' || c == '/') {
        m_tag.assign(1, static_cast<char>(c));
        m_inTag = true;
        m_inComment = false;
      } else {
        m_text += '<';
        m_text += static_cast<char>(c);
      }
      m_afterLess = false;
    } else {
      m_text += static_cast<char>(c);
    }
  }
}

std::string CPageTitleScanner::DecodeEntities(std::string_view text) {
  // The page's own bytes first become UTF-8, so that references can add characters in UTF-8.
  const std::string source = LooksLikeUtf8(text) ? std::string(text) : Latin1ToUtf8(text);
  // A view into source, which must stay unchanged while the loop runs.
  std::string_view rest = source;
  std::string result;
  for (;;) {
    const size_t amp = rest.find('&');
    if (amp == std::string_view::npos) {
      result += rest;
      return result;
    }
    result += rest.substr(0, amp);
    rest.remove_prefix(amp);
    const size_t semicolon = rest.find(';');
    if (semicolon == std::string_view::npos) {
      // No ';' follows, so this '&' is literal. Stepping over it guarantees progress.
      result += '&';
      rest.remove_prefix(1);
      continue;
    }
    // The decoded character goes to result and is not scanned again, so "&amp;lt;" gives "&lt;"
    // and not "<".
    result += DecodeEntity(rest.substr(1, semicolon - 1));
    rest.remove_prefix(semicolon + 1);
  }
}

std::string CPageTitleScanner::DecodeEntity(std::string_view name) {
  const std::string unchanged = "&" + std::string(name) + ";";
  if (!name.empty() && name[0] == '#') {
    int64_t value = 0;
    if (name.size() > 1 && (name[1] == 'x' || name[1] == 'X')) {
      value = static_cast<int64_t>(ParseHexNumber(name.substr(2)));
    } else {
      const std::string_view digits = name.substr(1);
      const auto parsed = std::from_chars(digits.data(), digits.data() + digits.size(), value);
      // No digits or an overflow count as 0, which is out of range below and leaves the reference
      // unchanged.
      if (parsed.ec != std::errc()) value = 0;
    }
    // Only codes 1 to 255 are converted: "#65" gives "A", while "#8217" comes back as "&#8217;".
    return value >= 1 && value <= 255 ? CharacterOf(static_cast<int>(value)) : unchanged;
  }
  const int code = LookUpEntity(name);
  return code != 0 ? CharacterOf(code) : unchanged;
}

// "41" gives 4 * 16 + 1 = 65; an empty text gives 0, which DecodeEntity treats as not decodable.
uint64_t CPageTitleScanner::ParseHexNumber(std::string_view text) {
  uint64_t value = 0;
  for (const char c : text) {
    if (c >= '0' && c <= '9') {
      value = value * 16 + static_cast<uint64_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      value = value * 16 + static_cast<uint64_t>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      value = value * 16 + static_cast<uint64_t>(c - 'A' + 10);
    } else if (!std::isalpha(static_cast<unsigned char>(c))) {
      break;
    }
  }
  return value;
}

}  // namespace qvx

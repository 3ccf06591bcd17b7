/*
 * Reads a report template from INI-like text and answers lookups by name for its bands, memos,
 * pictures and variables. Load reads a file and hands its text to Parse, which goes line by line:
 * a bracketed head opens a section or creates an object, and the "key = value" lines below it fill
 * that object in. Memos and pictures are tied to their bands after the last line, so Band results
 * have their object lists filled in after a successful Parse. Find serves the three typed lookups
 * from one name table shared by the object kinds. Load and Parse report failure through false and
 * an error text, while Find throws.
 */
#include "chartpdf/ReportTemplate.h"

#include <charconv>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace qvx::chartpdf {
namespace {

// The result is a view into the caller's text, not a copy. A carriage return is dropped at the end
// alone, which is what lets files with CRLF line ends read like LF ones.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  return text;
}

// The whole text must be a number: "12.5" passes, while "12pt" stops at the "p" and fails, as does
// an empty text. On failure value keeps what it held.
bool ParseNumber(std::string_view text, double& value) {
  text = Trim(text);
  double parsed = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), parsed);
  if (ec != std::errc() || end != text.data() + text.size()) return false;
  value = parsed;
  return true;
}

// The match is case-sensitive, and what isn't one of these three words counts as false, "True" and
// "on" included.
bool ParseFlag(std::string_view text) {
  text = Trim(text);
  return text == "1" || text == "true" || text == "yes";
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// A text value: a leading and trailing quote are dropped so blanks at the ends can be kept.
std::string TextValue(std::string_view value) {
  value = Trim(value);
  // The size check keeps a lone quote from serving as both the opening and the closing one.
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
    value = value.substr(1, value.size() - 2);
  }
  std::string out;
  out.reserve(value.size());
  // "\n" in a memo's text is a line break.
  for (std::size_t i = 0; i < value.size(); ++i) {
    // The bound lets a backslash at the very end stay as it is. The two characters become a single
    // '\r', not '\n', so code that splits the text into lines has to look for '\r'.
    if (value[i] == '\\' && i + 1 < value.size() && value[i + 1] == 'n') {
      out += '\r';
      ++i;
    } else {
      out += value[i];
    }
  }
  return out;
}

}  // namespace

// Takes exactly '#' and six hex digits in either case: "#FF8000" gives 0xFF8000, red in the
// highest byte. Three-digit forms and colour names give nullopt.
std::optional<uint32_t> ParseTemplateColour(std::string_view text) {
  text = Trim(text);
  if (text.size() != 7 || text[0] != '#') return std::nullopt;
  uint32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data() + 1, text.data() + 7, value, 16);
  // from_chars stops at the first non-hex character without an error, so "#12G456" is caught by
  // the end check.
  if (ec != std::errc() || end != text.data() + 7) return std::nullopt;
  return value;
}

bool CReportTemplate::Load(const std::string& path, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot read " + path;
    return false;
  }
  std::ostringstream text;
  // An empty file sets failbit on the output stream, not on in, so it passes the check below and
  // reaches Parse as an empty string.
  text << in.rdbuf();
  if (in.bad()) {
    error = "cannot read " + path;
    return false;
  }
  return Parse(text.str(), error);
}

// Members are filled in as lines are read, so after a failure the object holds whatever came
// before the bad line. Nothing is cleared at the start either: names already in m_names count as
// used. Section heads and keys are case-sensitive.
bool CReportTemplate::Parse(std::string_view text, std::string& error) {
  enum class Section { None, Page, Variables, Band, Memo, Picture };
  Section section = Section::None;
  int index = -1;
  int lineNumber = 0;
  const auto fail = [&](const std::string& why) {
    error = "line " + std::to_string(lineNumber) + ": " + why;
    return false;
  };
  while (!text.empty()) {
    const std::size_t eol = text.find('\n');
    // For a last line without a newline eol is npos, and substr then takes all that is left.
    std::string_view line = Trim(text.substr(0, eol));
    text = eol == std::string_view::npos ? std::string_view() : text.substr(eol + 1);
    ++lineNumber;
    // Comments are recognised at the start of a line alone; a ';' or '#' further along belongs to
    // the value, which is what allows "Colour = #FF8000".
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line.front() == '[') {
      // A line of just "[" fails here, so size() - 2 below can't wrap around.
      if (line.back() != ']') return fail("section without ']'");
      const std::string_view head = Trim(line.substr(1, line.size() - 2));
      const std::size_t colon = head.find(':');
      const std::string_view kind = Trim(head.substr(0, colon));
      // The first colon splits the head, so "[Memo: a:b]" has the kind "Memo" and the name "a:b".
      const std::string name(colon == std::string_view::npos ? "" : Trim(head.substr(colon + 1)));
      // "[Page]" and "[Variables]" take no name and may come more than once; later values
      // overwrite earlier ones.
      if (kind == "Page" && colon == std::string_view::npos) {
        section = Section::Page;
        continue;
      }
      if (kind == "Variables" && colon == std::string_view::npos) {
        section = Section::Variables;
        continue;
      }
      if (name.empty()) return fail("unknown section " + std::string(head));
      // Names are unique across the kinds, so a memo can't share its name with a band.
      if (m_names.count(name) != 0) return fail("the name " + name + " is used twice");
      if (kind == "Band") {
        section = Section::Band;
        // The object is remembered by index, not by pointer, because a later push_back may move
        // the elements.
        index = static_cast<int>(m_bands.size());
        m_bands.push_back(TemplateBand{});
        m_bands.back().name = name;
        m_names.emplace(name, std::make_pair(Kind::Band, index));
      } else if (kind == "Memo") {
        section = Section::Memo;
        index = static_cast<int>(m_memos.size());
        m_memos.push_back(TemplateMemo{});
        m_memos.back().name = name;
        m_names.emplace(name, std::make_pair(Kind::Memo, index));
      } else if (kind == "Picture") {
        section = Section::Picture;
        index = static_cast<int>(m_pictures.size());
        m_pictures.push_back(TemplatePicture{});
        m_pictures.back().name = name;
        m_names.emplace(name, std::make_pair(Kind::Picture, index));
      } else {
        return fail("unknown section kind " + std::string(kind));
      }
      continue;
    }
    // The first '=' splits the line, so a value may contain more of them.
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) return fail("line without '='");
    const std::string_view key = Trim(line.substr(0, eq));
    const std::string_view value = Trim(line.substr(eq + 1));
    double number = 0;
    // Tried on each value, textual ones too; a failure matters just where needNumber is called.
    const bool isNumber = ParseNumber(value, number);
    const auto needNumber = [&](double& target) {
      if (!isNumber) return fail(std::string(key) + " needs a number");
      target = number;
      return true;
    };
    // "none" and an empty value are accepted and leave target without a colour; other unreadable
    // values are errors.
    const auto needColour = [&](std::optional<uint32_t>& target) {
      target = ParseTemplateColour(value);
      if (!target && !EqualsNoCase(value, "none") && !value.empty()) {
        return fail(std::string(key) + " needs #RRGGBB or none");
      }
      return true;
    };
    // Keys that no branch below knows leave ok true and are skipped without an error.
    bool ok = true;
    switch (section) {
      case Section::None:
        return fail("a value outside any section");
      case Section::Variables:
        m_variables[std::string(key)] = std::string(value);
        break;
      case Section::Page:
        if (key == "PaperSize") {
          // PaperSize writes the same two fields as Width and Height, so whichever line comes
          // later wins.
          if (EqualsNoCase(value, "A4")) {
            PageWidth = kA4Width;
            PageHeight = kA4Height;
          } else if (EqualsNoCase(value, "Letter")) {
            PageWidth = kLetterWidth;
            PageHeight = kLetterHeight;
          } else {
            return fail("PaperSize is A4 or Letter");
          }
        } else if (key == "Width") {
          ok = needNumber(PageWidth);
        } else if (key == "Height") {
          ok = needNumber(PageHeight);
        } else if (key == "MarginLeft") {
          ok = needNumber(MarginLeft);
        } else if (key == "MarginTop") {
          ok = needNumber(MarginTop);
        } else if (key == "MarginRight") {
          ok = needNumber(MarginRight);
        } else if (key == "MarginBottom") {
          ok = needNumber(MarginBottom);
        }
        break;
      case Section::Band: {
        TemplateBand& band = m_bands[static_cast<std::size_t>(index)];
        if (key == "Height") {
          ok = needNumber(band.height);
        } else if (key == "Background") {
          ok = needColour(band.background);
        } else if (key == "StartNewPage") {
          band.startNewPage = ParseFlag(value);
        } else if (key == "KeepWithNext") {
          band.keepWithNext = ParseFlag(value);
        }
        break;
      }
      case Section::Memo: {
        TemplateMemo& memo = m_memos[static_cast<std::size_t>(index)];
        if (key == "Band") {
          memo.band = std::string(value);
        } else if (key == "Left") {
          ok = needNumber(memo.left);
        } else if (key == "Top") {
          ok = needNumber(memo.top);
        } else if (key == "Width") {
          ok = needNumber(memo.width);
        } else if (key == "Height") {
          ok = needNumber(memo.height);
        } else if (key == "Font") {
          memo.font = std::string(value);
        } else if (key == "Size") {
          ok = needNumber(memo.size);
        } else if (key == "Weight") {
          memo.bold = EqualsNoCase(value, "bold");
        } else if (key == "Italic") {
          memo.italic = ParseFlag(value);
        } else if (key == "Colour" || key == "Color") {
          std::optional<uint32_t> colour;
          ok = needColour(colour);
          // "none" turns into 0, black, because this field has no unset state, unlike the
          // background.
          memo.colour = colour.value_or(0);
        } else if (key == "Background") {
          ok = needColour(memo.background);
        } else if (key == "Align") {
          // Values other than "center" and "right" give 0. VAlign below differs: its fallback is
          // 1, with 0 for "top" and 2 for "bottom".
          memo.align = EqualsNoCase(value, "center") ? 1 : EqualsNoCase(value, "right") ? 2 : 0;
        } else if (key == "VAlign") {
          memo.valign = EqualsNoCase(value, "top") ? 0 : EqualsNoCase(value, "bottom") ? 2 : 1;
        } else if (key == "PaddingX") {
          ok = needNumber(memo.paddingX);
        } else if (key == "PaddingY") {
          ok = needNumber(memo.paddingY);
        } else if (key == "Border") {
          // Cleared first so that a repeated Border line replaces the earlier one. "LR" keeps
          // those two sides; letters must be upper case and other characters are dropped.
          memo.borders.clear();
          if (EqualsNoCase(value, "all")) {
            memo.borders = "LTRB";
          } else if (!EqualsNoCase(value, "none")) {
            for (char c : value) {
              if (c == 'L' || c == 'T' || c == 'R' || c == 'B') memo.borders += c;
            }
          }
        } else if (key == "BorderColour" || key == "BorderColor") {
          std::optional<uint32_t> colour;
          ok = needColour(colour);
          memo.borderColour = colour.value_or(0);
        } else if (key == "BorderWidth") {
          ok = needNumber(memo.borderWidth);
        } else if (key == "Stretch") {
          memo.stretch = ParseFlag(value);
        } else if (key == "Visible") {
          memo.visible = ParseFlag(value);
        } else if (key == "Text") {
          memo.text = TextValue(line.substr(eq + 1));
        }
        break;
      }
      case Section::Picture: {
        TemplatePicture& picture = m_pictures[static_cast<std::size_t>(index)];
        if (key == "Band") {
          picture.band = std::string(value);
        } else if (key == "Left") {
          ok = needNumber(picture.left);
        } else if (key == "Top") {
          ok = needNumber(picture.top);
        } else if (key == "Width") {
          ok = needNumber(picture.width);
        } else if (key == "Height") {
          ok = needNumber(picture.height);
        }
        break;
      }
    }
    // The helper that returned false has already set error with the line number.
    if (!ok) return false;
  }
  // Checked after the last line because size and margins may come in any order. More than 1 point
  // must remain between the margins: with a width of 200, margins of 100 and 99 are refused and
  // 100 and 98 pass.
  if (PageWidth <= MarginLeft + MarginRight + 1 || PageHeight <= MarginTop + MarginBottom + 1 ||
      PageWidth > 14400 || PageHeight > 14400) {
    error = "the page is too small or too large for its margins";
    return false;
  }
  // Objects join their bands; a band that does not exist is a broken template.
  const auto bandIndex = [&](const std::string& band, int& out) {
    // Names are never empty, so an object with an empty band name fails here too.
    const auto it = m_names.find(band);
    if (it == m_names.end() || it->second.first != Kind::Band) return false;
    out = it->second.second;
    return true;
  };
  // Running after the whole text is read lets a memo stand above its band in the file. Indices are
  // added in file order.
  for (std::size_t i = 0; i < m_memos.size(); ++i) {
    int b = 0;
    if (!bandIndex(m_memos[i].band, b)) {
      error = "memo " + m_memos[i].name + " names no band";
      return false;
    }
    m_bands[static_cast<std::size_t>(b)].memos.push_back(static_cast<int>(i));
  }
  for (std::size_t i = 0; i < m_pictures.size(); ++i) {
    int b = 0;
    if (!bandIndex(m_pictures[i].band, b)) {
      error = "picture " + m_pictures[i].name + " names no band";
      return false;
    }
    m_bands[static_cast<std::size_t>(b)].pictures.push_back(static_cast<int>(i));
  }
  return true;
}

// An unknown name gives null, which callers can treat as an absent object, but a name of another
// kind throws. The pointer leads into the template's own storage, so it must not outlive the
// template or be kept across another Parse.
const void* CReportTemplate::Find(std::string_view name, Kind kind) const {
  const auto it = m_names.find(name);
  if (it == m_names.end()) return nullptr;
  if (it->second.first != kind) {
    throw std::runtime_error("template object " + std::string(name) + " is of the wrong kind");
  }
  const auto i = static_cast<std::size_t>(it->second.second);
  switch (kind) {
    case Kind::Band:
      return &m_bands[i];
    case Kind::Memo:
      return &m_memos[i];
    case Kind::Picture:
      return &m_pictures[i];
  }
  return nullptr;
}

// The cast from void* is valid because Find returns an element of the requested kind or null; the
// kind passed and the type cast to must stay paired, here and in the two lookups below.
const TemplateBand* CReportTemplate::Band(std::string_view name) const {
  return static_cast<const TemplateBand*>(Find(name, Kind::Band));
}

const TemplateMemo* CReportTemplate::Memo(std::string_view name) const {
  return static_cast<const TemplateMemo*>(Find(name, Kind::Memo));
}

const TemplatePicture* CReportTemplate::Picture(std::string_view name) const {
  return static_cast<const TemplatePicture*>(Find(name, Kind::Picture));
}

// An unset variable and one set to nothing both come back as an empty string.
std::string CReportTemplate::Variable(std::string_view name) const {
  const auto it = m_variables.find(name);
  return it == m_variables.end() ? std::string() : std::string(Trim(it->second));
}

}  // namespace qvx::chartpdf

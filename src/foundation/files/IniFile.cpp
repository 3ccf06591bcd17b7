/*
 * Reads INI text into sections that keep their order, looks values up, changes them and writes the
 * text back. ReadFile, ParseText and LoadBuiltinTables all store through SetValue, so loading adds
 * to what is already held and a repeated name takes the later value; call Reset first to start
 * afresh. Names and values sit in parallel vectors beside an index from name to position, and
 * SetValue, DeleteValue and Reset keep these in step. WriteFile and GetText share AppendContent.
 * ReadIniFileValue stores nothing and scans the file for a single value.
 */
#include "foundation/files/IniFile.h"

#include <cstdio>
#include <limits>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "foundation/files/BuiltinResources.h"
#include "platform/AtomicFile.h"
#include "platform/WholeFile.h"

namespace qvx {

namespace {

constexpr std::string_view kWhiteSpace = " \t\r\n\v\f";
constexpr char kEndOfText = '\x1A';  // Ctrl-Z: text written on some systems ends here

std::string_view TrimLeft(std::string_view s, std::string_view chars) {
  const auto pos = s.find_first_not_of(chars);
  return pos == std::string_view::npos ? std::string_view() : s.substr(pos);
}

std::string_view TrimRight(std::string_view s, std::string_view chars) {
  const auto pos = s.find_last_not_of(chars);
  return pos == std::string_view::npos ? std::string_view() : s.substr(0, pos + 1);
}

bool IsHeader(std::string_view line) {
  // The length test stops a lone "[" or "]" from counting; "[]" is a header with an empty name.
  return line.size() >= 2 && line.front() == '[' && line.back() == ']';
}

// Splits "name = value" at the first '='. False for a line without '=' or with an empty name.
bool SplitPair(std::string_view line, std::string_view& name, std::string_view& value) {
  // Later '=' signs belong to the value: "a = b=c" gives "a" and "b=c". Both results are views
  // into line and last only as long as its text. White space before the name is left for the
  // caller to trim.
  const auto eq = line.find('=');
  if (eq == std::string_view::npos) return false;
  name = TrimRight(line.substr(0, eq), kWhiteSpace);
  if (name.empty()) return false;
  value = TrimLeft(line.substr(eq + 1), kWhiteSpace);
  return true;
}

// Reads the whole file as bytes. False when it cannot be read whole (nothing there, a folder,
// a failed read), so a half-read file is never taken for a whole one.
bool ReadWholeFile(const std::string& path, std::string& out) {
  if (path.empty()) return false;
  std::string data;
  std::error_code ec;
  if (!platform::ReadWholeFile(path, data, ec)) return false;
  // out is touched only after a complete read, so a failure leaves the caller's text as it was.
  out = std::move(data);
  return true;
}

// Calls fn(line) for each line of file text with white space trimmed from both ends and empty
// lines left out. Lines end at LF (a CR before it goes with the trimming); Ctrl-Z ends the text.
// fn returns false to stop.
template <typename Fn>
void ForEachFileLine(std::string_view text, Fn&& fn) {
  const auto eot = text.find(kEndOfText);
  if (eot != std::string_view::npos) text = text.substr(0, eot);
  while (!text.empty()) {
    const auto lf = text.find('\n');
    // On a last line without LF, lf is npos and substr takes all the rest.
    std::string_view line = text.substr(0, lf);
    text = lf == std::string_view::npos ? std::string_view() : text.substr(lf + 1);
    line = TrimRight(TrimLeft(line, kWhiteSpace), kWhiteSpace);
    if (line.empty()) continue;
    if (!fn(line)) return;
  }
}

// strtol-style decimal conversion, independent of the locale: leading white space, an optional
// sign, then digits up to the first other character; no digits give 0, overflow saturates.
template <typename T>
T ParseDecimal(std::string_view s) {
  s = TrimLeft(s, kWhiteSpace);
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  // A negative number may be one larger in magnitude: for 32 bits the limit is 2147483648 instead
  // of 2147483647.
  const uint64_t limit = negative ? static_cast<uint64_t>(std::numeric_limits<T>::max()) + 1
                                  : static_cast<uint64_t>(std::numeric_limits<T>::max());
  uint64_t magnitude = 0;
  for (char c : s) {
    if (c < '0' || c > '9') break;
    const unsigned digit = static_cast<unsigned>(c - '0');
    // Tests for overflow before multiplying. With limit 2147483647 and magnitude 214748364, digit
    // 7 still fits, since (limit - 7) / 10 is 214748364; digit 8 gives 214748363 and saturates.
    if (magnitude > (limit - digit) / 10) {
      magnitude = limit;  // saturate, but keep going past the remaining digits
      continue;
    }
    magnitude = magnitude * 10 + digit;
  }
  if (!negative) return static_cast<T>(magnitude);
  // The minimum has no positive counterpart in T, so it is returned directly and never negated.
  if (magnitude == limit) return std::numeric_limits<T>::min();
  return static_cast<T>(-static_cast<T>(magnitude));
}

// Appends text to an INI line. Bytes that would end the line or the text when read back (CR,
// LF, NUL, Ctrl-Z) are written as blanks, so a value can never add lines or sections of its own
// or cut off the rest of the file.
void AppendClean(std::string& out, std::string_view text) {
  // Only the part appended now is checked; line ends already in out must survive.
  const size_t start = out.size();
  out.append(text);
  for (size_t i = start; i < out.size(); ++i) {
    const char c = out[i];
    if (c == '\r' || c == '\n' || c == '\0' || c == kEndOfText) out[i] = ' ';
  }
}

}  // namespace

CIniFile::CIniFile() = default;

CIniFile::CIniFile(std::string path) : m_path(std::move(path)) {}

CIniFile::~CIniFile() = default;

// Merges the file into the present content; on a failed read nothing changes. A section comes into
// being with its first pair, so a header without pairs leaves no trace. Pairs ahead of any header
// go to the section with the empty name. Lines that are neither header nor pair are skipped.
bool CIniFile::ReadFile() {
  std::string text;
  if (!ReadWholeFile(m_path, text)) return false;
  std::string section;
  ForEachFileLine(text, [&](std::string_view line) {
    std::string_view name, value;
    if (IsHeader(line)) {
      section.assign(line.substr(1, line.size() - 2));
    } else if (SplitPair(line, name, value)) {
      SetValue(section, name, value, true);
    }
    return true;
  });
  return true;
}

bool CIniFile::ParseText(const char* text) {
  if (text == nullptr) return true;
  return ParseText(std::string_view(text));
}

// Differs from ReadFile in its line rules: CR or LF alone ends a line, NUL ends the text, Ctrl-Z
// does not, and only blanks are trimmed from the line ends, so a tab at the end of a value stays.
bool CIniFile::ParseText(std::string_view text) {
  const auto nul = text.find('\0');
  if (nul != std::string_view::npos) text = text.substr(0, nul);
  std::string section;
  while (!text.empty()) {
    const auto end = text.find_first_of("\r\n");
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    line = TrimRight(TrimLeft(line, " "), " ");
    // Also drops the empty line found between the CR and LF of a pair. No header or pair is
    // shorter than two characters.
    if (line.size() < 2) continue;
    std::string_view name, value;
    if (IsHeader(line)) {
      section.assign(line.substr(1, line.size() - 2));
    } else if (SplitPair(line, name, value)) {
      SetValue(section, name, value, true);
    }
  }
  return true;
}

// False means only that the resource is not in the program; the parsing itself cannot fail.
bool CIniFile::LoadBuiltinTables() {
  const auto resource = GetBuiltinResource(kBuiltinTablesResource);
  if (!resource) return false;
  return ParseText(*resource);
}

void CIniFile::AppendContent(std::string& out, std::string_view lineEnd) const {
  for (size_t s = 0; s < m_sections.size(); ++s) {
    const key& k = m_sections[s];
    // A section emptied by DeleteValue stays in memory but gets no header in the text.
    if (k.names.empty()) continue;
    out += '[';
    AppendClean(out, m_sectionNames[s]);
    out += ']';
    out += lineEnd;
    for (size_t i = 0; i < k.names.size(); ++i) {
      AppendClean(out, k.names[i]);
      out += '=';
      // White space around a value does not survive a round trip: " x " is written as it is, but
      // ReadFile gives back "x".
      AppendClean(out, k.values[i]);
      out += lineEnd;
    }
  }
}

bool CIniFile::WriteFile(NewFileMode mode) {
  std::string text;
  for (const auto& comment : headerComments) {
    text += ';';
    AppendClean(text, comment);
    text += "\r\n";
  }
  AppendContent(text, "\r\n");

  std::error_code ec;
  // Left unset, the choice of mode stays with the platform call; OwnerOnly asks for read and write
  // by the owner alone.
  std::optional<mode_t> newFileMode;
  if (mode == NewFileMode::OwnerOnly) newFileMode = 0600;
  if (m_path.empty()) {
    // An empty path is refused here with an error code of its own, so the message below has a
    // reason to show.
    ec = std::make_error_code(std::errc::no_such_file_or_directory);
  } else if (platform::WriteFileAtomically(m_path, text, ec, newFileMode)) {
    return true;
  }
  m_lastError = "Cannot write file " + m_path + ": " + ec.message();
  return false;
}

// Unlike WriteFile, leaves out headerComments and ends lines with a bare LF.
std::string CIniFile::GetText() const {
  std::string text;
  AppendContent(text, "\n");
  return text;
}

// Sections, their names and the index refer to each other by position, so they are cleared
// together. The path, headerComments and the last error stay.
void CIniFile::Reset() {
  m_sections.clear();
  m_sectionNames.clear();
  m_sectionIndex.clear();
}

int32_t CIniFile::GetSectionCount() const { return static_cast<int32_t>(m_sections.size()); }

std::string CIniFile::GetSectionName(int32_t index) const {
  // A negative index is a caller's mistake and throws, while one past the end just gives an empty
  // name.
  if (index < 0) throw std::invalid_argument("CIniFile::GetSectionName: negative section index");
  if (static_cast<size_t>(index) >= m_sectionNames.size()) return {};
  return m_sectionNames[static_cast<size_t>(index)];
}

int32_t CIniFile::FindSection(std::string_view section) const {
  const auto it = m_sectionIndex.find(section);
  return it == m_sectionIndex.end() ? -1 : it->second;
}

int32_t CIniFile::FindValue(int32_t sectionIndex, std::string_view name) const {
  // Accepts the -1 of a failed FindSection, so callers can chain the two lookups without a test
  // between them.
  if (sectionIndex < 0 || static_cast<size_t>(sectionIndex) >= m_sections.size()) return -1;
  const NameIndex& index = m_sections[static_cast<size_t>(sectionIndex)].index;
  const auto it = index.find(name);
  return it == index.end() ? -1 : it->second;
}

// A miss sets m_lastError and returns the default; a hit leaves an older error text in place. A
// value that is present but empty is a hit and comes back empty, not as the default.
std::string CIniFile::GetValue(std::string_view section, std::string_view name,
                               std::string_view defaultValue) const {
  const int32_t s = FindSection(section);
  if (s < 0) {
    m_lastError = "Unable to locate specified key.";
    return std::string(defaultValue);
  }
  const int32_t v = FindValue(s, name);
  if (v < 0) {
    m_lastError = "Unable to locate specified value.";
    return std::string(defaultValue);
  }
  return m_sections[static_cast<size_t>(s)].values[static_cast<size_t>(v)];
}

int32_t CIniFile::GetValueI(std::string_view section, std::string_view name,
                            int32_t defaultValue) const {
  const std::string text = GetValue(section, name, "");
  // An empty value counts as missing and gives the default, but text without leading digits, such
  // as "abc", gives 0.
  return text.empty() ? defaultValue : ParseDecimal<int32_t>(text);
}

int64_t CIniFile::GetValueI64(std::string_view section, std::string_view name,
                              int64_t defaultValue) const {
  const std::string text = GetValue(section, name, "");
  return text.empty() ? defaultValue : ParseDecimal<int64_t>(text);
}

bool CIniFile::SetValue(std::string_view section, std::string_view name, std::string_view value,
                        bool create) {
  int32_t s = FindSection(section);
  if (s < 0) {
    // Without create only existing values change; a missing section or name gives false and adds
    // nothing.
    if (!create) return false;
    s = static_cast<int32_t>(m_sections.size());
    m_sectionNames.emplace_back(section);
    m_sections.emplace_back();
    m_sectionIndex.emplace(std::string(section), s);
  }
  // Taken only after a new section has been appended, because growing m_sections may move its
  // elements.
  key& k = m_sections[static_cast<size_t>(s)];
  int32_t v = FindValue(s, name);
  if (v < 0) {
    if (!create) return false;
    v = static_cast<int32_t>(k.names.size());
    // The name, its value slot and its index entry are added together; v is the position all three
    // share.
    k.names.emplace_back(name);
    k.values.emplace_back();
    k.index.emplace(std::string(name), v);
  }
  k.values[static_cast<size_t>(v)].assign(value);
  return true;
}

bool CIniFile::SetValueI(std::string_view section, std::string_view name, int32_t value,
                         bool create) {
  return SetValue(section, name, std::to_string(value), create);
}

bool CIniFile::SetValueI64(std::string_view section, std::string_view name, int64_t value,
                           bool create) {
  return SetValue(section, name, std::to_string(value), create);
}

bool CIniFile::DeleteValue(std::string_view section, std::string_view name) {
  const int32_t s = FindSection(section);
  const int32_t v = FindValue(s, name);
  if (v < 0) return false;
  key& k = m_sections[static_cast<size_t>(s)];
  k.names.erase(k.names.begin() + v);
  k.values.erase(k.values.begin() + v);
  k.index.erase(k.index.find(name));
  // Entries behind the removed one moved down a place. After deleting position 1 of three, the
  // index entry holding 2 must become 1, or lookups would read the wrong value.
  for (auto& [n, i] : k.index)
    if (i > v) --i;
  return true;
}

// Reads the file anew on each call, and gives an empty string alike for an unreadable file, a
// missing name and an empty value.
std::string ReadIniFileValue(const std::string& path, std::string_view section,
                             std::string_view name) {
  std::string text;
  if (!ReadWholeFile(path, text)) return {};
  bool inSection = false;
  std::string result;
  ForEachFileLine(text, [&](std::string_view line) {
    std::string_view n, v;
    if (IsHeader(line)) {
      // Set anew at each header, so a section that appears twice in the file is searched in both
      // places.
      inSection = line.substr(1, line.size() - 2) == section;
    } else if (inSection && SplitPair(line, n, v) && n == name) {
      result.assign(v);
      // Stops at the first match, whereas ReadFile lets a later duplicate win.
      return false;
    }
    return true;
  });
  return result;
}

}  // namespace qvx

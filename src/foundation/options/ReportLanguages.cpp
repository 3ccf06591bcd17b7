/*
 * Finds the report languages in a folder and loads one of them into a translation table that is
 * then searched by section and text. Loading empties the table, reads the .lng file whole and
 * parses it line by line; a line that does not fit the format is skipped without an error. Plain
 * and quoted keys share one table, told apart by a leading kind byte. Entries are unescaped when
 * stored but lookups are not, so callers pass the unescaped key.
 */
#include "foundation/options/ReportLanguages.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "foundation/text/TextUtils.h"
#include "platform/WholeFile.h"

namespace qvx {

namespace {

constexpr char kPlainKey = '\x01';
constexpr char kQuotedKey = '\x02';

std::string_view TrimView(std::string_view text) {
  while (!text.empty() && IsSpaceAscii(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsSpaceAscii(text.back())) text.remove_suffix(1);
  return text;
}

// The search resumes after the inserted text, so a replacement is never replaced again. The
// pattern must not be empty, or the loop would not end.
std::string ReplaceAll(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t pos = text.find(from); pos != std::string::npos;
       pos = text.find(from, pos + to.size())) {
    text.replace(pos, from.size(), to);
  }
  return text;
}

// \' stands for a quotation mark and {sp} for a non-breaking space of the HTML output.
std::string Unescape(std::string_view text) {
  return ReplaceAll(ReplaceAll(std::string(text), "\\'", "\""), "{sp}", "&nbsp;");
}

// The kind byte keeps a plain and a quoted key with the same text apart, and the separator keeps
// section "ab" with key "c" from matching section "a" with key "bc".
std::string MakeKey(char kind, std::string_view section, std::string_view key) {
  std::string full;
  full.reserve(section.size() + key.size() + 2);
  full.push_back(kind);
  full.append(section);
  full.push_back('\x05');
  full.append(key);
  return full;
}

std::string Lookup(const CTranslationTable& table, char kind, std::string_view section,
                   std::string_view key) {
  const CStrToStrNode probe(MakeKey(kind, section, key), std::string_view());
  const CStrToStrNode* node = table.Find(&probe);
  return node ? std::string(node->ValueText()) : std::string();
}

}  // namespace

void ListReportLanguages(const std::string& languagesFolder, std::vector<std::string>& names) {
  names.clear();
  namespace fs = std::filesystem;
  // With an error code, a missing folder gives an empty list instead of an exception.
  std::error_code ec;
  fs::directory_iterator it(languagesFolder, ec);
  if (ec) return;
  for (const fs::directory_entry& entry : it) {
    std::error_code typeError;
    if (!entry.is_regular_file(typeError)) continue;
    const std::string file = entry.path().filename().string();
    // The length test drops a file named just ".lng", so the name below has at least one character
    // and front() and back() are valid.
    if (file.size() <= 4 || file.compare(file.size() - 4, 4, ".lng") != 0) continue;
    const std::string name = file.substr(0, file.size() - 4);
    // LoadReportLanguage trims the name it is given, so a file with outer spaces in its name could
    // be listed but not loaded.
    if (IsSpaceAscii(name.front()) || IsSpaceAscii(name.back())) continue;
    names.push_back(name);
  }
  SortStringArray(names);
}

// The first entry for a key wins: a duplicate returns false and its node is freed here. Otherwise
// release() hands the node to the table.
bool AddTranslation(CTranslationTable& table, char kind, std::string_view section,
                    std::string_view key, std::string_view value) {
  auto node = std::make_unique<CStrToStrNode>(MakeKey(kind, section, key), value);
  if (table.Find(node.get()) != nullptr) return false;
  table.Insert(node.release());
  return true;
}

void ParseReportLanguageText(CTranslationTable& table, std::string_view text) {
  std::string section;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = TrimView(text.substr(start, end - start));
    start = end + 1;
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      const std::size_t close = line.find(']');
      // A header without ']' leaves the previous section in force; entries before the first header
      // belong to the section "".
      if (close != std::string_view::npos) section = std::string(line.substr(1, close - 1));
      continue;
    }
    char kind;
    std::string_view key;
    std::string_view rest;
    if (line.front() == '"') {
      const std::size_t close = line.find('"', 1);
      if (close == std::string_view::npos) continue;
      kind = kQuotedKey;
      key = line.substr(1, close - 1);
      rest = line.substr(close + 1);
    } else {
      const std::size_t eq = line.find('=');
      if (eq == std::string_view::npos) continue;
      kind = kPlainKey;
      key = TrimView(line.substr(0, eq));
      // The '=' stays in the rest, so both key forms pass the same check below.
      rest = line.substr(eq);
    }
    rest = TrimView(rest);
    if (rest.empty() || rest.front() != '=') continue;
    rest = TrimView(rest.substr(1));
    std::string_view value = rest;
    if (!rest.empty() && rest.front() == '"') {
      const std::size_t close = rest.find('"', 1);
      if (close == std::string_view::npos) continue;
      // Text after the closing quote is ignored: "a" = "b" c stores b.
      value = rest.substr(1, close - 1);
    }
    if (key.empty() || value.empty()) continue;
    // Unescaping waits until the delimiters are found, so a quotation mark written as \' cannot
    // end a key or value early.
    AddTranslation(table, kind, section, Unescape(key), Unescape(value));
  }
}

bool LoadReportLanguage(CTranslationTable& table, const std::string& languagesFolder,
                        std::string_view name) {
  // Emptied before any check, so a failed load leaves no entries of the previous language.
  table.RemoveAll();
  const std::string_view trimmed = TrimView(name);
  // A language is a file of the Languages folder: a name can never point elsewhere.
  if (trimmed.empty() || trimmed.find_first_of("/\\") != std::string_view::npos || trimmed == "." ||
      trimmed == "..") {
    return false;
  }
  std::string path = languagesFolder;
  if (!path.empty() && path.back() != '/') path.push_back('/');
  path.append(trimmed);
  path.append(".lng");
  std::string text;
  std::error_code ec;
  if (!platform::ReadWholeFile(path, text, ec)) return false;
  ParseReportLanguageText(table, text);
  return true;
}

std::string TranslateText(const CTranslationTable& table, std::string_view section,
                          std::string_view key) {
  return Lookup(table, kPlainKey, section, key);
}

std::string TranslateTextEx(const CTranslationTable& table, std::string_view section,
                            std::string_view key) {
  return Lookup(table, kQuotedKey, section, key);
}

// The tables must be different objects, since emptying the destination first would also empty the
// source. Nodes carry their own next link, so each is built anew; KeyText already holds the kind
// and section.
void CopyTranslationTable(CTranslationTable& destination, const CTranslationTable& source) {
  destination.RemoveAll();
  for (const CStrToStrNode* n = source.Head(); n != nullptr; n = n->next) {
    destination.Insert(new CStrToStrNode(n->KeyText(), n->ValueText()));
  }
}

}  // namespace qvx

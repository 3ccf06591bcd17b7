// Report language files (Languages/<name>.lng) and the translation tables reports are written
// with. A table is used by one thread at a time; the functions keep no state of their own.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "foundation/lists/HList.h"
#include "foundation/rules/AgentTable.h"

namespace qvx {

// Translations of one language, ordered by key. A key is the kind character (U+0001 for a key
// written without quotes, U+0002 for one written in double quotes), the section name, U+0005 and
// the entry key; the value is the translated text. Each key occurs once: the first definition
// in the file wins.
//
// A language file, for example Languages/Deutsch.lng:
//   ; comment
//   [Report]
//   Title=Web-Statistik
//   "Visitors" = "Besucher pro Tag"
// In keys and values \' stands for a quotation mark and {sp} for a non-breaking space.
using CTranslationTable = HList<CStrToStrNode>;

// The language names: every file directly in languagesFolder whose name ends in ".lng", without
// that extension, leaving out names that begin or end with white space, sorted by byte value
// (case-sensitive). A missing folder gives an empty list.
void ListReportLanguages(const std::string& languagesFolder, std::vector<std::string>& names);

// Empties the table, then reads languagesFolder + the trimmed name + ".lng" into it. False, with
// the table left empty, for an empty name, a name holding a folder separator, or a file that
// cannot be opened; lines that are not entries are skipped.
bool LoadReportLanguage(CTranslationTable& table, const std::string& languagesFolder,
                        std::string_view name);

// Adds the entries of language-file text (as LoadReportLanguage reads a file) to the table.
void ParseReportLanguageText(CTranslationTable& table, std::string_view text);

// The translation of a key written without quotes ("" when missing).
std::string TranslateText(const CTranslationTable& table, std::string_view section,
                          std::string_view key);
// The translation of a key written in double quotes ("" when missing).
std::string TranslateTextEx(const CTranslationTable& table, std::string_view section,
                            std::string_view key);

// Empties destination, then copies every entry of source into it.
void CopyTranslationTable(CTranslationTable& destination, const CTranslationTable& source);

// Adds an entry of the kind ('\x01' plain, '\x02' quoted); false when the key is already there.
bool AddTranslation(CTranslationTable& table, char kind, std::string_view section,
                    std::string_view key, std::string_view value);

}  // namespace qvx

// The one translation table of the web-reporting library: loaded from the report language's
// file when UpdateTranslation finds the options or the file changed, consulted under its lock
// by every lookup. Safe on any thread; the file is read outside the lock.
#pragma once

#include <string>
#include <string_view>

#include "foundation/options/ReportLanguages.h"

namespace qvx {

// (Re)loads the table when Main.cfg or the language file changed since the last load: the
// language is Main.cfg's DynamicReportLanguage, else ReportLanguage; English or none empties
// the table. True when a table with at least one entry is in force afterwards.
bool LoadTranslation();

// The entry of the section for a key written without quotes, or in quotes; "" when none.
std::string LookupTranslationByKey(std::string_view section, std::string_view key);
std::string LookupTranslationByText(std::string_view section, std::string_view text);

// The quoted-text translation in section "Report" / "Dynamic HTML Report", or the text itself.
std::string TranslateWebReportText(std::string_view text);
std::string TranslateDynamicReportText(std::string_view text);

// A copy of the table for a report writer.
void CopyWebTranslation(CTranslationTable& destination);

}  // namespace qvx

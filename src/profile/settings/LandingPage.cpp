/*
 * Describes a landing page as text and grades a visit's entry against it, testing the engine
 * first, then the file, then the query parameter.
 */
#include "profile/settings/LandingPage.h"

#include "foundation/text/TextUtils.h"
#include "profile/filters/FilterMasks.h"

namespace qvx {

std::string CLandingPage::GetDescription() const {
  std::string text = FileName.empty() ? std::string("*") : FileName;
  if (!QueryParameterName.empty()) {
    text += '?';
    text += QueryParameterName;
    if (!QueryParameterValue.empty()) {
      text += '=';
      text += QueryParameterValue;
    }
  }
  if (!SearchEngine.empty()) {
    text += "; ";
    text += SearchEngine;
  }
  return text;
}

int32_t CLandingPage::MatchVisitEntry(std::string_view entryFile, std::string_view entryQuery,
                                      std::string_view engine,
                                      const IFilterProfile& profile) const {
  if (StrICmpAscii(engine, SearchEngine) != 0) return 0;
  int32_t result = 0;
  if (!FileName.empty()) {
    // Without a '?' find returns npos and substr keeps the whole text.
    const std::string_view stem = entryFile.substr(0, entryFile.find('?'));
    if (!MatchFileMask(stem, &profile, FileName, FileNameCaseSensitive, false, {},
                       kFileKindUnknown)) {
      return 1;
    }
    result = 2;
  }
  // The file result stands alone here: 2 after a match, 0 when the page names no file either.
  if (QueryParameterName.empty()) return result;
  // Without a value mask the parameter may carry any value (or none).
  std::string mask = QueryParameterName;
  // The name "src" without a value gives the mask "src=*", with the value "ad" it gives "src=ad".
  mask += '=';
  mask += QueryParameterValue.empty() ? std::string_view("*") : QueryParameterValue;
  return MatchQueryParamMask(mask, entryQuery, QueryParameterCaseSensitive) ? 2 : 1;
}

}  // namespace qvx

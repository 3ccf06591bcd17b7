/*
 * Takes the first hit's referrer as a bounded view and leaves the matching to the overload for a
 * plain referrer; a visit without hits passes an empty one.
 */
#include "records/VisitSearchPhrase.h"

#include <cstring>
#include <string_view>

namespace qvx {

bool ExtractSearchPhrase(const CSearchEngines& engines, const CSearchEngineNode** engine,
                         int32_t* position, std::string& rawPhrase, const VisitRecord& visit) {
  std::string_view referrer;
  if (const PackedHit* first = visit.hitList.head; first != nullptr) {
    const char* text = first->Referrer();
    referrer = std::string_view(text, strnlen(text, kVisitSearchReferrerChars));
  }
  return ExtractSearchPhrase(engines, referrer, engine, position, rawPhrase);
}

}  // namespace qvx

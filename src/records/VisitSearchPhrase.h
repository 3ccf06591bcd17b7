// The search engine and raw search phrase of a visit, read from the referrer of its first hit.
// Reads the engine list and the visit only: safe from any thread that may read the visit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/rules/SearchEngines.h"
#include "records/VisitRecord.h"

namespace qvx {

// The longest referrer looked at: what a visit's referrer field holds.
inline constexpr std::size_t kVisitSearchReferrerChars = 2047;

// ExtractSearchPhrase over the referrer of the visit's first hit, cut to 2,047 bytes. False for a
// visit without hits or whose first referrer no engine matches (then *engine is null, *position
// 0 and rawPhrase empty). On true, *engine points to the engine (owned by engines), *position
// (when asked for) holds the result position and rawPhrase the undecoded phrase text.
bool ExtractSearchPhrase(const CSearchEngines& engines, const CSearchEngineNode** engine,
                         int32_t* position, std::string& rawPhrase, const VisitRecord& visit);

}  // namespace qvx

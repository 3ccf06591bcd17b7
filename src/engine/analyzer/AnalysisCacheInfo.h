// The analysis cache info of a database: the settings and definitions an analysis ran with
// (compared byte for byte before stored data is continued), the first and last hit time, the
// log flags and the stored copies of the profile, the options and the used table definitions.
// Analysis thread only.
#pragma once

#include <string>

namespace qvx {

class CAnalysisDatabase;
class CAnalyzer;

// The database folder of the cache info; stream 1 holds the records, stream 2 is the mark an
// intermediate save leaves until the run's final save.
inline constexpr char kCacheInfoFolder[] = "6C8B1435-C536-485B-87C2-D1E75E28CAB4";
inline constexpr int32_t kCacheInfoVersion = 5;
inline constexpr char kEngineVersion[] = "7.1";

// settingsText: [AnalysisEngine] EngineVersion, the profile's snapshot, the options' analysis
// keys, the ignore lists in force and the used table definitions, each an INI text of its own,
// appended in that order. definitionsText: [GeoDBs] City and Org, [SearchEngines] one key per
// engine with its fields joined by U+0001, then the four agent rule tables.
void BuildCacheFingerprints(const CAnalyzer& analyzer, std::string& settingsText,
                            std::string& definitionsText);

// The stored profile copy (.pfl form without its passwords) and options copy (Main.cfg layout
// with [DatabaseData] GeoIPOrgInfoAvailable, no passwords).
std::string BuildStoredProfileText(const CAnalyzer& analyzer);
std::string BuildStoredOptionsText(const CAnalyzer& analyzer);

// Rewrites stream 1 of the cache info folder: eight framed records (version 5; first and last
// hit time; the two log flags; settings text; definitions text; profile; options; used table
// definitions), each text NUL-terminated. False when a record could not be written.
//   04 00 00 00 | 05 00 00 00                 version
//   08 00 00 00 | 80 8e 5e 65 | 00 9c 5f 65   first and last hit time
//   02 00 00 00 | 00 01                       log flags A and B
//   NN 00 00 00 | "[AnalysisEngine]\r\n..." 00 settings text, and so on
bool WriteCacheInfo(CAnalysisDatabase& database, const CAnalyzer& analyzer);

// The unfinished mark: set by an intermediate save, removed by the final one. False when the
// storage failed.
bool SetUnfinishedMark(CAnalysisDatabase& database);
bool RemoveUnfinishedMark(CAnalysisDatabase& database);
bool HasUnfinishedMark(CAnalysisDatabase& database);

}  // namespace qvx

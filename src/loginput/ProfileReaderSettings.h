// The log reader's settings for one profile: what CLogReader needs of the profile and the
// program options, with the analysed period. Pure functions; safe on any thread for objects
// that no other thread changes.
#pragma once

#include <cstdint>

#include "loginput/LogReader.h"

namespace qvx {

class CDNSCache;
class COptions;
class CProfile;

// The reader's settings for a profile: its analysis settings (in force only with
// CustomAnalysisSettings), the program options they fall back on, the tracking image when the
// profile's logs hold tracking hits, and dnsCache (may be null; must outlive the readers) for
// host-name lookups. Each source's format is its LogFormat.
LogReaderSettings GetLogReaderSettings(const CProfile& profile, const COptions& options,
                                       const CDNSCache* dnsCache = nullptr);

// The analysed period handed to CLogReader, in the time base of hit times: "All activity" (and
// a type that gives no range) reads every line.
struct LogReaderRange {
  bool allTime = true;
  int32_t start = 0;
  int32_t end = 0;
};
LogReaderRange GetLogReaderRange(const CProfile& profile);

}  // namespace qvx

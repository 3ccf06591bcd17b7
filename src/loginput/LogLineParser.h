// CLogLineParser: turns the lines of one log into HitRecords: the parse state of the log, the
// reader's fixed settings (clock of hit times, default server, host-name lookup) and what the
// parsed lines add up to (time range, rejected lines). One thread uses one parser; a copy
// parses on another thread, its totals added back with AddTotals.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "loginput/LogParseState.h"
#include "profile/settings/HitTimeZone.h"
#include "records/HitRecord.h"

namespace qvx {

class CDNSCache;

// What parsed lines add up to: the smallest and largest corrected time of the lines parsed (0
// while none), the non-empty lines that were neither hits, header lines nor outside the analysed
// period, and whether a URL was lower-cased.
struct ParseTotals {
  int32_t firstTime = 0;
  int32_t lastTime = 0;
  int64_t rejectedLines = 0;
  bool urlsLowerCased = false;

  void Add(const ParseTotals& part);
};

class CLogLineParser {
 public:
  // Parses one line into the record; true when it is a hit. A '#' line is a header line unless
  // the log is read as an Apache log: it changes the state and gives no hit.
  bool ParseLine(std::string_view line, HitRecord& record);
  // True when the line is a header line (see ParseLine), which it then applies to the state.
  bool TakeHeaderLine(std::string_view line);

  // The totals of the lines parsed since the last call (or since the start), which it empties.
  ParseTotals TakeTotals();
  // Adds totals that a copy gathered.
  void AddTotals(const ParseTotals& part);
  // The totals so far (urlsLowerCased is the state's).
  const ParseTotals& Totals() const { return m_totals; }

  LogParseState state;
  CHitTimeZone timeZone = CHitTimeZone::Fixed(0);  // log times (UTC) into hit times
  bool resolveHostNames = false;
  const CDNSCache* dnsCache = nullptr;  // read only; no thread adds while lines are parsed
  std::string defaultServer;

 private:
  ParseTotals m_totals;  // urlsLowerCased unused: the state holds it
};

}  // namespace qvx

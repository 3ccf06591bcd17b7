/*
 * Turns one log line into a hit record and gathers totals over the lines. ParseLine applies header
 * lines to the shared state, passes others to the parser for the log's mode, then corrects the
 * time, checks the period and fills in defaults. Lines must come in file order, because a header
 * line changes how later ones are read.
 */
#include "loginput/LogLineParser.h"

#include "foundation/text/TextUtils.h"
#include "loginput/ApacheLine.h"
#include "loginput/DNSCache.h"
#include "loginput/W3CLine.h"

namespace qvx {

bool CLogLineParser::TakeHeaderLine(std::string_view line) {
  if (line.empty() || line[0] != '#' || state.mode == kReaderModeApache) return false;
  HandleW3CHeaderLine(state, line);
  return true;
}

bool CLogLineParser::ParseLine(std::string_view line, HitRecord& record) {
  if (line.empty() || TakeHeaderLine(line)) return false;
  int result = state.mode == kReaderModeW3C ? ParseW3CLine(state, line, record)
                                            : ParseApacheLine(state, line, record);
  // Tested before the result code, so a line without a usable time counts as rejected whatever the
  // parser returned.
  if (record.time <= 0) {
    ++m_totals.rejectedLines;
    return false;
  }
  if (result != kLineRejected) {
    // Lines outside the period are converted too, so firstTime and lastTime also cover them.
    record.time = static_cast<int32_t>(timeZone.ToHitTime(record.time));
    if (record.time > m_totals.lastTime) m_totals.lastTime = record.time;
    if (m_totals.firstTime == 0 || m_totals.firstTime > record.time) {
      m_totals.firstTime = record.time;
    }
    // The parsers test the log time against bounds that hold a little more when the zone's
    // offset changes near them; the hit time decides.
    if (result == kLineParsed && state.OutsideHitRange(record.time)) result = kLineOutOfRange;
  }
  if (result != kLineParsed || record.clientHost[0] == '\0' ||
      (record.status == 0 && state.mode == kReaderModeAuto)) {
    if (result != kLineOutOfRange) ++m_totals.rejectedLines;
    return false;
  }
  if (record.bytes < 0) record.bytes = 0;
  if (record.port == 0) record.port = 80;
  // Must precede the lookup below, which needs the address and may overwrite clientHost with a
  // name.
  record.clientAddress = ParseIPv4(record.clientHost, true);
  if (record.server[0] == '\0' && !defaultServer.empty()) SetField(record.server, defaultServer);
  if (resolveHostNames && dnsCache != nullptr && !IsPartialIPAddress(record.clientHost)) {
    const std::string& name = dnsCache->GetHostName(record.clientAddress);
    if (!name.empty()) SetField(record.clientHost, name);
  }
  return true;
}

ParseTotals CLogLineParser::TakeTotals() {
  ParseTotals taken = m_totals;
  // The flag lives in the state, so it is copied from there and cleared below along with the
  // totals.
  taken.urlsLowerCased = state.urlsLowerCased;
  m_totals = ParseTotals{};
  state.urlsLowerCased = false;
  return taken;
}

void CLogLineParser::AddTotals(const ParseTotals& part) {
  m_totals.Add(part);
  if (part.urlsLowerCased) state.urlsLowerCased = true;
}

void ParseTotals::Add(const ParseTotals& part) {
  // A firstTime of 0 means no lines yet: adding 0 to 500 keeps 500, where a plain minimum would
  // give 0.
  if (part.firstTime != 0 && (firstTime == 0 || part.firstTime < firstTime)) {
    firstTime = part.firstTime;
  }
  if (part.lastTime > lastTime) lastTime = part.lastTime;
  rejectedLines += part.rejectedLines;
  urlsLowerCased = urlsLowerCased || part.urlsLowerCased;
}

}  // namespace qvx

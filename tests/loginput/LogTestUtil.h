// Helpers of the log-input tests: reader settings independent of the machine's time zone,
// parsing single lines, and time texts.
#pragma once

#include <ctime>
#include <memory>
#include <string>
#include <string_view>

#include "loginput/LogReader.h"
#include "profile/sources/LogFormat.h"
#include "records/HitRecord.h"

namespace qvx::test {

// Program options with a fixed time offset of 0, so times read as logged.
inline LogReaderSettings FixedZoneSettings(double hours = 0.0) {
  LogReaderSettings s;
  s.options.SystemTimeZone = false;
  s.options.TimeOffset = hours;
  return s;
}

inline LogFormat FormatOf(int32_t kind, int32_t preset = 0, std::string custom = {}) {
  LogFormat f;
  f.Format = kind;
  f.FormatSubType = preset;
  f.CustomFormat = std::move(custom);
  return f;
}

// A reader with allTime set that parses lines handed to it directly.
inline std::unique_ptr<CLogReader> LineReader(
    const LogFormat& format, const LogReaderSettings& settings = FixedZoneSettings()) {
  return std::make_unique<CLogReader>(settings, format, false, true, 0, 0);
}

struct Parsed {
  bool hit = false;
  std::unique_ptr<HitRecord> rec = std::make_unique<HitRecord>();
};

inline Parsed ParseOne(CLogReader& reader, std::string_view line) {
  Parsed p;
  p.hit = reader.ParseLine(line, *p.rec);
  return p;
}

// "YYYY-MM-DD HH:MM:SS" of a time broken down as UTC.
inline std::string TimeText(int32_t t) {
  std::time_t tt = t;
  std::tm tm{};
  gmtime_r(&tt, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

}  // namespace qvx::test

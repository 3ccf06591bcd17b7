// CHitTimeZone: the clock of hit times. Turns real clock times (seconds since 1970 UTC) into a
// profile's wall-clock time encoded as if it were UTC, the time base of HitRecord::time, and
// back. One object per thread: conversions fill its hour cache; copies are independent.
#pragma once

#include <cstdint>

namespace qvx {

// A fixed zone subtracts its correction from every time. The machine's zone adds the offset in
// force at each instant, so hits of the summer half of the year take the summer time and days
// run from local midnight to midnight all year. That offset is looked up once per hour of UTC
// and kept; an hour in which the clocks change keeps the second of the change, so no hit needs
// a look-up of its own.
class CHitTimeZone {
 public:
  // A fixed correction in seconds: UTC minus the profile's time (positive west of Greenwich).
  static CHitTimeZone Fixed(int32_t correction) noexcept;
  // The machine's zone (TZ or the system's zone) with its summer time.
  static CHitTimeZone System() noexcept;

  bool FollowsSystemZone() const noexcept { return m_system; }

  // The hit time of a real clock time.
  int64_t ToHitTime(int64_t utc) noexcept {
    if (m_system && static_cast<uint64_t>(utc) - static_cast<uint64_t>(m_hourStart) >= kHour) {
      FillHour(utc);
    }
    return utc + (utc < m_changeAt ? m_offsetBefore : m_offsetAfter);
  }

  // A real clock time whose hit time is hitTime, the earlier one when the clocks going back give
  // that wall-clock time twice, so ToHitTime(ToUtc(t)) == t for every hit time a hit can have.
  // A wall-clock time that the clocks skip gives an instant next to the skipped hour.
  int64_t ToUtc(int64_t hitTime);

  // Real clock bounds for hit-time bounds first..last: every instant whose hit time lies inside
  // them lies inside utcFirst..utcLast. With the machine's zone the result may hold a little
  // more around a change of the clocks, so a time found inside must be checked again as a hit
  // time; with a fixed zone both ranges hold the same instants.
  void WidenToUtc(int64_t first, int64_t last, int64_t& utcFirst, int64_t& utcLast);

 private:
  static constexpr uint64_t kHour = 3600;

  // The offset (seconds east of UTC) in force at utc; the zone's standard offset when the time
  // cannot be broken down.
  static int32_t OffsetAt(int64_t utc) noexcept;
  // Looks up the offsets of the hour of UTC that holds utc, and the second they change.
  void FillHour(int64_t utc) noexcept;
  // The smallest and largest offset in force within a little more than a day of utc.
  void OffsetsNear(int64_t utc, int32_t& smallest, int32_t& largest) noexcept;

  bool m_system = false;
  // The cached hour: instants before m_changeAt take m_offsetBefore, the others m_offsetAfter
  // (seconds east of UTC). A fixed zone keeps its offset in m_offsetAfter for all time.
  int64_t m_hourStart = INT64_MIN;
  int64_t m_changeAt = INT64_MIN;
  int32_t m_offsetBefore = 0;
  int32_t m_offsetAfter = 0;
};

}  // namespace qvx

#include "profile/settings/HitTimeZone.h"

#include <initializer_list>

#include "platform/Clock.h"
#include "profile/settings/AnalysisSettings.h"

namespace qvx {
namespace {

int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

}  // namespace

CHitTimeZone CHitTimeZone::Fixed(int32_t correction) noexcept {
  CHitTimeZone zone;
  zone.m_offsetBefore = zone.m_offsetAfter = -correction;
  return zone;
}

CHitTimeZone CHitTimeZone::System() noexcept {
  CHitTimeZone zone;
  zone.m_system = true;
  return zone;
}

int32_t CHitTimeZone::OffsetAt(int64_t utc) noexcept {
  if (const auto offset = platform::GetLocalZoneOffset(utc)) return *offset;
  return -GetComputerTimeZoneOffset();
}

void CHitTimeZone::FillHour(int64_t utc) noexcept {
  const int64_t start = FloorDiv(utc, static_cast<int64_t>(kHour)) * static_cast<int64_t>(kHour);
  const int64_t end = start + static_cast<int64_t>(kHour) - 1;
  const int32_t before = OffsetAt(start);
  const int32_t after = OffsetAt(end);
  m_hourStart = start;
  m_offsetBefore = before;
  m_offsetAfter = after;
  m_changeAt = start;
  if (before == after) return;
  // The clocks change inside this hour: the first second of the new offset, found by halving.
  int64_t low = start;  // still the old offset
  int64_t high = end;   // already the new one
  while (high - low > 1) {
    const int64_t middle = low + (high - low) / 2;
    (OffsetAt(middle) == before ? low : high) = middle;
  }
  m_changeAt = high;
}

void CHitTimeZone::OffsetsNear(int64_t utc, int32_t& smallest, int32_t& largest) noexcept {
  if (!m_system) {
    smallest = largest = m_offsetAfter;
    return;
  }
  // Every three hours across 27 hours on either side: offsets lie within 14 hours of UTC, and
  // the clocks never change twice within three hours.
  smallest = largest = OffsetAt(utc);
  for (int64_t step = -9; step <= 9; ++step) {
    const int32_t offset = OffsetAt(utc + step * 3 * static_cast<int64_t>(kHour));
    if (offset < smallest) smallest = offset;
    if (offset > largest) largest = offset;
  }
}

int64_t CHitTimeZone::ToUtc(int64_t hitTime) {
  int32_t smallest = 0;
  int32_t largest = 0;
  OffsetsNear(hitTime, smallest, largest);
  // The larger offset gives the earlier instant.
  for (const int32_t offset : {largest, smallest}) {
    const int64_t utc = hitTime - offset;
    if (ToHitTime(utc) == hitTime) return utc;
  }
  return hitTime - largest;
}

void CHitTimeZone::WidenToUtc(int64_t first, int64_t last, int64_t& utcFirst, int64_t& utcLast) {
  int32_t smallest = 0;
  int32_t largest = 0;
  OffsetsNear(first, smallest, largest);
  utcFirst = first - largest;
  OffsetsNear(last, smallest, largest);
  utcLast = last - smallest;
}

}  // namespace qvx

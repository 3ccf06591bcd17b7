// The model of the Time Range page of the Profile Properties sheet: which part of the logs a
// report covers. The "From" and "to" pickers hold a date "YYYY-MM-DD" and a time "HH:MM:SS",
// read as calendar fields counted as if in UTC, never through the machine's zone, so
// a time in a daylight-saving gap keeps its value. UI thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "settingsui/model/PageModel.h"

namespace qvx {

class CProfile;

class CTimeRangeProfilePage : public CPageModel {
 public:
  static constexpr int kIdType = 1093;
  static constexpr int kIdFromLabel = 1038;
  static constexpr int kIdStartDate = 1033;
  static constexpr int kIdStartTime = 1034;
  static constexpr int kIdToLabel = 1039;
  static constexpr int kIdEndDate = 1035;
  static constexpr int kIdEndTime = 1036;
  static constexpr int kIdLastLabel = 1268;
  static constexpr int kIdCount = 1270;
  static constexpr int kIdUnit = 1269;
  static constexpr int kIdAdditionalReports = 1376;

  // The type list: the profile list's time-range names but the alias of "All activity", with
  // "Specified time range" at position 1. The date pickers start at today's date.
  explicit CTimeRangeProfilePage(IPageHost& host);
  void CopyIn(const CProfile& profile);
  void CopyOut(CProfile& profile) const;
  // A stored type the list does not offer selects nothing.
  void Load() override;
  // Checks also when going back. With no entry selected the stored type stays.
  std::optional<PageRefusal> Save(bool goingBack) override;

  // The type of each entry of the list, in list order.
  const std::vector<int32_t>& EntryTypes() const { return m_types; }

  int32_t Type = 0;
  int32_t StartTime = 0;
  int32_t EndTime = 0;
  int32_t PeriodCount = 0;
  bool bMultipleTimeRangeHTMLReports = false;

 protected:
  void OnEntryChosen(int id) override;

 private:
  // The type of the selected entry, -1 when none.
  int32_t SelectedType() const;
  // The index of the counted entry of type, -1 for types without a count.
  int CountedEntry(int32_t type) const;
  void Refresh();
  // The time value of a date and a time picker, or the refusal with focus on the picker.
  std::optional<PageRefusal> ReadPickers(int dateId, int timeId, int32_t& value) const;

  std::vector<int32_t> m_types;
  std::vector<std::string> m_units;  // per entry: the unit of a counted type, else empty
  std::vector<int32_t> m_limits;     // per entry: the largest count, 0 when not counted
};

}  // namespace qvx

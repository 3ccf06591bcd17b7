/*
 * Lets the user pick a report time range: a named one, one counted in units, or a custom span of
 * two dates and times. CopyIn and CopyOut carry values between a profile and the page's members,
 * while Load and Save carry them between the members and the controls. The drop list's entries and
 * the vectors m_types, m_units and m_limits run in parallel, so one selection index serves all
 * four. Refresh shows the controls that fit the selected type.
 */
#include "settingsui/model/TimeRangePage.h"

#include <charconv>
#include <cstdio>
#include <ctime>
#include <limits>
#include <tuple>

#include "app/core/program/CommandLine.h"
#include "foundation/text/DateUtils.h"
#include "foundation/text/TextUtils.h"
#include "profile/settings/Profile.h"

namespace qvx {

namespace {

// Reads count numbers of exactly width digits separated by separator from text.
bool ReadFields(std::string_view text, char separator, const int* widths, int count, int* fields) {
  std::size_t at = 0;
  for (int i = 0; i < count; ++i) {
    if (i > 0) {
      if (at >= text.size() || text[at] != separator) return false;
      ++at;
    }
    const std::size_t width = static_cast<std::size_t>(widths[i]);
    if (at + width > text.size()) return false;
    const char* begin = text.data() + at;
    const auto [ptr, ec] = std::from_chars(begin, begin + width, fields[i]);
    // from_chars stops at the first character that cannot belong to the number, so a short field
    // ends early and is refused: in "2024-3-05" the two characters read for the month are "3-".
    if (ec != std::errc() || ptr != begin + width) return false;
    at += width;
  }
  // Refuses text left over after the last field.
  return at == text.size();
}

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

std::string DateText(int year, int month, int day) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, month, day);
  return text;
}

std::string TimeText(int32_t secondsOfDay) {
  char text[16];
  // 3661 gives 1 hour, 61 % 60 = 1 minute and 1 second: 01:01:01.
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", secondsOfDay / 3600, secondsOfDay / 60 % 60,
                secondsOfDay % 60);
  return text;
}

}  // namespace

CTimeRangeProfilePage::CTimeRangeProfilePage(IPageHost& host)
    : CPageModel(host, "profileproperties_timerange.htm") {
  ControlState& list = AddControl(kIdType, ControlKind::DropList);
  for (const TimeRangeName& name : TimeRangeNames()) {
    bool offered = true;
    // Only the first name of a type is listed, so a type from the names table maps to a single
    // entry.
    for (int32_t type : m_types) offered = offered && type != name.type;
    if (!offered) continue;  // the alias of a type already listed
    const std::string_view text = name.text;
    const std::size_t slot = text.find("<n> ");
    list.entries.emplace_back(text);
    m_types.push_back(name.type);
    // The unit is what follows "<n> ", four characters long: "Last <n> days" would give "days". A
    // name without that slot gets an empty unit.
    m_units.emplace_back(slot == std::string_view::npos ? "" : text.substr(slot + 4));
    m_limits.push_back(name.limit);
  }
  // The custom range goes in second place, or first if there are no names. All four lists take it
  // at the same position, or their indexes would no longer match. Its limit of 0 marks it as not
  // counted.
  const auto at = static_cast<std::ptrdiff_t>(list.entries.empty() ? 0 : 1);
  list.entries.insert(list.entries.begin() + at, "Specified time range");
  m_types.insert(m_types.begin() + at, kRangeCustom);
  m_units.insert(m_units.begin() + at, "");
  m_limits.insert(m_limits.begin() + at, 0);

  std::time_t now = std::time(nullptr);
  std::tm today{};
  localtime_r(&now, &today);
  // Both dates start at today; Load replaces them only for a custom range.
  const std::string date = DateText(today.tm_year + 1900, today.tm_mon + 1, today.tm_mday);
  AddControl(kIdFromLabel, ControlKind::Label).text = "From";
  AddControl(kIdStartDate, ControlKind::Date).text = date;
  AddControl(kIdStartTime, ControlKind::Time).text = "00:00:00";
  AddControl(kIdToLabel, ControlKind::Label).text = "to";
  AddControl(kIdEndDate, ControlKind::Date).text = date;
  AddControl(kIdEndTime, ControlKind::Time).text = "23:59:59";
  AddControl(kIdLastLabel, ControlKind::Label).text = "Analyze information for the last";
  AddEdit(kIdCount, "", true);
  AddControl(kIdUnit, ControlKind::Label);
  AddControl(kIdAdditionalReports, ControlKind::Check,
             "Create HTML reports for &additional time ranges");
  AddControl(-1, ControlKind::Label).text =
      "Create additional reports for the last day, last 7 days, recent months, etc. when "
      "generating reports in HTML format.";
}

void CTimeRangeProfilePage::CopyIn(const CProfile& profile) {
  Type = profile.TimeRangeType;
  StartTime = profile.StartTime;
  EndTime = profile.EndTime;
  PeriodCount = profile.PeriodCount;
  bMultipleTimeRangeHTMLReports = profile.bMultipleTimeRangeHTMLReports;
}

void CTimeRangeProfilePage::CopyOut(CProfile& profile) const {
  profile.TimeRangeType = Type;
  profile.StartTime = StartTime;
  profile.EndTime = EndTime;
  profile.PeriodCount = PeriodCount;
  profile.bMultipleTimeRangeHTMLReports = bMultipleTimeRangeHTMLReports;
}

int32_t CTimeRangeProfilePage::SelectedType() const {
  const int selection = Find(kIdType)->selection;
  // -1 stands for no selection, which happens when the stored type is not in the list.
  return selection < 0 ? -1 : m_types[static_cast<std::size_t>(selection)];
}

// Finds the entry of a type that takes a number of periods, which is one with a limit above 0; -1
// means the type is not counted.
int CTimeRangeProfilePage::CountedEntry(int32_t type) const {
  for (std::size_t i = 0; i < m_types.size(); ++i) {
    if (m_types[i] == type && m_limits[i] > 0) return static_cast<int>(i);
  }
  return -1;
}

void CTimeRangeProfilePage::Load() {
  ControlState& list = Control(kIdType);
  list.selection = -1;
  for (std::size_t i = 0; i < m_types.size(); ++i) {
    if (m_types[i] == Type) list.selection = static_cast<int>(i);
  }
  // Has to follow the selection set above, because Refresh works from the selected entry and not
  // from Type.
  Refresh();
  if (Type == kRangeCustom) {
    for (const auto& [dateId, timeId, value] : {std::tuple{kIdStartDate, kIdStartTime, StartTime},
                                                std::tuple{kIdEndDate, kIdEndTime, EndTime}}) {
      const SystemTime fields = TimeToSystemTime(value);
      SetText(dateId, DateText(fields.year, fields.month, fields.day));
      // TimeText takes seconds of the day: 14:05:09 goes in as 50400 + 300 + 9 = 50709.
      SetText(timeId, TimeText(fields.hour * 3600 + fields.minute * 60 + fields.second));
    }
  } else {
    SetText(kIdStartTime, "00:00:00");
    SetText(kIdEndTime, "23:59:59");
  }
  // The stored count is shown only when the type uses one; otherwise the box offers 2, and
  // PeriodCount keeps its value.
  SetText(kIdCount, CountedEntry(Type) >= 0 ? Int64ToText(PeriodCount) : "2");
  SetChecked(kIdAdditionalReports, bMultipleTimeRangeHTMLReports);
}

// Reads one date and time pair into value, which is written only on success. A refusal names the
// control at fault.
std::optional<PageRefusal> CTimeRangeProfilePage::ReadPickers(int dateId, int timeId,
                                                              int32_t& value) const {
  static constexpr int kDateWidths[] = {4, 2, 2};
  static constexpr int kTimeWidths[] = {2, 2, 2};
  static constexpr int kMonthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int date[3] = {};
  int time[3] = {};
  const std::string dateText = TrimCopy(Text(dateId));
  // The month is checked before it indexes kMonthDays, so the order of these tests matters.
  // 2024-02-29 passes, as the limit is 28 + 1, while 2023-02-29 is refused.
  if (!ReadFields(dateText, '-', kDateWidths, 3, date) || date[1] < 1 || date[1] > 12 ||
      date[2] < 1 ||
      date[2] > kMonthDays[date[1] - 1] + (date[1] == 2 && IsLeapYear(date[0]) ? 1 : 0)) {
    return Refuse("Please enter valid date", dateId);
  }
  const std::string timeText = TrimCopy(Text(timeId));
  if (!ReadFields(timeText, ':', kTimeWidths, 3, time) || time[0] > 23 || time[1] > 59 ||
      time[2] > 59) {
    return Refuse("Please enter valid date", timeId);
  }
  // The day as a time value (-1 outside 1970-01-01 to 2038-01-19), then its time of day.
  const int32_t day = MakeTime(TmFromFields(date[0], date[1], date[2], 0, 0, 0));
  // Added in 64 bits, since a late time on the last day that fits would overflow 32 bits; the
  // check below then refuses it.
  const int64_t total = static_cast<int64_t>(day) + time[0] * 3600 + time[1] * 60 + time[2];
  if (day < 0 || total > std::numeric_limits<int32_t>::max()) {
    return Refuse("Please enter valid date", dateId);
  }
  value = static_cast<int32_t>(total);
  return std::nullopt;
}

// Reads everything into locals and sets the members only after the last check, so a refusal leaves
// them all unchanged. The going-back flag is ignored: Back checks this page just as Next does.
std::optional<PageRefusal> CTimeRangeProfilePage::Save(bool) {
  const int32_t type = SelectedType();
  int32_t start = StartTime;
  int32_t end = EndTime;
  if (type == kRangeCustom) {
    if (auto refusal = ReadPickers(kIdStartDate, kIdStartTime, start)) return refusal;
    if (auto refusal = ReadPickers(kIdEndDate, kIdEndTime, end)) return refusal;
    // Equal start and end times are accepted.
    if (end < start) return Refuse("Start time cannot be greater than end time", kIdStartDate);
  }
  int32_t count = PeriodCount;
  const int counted = CountedEntry(type);
  if (counted >= 0) {
    // The count must lie between 1 and the entry's own limit. It is not read for other types, so
    // bad text in the hidden box cannot block them.
    if (auto refusal = ReadInteger(Text(kIdCount), 1, m_limits[static_cast<std::size_t>(counted)],
                                   kIdCount, count)) {
      return refusal;
    }
  }
  // A stored type the list does not offer stays: the list's "none" is no type any reader knows.
  if (type >= 0) Type = type;
  StartTime = start;
  EndTime = end;
  PeriodCount = count;
  bMultipleTimeRangeHTMLReports = Checked(kIdAdditionalReports);
  return std::nullopt;
}

void CTimeRangeProfilePage::OnEntryChosen(int id) {
  if (id == kIdType) Refresh();
}

// Gives the page three looks. A counted type hides the pickers and shows the count row with its
// unit; the custom range shows the pickers enabled; any other type, or no selection, shows them
// greyed.
void CTimeRangeProfilePage::Refresh() {
  const int32_t type = SelectedType();
  const int counted = CountedEntry(type);
  for (int id : {kIdFromLabel, kIdStartDate, kIdStartTime, kIdToLabel, kIdEndDate, kIdEndTime}) {
    Enable(id, type == kRangeCustom);
    Show(id, counted < 0);
  }
  for (int id : {kIdLastLabel, kIdCount, kIdUnit}) Show(id, counted >= 0);
  SetText(kIdUnit, counted >= 0 ? m_units[static_cast<std::size_t>(counted)] : "");
}

}  // namespace qvx

/*
 * Parses tablecalc's database options and takes one custom table through saving, reopening and
 * reporting. CDbReport::Prepare has to succeed first: it fixes the period, saves the analysis and
 * creates the read-only database and report processor that LoadTotal and Write then use.
 */
#include "DbReport.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>

#include "common/RecordingReportBuilder.h"

namespace qvx::tools {
namespace {

// Leaves out unchanged on failure. An overflowing number needs no errno test, because strtol
// returns its largest or smallest value, which is outside the range.
bool ParseCount(const char* text, int32_t& out) {
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || value < -1000000 || value > 1000000) return false;
  out = static_cast<int32_t>(value);
  return true;
}

}  // namespace

int64_t ParseDay(const std::string& text) {
  int year = 0;
  int month = 0;
  int day = 0;
  char tail = 0;
  // The trailing %c catches leftovers: "2024-03-5x" has ten characters but gives four conversions
  // instead of three, so it is refused.
  if (text.size() != 10 ||
      std::sscanf(text.c_str(), "%4d-%2d-%2d%c", &year, &month, &day, &tail) != 3 || month < 1 ||
      month > 12 || day < 1 || day > 31 || year < 1970) {
    return -1;
  }
  std::tm parts{};
  parts.tm_year = year - 1900;
  parts.tm_mon = month - 1;
  parts.tm_mday = day;
  // timegm reads the date as UTC, so the result does not depend on the TZ setting.
  const int64_t t = timegm(&parts);
  std::tm back{};
  const auto check = static_cast<std::time_t>(t);
  gmtime_r(&check, &back);
  // timegm carries impossible days over: 2024-02-30 becomes March 1, and 1 differs from 30. The
  // upper limit leaves room for callers to add 86399 in 32 bits.
  if (back.tm_mday != day || t > std::numeric_limits<int32_t>::max() - 86400) return -1;
  return t;
}

// Returns 1 for an option it took, 0 for one it does not know and -1 for a missing or bad value.
// After success i stands on the last value used, not past it.
int ParseDbOption(int argc, char** argv, int& i, DbReportOptions& options) {
  const std::string arg = argv[i];
  const int values =
      arg == "--period" ? 2
      : arg == "--db" || arg == "--page" || arg == "--rows" || arg == "--sort" || arg == "--escape"
          ? 1
          : 0;
  if (values == 0) return 0;
  // For --period at index 3, both 4 and 5 must exist, so argc has to be at least 6.
  if (i + values >= argc) return -1;
  const char* value = argv[i + 1];
  bool ok = true;
  if (arg == "--db") {
    options.path = value;
  } else if (arg == "--period") {
    options.first = value;
    options.last = argv[i + 2];
  } else if (arg == "--page") {
    ok = ParseCount(value, options.page);
    options.viewState = true;
  } else if (arg == "--rows") {
    ok = ParseCount(value, options.rows);
    options.viewState = true;
  } else if (arg == "--sort") {
    ok = ParseCount(value, options.sort);
    options.viewState = true;
  } else {
    ok = ParseEscapeMode(value, options.escape);
  }
  i += values;
  return ok ? 1 : -1;
}

void ShowTableItems(const CCustomReportTable& table, CProfile& profile) {
  for (const char* item : {kItemTable, kItemChart, kItemDailyChart}) {
    if (profile.reportContents.IsItemVisible(table.Id, item)) return;
  }
  // Reached only if none of the three items is visible. Visibility is forced on a copy, so the
  // table's own default stays as it was.
  CCustomReportTable shown = table;
  shown.VisibleByDefault = true;
  shown.GetDefaultContentsItems(profile.reportContents);
}

CDbReport::~CDbReport() {
  // The report goes before the database is closed. The null test covers a Prepare that never ran
  // or stopped at a bad period.
  m_report.reset();
  if (m_db != nullptr && m_db->IsOpen()) m_db->Close();
}

bool CDbReport::Prepare(CCustomTableProcessor& analysis) {
  // The period: the given dates, else the first and last day saved.
  if (!m_options.first.empty()) {
    const int64_t first = ParseDay(m_options.first);
    const int64_t last = ParseDay(m_options.last);
    if (first < 0 || last < first) {
      std::fprintf(stderr, "tablecalc: bad period %s %s\n", m_options.first.c_str(),
                   m_options.last.c_str());
      return false;
    }
    m_start = static_cast<int32_t>(first);
    m_end = static_cast<int32_t>(last + 86399);
  } else {
    // A start of 0 means "not set yet"; each end is the day's last second.
    for (const auto& [day, list] : analysis.Counter().GetDayLists()) {
      if (m_start == 0 || day < m_start) m_start = day;
      m_end = std::max(m_end, day + 86399);
    }
  }

  m_db = std::make_unique<CAnalysisDatabase>();
  // The chain stops at the first failure, and Close must succeed before the file is reopened for
  // reading.
  if (!m_db->Open(m_options.path, CAnalysisDatabase::kModeCreate, nullptr) ||
      !analysis.SaveData(*m_db) || !m_db->Close()) {
    std::fprintf(stderr, "tablecalc: cannot save into %s: %s\n", m_options.path.c_str(),
                 m_db->GetLastError().c_str());
    return false;
  }
  if (!m_db->Open(m_options.path, CAnalysisDatabase::kModeReadOnly, nullptr)) {
    std::fprintf(stderr, "tablecalc: cannot open %s: %s\n", m_options.path.c_str(),
                 m_db->GetLastError().c_str());
    return false;
  }

  const CCustomReportTable& table = *analysis.GetTable();
  if (m_options.viewState) {
    TableViewSettings& view = m_view[table.Id];
    view.Page = m_options.page;
    view.ItemsPerPage = m_options.rows;
    view.SortColumn = m_options.sort;
  }
  m_report = std::make_unique<CCustomTableProcessor>(nullptr, true, false);
  // Context, options, profile and table are borrowed from the analysis, and set before Configure
  // runs.
  m_report->SetContext(analysis.GetContext());
  m_report->SetOptions(analysis.GetOptions());
  m_report->SetProfile(analysis.GetProfile());
  if (m_options.viewState) m_report->SetViewStateTable(&m_view);
  m_report->SetTable(&table);
  m_report->Configure();
  return true;
}

bool CDbReport::LoadTotal() {
  bool damaged = false;
  std::string message;
  if (m_report->LoadData(*m_db, m_start, m_end, damaged, message)) return true;
  std::fprintf(stderr, "tablecalc: %s\n",
               !message.empty() ? message.c_str()
               : damaged        ? "the stored table is damaged"
                                : "cannot load the stored table");
  return false;
}

int CDbReport::Write() {
  CRecordingReportBuilder builder(m_options.escape);
  builder.SetOptions(m_report->GetOptions());
  builder.SetProfile(m_report->GetProfile());
  builder.PeriodStart = m_start;
  builder.PeriodEnd = m_end;
  bool damaged = false;
  std::string message;
  const bool ok = m_report->BuildReport(*m_db, m_start, m_end, builder, damaged, message);
  // Lines recorded before a failure are still printed; the exit status then tells that the dump is
  // incomplete.
  for (const std::string& line : builder.dump) {
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
  }
  if (ok) return 0;
  std::fprintf(stderr, "tablecalc: %s\n",
               !message.empty() ? message.c_str()
               : damaged        ? "the stored table is damaged"
                                : "cannot load the stored table");
  return 1;
}

}  // namespace qvx::tools

/*
 * Holds the base behaviour of a report writer: table calls are reduced to the visible columns and
 * handed to Write calls that do nothing here, while texts, dates and numbers are formatted with
 * the writer's translations, profile and options. BeginReport settles generation time, language,
 * separators and title, so profile, options and report format have to be set before it. BeginTable
 * fixes the column count and the hidden columns, which AddRow then applies to every row until the
 * next table begins.
 */
#include "report/api/ReportBuilder.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <ctime>

#include "foundation/options/Options.h"
#include "foundation/options/OptionsPreparer.h"
#include "foundation/run/RunContext.h"
#include "foundation/text/DateUtils.h"
#include "foundation/text/TextUtils.h"
#include "loginput/PageTitleCache.h"
#include "profile/reports/ReportFormat.h"
#include "profile/settings/Profile.h"

namespace qvx {

namespace {

constexpr char kReportSection[] = "Report";
constexpr char kDateSection[] = "Date and Time";
constexpr std::size_t kMaxDateTextChars = 127;
constexpr std::size_t kMaxIdentifierChars = 100;

// Indexed by tm_wday (Sunday is 0), as the months below are by tm_mon (January is 0), so the order
// is fixed. The English names also form the keys of the translation entries.
const char* const kDayNames[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                 "Thursday", "Friday", "Saturday"};
const char* const kMonthNames[] = {"January",   "February", "March",    "April",
                                   "May",       "June",     "July",     "August",
                                   "September", "October",  "November", "December"};

}  // namespace

CReportBuilder::CReportBuilder() : m_translations(std::make_unique<CTranslationTable>()) {}

CReportBuilder::~CReportBuilder() = default;

void CReportBuilder::ResetRowAlternation() { NextAlternateRow = kRowFirstStyle; }
void CReportBuilder::BeginSection(const std::string&) {}
void CReportBuilder::EndSection() {}
void CReportBuilder::EndChart() {}

CChart* CReportBuilder::AddChart(const std::string& category, const std::string& section,
                                 const std::string& title, const std::string& tableGuid,
                                 const std::string& itemKind, int chartType,
                                 const std::string& dateFormat) {
  return CreateChart(category, section, title, tableGuid, itemKind, chartType, dateFormat);
}

CChart* CReportBuilder::CreateChart(const std::string&, const std::string&, const std::string&,
                                    const std::string&, const std::string&, int,
                                    const std::string&) {
  // No chart is made here, so a caller of AddChart has to be ready for null.
  return nullptr;
}

void CReportBuilder::AddSolidRow(const std::string& text, bool breakFlag) {
  WriteSolidRow(text, breakFlag);
}

void CReportBuilder::AddRow(int32_t rowKind, std::span<const std::string> cells,
                            std::span<const std::string> widths, bool breakFlag) {
  // BeginTableEx raises a negative column count to 0; without that, the cast would give a huge
  // count here.
  const auto count = static_cast<std::size_t>(m_columnCount);
  // The usual row, with every column shown and every cell given, goes through uncopied.
  if (m_hiddenColumns.empty() && cells.size() == count &&
      (widths.empty() || widths.size() == count)) {
    WriteRow(rowKind, cells, widths, breakFlag);
    return;
  }
  // Copies of the kept lists, so a writer that adds a row from inside WriteRow stays safe.
  std::vector<std::string> visibleCells = std::move(m_visibleCells);
  // Moving the lists out keeps their capacity from row to row, and a nested AddRow finds empty
  // members and builds its own lists. They are put back after WriteRow.
  std::vector<std::string> visibleWidths = std::move(m_visibleWidths);
  visibleCells.clear();
  visibleWidths.clear();
  for (std::size_t i = 0; i < count; ++i) {
    if (IsColumnHidden(static_cast<int32_t>(i))) continue;
    // A missing cell becomes an empty one, so the later columns stay in place; cells past the
    // column count are dropped. With three columns, the second hidden, and the cells "a" and "b",
    // the row written is "a" and "".
    visibleCells.push_back(i < cells.size() ? cells[i] : std::string());
    // An empty width list stays empty, so WriteRow can still tell that no widths were given.
    if (!widths.empty()) visibleWidths.push_back(i < widths.size() ? widths[i] : std::string());
  }
  WriteRow(rowKind, visibleCells, visibleWidths, breakFlag);
  m_visibleCells = std::move(visibleCells);
  m_visibleWidths = std::move(visibleWidths);
}

void CReportBuilder::EndTable() {}

void CReportBuilder::BeginTable(const std::string& category, const std::string& section,
                                const std::string& title, const std::string& tableGuid,
                                const std::string& itemKind, int32_t columnCount,
                                std::span<const uint64_t> columnCodes) {
  BeginTableEx(category, section, title, tableGuid, itemKind, columnCount, columnCodes);
}

void CReportBuilder::BeginTableEx(const std::string& category, const std::string& section,
                                  const std::string& title, const std::string& tableGuid,
                                  const std::string& itemKind, int32_t columnCount,
                                  std::span<const uint64_t> columnCodes) {
  if (columnCount < 0) columnCount = 0;
  m_columnCount = columnCount;
  VisibleColumnCount = columnCount;
  m_hiddenColumns.clear();
  // A table without column codes has nothing to match against the mask and shows every column.
  const uint64_t hidden = columnCodes.empty() ? 0 : GetHiddenColumnMask(tableGuid, itemKind);
  if (hidden != 0) {
    const std::size_t count = std::min(static_cast<std::size_t>(columnCount), columnCodes.size());
    for (std::size_t i = 0; i < count; ++i) {
      // One shared bit is enough to hide a column. With the codes 1, 2 and 4 and the mask 6, the
      // second and third columns are hidden and VisibleColumnCount goes from 3 to 1.
      if ((columnCodes[i] & hidden) == 0) continue;
      // The flags are made only for the first hidden column, because AddRow takes an empty list to
      // mean that no column is hidden. They cover all columns, also those without a code.
      if (m_hiddenColumns.empty()) m_hiddenColumns.resize(static_cast<std::size_t>(columnCount));
      m_hiddenColumns[i] = true;
      --VisibleColumnCount;
    }
  }
  WriteTableBegin(category, section, title, tableGuid, itemKind);
}

bool CReportBuilder::IsColumnHidden(int32_t column) const {
  // A column outside the flags counts as shown, which also covers tables where nothing is hidden.
  return column >= 0 && static_cast<std::size_t>(column) < m_hiddenColumns.size() &&
         m_hiddenColumns[static_cast<std::size_t>(column)];
}

int32_t CReportBuilder::ResolveRowKind(int32_t rowKind) {
  // Only the alternating kind is replaced, and only it moves the alternation on: a row with a
  // fixed style in between does not disturb the pattern. ResetRowAlternation starts it over with
  // the first style.
  if (rowKind != kRowAlternating) return rowKind;
  const int32_t kind = NextAlternateRow;
  NextAlternateRow = kind == kRowFirstStyle ? kRowSecondStyle : kRowFirstStyle;
  return kind;
}

void CReportBuilder::FinishReport() {}

void CReportBuilder::BeginReport(const std::string&) {
  // A generation time set beforehand is kept.
  if (GenerationTime == 0) GenerationTime = static_cast<int32_t>(std::time(nullptr));
  // Translations already given through LoadLanguage win over the language file, and English, kept
  // as an empty language, loads none.
  if (!m_language.empty() && !HasTranslations) {
    HasTranslations = LoadReportLanguage(*m_translations, GetDataPath("Languages"), m_language);
  }
  if (HasTranslations) {
    const std::string decimal = TranslateReportTextEx("DecimalSeparator", "");
    // An empty or missing entry leaves the separator as it was.
    if (!decimal.empty()) m_decimalSeparator = decimal[0];
    const std::string thousand = TranslateReportTextEx("ThousandSeparator", "");
    if (!thousand.empty()) m_thousandSeparator = thousand[0];
  }
  // The title is translated while it still holds its placeholder, since that text is the lookup
  // key; the profile's name goes in afterwards. Without a profile the placeholders stay in the
  // title.
  if (m_reportTitle.empty()) m_reportTitle = TranslateReportText("Report for %ProfileName%");
  if (m_profile != nullptr) {
    m_reportTitle = ReplaceAllText(m_reportTitle, "%ProfileName%", m_profile->Name);
    m_reportTitle = ReplaceAllText(m_reportTitle, "%DomainName%", m_profile->Domain);
  }
}

void CReportBuilder::SetOptions(const COptions* options) { m_options = options; }
void CReportBuilder::SetProfile(const CProfile* profile) { m_profile = profile; }
void CReportBuilder::SetReportRun(CRunContext* run) { m_run = run; }

void CReportBuilder::ReportProgress(const std::string& text, int32_t percent, bool force) {
  // Without a run, progress is dropped and IsCancelled stays false, so a writer also works on its
  // own.
  if (m_run != nullptr) m_run->SetProgress(text, percent, force);
}

bool CReportBuilder::IsCancelled() { return m_run != nullptr && m_run->IsCancelled(); }

void CReportBuilder::ApplyReportFormat(const CReportFormat* format) {
  // SetOptions has to come first: without options the call changes neither language nor title.
  if (format == nullptr || m_options == nullptr) return;
  SetLanguage(format->GetEffectiveLanguage(*m_options));
  m_reportTitle = CReportFormat::GetEffectiveTitle(*format, *m_options);
}

void CReportBuilder::SetLanguage(const std::string& language) {
  // The built-in texts are English already, so English is kept as no language at all and
  // BeginReport looks for no file.
  m_language = language == "English" ? std::string() : language;
}

bool CReportBuilder::LoadLanguage(const CTranslationTable& table) {
  CopyTranslationTable(*m_translations, table);
  // An empty table counts as no translations, so BeginReport may still load the language file.
  HasTranslations = m_translations->Head() != nullptr;
  return HasTranslations;
}

bool CReportBuilder::IsOutputLarge() { return false; }

void CReportBuilder::SetSortInfo(uint64_t, int32_t) {}
void CReportBuilder::SetPagingInfo(int32_t, int32_t, int32_t, int32_t, int32_t) {}
void CReportBuilder::SetLayoutValues(int32_t, int64_t) {}
void CReportBuilder::SetMapInfo(bool, bool, bool, bool, bool) {}
std::string CReportBuilder::GetOption(const std::string&) { return {}; }

std::string CReportBuilder::Translate(const std::string& section, const std::string& text) {
  if (!HasTranslations) return text;
  std::string translated = TranslateTextEx(*m_translations, section, text);
  // A text without a translation is shown as it is, so a gap in a language file never leaves a
  // blank.
  return translated.empty() ? text : translated;
}

std::string CReportBuilder::TranslateInSection(const std::string& section, const std::string& name,
                                               const std::string& defaultText) {
  if (!HasTranslations) return defaultText;
  std::string translated = TranslateText(*m_translations, section, name);
  // The key here is a name and not readable text, so a missing entry falls back to the given
  // default instead of the key.
  return translated.empty() ? defaultText : translated;
}

std::string CReportBuilder::TranslateCaption(const std::string& text) {
  return TranslateReportText(text);
}

std::string CReportBuilder::TranslateReportText(const std::string& text) {
  return Translate(kReportSection, text);
}

std::string CReportBuilder::TranslateReportTextEx(const std::string& name,
                                                  const std::string& defaultText) {
  return TranslateInSection(kReportSection, name, defaultText);
}

std::string CReportBuilder::LocalizeDateText(int64_t time, const std::string& format, bool utc) {
  const auto t = static_cast<std::time_t>(time);
  std::tm parts{};
  // A time the C library cannot convert gives an empty text.
  if ((utc ? gmtime_r(&t, &parts) : localtime_r(&t, &parts)) == nullptr) return {};
  std::string text;
  if (!HasTranslations) {
    text = FormatTm(parts, format);
  } else {
    // The names go into the format itself, so a '%' in a translation is doubled to stay text.
    const auto name = [&](const char* prefix, const char* english, std::size_t shortLength) {
      // The key is "s" or "l" and the full English name: for a Monday, %a looks up "sMonday" with
      // the default "Mon", and %A looks up "lMonday" with the default "Monday".
      std::string translated = TranslateInSection(
          kDateSection, prefix + std::string(english),
          prefix[0] == 's' ? std::string(english, shortLength) : std::string(english));
      return ReplaceAllText(translated, "%", "%%");
    };
    // Guards the name arrays; with a value out of range the code is left for FormatTm to handle.
    const bool dayOk = parts.tm_wday >= 0 && parts.tm_wday < 7;
    const bool monthOk = parts.tm_mon >= 0 && parts.tm_mon < 12;
    std::string edited;
    edited.reserve(format.size() + 16);
    for (std::size_t i = 0; i < format.size(); ++i) {
      // Plain characters are copied, and so is a lone '%' at the very end, which has no code after
      // it.
      if (format[i] != '%' || i + 1 >= format.size()) {
        edited += format[i];
        continue;
      }
      // "%#a" reads as "%a", as the formatting does.
      if (format[i + 1] == '#' && i + 2 < format.size() &&
          std::string_view("aAbB").find(format[i + 2]) != std::string_view::npos) {
        ++i;
      }
      // The code is taken together with its '%', so "%%a" is read as a literal '%' followed by an
      // "a" and not as a day name.
      const char code = format[++i];
      if ((code == 'a' || code == 'A') && dayOk) {
        edited += name(code == 'a' ? "s" : "l", kDayNames[parts.tm_wday], 3);
      } else if ((code == 'b' || code == 'B') && monthOk) {
        edited += name(code == 'b' ? "s" : "l", kMonthNames[parts.tm_mon], 3);
      } else {
        edited += '%';
        edited += code;  // "%%" stays one literal '%', other codes go to strftime
      }
    }
    text = FormatTm(parts, edited);
  }
  // The limit counts characters, not bytes, so translated names in other scripts get the same
  // room. A longer text is given up as a whole, not cut.
  return CountUtf8Chars(text) > kMaxDateTextChars ? std::string() : text;
}

std::string CReportBuilder::FormatDate(int64_t time, const std::string& format) {
  return LocalizeDateText(time, format, false);
}

std::string CReportBuilder::FormatDateAlt(int64_t time, const std::string& format) {
  return LocalizeDateText(time, format, true);
}

std::string CReportBuilder::FormatDateTime(int64_t time, bool withTime) {
  // The profile decides the date format when there is one; the fallback below reads the time as
  // UTC.
  if (m_profile != nullptr) return m_profile->FormatDate(static_cast<int32_t>(time), withTime);
  return LocalizeDateText(time, withTime ? "%Y-%m-%d %H:%M:%S" : "%Y-%m-%d", true);
}

std::string CReportBuilder::FormatPath(const std::string& path) { return ShortenPath(path, 0); }

std::string CReportBuilder::FormatReferrer(const std::string& referrer, int32_t,
                                           const std::string& displayText, int32_t) {
  // An empty referrer gets the translated "No Referrer" even when a display text was given.
  if (referrer.empty()) return TranslateReportText("No Referrer");
  return displayText.empty() ? referrer : displayText;
}

std::string CReportBuilder::FormatLink(const std::string& url, bool, bool, int32_t) {
  return m_profile != nullptr ? m_profile->MakeFullURL(url) : url;
}

std::string CReportBuilder::FormatText(const std::string& text) { return EscapeText(text, true); }

std::string CReportBuilder::FormatLinkText(const std::string& text) {
  return FormatLink(text, true, false, 0);
}

std::string CReportBuilder::FormatValueText(const std::string& item,
                                            const std::string& displayText) {
  return EscapeText(displayText.empty() ? item : displayText, true);
}

std::string CReportBuilder::FormatVisitorText(const std::string& visitor,
                                              const std::string& displayText) {
  return FormatValueText(visitor, displayText);
}

std::string CReportBuilder::PassText(const std::string& text, const std::string&) { return text; }

std::string CReportBuilder::EscapeText(const std::string& text, bool) {
  // This base adds no markup escapes and ignores the flag; it only resolves the translation marks.
  return TranslateAndEncode(text);
}

std::string CReportBuilder::EncodeText(const std::string& text) {
  std::string converted = ConvertText(text);
  // Once a leading kNoTranslateMark is gone, a kTranslateMark ends the text, and the rest is
  // dropped.
  const std::size_t mark = converted.find(kTranslateMark);
  if (mark != std::string::npos) converted.resize(mark);
  return converted;
}

std::string CReportBuilder::TranslateAndEncode(const std::string& text) {
  // Writing N for kNoTranslateMark and T for kTranslateMark: "NaTb" gives "a", "aT" gives the
  // translation of "a", "aTb" gives "b", and a text with neither mark passes unchanged. N has to
  // be tested first, as such a text may hold a T as well.
  if (!text.empty() && text[0] == kNoTranslateMark) return EncodeText(text);
  const std::size_t mark = text.find(kTranslateMark);
  if (mark == std::string::npos) return text;
  if (mark + 1 == text.size()) return TranslateReportText(text.substr(0, mark));
  return text.substr(mark + 1);
}

std::string CReportBuilder::ConvertText(const std::string& text) {
  if (!text.empty() && text[0] == kNoTranslateMark) return text.substr(1);
  return text;
}

std::string CReportBuilder::FormatSize(uint64_t bytes) {
  // Counts past the signed range stay in GB (the size rule's largest unit).
  std::string text = FormatByteSize(static_cast<int64_t>(std::min<uint64_t>(bytes, INT64_MAX)));
  // Done before the unit is translated, so a '.' in a translated unit is left alone.
  if (m_decimalSeparator != '.') {
    for (char& c : text) {
      if (c == '.') c = m_decimalSeparator;
    }
  }
  // The unit is the text after the blank; only it is translated, so a translated unit that
  // holds a "B" (such as "Byte") is not translated a second time.
  const std::size_t blank = text.rfind(' ');
  if (blank != std::string::npos) {
    const std::string unit = text.substr(blank + 1);
    text.resize(blank + 1);
    text += Translate("Size", unit);
  }
  return text;
}

std::string CReportBuilder::FormatInteger(int64_t value) { return Int64ToText(value); }

std::string CReportBuilder::FormatNumber(double value, int32_t decimals) {
  // With decimals held to 0 to 20, the longest finite double needs a sign, 309 digits, the point
  // and 20 decimals, 331 characters in all, which fits the buffer.
  if (decimals < 0) decimals = 0;
  if (decimals > 20) decimals = 20;
  char buffer[400];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
  std::string text = buffer;
  for (char& c : text) {
    if (c == '.') c = m_decimalSeparator;
  }
  return text;
}

bool CReportBuilder::WantsRawValues() { return false; }
bool CReportBuilder::IsPlainText() { return false; }
bool CReportBuilder::SupportsMaps() { return false; }
bool CReportBuilder::IsDashboard() { return m_dashboard; }
void CReportBuilder::SetDashboard(bool dashboard) { m_dashboard = dashboard; }
bool CReportBuilder::IsDirectMode() { return m_directMode; }
void CReportBuilder::SetDirectMode(bool direct) { m_directMode = direct; }

std::string CReportBuilder::MakeIdentifier(const std::string& text) {
  std::string id;
  id.reserve(std::min(text.size(), kMaxIdentifierChars));
  // The loop steps by whole UTF-8 characters, so an accented letter becomes one '_' and not one
  // for each of its bytes. Different texts can give the same identifier: "a b" and "a-b" both
  // become "a_b".
  for (std::size_t i = 0; i < text.size() && id.size() < kMaxIdentifierChars;
       i += Utf8CharSize(text, i)) {
    const char c = text[i];
    const bool letterOrDigit =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    id += letterOrDigit ? c : '_';
  }
  return id;
}

void CReportBuilder::WriteSolidRow(const std::string&, bool) {}
void CReportBuilder::WriteRow(int32_t, std::span<const std::string>, std::span<const std::string>,
                              bool) {}
void CReportBuilder::WriteTableBegin(const std::string&, const std::string&, const std::string&,
                                     const std::string&, const std::string&) {}

std::string CReportBuilder::ShortenPath(const std::string& pathData, int32_t maxLength) {
  constexpr std::string_view kArrow = " -> ";
  constexpr std::string_view kCut = " -> ...";
  // A limit of 0 or less means no limit, which is how FormatPath calls it.
  const std::size_t limit = maxLength > 0 ? static_cast<std::size_t>(maxLength) : 0;
  std::string result;
  std::size_t resultChars = 0;
  std::size_t lastFitting = 0;  // bytes of the longest result of whole pages that fits
  const std::string_view data(pathData.c_str());  // the path data ends at its zero byte
  std::size_t start = 0;
  while (start < data.size()) {
    // Pages end at a line feed or a 0x01 byte; a separator at the very end adds no empty page.
    std::size_t end = data.find_first_of("\n\x01", start);
    if (end == std::string_view::npos) end = data.size();
    if (!result.empty()) {
      result += kArrow;
      resultChars += kArrow.size();
    }
    const std::string page(data.substr(start, end - start));
    // The title is looked up by the raw page, before EscapeText can change it. With a title, the
    // page follows in parentheses.
    const std::string title = LookUpPageTitle(page);
    std::string form = title.empty()
                           ? EscapeText(page, true)
                           : EscapeText(title, true) + " (" + EscapeText(page, true) + ")";
    resultChars += CountUtf8Chars(form);
    result += form;
    // Room for the cut mark is counted in, so a later cut still keeps the limit. With limit 16,
    // "/first" needs 6 + 7 = 13 and fits; adding "/second" makes 6 + 4 + 7 = 17, so the result is
    // "/first -> ..." with 13 characters.
    if (limit > 0 && resultChars + kCut.size() <= limit) lastFitting = result.size();
    // A 0x01 as the last byte says that the path goes on, so the cut mark is shown even without a
    // limit. When the data ends without a separator, end equals the size and the first test keeps
    // data[end] from being read.
    if (end + 1 == data.size() && data[end] == '\x01') {
      result += kCut;
      resultChars += kCut.size();
      break;
    }
    start = end + 1;
  }
  // Cut at a page boundary, so no character or page is split.
  if (limit > 0 && resultChars > limit) {
    // Should the last page already carry the cut mark, it is removed along with that page, so the
    // mark appears once. When not even the first page fits, the mark stands alone.
    result.resize(lastFitting);
    result += kCut;
  }
  return result;
}

std::string CReportBuilder::LookUpPageTitle(const std::string& page) {
  // An empty title makes ShortenPath show the page alone. The pointers are tested first, since the
  // later conditions use the profile and the run.
  if (m_pageTitles == nullptr || m_profile == nullptr || m_run == nullptr || NoPageTitles ||
      !m_profile->bRetrievePageTitles || !m_run->IsPageOrFileOfKind(page)) {
    return {};
  }
  std::string title;
  m_pageTitles->GetTitle(m_profile->MakeFullURL(page), false, /*noTouch=*/true, title);
  return title;
}

bool HasTitleMark(std::string_view text) { return !text.empty() && text[0] == kNoTranslateMark; }

std::string GetChartDateFormat(const CProfile& profile) {
  // The profile's own choice counts only when its custom settings are on and a format is picked: 1
  // gives an empty format, a higher value the profile's format text. Otherwise the general options
  // decide, again with an empty format for the system's.
  if (profile.CustomAnalysisSettings && profile.analysisSettings.iDateFormat > 0) {
    return profile.analysisSettings.iDateFormat == 1 ? std::string()
                                                     : profile.analysisSettings.stDateFormat;
  }
  const COptions& options = profile.options();
  return options.SystemDateFormat ? std::string() : options.DateFormat;
}

uint64_t CReportBuilder::GetHiddenColumnMask(const std::string& tableGuid,
                                             const std::string& itemKind) const {
  // Without a profile the mask is 0, so BeginTableEx hides nothing.
  return m_profile != nullptr ? m_profile->reportContents.GetHiddenColumns(tableGuid, itemKind) : 0;
}

}  // namespace qvx

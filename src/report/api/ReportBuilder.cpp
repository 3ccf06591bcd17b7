#include "report/api/ReportBuilder.h"

#include <cctype>
#include <cstdio>
#include <ctime>

#include "foundation/DateUtils.h"
#include "foundation/OptionsPreparer.h"
#include "foundation/RunContext.h"
#include "foundation/TextUtils.h"
#include "profile/Profile.h"
#include "profile/ReportFormat.h"

namespace qvx {

namespace {

constexpr char kReportSection[] = "Report";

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
  return nullptr;
}

void CReportBuilder::AddSolidRow(const std::string& text, bool breakFlag) {
  WriteSolidRow(text, breakFlag);
}

void CReportBuilder::AddRow(int32_t rowKind, std::span<const std::string> cells,
                            std::span<const std::string> widths, bool breakFlag) {
  std::vector<std::string> visibleCells;
  std::vector<std::string> visibleWidths;
  visibleCells.reserve(static_cast<std::size_t>(m_columnCount));
  for (int32_t i = 0; i < m_columnCount; ++i) {
    if (IsColumnHidden(i)) continue;
    const auto index = static_cast<std::size_t>(i);
    visibleCells.push_back(index < cells.size() ? cells[index] : std::string());
    if (!widths.empty()) {
      visibleWidths.push_back(index < widths.size() ? widths[index] : std::string());
    }
  }
  WriteRow(rowKind, visibleCells, visibleWidths, breakFlag);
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
  if (columnCount > kMaxTableColumns) columnCount = kMaxTableColumns;
  m_columnCount = columnCount;
  VisibleColumnCount = columnCount;
  m_hiddenColumns = 0;
  if (!columnCodes.empty()) {
    const uint64_t hidden = GetHiddenColumnMask(tableGuid, itemKind);
    for (int32_t i = 0; i < columnCount && static_cast<std::size_t>(i) < columnCodes.size(); ++i) {
      if ((columnCodes[static_cast<std::size_t>(i)] & hidden) != 0) {
        m_hiddenColumns |= uint32_t{1} << i;
        --VisibleColumnCount;
      }
    }
  }
  WriteTableBegin(category, section, title, tableGuid, itemKind);
}

bool CReportBuilder::IsColumnHidden(int32_t column) const {
  return column >= 0 && column < kMaxTableColumns && (m_hiddenColumns >> column & 1) != 0;
}

int32_t CReportBuilder::ResolveRowKind(int32_t rowKind) {
  if (rowKind != kRowAlternating) return rowKind;
  const int32_t kind = NextAlternateRow;
  NextAlternateRow = kind == kRowFirstStyle ? kRowSecondStyle : kRowFirstStyle;
  return kind;
}

void CReportBuilder::FinishReport() {}

void CReportBuilder::BeginReport(const std::string&) {
  if (GenerationTime == 0) GenerationTime = static_cast<int32_t>(std::time(nullptr));
  if (!m_language.empty() && !HasTranslations) {
    HasTranslations = LoadReportLanguage(*m_translations, GetDataPath("Languages"), m_language);
  }
  if (HasTranslations) {
    const std::string decimal = TranslateReportTextEx("DecimalSeparator", "");
    if (!decimal.empty()) m_decimalSeparator = decimal[0];
    const std::string thousand = TranslateReportTextEx("ThousandSeparator", "");
    if (!thousand.empty()) m_thousandSeparator = thousand[0];
  }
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
  if (m_run != nullptr) m_run->SetProgress(text, percent, force);
}

bool CReportBuilder::IsCancelled() { return m_run != nullptr && m_run->IsCancelled(); }

void CReportBuilder::ApplyReportFormat(const CReportFormat* format) {
  if (format == nullptr || m_options == nullptr) return;
  SetLanguage(format->GetEffectiveLanguage(*m_options));
  m_reportTitle = CReportFormat::GetEffectiveTitle(*format, *m_options);
}

void CReportBuilder::SetLanguage(const std::string& language) {
  m_language = language == "English" ? std::string() : language;
}

bool CReportBuilder::LoadLanguage(const CTranslationTable& table) {
  CopyTranslationTable(*m_translations, table);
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
  return translated.empty() ? text : translated;
}

std::string CReportBuilder::TranslateInSection(const std::string& section, const std::string& name,
                                               const std::string& defaultText) {
  if (!HasTranslations) return defaultText;
  std::string translated = TranslateText(*m_translations, section, name);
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
  if ((utc ? gmtime_r(&t, &parts) : localtime_r(&t, &parts)) == nullptr) return {};
  std::string text = FormatTm(parts, format);
  return text.size() > 127 ? std::string() : text;
}

std::string CReportBuilder::FormatDate(int64_t time, const std::string& format) {
  return LocalizeDateText(time, format, false);
}

std::string CReportBuilder::FormatDateAlt(int64_t time, const std::string& format) {
  return LocalizeDateText(time, format, true);
}

std::string CReportBuilder::FormatDateTime(int64_t time, bool withTime) {
  if (m_profile != nullptr) return m_profile->FormatDate(static_cast<int32_t>(time), withTime);
  return LocalizeDateText(time, withTime ? "%Y-%m-%d %H:%M:%S" : "%Y-%m-%d", true);
}

std::string CReportBuilder::FormatPath(const std::string& path) { return ShortenPath(path, 0); }

std::string CReportBuilder::FormatReferrer(const std::string& referrer, int32_t,
                                           const std::string& displayText, int32_t) {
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
  return TranslateAndEncode(text);
}

std::string CReportBuilder::EncodeText(const std::string& text) {
  std::string converted = ConvertText(text);
  const std::size_t mark = converted.find(kTranslateMark);
  if (mark != std::string::npos) converted.resize(mark);
  return converted;
}

std::string CReportBuilder::TranslateAndEncode(const std::string& text) {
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
  std::string text = FormatByteSize(static_cast<int64_t>(bytes));
  if (m_decimalSeparator != '.') {
    for (char& c : text) {
      if (c == '.') c = m_decimalSeparator;
    }
  }
  for (const char* unit : {"GB", "MB", "KB", "B"}) {
    text = ReplaceAllText(text, unit, Translate("Size", unit));
  }
  return text;
}

std::string CReportBuilder::FormatInteger(int64_t value) { return Int64ToText(value); }

std::string CReportBuilder::FormatNumber(double value, int32_t decimals) {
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
  std::string id = text.substr(0, 100);
  for (char& c : id) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return id;
}

void CReportBuilder::WriteSolidRow(const std::string&, bool) {}
void CReportBuilder::WriteRow(int32_t, std::span<const std::string>, std::span<const std::string>,
                              bool) {}
void CReportBuilder::WriteTableBegin(const std::string&, const std::string&, const std::string&,
                                     const std::string&, const std::string&) {}

std::string CReportBuilder::ShortenPath(const std::string& pathData, int32_t) {
  std::string result;
  std::size_t start = 0;
  const std::string_view data(pathData.c_str());  // the path data ends at its zero byte
  while (start < data.size()) {
    std::size_t end = data.find_first_of("\n\x01", start);
    if (end == std::string_view::npos) end = data.size();
    if (!result.empty()) result += " -> ";
    result += EscapeText(std::string(data.substr(start, end - start)), true);
    if (end + 1 == data.size() && data[end] == '\x01') {
      result += " -> ...";
      break;
    }
    start = end + 1;
  }
  return result;
}

uint64_t CReportBuilder::GetHiddenColumnMask(const std::string& tableGuid,
                                             const std::string& itemKind) const {
  return m_profile != nullptr ? m_profile->reportContents.GetHiddenColumns(tableGuid, itemKind) : 0;
}

}  // namespace qvx

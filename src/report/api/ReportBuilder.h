// CReportBuilder: the report writer interface every processor writes its tables, rows and
// charts into, with the report-wide state and the text services of a report. The base writes
// nothing; each output format derives from it. Used by the one thread that runs the report.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "foundation/options/ReportLanguages.h"
#include "report/api/Chart.h"
#include "tables/TableDefinitions.h"

namespace qvx {

class COptions;
class CPageTitleCache;
class CProfile;
class CReportFormat;
class CRunContext;

// Row kinds of AddRow and WriteRow.
inline constexpr int32_t kRowTitle = 1;
inline constexpr int32_t kRowSummary = 2;
inline constexpr int32_t kRowFirstStyle = 3;
inline constexpr int32_t kRowSecondStyle = 4;
inline constexpr int32_t kRowAlternating = 5;

// Report item kinds named to the report contents.
inline constexpr char kItemTable[] = "Table";
inline constexpr char kItemChart[] = "Chart";
inline constexpr char kItemDailyChart[] = "Daily Chart";

// Table definitions give a table at most this many columns; the writers keep the cells of a
// row in containers and take any count.
inline constexpr int32_t kMaxTableColumns = 32;

// Title marks: a trailing 0x05 asks for translation, "key 0x05 display" carries both forms, a
// leading 0x06 keeps a text from translation.
inline constexpr char kTranslateMark = '\x05';
inline constexpr char kNoTranslateMark = '\x06';

class CReportBuilder {
 public:
  CReportBuilder();
  CReportBuilder(const CReportBuilder&) = delete;
  CReportBuilder& operator=(const CReportBuilder&) = delete;
  virtual ~CReportBuilder();

  // --- Table and chart writing (processor-facing) ---
  // The next alternating row is written as a first-style row.
  virtual void ResetRowAlternation();
  virtual void BeginSection(const std::string& title);
  virtual void EndSection();
  // Ends and renders the current chart.
  virtual void EndChart();
  // Calls CreateChart with the same arguments and returns its result.
  virtual CChart* AddChart(const std::string& category, const std::string& section,
                           const std::string& title, const std::string& tableGuid,
                           const std::string& itemKind, int chartType,
                           const std::string& dateFormat);
  // The chart to fill, owned by the writer until EndChart; null when the writer shows no
  // charts (the base).
  virtual CChart* CreateChart(const std::string& category, const std::string& section,
                              const std::string& title, const std::string& tableGuid,
                              const std::string& itemKind, int chartType,
                              const std::string& dateFormat);
  // One row spanning the whole table.
  virtual void AddSolidRow(const std::string& text, bool breakFlag);
  // One row: the cells (and widths, when given) of hidden columns are dropped, the rest go to
  // WriteRow. Cells beyond the table's column count are ignored; missing ones are empty.
  virtual void AddRow(int32_t rowKind, std::span<const std::string> cells,
                      std::span<const std::string> widths, bool breakFlag);
  virtual void EndTable();
  // Forwards to BeginTableEx.
  virtual void BeginTable(const std::string& category, const std::string& section,
                          const std::string& title, const std::string& tableGuid,
                          const std::string& itemKind, int32_t columnCount,
                          std::span<const uint64_t> columnCodes);
  // Starts a table of columnCount columns (a negative count means none). With column
  // codes, every column whose code meets the hidden columns of the report contents item
  // (tableGuid, itemKind) is left out of the visible columns; without them all are shown.
  virtual void BeginTableEx(const std::string& category, const std::string& section,
                            const std::string& title, const std::string& tableGuid,
                            const std::string& itemKind, int32_t columnCount,
                            std::span<const uint64_t> columnCodes);

  // --- Report set-up (report run) ---
  virtual void FinishReport();
  // Fixes the generation time, the separators of the language and the report title.
  virtual void BeginReport(const std::string& outputPath);
  // The options, profile and run must outlive the writer; each may be null.
  virtual void SetOptions(const COptions* options);
  virtual void SetProfile(const CProfile* profile);
  virtual void SetReportRun(CRunContext* run);
  // Hands the progress to the run; nothing without a run.
  virtual void ReportProgress(const std::string& text, int32_t percent, bool force);
  // The run's cancel flag; false without a run.
  virtual bool IsCancelled();
  virtual void ApplyReportFormat(const CReportFormat* format);
  // Stores the language name; exactly "English" means no translation.
  virtual void SetLanguage(const std::string& language);
  // Replaces the translation table by a copy of table; true when the copy holds entries.
  virtual bool LoadLanguage(const CTranslationTable& table);
  virtual bool IsOutputLarge();

  // --- Table facts for interactive viewers (ignored by the base) ---
  virtual void SetSortInfo(uint64_t sortableColumns, int32_t sortColumn);
  virtual void SetPagingInfo(int32_t pageCount, int32_t pageIndex, int32_t defaultItemsPerPage,
                             int32_t itemsPerPage, int32_t itemCount);
  virtual void SetLayoutValues(int32_t column, int64_t maxChartValue);
  virtual void SetMapInfo(bool mapSupported, bool chartSupported, bool showMap, bool mapFallback,
                          bool switchableDailyActivity);
  // The writer's answer to a named option; empty text in the base.
  virtual std::string GetOption(const std::string& name);

  // --- Text services ---
  // The quoted entry of text in section, else text.
  virtual std::string Translate(const std::string& section, const std::string& text);
  // The named entry in section, else the default.
  virtual std::string TranslateInSection(const std::string& section, const std::string& name,
                                         const std::string& defaultText);
  virtual std::string TranslateCaption(const std::string& text);
  // Translate in section "Report".
  virtual std::string TranslateReportText(const std::string& text);
  // TranslateInSection in section "Report".
  virtual std::string TranslateReportTextEx(const std::string& name,
                                            const std::string& defaultText);
  // strftime of the time (local or UTC) in the C locale; with translations the day and month
  // names of %a, %A, %b and %B come from section "Date and Time" ("sMonday", "lMonday",
  // "sJanuary", "lJanuary"). Empty text when the result passes 127 characters or the format
  // gives nothing.
  virtual std::string LocalizeDateText(int64_t time, const std::string& format, bool utc);
  virtual std::string FormatDate(int64_t time, const std::string& format);
  virtual std::string FormatDateAlt(int64_t time, const std::string& format);
  virtual std::string FormatDateTime(int64_t time, bool withTime);
  virtual std::string FormatPath(const std::string& path);
  // Empty referrer: the translation of "No Referrer"; else the display text when given, else
  // the referrer.
  virtual std::string FormatReferrer(const std::string& referrer, int32_t itemLink,
                                     const std::string& displayText, int32_t flag);
  virtual std::string FormatLink(const std::string& url, bool option1, bool option2,
                                 int32_t itemLink);
  virtual std::string FormatText(const std::string& text);
  virtual std::string FormatLinkText(const std::string& text);
  virtual std::string FormatValueText(const std::string& item, const std::string& displayText);
  virtual std::string FormatVisitorText(const std::string& visitor, const std::string& displayText);
  virtual std::string PassText(const std::string& text, const std::string& filterText);
  virtual std::string EscapeText(const std::string& text, bool breakFlag);
  // ConvertText, then the part before the first 0x05.
  virtual std::string EncodeText(const std::string& text);
  // Resolves the title marks: 0x06 first gives the text untranslated; a 0x05 at the end
  // translates the text before it; a 0x05 inside gives the part after it; else unchanged.
  virtual std::string TranslateAndEncode(const std::string& text);
  // The text without a leading 0x06.
  virtual std::string ConvertText(const std::string& text);
  virtual std::string FormatSize(uint64_t bytes);
  virtual std::string FormatInteger(int64_t value);
  virtual std::string FormatNumber(double value, int32_t decimals);

  // --- Capabilities ---
  virtual bool WantsRawValues();
  virtual bool IsPlainText();
  virtual bool SupportsMaps();
  virtual bool IsDashboard();
  virtual void SetDashboard(bool dashboard);
  virtual bool IsDirectMode();
  virtual void SetDirectMode(bool direct);
  // ASCII letters and digits kept, every other character (a whole UTF-8 sequence, or a byte
  // that is not UTF-8) one '_'; the first 100 characters of the text. Used for file names and
  // anchors.
  virtual std::string MakeIdentifier(const std::string& text);

  // --- Back end, overridden by each format ---
  virtual void WriteSolidRow(const std::string& text, bool breakFlag);
  virtual void WriteRow(int32_t rowKind, std::span<const std::string> cells,
                        std::span<const std::string> widths, bool breakFlag);
  virtual void WriteTableBegin(const std::string& category, const std::string& section,
                               const std::string& title, const std::string& tableGuid,
                               const std::string& itemKind);
  // A visitor path (pages separated by line feeds, 0x01 before the end for a cut path, ended
  // by the text's end or a zero byte) as "page -> page"; a page with a known title shows as
  // "title (page)". With maxLength above 0 (characters), a longer result keeps the whole pages
  // that fit in maxLength - 7 characters and ends with " -> ...".
  virtual std::string ShortenPath(const std::string& pathData, int32_t maxLength);

  // Report-wide values the report run fills in.
  int32_t PeriodStart = 0;
  int32_t PeriodEnd = 0;
  int32_t GenerationTime = 0;
  bool NoPageTitles = false;
  bool LowerCaseUrls = false;
  // Period kind of activity charts: 1 day, 2 week, 3 month, 4 year.
  int32_t ActivityChartMode = 1;
  bool HasTranslations = false;
  // Row kind (3 or 4) the next alternating row gets.
  int32_t NextAlternateRow = kRowFirstStyle;
  int32_t VisibleColumnCount = 0;

  int32_t GetColumnCount() const { return m_columnCount; }
  bool IsColumnHidden(int32_t column) const;
  char GetDecimalSeparator() const { return m_decimalSeparator; }
  char GetThousandSeparator() const { return m_thousandSeparator; }
  const std::string& GetReportTitle() const { return m_reportTitle; }
  const std::string& GetLanguage() const { return m_language; }
  const COptions* GetOptions() const { return m_options; }
  const CProfile* GetProfile() const { return m_profile; }
  CRunContext* GetReportRun() const { return m_run; }

  // The page-title cache the links and visitor paths read titles from (null: no titles) and
  // the report table definitions in their order (null: none); both must outlive the writer.
  void SetPageTitleCache(CPageTitleCache* cache) { m_pageTitles = cache; }
  CPageTitleCache* GetPageTitleCache() const { return m_pageTitles; }
  void SetTableDefinitions(const TableDefinitionList* tables) { m_tables = tables; }
  const TableDefinitionList* GetTableDefinitions() const { return m_tables; }

 protected:
  // The row kind a writer writes: an alternating row (5) takes NextAlternateRow, which then
  // switches between the two data-row styles; other kinds stay.
  int32_t ResolveRowKind(int32_t rowKind);
  // The cached title of a page of the analysed site for links and visitor paths: empty unless
  // a page-title cache, a profile that retrieves titles and a run are set, NoPageTitles is off
  // and the URL names a page by the run's page extensions.
  std::string LookUpPageTitle(const std::string& page);
  // Hidden columns of a report contents item; 0 without a profile.
  uint64_t GetHiddenColumnMask(const std::string& tableGuid, const std::string& itemKind) const;

  std::string m_reportTitle;

 private:
  bool m_dashboard = false;
  bool m_directMode = false;
  char m_decimalSeparator = '.';
  char m_thousandSeparator = ',';
  const COptions* m_options = nullptr;
  const CProfile* m_profile = nullptr;
  CRunContext* m_run = nullptr;
  CPageTitleCache* m_pageTitles = nullptr;
  const TableDefinitionList* m_tables = nullptr;
  std::unique_ptr<CTranslationTable> m_translations;
  std::string m_language;
  int32_t m_columnCount = 0;
  std::vector<bool> m_hiddenColumns;        // empty when no column is hidden
  std::vector<std::string> m_visibleCells;  // AddRow's lists, kept to reuse their memory
  std::vector<std::string> m_visibleWidths;
};

// True when the text begins with the no-translation mark 0x06.
bool HasTitleMark(std::string_view text);

// The date format chart axes use; empty text means the system's short date format. A profile
// with its own analysis settings and a date choice above 0 decides (1: the system format, else
// its own format); otherwise the program options do.
std::string GetChartDateFormat(const CProfile& profile);

}  // namespace qvx

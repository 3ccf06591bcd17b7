// CDataProcessor: the base of every statistics processor. Hits and visits go in, per-day
// storage records go to the analysis database, and tables and charts of a report period go out
// into a report writer. A processor is driven by one thread at a time.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "engine/database/StorageRecord.h"
#include "foundation/lists/AnalysisUtils.h"
#include "foundation/lists/AnalyzerMemoryManager.h"
#include "records/StoredRecords.h"

namespace qvx {

class CAnalysisDatabase;
class CDataProcLink;
class COptions;
class CProfile;
class CReportBuilder;
class CRunContext;
struct PackedHit;
struct VisitRecord;

// Dispatch flags: which hits and visits a processor receives.
inline constexpr uint32_t kReceivesHits = 0x01;
inline constexpr uint32_t kReceivesVisits = 0x02;
inline constexpr uint32_t kOnlySuccessfulHits = 0x04;  // HTTP status at most 399 (unsigned)
inline constexpr uint32_t kNoSpiderHits = 0x08;
inline constexpr uint32_t kNoSpiderVisits = 0x10;
inline constexpr uint32_t kDefaultDispatchFlags = 0x13;

// Names of items a report will show, or of named values a processor reads.
using StringMap = std::map<std::string, std::string>;

// The run's error when a processor's pool cannot get memory from the heap.
inline constexpr char kOutOfMemoryText[] = "Too much memory is required to analyze the log files.";

class CDataProcessor {
 public:
  // With a pool, shares it; with null, makes and owns one (262,144-byte blocks, 32-byte low
  // water mark). Dispatch flags 0x13, period 0..0, no link, no view-state table.
  CDataProcessor(CAnalyzerMemoryManager* memoryManager, bool reportMode, bool interactiveMode);
  CDataProcessor(const CDataProcessor&) = delete;
  CDataProcessor& operator=(const CDataProcessor&) = delete;
  // Unregisters this processor's named values from the link; frees an owned pool.
  virtual ~CDataProcessor();

  // The owner sets these after construction and before Configure; each must outlive the
  // processor and may be null.
  void SetContext(CRunContext* context) { m_context = context; }
  void SetOptions(const COptions* options) { m_options = options; }
  void SetProfile(const CProfile* profile) { m_profile = profile; }
  void SetLink(CDataProcLink* link) { m_link = link; }
  void SetViewStateTable(const TableViewSettingsMap* table) { m_viewState = table; }
  CRunContext* GetContext() const { return m_context; }
  const COptions* GetOptions() const { return m_options; }
  const CProfile* GetProfile() const { return m_profile; }
  CDataProcLink* GetLink() const { return m_link; }
  const TableViewSettingsMap* GetViewStateTable() const { return m_viewState; }

  // Set by Configure when the processor publishes or reads named values in this run.
  bool ExchangesNamedValues() const { return m_exchangesNamedValues; }
  bool IsReportMode() const { return m_reportMode; }
  bool IsInteractiveMode() const { return m_interactiveMode; }
  bool IsLoaded() const { return m_loaded; }
  int32_t GetPeriodStart() const { return m_periodStart; }
  int32_t GetPeriodEnd() const { return m_periodEnd; }
  void SetPeriod(int32_t start, int32_t end) {
    m_periodStart = start;
    m_periodEnd = end;
  }
  // True when the run was cancelled (no context: never).
  bool IsCancelled() const;

  virtual uint32_t GetFlags() { return m_flags; }
  virtual void SetFlags(uint32_t flags) { m_flags = flags; }
  virtual CAnalyzerMemoryManager* GetMemoryManager() { return m_memoryManager; }

  // Stores the period; true. Overrides load what they need and name their items in items.
  virtual bool PrepareReport(CAnalysisDatabase& db, int32_t periodStart, int32_t periodEnd,
                             StringMap& items, bool& damaged, std::string& message);
  virtual void CollectItems(StringMap& items);

  // Writes one storage record into the open write stream: [day] tag [key NUL] [values], the
  // day only when it is not 0, the key only when not null, count 8-byte values. False when no
  // stream is open, the payload passes the database's limit or the storage fails (its error
  // stays with the database).
  virtual bool WriteRecord(CAnalysisDatabase& db, int32_t tag, const char* key,
                           const int64_t* values, int32_t count, int32_t day);
  // Reads the next storage record of the period from the open read stream. With day given the
  // record must carry one; records of days outside the period are skipped until the run is
  // cancelled. key and values point into the database's buffer until the next read (null when
  // absent); values may be unaligned: read them with StorageValue. False at the end of the
  // stream, on damage, on a record too short for its day or tag, a key without its NUL, or a
  // value area that is not a multiple of 8 bytes.
  virtual bool ReadRecord(CAnalysisDatabase& db, int32_t& tag, const char*& key,
                          const uint8_t*& values, int32_t& count, int32_t* day);

  virtual bool SaveData(CAnalysisDatabase& db);
  // Stores the period and marks the data loaded; true.
  virtual bool LoadData(CAnalysisDatabase& db, int32_t periodStart, int32_t periodEnd,
                        bool& damaged, std::string& message);
  // Stores the period; unless the builder is of another kind (WantsRawValues against
  // GetReportKind), loads the period when not loaded yet and writes the report.
  virtual bool BuildReport(CAnalysisDatabase& db, int32_t periodStart, int32_t periodEnd,
                           CReportBuilder& builder, bool& damaged, std::string& message);
  virtual void WriteReportOnly(CReportBuilder& builder, int32_t periodStart, int32_t periodEnd);

  virtual int32_t GetBuildWeight(CAnalysisDatabase& db, int32_t periodStart, int32_t periodEnd);
  // The number of report items the processor writes; 0 means nothing to write.
  virtual int32_t GetWriteWeight() { return 0; }
  virtual int32_t GetLoadWeight(CAnalysisDatabase&) { return GetSaveWeight(); }
  virtual int32_t GetSaveWeight() { return 1; }
  virtual int32_t GetPrepareWeight(CAnalysisDatabase&) { return 1; }
  // True only for processors that write into builders that want raw values.
  virtual bool GetReportKind() { return false; }
  virtual bool GetRawReadFlag() { return false; }
  virtual bool IsItemLimitReached() { return false; }

  virtual void ProcessVisit(const VisitRecord&) {}
  virtual void ProcessHit(const PackedHit&) {}
  virtual void ProcessStoredVisit(const StoredVisitRecord&, StoredHitList) {}
  virtual void ProcessStoredHit(const StoredVisitRecord&, const StoredHitRecord&) {}

  virtual std::string GetNamedValue(const std::string&) { return {}; }
  virtual void PublishNamedValues() {}
  virtual void DeclareNeededValues(StringMap&) {}
  virtual void Configure() {}

  // Bytes handed out by the processor's pool.
  virtual uint64_t GetMemoryUsed();
  // True when the pools of the process hold more than the run's memory limit (the analyzer's
  // limit without a run), or when this processor's pool could not get memory; false without a
  // pool.
  virtual bool IsMemoryLimitExceeded();
  // True when the run's start time and time limit are set and the limit has passed; callers
  // stop with kTimeoutText.
  virtual bool IsTimeLimitExceeded();
  // The title of the column whose code equals code (with its unit when asked); empty for no
  // such column or a mask of several.
  virtual std::string GetColumnTitle(uint64_t code, bool withUnit);
  virtual void WriteReport(CReportBuilder&) {}

  // The memory-limit path for a pool the heap refused: from now on IsMemoryLimitExceeded is
  // true, and the run (when there is one) gets kOutOfMemoryText with the caption "Analysis" and
  // is cancelled.
  void HandleOutOfMemory();

  // Report contents of the profile (answers for a missing item, or without a profile: not
  // visible, row limits 6, no columns).
  bool IsContentsItemVisible(const std::string& tableId, const std::string& itemKind) const;
  int32_t GetContentsItemCount(const std::string& tableId, const std::string& itemKind) const;
  int32_t GetContentsItemCount2(const std::string& tableId, const std::string& itemKind) const;
  uint64_t GetContentsSortColumns(const std::string& tableId, const std::string& itemKind) const;
  // True when some bit of columns is not among the item's hidden columns.
  bool IsContentsColumnShown(const std::string& tableId, const std::string& itemKind,
                             uint64_t columns) const;
  // The row limit of a table writer: for "Table" items the rows per page of the view-state
  // table when set there, else the report contents' limit.
  int32_t GetReportItemCount(const std::string& tableId, const std::string& itemKind) const;

 protected:
  // True when the processor made its own pool (constructed with a null one): only then may it
  // free the pool's memory at once.
  bool OwnsMemoryManager() const { return m_ownedMemoryManager != nullptr; }

  CRunContext* m_context = nullptr;
  const COptions* m_options = nullptr;
  const CProfile* m_profile = nullptr;
  CDataProcLink* m_link = nullptr;
  bool m_exchangesNamedValues = false;
  const TableViewSettingsMap* m_viewState = nullptr;
  int32_t m_periodStart = 0;
  int32_t m_periodEnd = 0;
  int32_t m_progress = 0;  // running sum of finished work weights (processor sets)
  bool m_reportMode;
  bool m_interactiveMode;
  bool m_loaded = false;
  uint32_t m_flags = kDefaultDispatchFlags;
  CAnalyzerMemoryManager* m_memoryManager;

 private:
  std::unique_ptr<CAnalyzerMemoryManager> m_ownedMemoryManager;
  bool m_outOfMemory = false;
};

}  // namespace qvx

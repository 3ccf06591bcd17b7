/*
 * Gives processors their common base: default steps, the writing and reading of storage records,
 * report building, limit checks and lookups in the profile's report settings. Steps that take a
 * period hand it to SetPeriod before anything else, and ReadRecord later filters days by it. A
 * record written with a day must be read with one, or its day would be taken for the tag. The run
 * context, profile, link and view state may be null, and the code here has a fallback for each.
 */
#include "engine/processors/DataProcessor.h"

#include <ctime>

#include "engine/database/AnalysisDatabase.h"
#include "engine/processors/DataProcLink.h"
#include "foundation/run/RunContext.h"
#include "profile/settings/Profile.h"
#include "report/api/ReportBuilder.h"
#include "tables/DataTypes.h"

namespace qvx {

CDataProcessor::CDataProcessor(CAnalyzerMemoryManager* memoryManager, bool reportMode,
                               bool interactiveMode)
    : m_reportMode(reportMode), m_interactiveMode(interactiveMode), m_memoryManager(memoryManager) {
  // Without a manager from outside the processor owns one; m_memoryManager points to it, so other
  // code needs only that pointer.
  if (m_memoryManager == nullptr) {
    m_ownedMemoryManager = std::make_unique<CAnalyzerMemoryManager>(
        CAnalyzerMemoryManager::kDefaultBlockSize, CAnalyzerMemoryManager::kDefaultLowWaterMark);
    m_memoryManager = m_ownedMemoryManager.get();
  }
}

CDataProcessor::~CDataProcessor() {
  // The link keeps a plain pointer, and GetValue would call through it after this object is gone.
  if (m_link != nullptr) m_link->Unregister(this);
}

bool CDataProcessor::IsCancelled() const {
  return m_context != nullptr && m_context->IsCancelled();
}

bool CDataProcessor::PrepareReport(CAnalysisDatabase&, int32_t periodStart, int32_t periodEnd,
                                   StringMap&, bool&, std::string&) {
  SetPeriod(periodStart, periodEnd);
  return true;
}

void CDataProcessor::CollectItems(StringMap&) {}

bool CDataProcessor::WriteRecord(CAnalysisDatabase& db, int32_t tag, const char* key,
                                 const int64_t* values, int32_t count, int32_t day) {
  // Checked before the cast below, which would turn a negative count into a huge number.
  if (count < 0 || (count > 0 && values == nullptr)) return false;
  // Multiplied in 64 bits: a count of 0x20000000 makes 2^32 bytes, which would wrap to 0 in 32
  // bits and pass the limit.
  const uint64_t valueBytes = static_cast<uint64_t>(count) * 8;
  if (valueBytes > CAnalysisDatabase::kMaxRecord) return false;
  // A record with values always carries a key text (empty for none): the reader finds the
  // values after the key's NUL, and without one it would take value bytes for a key.
  if (key == nullptr && count > 0) key = "";
  // The NUL counts, so "k1" takes 3 bytes. A null key without values takes none and leaves a
  // record with only its tag.
  const std::size_t keyBytes = key != nullptr ? std::strlen(key) + 1 : 0;
  if (keyBytes > CAnalysisDatabase::kMaxRecord) return false;
  const uint32_t utag = static_cast<uint32_t>(tag);
  const uint8_t tagBytes[4] = {static_cast<uint8_t>(utag), static_cast<uint8_t>(utag >> 8),
                               static_cast<uint8_t>(utag >> 16), static_cast<uint8_t>(utag >> 24)};
  const auto keyLength = static_cast<uint32_t>(keyBytes);
  const auto valueLength = static_cast<uint32_t>(valueBytes);
  // Day 0 stands for "no day", so a record cannot be stored under day 0 itself.
  if (day == 0) {
    return db.WriteRecordParts(tagBytes, 4, key, keyLength, values, valueLength);
  }
  return db.WriteDayRecord(day, tagBytes, 4, key, keyLength, values, valueLength);
}

// False covers the stream's end, damage, a malformed record and a cancelled run alike; key, values
// and count are then empty and tag is untouched. On success key and values point into the
// database's record and hold only until its next read.
bool CDataProcessor::ReadRecord(CAnalysisDatabase& db, int32_t& tag, const char*& key,
                                const uint8_t*& values, int32_t& count, int32_t* day) {
  key = nullptr;
  values = nullptr;
  count = 0;
  for (;;) {
    uint32_t length = 0;
    const uint8_t* payload = db.ReadRecord(length);
    if (payload == nullptr) return false;
    if (day != nullptr) {
      // Records of other days are skipped by their day alone, until the run is cancelled.
      if (length <= 4) return false;
      const int32_t recordDay = ReadStoredInt32(payload);
      if (recordDay < m_periodStart || recordDay > m_periodEnd) {
        // A long stretch of skipped records does not return to the caller, so the cancel has to be
        // noticed here.
        if (IsCancelled()) return false;
        continue;
      }
      *day = recordDay;
      payload += 4;
      length -= 4;
    }
    StorageRecordView record;
    // The day has already been taken off, so the payload is parsed as one without a day.
    if (!ParseStorageRecord(payload, length, false, record)) return false;
    tag = record.tag;
    key = record.key;
    values = record.values;
    count = record.count;
    return true;
  }
}

bool CDataProcessor::SaveData(CAnalysisDatabase&) { return true; }

bool CDataProcessor::LoadData(CAnalysisDatabase&, int32_t periodStart, int32_t periodEnd, bool&,
                              std::string&) {
  SetPeriod(periodStart, periodEnd);
  // Lets BuildReport go straight to writing when it is called again.
  m_loaded = true;
  return true;
}

bool CDataProcessor::BuildReport(CAnalysisDatabase& db, int32_t periodStart, int32_t periodEnd,
                                 CReportBuilder& builder, bool& damaged, std::string& message) {
  SetPeriod(periodStart, periodEnd);
  // A builder of the other kind is no error: nothing is loaded or written, and the caller goes on.
  if (builder.WantsRawValues() != GetReportKind()) return true;
  // Skipped once m_loaded is set, so one load can serve several builders. A failed load returns
  // before anything is written.
  if (!m_loaded && !LoadData(db, periodStart, periodEnd, damaged, message)) return false;
  WriteReport(builder);
  return true;
}

// Neither loads data nor compares the report kind, so the data must be in memory and the builder
// of the right kind.
void CDataProcessor::WriteReportOnly(CReportBuilder& builder, int32_t periodStart,
                                     int32_t periodEnd) {
  SetPeriod(periodStart, periodEnd);
  WriteReport(builder);
}

int32_t CDataProcessor::GetBuildWeight(CAnalysisDatabase&, int32_t periodStart, int32_t periodEnd) {
  SetPeriod(periodStart, periodEnd);
  return GetWriteWeight();
}

uint64_t CDataProcessor::GetMemoryUsed() {
  return m_memoryManager != nullptr ? m_memoryManager->GetBytesHandedOut() : 0;
}

bool CDataProcessor::IsMemoryLimitExceeded() {
  if (m_memoryManager == nullptr) return false;
  // Stays true after a failed allocation, even if the process total falls below the limit again.
  if (m_outOfMemory) return true;
  const uint64_t limit =
      m_context != nullptr ? m_context->limits.memoryLimit : kAnalyzerMemoryLimit;
  // Compares the total of the whole process, not this processor's share, so one large processor
  // makes the others report the limit too.
  return CAnalyzerMemoryManager::GetProcessAllocatedBytes() > limit;
}

bool CDataProcessor::IsTimeLimitExceeded() {
  return m_context != nullptr &&
         IsTimeLimitPassed(m_context->limits, static_cast<int64_t>(std::time(nullptr)));
}

std::string CDataProcessor::GetColumnTitle(uint64_t code, bool withUnit) {
  for (const ColumnRow& row : ColumnTable()) {
    if (row.code == code) return withUnit ? row.titleWithUnit : row.title;
  }
  // An unknown code gives empty text.
  return {};
}

void CDataProcessor::HandleOutOfMemory() {
  // Set even without a context, so that IsMemoryLimitExceeded still reports the failure.
  m_outOfMemory = true;
  if (m_context != nullptr) {
    // The error is set before the cancel, so the text is in place when others see the run stop.
    m_context->SetError(kOutOfMemoryText, "Analysis", "");
    m_context->Cancel();
  }
}

bool CDataProcessor::IsContentsItemVisible(const std::string& tableId,
                                           const std::string& itemKind) const {
  // Without a profile items count as hidden, while IsContentsColumnShown then treats columns as
  // shown.
  return m_profile != nullptr && m_profile->reportContents.IsItemVisible(tableId, itemKind);
}

int32_t CDataProcessor::GetContentsItemCount(const std::string& tableId,
                                             const std::string& itemKind) const {
  return m_profile != nullptr ? m_profile->reportContents.GetItemRowLimit(tableId, itemKind) : 6;
}

int32_t CDataProcessor::GetContentsItemCount2(const std::string& tableId,
                                              const std::string& itemKind) const {
  return m_profile != nullptr ? m_profile->reportContents.GetItemRowLimit2(tableId, itemKind) : 6;
}

uint64_t CDataProcessor::GetContentsSortColumns(const std::string& tableId,
                                                const std::string& itemKind) const {
  return m_profile != nullptr ? m_profile->reportContents.GetSortColumns(tableId, itemKind) : 0;
}

bool CDataProcessor::IsContentsColumnShown(const std::string& tableId, const std::string& itemKind,
                                           uint64_t columns) const {
  const uint64_t hidden =
      m_profile != nullptr ? m_profile->reportContents.GetHiddenColumns(tableId, itemKind) : 0;
  // One visible column of the mask is enough: columns 6 with hidden 2 leaves 4, shown; with hidden
  // 6 it leaves 0, not shown.
  return (columns & ~hidden) != 0;
}

int32_t CDataProcessor::GetReportItemCount(const std::string& tableId,
                                           const std::string& itemKind) const {
  if (itemKind != kItemTable) return GetContentsItemCount(tableId, itemKind);
  const int32_t rowsPerPage = m_viewState != nullptr ? GetStrStatsValue2(*m_viewState, tableId) : 0;
  // A row count in the view state wins over the profile's: 25 there and 10 in the profile gives
  // 25, while 0 falls back to 10.
  return rowsPerPage != 0 ? rowsPerPage : GetContentsItemCount(tableId, kItemTable);
}

}  // namespace qvx

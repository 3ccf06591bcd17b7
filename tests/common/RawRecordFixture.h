// Test helper: raw-data streams written record by record, as the analysis stores them (a day
// value, a tag, the payload), so a reader test can hold exactly the records its case needs.
// Header-only for the test programs that link the engine. Test thread only.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "engine/builtin/RawDataProcessor.h"
#include "engine/database/AnalysisDatabase.h"
#include "records/StoredRecordForm.h"

namespace qvx::test {

inline std::string RawLe32(uint32_t value) {
  std::string bytes(4, '\0');
  PutStored32(reinterpret_cast<uint8_t*>(bytes.data()), 0, value);
  return bytes;
}

inline std::string RawHead(int32_t day, int32_t tag) {
  return RawLe32(static_cast<uint32_t>(day)) + RawLe32(static_cast<uint32_t>(tag));
}

// A string record: the text and its id.
inline std::string RawText(int32_t day, const std::string& text, uint32_t id) {
  return RawHead(day, kRawTextTag) + text + '\0' + RawLe32(id);
}

// The fields a visit record of a case sets; text fields are string ids.
struct RawVisitSpec {
  int32_t time = 0;  // first and last hit time
  uint32_t host = 0;
  bool continuation = false;
  bool spider = false;
};

inline std::string RawVisit(int32_t day, const RawVisitSpec& spec) {
  std::string bytes(kStoredVisitSize, '\0');
  auto* p = reinterpret_cast<uint8_t*>(bytes.data());
  PutStored32(p, stored_visit::kFirstTime, static_cast<uint32_t>(spec.time));
  PutStored32(p, stored_visit::kLastTime, static_cast<uint32_t>(spec.time));
  PutStored32(p, stored_visit::kVisitorKey, spec.host);
  p[stored_visit::kContinuation] = spec.continuation ? 1 : 0;
  p[stored_visit::kSpider] = spec.spider ? 1 : 0;
  return RawHead(day, kRawVisitTag) + bytes;
}

// The fields a hit record of a case sets; size is 96, or 88 for older data.
struct RawHitSpec {
  int32_t time = 0;
  uint32_t path = 0;
  int32_t status = 200;
  int64_t bytes = 0;
  uint32_t device = 0;
  uint32_t port = 0;
  std::size_t size = kStoredHitSize;
};

inline std::string RawHit(int32_t day, const RawHitSpec& spec) {
  std::string bytes(kStoredHitSize, '\0');
  auto* p = reinterpret_cast<uint8_t*>(bytes.data());
  PutStored32(p, stored_hit::kTime, static_cast<uint32_t>(spec.time));
  PutStored32(p, stored_hit::kPath, spec.path);
  PutStored32(p, stored_hit::kStatus, static_cast<uint32_t>(spec.status));
  PutStored64(p, stored_hit::kBytes, static_cast<uint64_t>(spec.bytes));
  PutStored32(p, stored_hit::kDeviceType, spec.device);
  PutStored32(p, stored_hit::kPort, spec.port);
  bytes.resize(spec.size, '\0');
  return RawHead(day, kRawHitTag) + bytes;
}

// Day streams of the raw-data folder: each stream's day and its records.
using RawStreams = std::vector<std::pair<int32_t, std::vector<std::string>>>;

// Writes a new database at path holding the streams, each a day stream of its own (never the
// month stream small data goes into first).
inline void WriteRawStreams(const std::string& path, const RawStreams& streams) {
  CAnalysisDatabase db;
  bool written = db.Open(path, CAnalysisDatabase::kModeCreate, nullptr);
  const std::string folder = written ? db.ResolveFolderPath({kRawDataFolder}) : std::string();
  for (const auto& [day, records] : streams) {
    written = written && db.OpenDayWriteStreamAt(folder, day, false);
    for (const std::string& r : records) {
      written = written && db.WriteRawRecord(r.data(), static_cast<uint32_t>(r.size()));
    }
    written = written && db.CloseStreams();
  }
  written = db.Close() && written;
  if (!written) throw std::runtime_error("cannot write the raw-data fixture " + path);
}

}  // namespace qvx::test

// Storage records of processors: writes N records (tag, 12-byte key, three values) over 30 days
// with CDataProcessor::WriteRecord and reads a 10-day period back with ReadRecord, beside the
// database's own day-record writer and reader on the same bytes, in one run.
// Usage: bench_ProcessorStorageBench [RECORDS] (10,000,000 by default).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/database/AnalysisDatabase.h"
#include "engine/processors/DataProcessor.h"

namespace {

using qvx::CAnalysisDatabase;
using Clock = std::chrono::steady_clock;

constexpr int32_t kFirstDay = 1704067200;  // 2024-01-01
constexpr int kDays = 30;
constexpr int kPeriodDays = 10;
constexpr int32_t kPeriodStart = kFirstDay + 10 * 86400;
constexpr int32_t kPeriodEnd = kPeriodStart + kPeriodDays * 86400 - 1;

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

void Fail(const char* what, const CAnalysisDatabase& db) {
  std::fprintf(stderr, "%s: %s\n", what, db.GetLastError().c_str());
  std::exit(1);
}

// Writes the records; processor: through WriteRecord, else the same parts through the
// database's day-record writer.
double Write(const std::string& path, int64_t records, bool processor) {
  CAnalysisDatabase db;
  if (!db.Open(path, CAnalysisDatabase::kModeCreate, nullptr)) Fail("open", db);
  qvx::CDataProcessor p(nullptr, false, false);
  const auto start = Clock::now();
  char key[32];
  for (int d = 0; d < kDays; ++d) {
    const int32_t day = kFirstDay + d * 86400;
    if (!db.OpenDayWriteStream({"B"}, day)) Fail("stream", db);
    const int64_t first = records * d / kDays, last = records * (d + 1) / kDays;
    for (int64_t i = first; i < last; ++i) {
      std::snprintf(key, sizeof key, "k%011lld", static_cast<long long>(i % 100000000000));
      const int64_t values[3] = {i, day, -i};
      const int32_t tag = 3;
      const bool ok = processor ? p.WriteRecord(db, tag, key, values, 3, day)
                                : db.WriteDayRecord(day, &tag, 4, key, 13, values, 24);
      if (!ok) Fail("write", db);
    }
    if (!db.CloseWriteStream()) Fail("close stream", db);
  }
  if (!db.Close()) Fail("close", db);
  return Seconds(start);
}

// Reads the period's records; returns the seconds and counts the records read.
double Read(const std::string& path, bool processor, int64_t& count) {
  CAnalysisDatabase db;
  if (!db.Open(path, CAnalysisDatabase::kModeReadOnly, nullptr)) Fail("open", db);
  qvx::CDataProcessor p(nullptr, true, false);
  p.SetPeriod(kPeriodStart, kPeriodEnd);
  count = 0;
  int64_t checksum = 0;
  const auto start = Clock::now();
  std::vector<std::string> streams;
  db.ListStreams({"B"}, streams, kPeriodStart, kPeriodEnd);
  for (const std::string& stream : streams) {
    if (!db.OpenReadStream(stream, false)) Fail("read stream", db);
    if (processor) {
      int32_t tag = 0, n = 0, day = 0;
      const char* key = nullptr;
      const uint8_t* values = nullptr;
      while (p.ReadRecord(db, tag, key, values, n, &day)) {
        checksum += qvx::StorageValue(values, 0);
        ++count;
      }
    } else {
      uint32_t length = 0;
      while (const uint8_t* record = db.ReadRecord(length)) {
        int32_t day;
        std::memcpy(&day, record, 4);
        if (day < kPeriodStart || day > kPeriodEnd) continue;
        int64_t value;
        std::memcpy(&value, record + 8 + 13, 8);
        checksum += value;
        ++count;
      }
    }
    db.CloseReadStream();
  }
  const double seconds = Seconds(start);
  if (checksum == 42) std::puts("");  // keeps the reads from being optimised away
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  const int64_t records = argc > 1 ? std::atoll(argv[1]) : 10'000'000;
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("qvx-storage-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  const std::string ours = (folder / "processor.db").string();
  const std::string reference = (folder / "database.db").string();

  // Each side runs twice, in the order reference, ours, ours, reference, and keeps its best
  // time, so neither gains from the cache or the disk's write-back of the other.
  double refWrite = 1e30, procWrite = 1e30, refRead = 1e30, procRead = 1e30;
  for (const bool processor : {false, true, true, false}) {
    const std::string& path = processor ? ours : reference;
    std::filesystem::remove(path);
    const double seconds = Write(path, records, processor);
    double& best = processor ? procWrite : refWrite;
    best = std::min(best, seconds);
  }
  int64_t refCount = 0, procCount = 0;
  for (const bool processor : {false, true, true, false}) {
    const double seconds =
        Read(processor ? ours : reference, processor, processor ? procCount : refCount);
    double& best = processor ? procRead : refRead;
    best = std::min(best, seconds);
  }
  const auto size = std::filesystem::file_size(ours);
  std::filesystem::remove_all(folder);
  if (refCount != procCount) {
    std::fprintf(stderr, "read %lld records, the database reader %lld\n",
                 static_cast<long long>(procCount), static_cast<long long>(refCount));
    return 1;
  }
  std::printf("%lld records over %d days (%.1f MB), %lld in the %d-day period\n",
              static_cast<long long>(records), kDays, size / 1048576.0,
              static_cast<long long>(procCount), kPeriodDays);
  std::printf("write  WriteRecord %12.0f records/s   database writer %12.0f records/s   %.0f%%\n",
              records / procWrite, records / refWrite, 100.0 * refWrite / procWrite);
  std::printf("read   ReadRecord  %12.0f records/s   database reader %12.0f records/s   %.0f%%\n",
              procCount / procRead, refCount / refRead, 100.0 * refRead / procRead);
  return 0;
}

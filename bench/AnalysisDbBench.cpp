// Analysis database throughput: 256 MiB of processor-like records (small keyed records, and one
// of 64 KiB in every fourth stream) written into the day and month streams of 80 table folders
// over 60 days, closed, and read back; beside it the same framed bytes written to a plain file
// with one fsync at the end and read back, in the same run. Prints MB/s of each, the ratios and
// the database size against the record bytes.
//
//   bench_AnalysisDbBench [FOLDER]     (default: a temporary folder of the benchmark's own; the
//                                       files are removed afterwards)

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchLog.h"
#include "engine/database/AnalysisDatabase.h"

namespace {

namespace fs = std::filesystem;
using qvx::CAnalysisDatabase;

constexpr int kTables = 80;
constexpr int kDays = 60;
constexpr uint64_t kTotal = 256ull << 20;
constexpr uint32_t kLarge = 64 * 1024;
constexpr int32_t kFirstDay = 1704067200;  // 2024-01-01 00:00 UTC

// One record to write: its table, day and payload (a slice of the random pool).
struct Record {
  int table;
  int day;
  uint32_t offset;
  uint32_t length;
};

double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Every (day, table) pair gets small records of 20-200 bytes; every fourth pair one record of
// 64 KiB; together with their 4-byte lengths and 4-byte days they make 256 MiB.
std::vector<Record> MakeRecords(uint64_t& framedBytes) {
  std::vector<Record> records;
  uint64_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<uint32_t>(seed >> 33);
  };
  const uint64_t largePairs = kTables * kDays / 4;
  const uint64_t smallPerPair =
      (kTotal - largePairs * (kLarge + 8)) / (static_cast<uint64_t>(kTables) * kDays);
  framedBytes = 0;
  for (int day = 0; day < kDays; ++day) {
    for (int table = 0; table < kTables; ++table) {
      uint64_t small = 0;
      while (small < smallPerPair) {
        const uint32_t length = 20 + next() % 181;
        records.push_back({table, day, next() % (1u << 20), length});
        small += length + 8;
      }
      if ((table + day) % 4 == 0) records.push_back({table, day, next() % (1u << 20), kLarge});
    }
  }
  for (const Record& r : records) framedBytes += r.length + 8;
  return records;
}

}  // namespace

int main(int argc, char** argv) {
  const qvx::bench::CPrivateFolder temp("db");
  if (argc <= 1 && !temp.Made()) {
    std::fputs("cannot make a temporary folder\n", stderr);
    return 1;
  }
  const fs::path folder = argc > 1 ? fs::path(argv[1]) : temp.Path();
  fs::create_directories(folder);
  const std::string dbPath = (folder / "bench.db").string();
  const std::string plainPath = (folder / "bench.plain").string();
  fs::remove(dbPath);
  fs::remove(plainPath);

  std::vector<uint8_t> pool((1u << 20) + kLarge);
  for (size_t i = 0; i < pool.size(); ++i) pool[i] = static_cast<uint8_t>((i * 2654435761u) >> 13);
  uint64_t framedBytes = 0;
  const std::vector<Record> records = MakeRecords(framedBytes);
  const double mb = static_cast<double>(framedBytes) / 1e6;

  // Plain file: framed day records through a 128 KiB buffer, one fsync at the end.
  auto start = std::chrono::steady_clock::now();
  {
    const int fd = ::open(plainPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    std::vector<uint8_t> buffer(CAnalysisDatabase::kWriteBufferSize);
    size_t fill = 0;
    auto flush = [&] {
      if (fill > 0 && ::write(fd, buffer.data(), fill) != static_cast<ssize_t>(fill)) {
        std::perror("write");
        std::exit(1);
      }
      fill = 0;
    };
    for (const Record& r : records) {
      const uint32_t n = r.length + 4;
      if (fill + n + 4 > buffer.size()) flush();
      if (n + 4 > buffer.size()) {
        std::vector<uint8_t> big(n + 4);
        std::memcpy(big.data(), &n, 4);
        const int32_t day = kFirstDay + r.day * 86400;
        std::memcpy(big.data() + 4, &day, 4);
        std::memcpy(big.data() + 8, pool.data() + r.offset, r.length);
        if (::write(fd, big.data(), big.size()) != static_cast<ssize_t>(big.size())) return 1;
        continue;
      }
      std::memcpy(buffer.data() + fill, &n, 4);
      const int32_t day = kFirstDay + r.day * 86400;
      std::memcpy(buffer.data() + fill + 4, &day, 4);
      std::memcpy(buffer.data() + fill + 8, pool.data() + r.offset, r.length);
      fill += n + 4;
    }
    flush();
    ::fsync(fd);
    ::close(fd);
  }
  const double plainWrite = Seconds(start);

  start = std::chrono::steady_clock::now();
  uint64_t plainRead = 0, plainCount = 0;
  {
    const int fd = ::open(plainPath.c_str(), O_RDONLY | O_CLOEXEC);
    std::vector<uint8_t> buffer(CAnalysisDatabase::kReadAheadSize);
    std::vector<uint8_t> record;
    size_t have = 0, at = 0;
    ssize_t n;
    // Walk the framing as the database reader does: length, then payload copied out.
    while ((n = ::read(fd, buffer.data() + have, buffer.size() - have)) > 0) {
      have += static_cast<size_t>(n);
      while (have - at >= 4) {
        uint32_t length;
        std::memcpy(&length, buffer.data() + at, 4);
        if (have - at < 4 + length) break;
        record.assign(buffer.data() + at + 4, buffer.data() + at + 4 + length);
        plainRead += length + 4;
        ++plainCount;
        at += 4 + length;
      }
      if (have - at < 4 || (at > 0 && have - at < buffer.size())) {
        std::memmove(buffer.data(), buffer.data() + at, have - at);
        have -= at;
        at = 0;
      }
      if (have == buffer.size()) buffer.resize(buffer.size() * 2);
    }
    ::close(fd);
  }
  const double plainReadTime = Seconds(start);

  // The database: half the tables in month streams, half in day streams.
  start = std::chrono::steady_clock::now();
  {
    CAnalysisDatabase db;
    if (!db.Open(dbPath, CAnalysisDatabase::kModeCreate, nullptr)) {
      std::fprintf(stderr, "open: %s\n", db.GetLastError().c_str());
      return 1;
    }
    std::vector<std::string> folders;
    for (int t = 0; t < kTables; ++t)
      folders.push_back(db.ResolveFolderPath({"TABLE-" + std::to_string(t)}));
    size_t i = 0;
    while (i < records.size()) {
      const Record& first = records[i];
      const int32_t time = kFirstDay + first.day * 86400;
      if (!db.OpenDayWriteStreamAt(folders[first.table], time, first.table < kTables / 2)) {
        std::fprintf(stderr, "stream: %s\n", db.GetLastError().c_str());
        return 1;
      }
      for (; i < records.size() && records[i].table == first.table && records[i].day == first.day;
           ++i) {
        if (!db.WriteDayRecord(time, pool.data() + records[i].offset, records[i].length)) {
          std::fprintf(stderr, "write: %s\n", db.GetLastError().c_str());
          return 1;
        }
      }
      if (!db.CloseWriteStream()) return 1;
    }
    if (!db.Close()) {
      std::fprintf(stderr, "close: %s\n", db.GetLastError().c_str());
      return 1;
    }
  }
  const double dbWrite = Seconds(start);

  start = std::chrono::steady_clock::now();
  uint64_t dbRead = 0, dbCount = 0;
  {
    CAnalysisDatabase db;
    if (!db.Open(dbPath, CAnalysisDatabase::kModeReadOnly, nullptr)) return 1;
    std::vector<std::string> streams;
    for (int t = 0; t < kTables; ++t) {
      db.ListStreams({"TABLE-" + std::to_string(t)}, streams, 0, 0);
      for (const std::string& s : streams) {
        if (!db.OpenReadStream(s, false)) return 1;
        uint32_t length = 0;
        while (db.ReadRecord(length) != nullptr) {
          dbRead += length + 4;
          ++dbCount;
        }
        if (db.ReadMetDamage()) return 1;
        db.CloseReadStream();
      }
    }
    db.Close();
  }
  const double dbReadTime = Seconds(start);
  const uint64_t dbSize = fs::file_size(dbPath);

  std::printf("records: %zu, %.1f MB framed (%llu read from the database, %llu from the file)\n",
              records.size(), mb, static_cast<unsigned long long>(dbRead),
              static_cast<unsigned long long>(plainRead));
  std::printf("write: database %.0f MB/s (%.2f s), plain file %.0f MB/s (%.2f s): %.2f of plain\n",
              mb / dbWrite, dbWrite, mb / plainWrite, plainWrite, plainWrite / dbWrite);
  std::printf("read:  database %.0f MB/s (%.2f s), plain file %.0f MB/s (%.2f s): %.2f of plain\n",
              mb / dbReadTime, dbReadTime, mb / plainReadTime, plainReadTime,
              plainReadTime / dbReadTime);
  std::printf("size:  database %.1f MB for %.1f MB of records: %.3f\n", dbSize / 1e6, mb,
              static_cast<double>(dbSize) / static_cast<double>(framedBytes));
  fs::remove(dbPath);
  fs::remove(plainPath);
  return dbCount == records.size() && plainCount == records.size() ? 0 : 1;
}

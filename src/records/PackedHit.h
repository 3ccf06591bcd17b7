// PackedHit: the compact copy of one hit kept in a visit, one block (link + data), laid into the
// visit's hit chunks or, standing alone, a heap block of its own.
// Plain data: a block is read and written by the one thread that holds its visit at the time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "records/HitRecord.h"

namespace qvx {

// The entries of a packed hit's offset table, in the order the fields are laid down.
enum class PackedHitField : uint8_t {
  kSize = 0,              // uint16: number of data bytes
  kTime = 1,              // int32: seconds
  kClientHost = 2,        // text
  kPath = 3,              // text: URI stem
  kUser = 4,              // text
  kReferrer = 5,          // text
  kUserAgent = 6,         // text
  kMethod = 7,            // text
  kStatus = 8,            // int32
  kBytes = 9,             // int64
  kVirtualHost = 10,      // text
  kNumericAddress = 11,   // uint32: IPv4, first octet in the lowest byte
  kQuery = 12,            // text
  kFileKind = 13,         // int32: 0 other, 1 page, 2 download, 3 image
  kViewDuration = 14,     // int32: seconds; 0 when packed
  kTimeTaken = 15,        // int64: milliseconds
  kSpider = 16,           // byte 0/1
  kServer = 17,           // text
  kRobotByTracking = 18,  // byte 0/1
  kWindowsStatus = 19,    // int32
  kPort = 20,             // int32
};

inline constexpr std::size_t kPackedHitFieldCount = 21;
// Offset table (21 x 2), size 2, time 4, nine text terminators, status 4, bytes 8, address 4,
// file kind 4, view duration 4, time taken 8, spider 1, robot 1, Windows status 4, port 4.
inline constexpr std::size_t kPackedHitFixedBytes = 99;
// The size field and the offsets are 16-bit, so the data never exceeds this.
inline constexpr std::size_t kPackedHitMaxBytes = 0xFFFF;
// What a link adds to a visit's byte count per hit. Counted as two 4-byte pointers whatever the
// real pointer width, so the open-visit memory limit covers the same number of hits everywhere.
inline constexpr int32_t kPackedHitLinkBytes = 8;

// One block: this link, then the data it points to. Fields are found through the offset table at
// the start of the data and are not aligned, so they are read and written only through the
// members below (memcpy), never by casting a pointer into the data.
struct PackedHit {
  PackedHit* next;      // next hit of the visit's list; null at the end; does not own
  unsigned char* data;  // the data, right behind this link in the same block

  uint16_t Offset(PackedHitField field) const noexcept {
    return Get<uint16_t>(static_cast<std::size_t>(field) * 2);
  }

  uint16_t Size() const noexcept { return Get<uint16_t>(Offset(PackedHitField::kSize)); }
  int32_t Time() const noexcept { return Get<int32_t>(Offset(PackedHitField::kTime)); }
  const char* ClientHost() const noexcept { return Text(PackedHitField::kClientHost); }
  const char* Path() const noexcept { return Text(PackedHitField::kPath); }
  const char* User() const noexcept { return Text(PackedHitField::kUser); }
  const char* Referrer() const noexcept { return Text(PackedHitField::kReferrer); }
  const char* UserAgent() const noexcept { return Text(PackedHitField::kUserAgent); }
  const char* Method() const noexcept { return Text(PackedHitField::kMethod); }
  int32_t Status() const noexcept { return Get<int32_t>(Offset(PackedHitField::kStatus)); }
  int64_t Bytes() const noexcept { return Get<int64_t>(Offset(PackedHitField::kBytes)); }
  const char* VirtualHost() const noexcept { return Text(PackedHitField::kVirtualHost); }
  uint32_t NumericAddress() const noexcept {
    return Get<uint32_t>(Offset(PackedHitField::kNumericAddress));
  }
  const char* Query() const noexcept { return Text(PackedHitField::kQuery); }
  int32_t FileKind() const noexcept { return Get<int32_t>(Offset(PackedHitField::kFileKind)); }
  int32_t ViewDuration() const noexcept {
    return Get<int32_t>(Offset(PackedHitField::kViewDuration));
  }
  int64_t TimeTaken() const noexcept { return Get<int64_t>(Offset(PackedHitField::kTimeTaken)); }
  bool IsSpider() const noexcept { return data[Offset(PackedHitField::kSpider)] != 0; }
  const char* Server() const noexcept { return Text(PackedHitField::kServer); }
  // Set when the tracking code showed the hit to be a robot's (a browser's prefetch).
  bool IsRobotByTracking() const noexcept {
    return data[Offset(PackedHitField::kRobotByTracking)] != 0;
  }
  int32_t WindowsStatus() const noexcept {
    return Get<int32_t>(Offset(PackedHitField::kWindowsStatus));
  }
  int32_t Port() const noexcept { return Get<int32_t>(Offset(PackedHitField::kPort)); }

  // The fields the engine sets on a packed hit when its visit closes.
  void SetViewDuration(int32_t seconds) noexcept {
    Put(Offset(PackedHitField::kViewDuration), seconds);
  }
  void SetSpider(bool spider) noexcept { data[Offset(PackedHitField::kSpider)] = spider ? 1 : 0; }
  void SetRobotByTracking(bool robot) noexcept {
    data[Offset(PackedHitField::kRobotByTracking)] = robot ? 1 : 0;
  }

 private:
  template <typename T>
  T Get(std::size_t offset) const noexcept {
    T value;
    std::memcpy(&value, data + offset, sizeof value);
    return value;
  }
  template <typename T>
  void Put(std::size_t offset, T value) noexcept {
    std::memcpy(data + offset, &value, sizeof value);
  }
  const char* Text(PackedHitField field) const noexcept {
    return reinterpret_cast<const char*>(data + Offset(field));
  }
};

// Frees a block made by PackHitRecord or PackHitValues (any thread may free any block); never a
// block laid into hit chunks, which go with their chunks.
void FreePackedHit(PackedHit* hit) noexcept;

struct PackedHitFree {
  void operator()(PackedHit* hit) const noexcept { FreePackedHit(hit); }
};
using PackedHitPtr = std::unique_ptr<PackedHit, PackedHitFree>;

// A piece of memory that the blocks of one visit's hits are laid into one after another, so that
// walking a visit's hits reads memory in order and freeing a visit takes a few frees instead of
// one per hit. A visit's chunks are chained newest first; the header is followed by `capacity`
// bytes of room, of which the first `used` are taken.
struct HitChunk {
  HitChunk* next;  // the older chunk; does not own
  uint32_t used;
  uint32_t capacity;
};

// Starts fetching about one average hit block of memory at `at` into the cache.
inline void FetchHitBlock(const void* at) noexcept {
  constexpr std::size_t kLines = 5;  // 64-byte lines
  for (std::size_t line = 0; line < kLines; ++line) {
    __builtin_prefetch(static_cast<const char*>(at) + line * 64);
  }
}

// Starts fetching the memory a little ahead of the hit: a visit's blocks lie one after another in
// its chunks, so a walk over its hits that calls this for each hit finds the next blocks in the
// cache instead of waiting for memory at each (the hits of a closed visit are cold). Fetching
// past a chunk's end is harmless.
inline void FetchHitsAhead(const PackedHit* hit) noexcept {
  constexpr std::size_t kAhead = 1024;  // bytes: a few average blocks
  FetchHitBlock(reinterpret_cast<const char*>(hit) + kAhead);
}

// Frees every chunk of the chain (any thread may free any chunk) and leaves it null; the hit
// blocks in them are gone with them.
void FreeHitChunks(HitChunk*& chain) noexcept;
// Frees the chunks this thread keeps for its next visits (FreeHitChunks keeps freed ones, up to
// a few tens of megabytes a thread), for a thread that is done building visits for a while.
void ReleaseKeptHitChunks() noexcept;

// The values a packed hit is made of. Texts are views of any length: a text stops at its first
// NUL, and texts are cut (the longest first) so the data never exceeds kPackedHitMaxBytes.
struct PackedHitValues {
  int32_t time = 0;
  std::string_view clientHost;
  std::string_view path;
  std::string_view user;
  std::string_view referrer;
  std::string_view userAgent;
  std::string_view method;
  int32_t status = 0;
  int64_t bytes = 0;
  std::string_view virtualHost;
  uint32_t numericAddress = 0;
  std::string_view query;
  int32_t fileKind = 0;
  int64_t timeTaken = 0;
  uint8_t spider = 0;
  std::string_view server;
  uint8_t robotByTracking = 0;
  int32_t windowsStatus = 0;
  int32_t port = 0;
};

// A new block for the values; its size is 99 + the lengths of the nine texts as stored, view
// duration 0. Throws std::bad_alloc when the memory cannot be had; never fails otherwise.
PackedHitPtr PackHitValues(const PackedHitValues& values);

// A new block for a hit record (its robot-by-tracking byte is the record's reservedFlag, which
// the reader leaves 0). Each text is read up to its terminator or its field's width less one, so
// a record with an unterminated field still packs safely. Throws std::bad_alloc like
// PackHitValues.
PackedHitPtr PackHitRecord(const HitRecord& hit);

// The same block as PackHitRecord's, laid into the chain's newest chunk; a new chunk is added
// when that has no room. Throws std::bad_alloc like PackHitValues; the chain is then unchanged.
PackedHit* PackHitRecordInto(const HitRecord& hit, HitChunk*& chain);
// A copy of the hit's block laid into the chain as PackHitRecordInto does.
PackedHit* CopyPackedHitInto(const PackedHit& hit, HitChunk*& chain);
// A NUL-terminated copy of the text laid into the chain: a text a visit keeps beside its hits.
const char* CopyTextInto(std::string_view text, HitChunk*& chain);

// The data of PackHitRecord's block (without the link) appended to `out`; returns its offset
// there. Lets a thread pack hits for another one, which reads them where they lie. Throws
// std::bad_alloc when the memory cannot be had.
std::size_t AppendPackedHitRecord(const HitRecord& hit, std::vector<unsigned char>& out);

// Fills a record from a block made of a record, giving back the record that was packed (view
// duration has no place in a record and is dropped).
void UnpackHitRecord(const PackedHit& hit, HitRecord& record) noexcept;

}  // namespace qvx

#include "records/PackedHit.h"

#include <algorithm>
#include <cassert>
#include <new>

namespace qvx {

namespace {

constexpr std::size_t kTextCount = 9;

// Hit chunks are made in a few sizes, the first small (most visits hold a few hits) and each
// further one of a visit twice its predecessor up to the largest; a hit too big for that gets a
// chunk of its own size.
constexpr std::size_t kFirstChunkBytes = 1024;  // header included, as below
constexpr std::size_t kChunkClasses = 5;         // 1, 2, 4, 8 and 16 KB
constexpr std::size_t kLargestChunkBytes = kFirstChunkBytes << (kChunkClasses - 1);

// Freed chunks kept by each thread for its next visits. Chunks come and go at the rate of the
// log's visits; taking them from here instead of the heap saves most of malloc's and free's
// work, and the memory is still in the cache. At most kMaxCachedBytes are kept, enough for the
// hits of every batch the work queue holds (whose visits the analysis thread frees in bunches);
// what does not fit goes back to the heap. The sanitizer builds use the heap alone, so they still see every
// use after free.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kCacheChunks = false;
#else
constexpr bool kCacheChunks = true;
#endif

class ChunkCache {
 public:
  static constexpr std::size_t kMaxCachedBytes = std::size_t{32} << 20;

  // The size class (1 up) of a chunk of `bytes` in all, or 0 when such chunks are not cached.
  static std::size_t ClassOf(std::size_t bytes) noexcept {
    for (std::size_t c = 1; c <= kChunkClasses; ++c) {
      if (bytes == BytesOf(c)) return kCacheChunks ? c : 0;
    }
    return 0;
  }
  static std::size_t BytesOf(std::size_t c) noexcept { return kFirstChunkBytes << (c - 1); }

  ChunkCache() = default;
  ChunkCache(const ChunkCache&) = delete;
  ChunkCache& operator=(const ChunkCache&) = delete;
  ~ChunkCache();

  // Frees every kept chunk.
  void FreeAll() noexcept;

  // A chunk of class c, or null when none is kept.
  void* Take(std::size_t c) noexcept {
    FreeChunk* chunk = m_free[c];
    if (chunk == nullptr) return nullptr;
    m_free[c] = chunk->next;
    m_bytes -= BytesOf(c);
    return chunk;
  }
  // Keeps a chunk of class c; false when the cache is full.
  bool Keep(void* raw, std::size_t c) noexcept {
    if (m_bytes + BytesOf(c) > kMaxCachedBytes) return false;
    auto* chunk = static_cast<FreeChunk*>(raw);
    chunk->next = m_free[c];
    m_free[c] = chunk;
    m_bytes += BytesOf(c);
    return true;
  }

 private:
  struct FreeChunk {
    FreeChunk* next;
  };
  FreeChunk* m_free[kChunkClasses + 1] = {};
  std::size_t m_bytes = 0;
};

thread_local ChunkCache t_chunkCache;
// Set when this thread's cache is gone (thread exit): later frees go to the heap.
thread_local bool t_chunkCacheClosed = false;

void ChunkCache::FreeAll() noexcept {
  for (FreeChunk*& list : m_free) {
    while (list != nullptr) {
      FreeChunk* next = list->next;
      std::free(list);
      list = next;
    }
  }
  m_bytes = 0;
}

ChunkCache::~ChunkCache() {
  t_chunkCacheClosed = true;
  FreeAll();
}

// Blocks are laid at 8-byte steps, so every link is aligned.
constexpr std::size_t kBlockAlign = alignof(PackedHit);

std::size_t RoundUp(std::size_t bytes) noexcept {
  return (bytes + kBlockAlign - 1) / kBlockAlign * kBlockAlign;
}

// Room for a block of `bytes` in the chain's newest chunk, adding a chunk when it has no room.
void* ChunkRoom(HitChunk*& chain, std::size_t bytes) {
  bytes = RoundUp(bytes);
  HitChunk* chunk = chain;
  if (chunk == nullptr || chunk->capacity - chunk->used < bytes) {
    std::size_t total = kFirstChunkBytes;
    if (chunk != nullptr) total = std::min(kLargestChunkBytes, 2 * (sizeof(HitChunk) + chunk->capacity));
    total = std::max(total, sizeof(HitChunk) + bytes);
    void* raw = nullptr;
    const std::size_t c = ChunkCache::ClassOf(total);
    if (c != 0 && !t_chunkCacheClosed) raw = t_chunkCache.Take(c);
    if (raw == nullptr) raw = std::malloc(total);
    if (raw == nullptr) throw std::bad_alloc();
    chunk = new (raw) HitChunk{chain, 0, static_cast<uint32_t>(total - sizeof(HitChunk))};
    chain = chunk;
  }
  void* room = reinterpret_cast<unsigned char*>(chunk + 1) + chunk->used;
  chunk->used += static_cast<uint32_t>(bytes);
  return room;
}

void* AllocateBlock(std::size_t bytes) {
  void* block = std::malloc(bytes);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

// The text up to its first NUL: a packed text ends at its terminator, so anything behind an
// embedded NUL could never be read back and is not stored.
std::string_view UpToNul(std::string_view text) noexcept {
  const std::size_t nul = text.find('\0');
  return nul == std::string_view::npos ? text : text.substr(0, nul);
}

// Cuts the lengths so 99 + their sum fits the 16-bit size: every text longer than a common cap
// is cut to it (one byte more for the first few when that uses the room exactly), so short texts
// are kept whole and only the longest give way.
void FitTextLengths(std::size_t (&lengths)[kTextCount]) noexcept {
  constexpr std::size_t kBudget = kPackedHitMaxBytes - kPackedHitFixedBytes;
  std::size_t total = 0;
  std::size_t longest = 0;
  for (std::size_t n : lengths) {
    total += n;
    longest = std::max(longest, n);
  }
  if (total <= kBudget) return;
  auto capped = [&lengths](std::size_t cap) {
    std::size_t sum = 0;
    for (std::size_t n : lengths) sum += std::min(n, cap);
    return sum;
  };
  // The largest cap whose capped sum fits (capped(0) = 0 fits; capped(longest) does not).
  std::size_t low = 0;
  std::size_t high = longest;
  while (high - low > 1) {
    const std::size_t mid = low + (high - low) / 2;
    (capped(mid) <= kBudget ? low : high) = mid;
  }
  std::size_t spare = kBudget - capped(low);
  for (std::size_t& n : lengths) {
    if (n > low && spare > 0) {
      n = low + 1;
      --spare;
    } else {
      n = std::min(n, low);
    }
  }
}

// Lays the fields down one after the other, noting each field's offset in the table.
class BlockWriter {
 public:
  explicit BlockWriter(unsigned char* data) : m_data(data) {}

  template <typename T>
  void Number(PackedHitField field, T value) noexcept {
    Mark(field);
    std::memcpy(m_data + m_pos, &value, sizeof value);
    m_pos += sizeof value;
  }
  void Text(PackedHitField field, std::string_view text) noexcept {
    Mark(field);
    if (!text.empty()) std::memcpy(m_data + m_pos, text.data(), text.size());
    m_pos += text.size();
    m_data[m_pos++] = '\0';
  }
  std::size_t Position() const noexcept { return m_pos; }

 private:
  void Mark(PackedHitField field) noexcept {
    const auto offset = static_cast<uint16_t>(m_pos);
    std::memcpy(m_data + static_cast<std::size_t>(field) * 2, &offset, sizeof offset);
  }

  unsigned char* m_data;
  std::size_t m_pos = kPackedHitFieldCount * 2;
};

// The numbers of a packed hit. PackHitRecord fills this small record rather than a whole
// PackedHitValues, whose nine text views it would only have to clear for every hit.
struct PackedNumbers {
  int32_t time;
  int32_t status;
  int64_t bytes;
  uint32_t numericAddress;
  int32_t fileKind;
  int64_t timeTaken;
  uint8_t spider;
  uint8_t robotByTracking;
  int32_t windowsStatus;
  int32_t port;
};

// Cuts the nine texts (each already cut at its first NUL) so they fit, and returns the data size
// they make.
std::size_t FitTexts(std::string_view (&texts)[kTextCount]) noexcept {
  std::size_t size = kPackedHitFixedBytes;
  for (const std::string_view& text : texts) size += text.size();
  if (size <= kPackedHitMaxBytes) return size;  // nearly every hit
  std::size_t lengths[kTextCount];
  for (std::size_t i = 0; i < kTextCount; ++i) lengths[i] = texts[i].size();
  FitTextLengths(lengths);
  size = kPackedHitFixedBytes;
  for (std::size_t i = 0; i < kTextCount; ++i) {
    texts[i] = texts[i].substr(0, lengths[i]);
    size += lengths[i];
  }
  return size;
}

// Lays the numbers and the fitted texts, in layout order, into `data` (`size` bytes).
void WriteHitData(unsigned char* data, std::size_t size, const PackedNumbers& v,
                  const std::string_view (&texts)[kTextCount]) noexcept {
  BlockWriter w(data);
  w.Number(PackedHitField::kSize, static_cast<uint16_t>(size));
  w.Number(PackedHitField::kTime, v.time);
  w.Text(PackedHitField::kClientHost, texts[0]);
  w.Text(PackedHitField::kPath, texts[1]);
  w.Text(PackedHitField::kUser, texts[2]);
  w.Text(PackedHitField::kReferrer, texts[3]);
  w.Text(PackedHitField::kUserAgent, texts[4]);
  w.Text(PackedHitField::kMethod, texts[5]);
  w.Number(PackedHitField::kStatus, v.status);
  w.Number(PackedHitField::kBytes, v.bytes);
  w.Text(PackedHitField::kVirtualHost, texts[6]);
  w.Number(PackedHitField::kNumericAddress, v.numericAddress);
  w.Text(PackedHitField::kQuery, texts[7]);
  w.Number(PackedHitField::kFileKind, v.fileKind);
  w.Number(PackedHitField::kViewDuration, int32_t{0});
  w.Number(PackedHitField::kTimeTaken, v.timeTaken);
  w.Number(PackedHitField::kSpider, static_cast<uint8_t>(v.spider != 0 ? 1 : 0));
  w.Text(PackedHitField::kServer, texts[8]);
  w.Number(PackedHitField::kRobotByTracking, static_cast<uint8_t>(v.robotByTracking != 0 ? 1 : 0));
  w.Number(PackedHitField::kWindowsStatus, v.windowsStatus);
  w.Number(PackedHitField::kPort, v.port);
  assert(w.Position() == size);  // the layout above and the size rule agree
}

// The same into `block`: the link, then `size` data bytes.
PackedHit* WriteHit(void* block, std::size_t size, const PackedNumbers& v,
                    const std::string_view (&texts)[kTextCount]) noexcept {
  auto* data = static_cast<unsigned char*>(block) + sizeof(PackedHit);
  auto* hit = new (block) PackedHit{nullptr, data};
  WriteHitData(data, size, v, texts);
  return hit;
}

// A heap block of its own for the numbers and texts.
PackedHitPtr PackTexts(const PackedNumbers& v, std::string_view (&texts)[kTextCount]) {
  const std::size_t size = FitTexts(texts);
  return PackedHitPtr(WriteHit(AllocateBlock(sizeof(PackedHit) + size), size, v, texts));
}

template <std::size_t N>
std::string_view FieldView(const char (&field)[N]) noexcept {
  // Many fields of a hit are empty: those need no call.
  return std::string_view(field, field[0] == '\0' ? 0 : strnlen(field, N - 1));
}

// The numbers and the texts of a hit record. Each field view already stops at the field's first
// NUL, so the texts are not scanned again.
struct RecordParts {
  explicit RecordParts(const HitRecord& hit) noexcept
      : texts{FieldView(hit.clientHost),  FieldView(hit.uriStem),   FieldView(hit.user),
              FieldView(hit.referrer),    FieldView(hit.userAgent), FieldView(hit.method),
              FieldView(hit.virtualHost), FieldView(hit.query),     FieldView(hit.server)},
        numbers{hit.time,
                hit.status,
                hit.bytes,
                hit.clientAddress,
                hit.fileKind,
                hit.timeTaken,
                static_cast<uint8_t>(hit.isSpider ? 1 : 0),
                static_cast<uint8_t>(hit.reservedFlag ? 1 : 0),
                hit.win32Status,
                hit.port} {}

  std::string_view texts[kTextCount];
  PackedNumbers numbers;
};

}  // namespace

void FreePackedHit(PackedHit* hit) noexcept { std::free(hit); }

void FreeHitChunks(HitChunk*& chain) noexcept {
  HitChunk* chunk = chain;
  chain = nullptr;
  while (chunk != nullptr) {
    HitChunk* next = chunk->next;
    const std::size_t c = ChunkCache::ClassOf(sizeof(HitChunk) + chunk->capacity);
    if (c == 0 || t_chunkCacheClosed || !t_chunkCache.Keep(chunk, c)) std::free(chunk);
    chunk = next;
  }
}

void ReleaseKeptHitChunks() noexcept {
  if (!t_chunkCacheClosed) t_chunkCache.FreeAll();
}

PackedHitPtr PackHitValues(const PackedHitValues& v) {
  std::string_view texts[kTextCount] = {
      UpToNul(v.clientHost),  UpToNul(v.path),      UpToNul(v.user),
      UpToNul(v.referrer),    UpToNul(v.userAgent), UpToNul(v.method),
      UpToNul(v.virtualHost), UpToNul(v.query),     UpToNul(v.server),
  };
  const PackedNumbers numbers{v.time,          v.status,    v.bytes,  v.numericAddress,
                              v.fileKind,      v.timeTaken, v.spider, v.robotByTracking,
                              v.windowsStatus, v.port};
  return PackTexts(numbers, texts);
}

PackedHitPtr PackHitRecord(const HitRecord& hit) {
  RecordParts parts(hit);
  return PackTexts(parts.numbers, parts.texts);
}

PackedHit* PackHitRecordInto(const HitRecord& hit, HitChunk*& chain) {
  RecordParts parts(hit);
  const std::size_t size = FitTexts(parts.texts);
  return WriteHit(ChunkRoom(chain, sizeof(PackedHit) + size), size, parts.numbers, parts.texts);
}

std::size_t AppendPackedHitRecord(const HitRecord& hit, std::vector<unsigned char>& out) {
  RecordParts parts(hit);
  const std::size_t size = FitTexts(parts.texts);
  const std::size_t at = out.size();
  out.resize(at + size);
  WriteHitData(out.data() + at, size, parts.numbers, parts.texts);
  return at;
}

// A field added to HitRecord must be packed (RecordParts) and unpacked here.
static_assert(sizeof(HitRecord) == 7760,
              "HitRecord changed: update RecordParts and UnpackHitRecord");

void UnpackHitRecord(const PackedHit& hit, HitRecord& record) noexcept {
  // The texts of a record's block fit their fields: each was read to its width less one.
  auto text = [](auto& field, const char* value) { SetField(field, std::string_view(value)); };
  record.time = hit.Time();
  text(record.clientHost, hit.ClientHost());
  text(record.uriStem, hit.Path());
  text(record.user, hit.User());
  text(record.referrer, hit.Referrer());
  text(record.userAgent, hit.UserAgent());
  text(record.method, hit.Method());
  record.status = hit.Status();
  record.bytes = hit.Bytes();
  text(record.virtualHost, hit.VirtualHost());
  record.clientAddress = hit.NumericAddress();
  text(record.query, hit.Query());
  record.fileKind = hit.FileKind();
  record.timeTaken = hit.TimeTaken();
  record.isSpider = hit.IsSpider() ? 1 : 0;
  text(record.server, hit.Server());
  record.reservedFlag = hit.IsRobotByTracking() ? 1 : 0;
  record.win32Status = hit.WindowsStatus();
  record.port = hit.Port();
}

const char* CopyTextInto(std::string_view text, HitChunk*& chain) {
  auto* room = static_cast<char*>(ChunkRoom(chain, text.size() + 1));
  if (!text.empty()) std::memcpy(room, text.data(), text.size());
  room[text.size()] = '\0';
  return room;
}

PackedHit* CopyPackedHitInto(const PackedHit& hit, HitChunk*& chain) {
  const std::size_t size = hit.Size();
  void* block = ChunkRoom(chain, sizeof(PackedHit) + size);
  auto* data = static_cast<unsigned char*>(block) + sizeof(PackedHit);
  std::memcpy(data, hit.data, size);
  return new (block) PackedHit{nullptr, data};
}

}  // namespace qvx

#include "records/PackedHit.h"

#include <algorithm>
#include <cassert>
#include <new>

namespace qvx {

namespace {

constexpr std::size_t kTextCount = 9;

// Freed hit blocks kept by each thread for its next blocks. Every hit of a log is packed into a
// block of its own and freed when its visit has been handed on, so blocks come and go at the
// rate of the hits; taking them from here instead of the heap saves most of malloc's and free's
// work. Blocks are made in sizes rounded up to kGranule, so one freed block serves any hit of
// its size class. The cache holds at most kMaxCachedBytes; what does not fit goes back to the
// heap. The sanitizer builds use the heap alone, so they still see every use after free.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kCacheBlocks = false;
#else
constexpr bool kCacheBlocks = true;
#endif

class BlockCache {
 public:
  static constexpr std::size_t kGranule = 64;
  static constexpr std::size_t kClasses = 32;  // blocks of up to 2,048 bytes are cached
  static constexpr std::size_t kMaxCachedBytes = std::size_t{4} << 20;

  // The size class of a block of `bytes` (1 up), or 0 when such blocks are not cached.
  static std::size_t ClassOf(std::size_t bytes) noexcept {
    const std::size_t c = (bytes + kGranule - 1) / kGranule;
    return kCacheBlocks && c <= kClasses ? c : 0;
  }

  BlockCache() = default;
  BlockCache(const BlockCache&) = delete;
  BlockCache& operator=(const BlockCache&) = delete;
  ~BlockCache();

  // A block of class c (c x kGranule bytes), or null when none is kept.
  void* Take(std::size_t c) noexcept {
    FreeBlock* block = m_free[c];
    if (block == nullptr) return nullptr;
    m_free[c] = block->next;
    m_bytes -= c * kGranule;
    // The next block of the class is fetched now, so the next hit does not wait for it.
    if (block->next != nullptr) __builtin_prefetch(block->next, 1);
    return block;
  }
  // Keeps a block of class c; false when the cache is full.
  bool Keep(void* raw, std::size_t c) noexcept {
    if (m_bytes + c * kGranule > kMaxCachedBytes) return false;
    auto* block = static_cast<FreeBlock*>(raw);
    block->next = m_free[c];
    m_free[c] = block;
    m_bytes += c * kGranule;
    return true;
  }

 private:
  struct FreeBlock {
    FreeBlock* next;
  };
  FreeBlock* m_free[kClasses + 1] = {};
  std::size_t m_bytes = 0;
};

thread_local BlockCache t_blockCache;
// Set when this thread's cache is gone (thread exit): later frees go to the heap.
thread_local bool t_blockCacheClosed = false;

BlockCache::~BlockCache() {
  t_blockCacheClosed = true;
  for (FreeBlock*& list : m_free) {
    while (list != nullptr) {
      FreeBlock* next = list->next;
      std::free(list);
      list = next;
    }
  }
  m_bytes = 0;
}

void* AllocateBlock(std::size_t bytes) {
  const std::size_t c = BlockCache::ClassOf(bytes);
  void* block = nullptr;
  if (c == 0) {
    block = std::malloc(bytes);
  } else {
    if (!t_blockCacheClosed) block = t_blockCache.Take(c);
    if (block == nullptr) block = std::malloc(c * BlockCache::kGranule);
  }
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

// Packs the numbers with the nine texts, in layout order, each already cut at its first NUL.
PackedHitPtr PackTexts(const PackedNumbers& v, std::string_view (&texts)[kTextCount]) {
  std::size_t lengths[kTextCount];
  for (std::size_t i = 0; i < kTextCount; ++i) lengths[i] = texts[i].size();
  FitTextLengths(lengths);
  std::size_t size = kPackedHitFixedBytes;
  for (std::size_t i = 0; i < kTextCount; ++i) {
    texts[i] = texts[i].substr(0, lengths[i]);
    size += lengths[i];
  }

  void* block = AllocateBlock(sizeof(PackedHit) + size);
  auto* data = static_cast<unsigned char*>(block) + sizeof(PackedHit);
  PackedHitPtr hit(new (block) PackedHit{nullptr, data});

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
  return hit;
}

}  // namespace

void FreePackedHit(PackedHit* hit) noexcept {
  if (hit == nullptr) return;
  const std::size_t c = BlockCache::ClassOf(sizeof(PackedHit) + hit->Size());
  if (c != 0 && !t_blockCacheClosed && t_blockCache.Keep(hit, c)) return;
  std::free(hit);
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

namespace {

template <std::size_t N>
std::string_view FieldView(const char (&field)[N]) noexcept {
  // Many fields of a hit are empty: those need no call.
  return std::string_view(field, field[0] == '\0' ? 0 : strnlen(field, N - 1));
}

}  // namespace

PackedHitPtr PackHitRecord(const HitRecord& hit) {
  // Each field view already stops at the field's first NUL, so the texts are not scanned again.
  std::string_view texts[kTextCount] = {
      FieldView(hit.clientHost),  FieldView(hit.uriStem),   FieldView(hit.user),
      FieldView(hit.referrer),    FieldView(hit.userAgent), FieldView(hit.method),
      FieldView(hit.virtualHost), FieldView(hit.query),     FieldView(hit.server),
  };
  const PackedNumbers numbers{hit.time,
                              hit.status,
                              hit.bytes,
                              hit.clientAddress,
                              hit.fileKind,
                              hit.timeTaken,
                              static_cast<uint8_t>(hit.isSpider ? 1 : 0),
                              static_cast<uint8_t>(hit.reservedFlag ? 1 : 0),
                              hit.win32Status,
                              hit.port};
  return PackTexts(numbers, texts);
}

}  // namespace qvx

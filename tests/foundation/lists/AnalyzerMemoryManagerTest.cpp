#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "foundation/lists/AnalyzerMemoryManager.h"

namespace qvx {
namespace {

constexpr uint64_t kHeader = CAnalyzerMemoryManager::kBlockHeaderSize;

TEST(AnalyzerMemoryManager, BlocksAreCountedWithHeaderAndReleasedByFreeAll) {
  const uint64_t start = CAnalyzerMemoryManager::GetProcessAllocatedBytes();
  {
    CAnalyzerMemoryManager pool;
    pool.FreeAll();  // nothing to free: the process count stays put
    EXPECT_EQ(CAnalyzerMemoryManager::GetProcessAllocatedBytes(), start);

    pool.Alloc(0x40000);  // exactly one ordinary block
    EXPECT_EQ(pool.GetBytesFromHeap(), 0x40000 + kHeader);
    pool.Alloc(0x40001);  // a block of its own, as large as the (8-byte rounded) request
    EXPECT_EQ(pool.GetBytesFromHeap(), 0x40000 + 0x40008 + 2 * kHeader);
    pool.Alloc(3);  // a third block: the other two are full
    const uint64_t fromHeap = 0x40000 + 0x40008 + 0x40000 + 3 * kHeader;
    EXPECT_EQ(pool.GetBytesFromHeap(), fromHeap);
    EXPECT_EQ(pool.GetBytesHandedOut(), 0x40000u + 0x40008u + 8u);
    EXPECT_EQ(CAnalyzerMemoryManager::GetProcessAllocatedBytes(), start + fromHeap);

    CAnalyzerMemoryManager other;
    other.Alloc(10);
    EXPECT_EQ(CAnalyzerMemoryManager::GetProcessAllocatedBytes(),
              start + fromHeap + 0x40000 + kHeader);

    pool.FreeAll();
    EXPECT_EQ(pool.GetBytesFromHeap(), 0u);
    EXPECT_EQ(pool.GetBytesHandedOut(), 0u);
    EXPECT_EQ(CAnalyzerMemoryManager::GetProcessAllocatedBytes(), start + 0x40000 + kHeader);
    pool.Alloc(16);  // a freed pool can be used again
  }                  // destruction frees like FreeAll
  EXPECT_EQ(CAnalyzerMemoryManager::GetProcessAllocatedBytes(), start);
}

TEST(AnalyzerMemoryManager, AllocationsAreAlignedAndDoNotOverlap) {
  CAnalyzerMemoryManager pool(256, 32);
  std::vector<std::pair<unsigned char*, size_t>> blocks;
  for (size_t i = 0; i < 400; ++i) {
    const size_t n = (i * 7) % 61;  // odd sizes, zero included, some above half a block
    auto* p = static_cast<unsigned char*>(pool.Alloc(n));
    ASSERT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u) << "request " << i;
    std::memset(p, static_cast<int>(i & 0xFF), n);
    blocks.emplace_back(p, n);
  }
  for (size_t i = 0; i < blocks.size(); ++i) {
    for (size_t k = 0; k < blocks[i].second; ++k) {
      ASSERT_EQ(blocks[i].first[k], static_cast<unsigned char>(i & 0xFF)) << "request " << i;
    }
  }
  EXPECT_STREQ(pool.CopyText("pooled"), "pooled");
}

TEST(AnalyzerMemoryManager, SmallRequestAfterLargeOneFillsTheCurrentBlock) {
  CAnalyzerMemoryManager pool(64, 32);
  auto* first = static_cast<char*>(pool.Alloc(8));
  auto* large = static_cast<char*>(pool.Alloc(100));  // own block at the end of the chain
  auto* small = static_cast<char*>(pool.Alloc(8));
  EXPECT_EQ(small, first + 8);
  EXPECT_NE(large, first + 16);
  EXPECT_EQ(pool.GetBytesFromHeap(), 64 + 104 + 2 * kHeader);
}

TEST(AnalyzerMemoryManager, CurrentBlockMovesOnOnlyWhenNearlyFullAndFollowed) {
  CAnalyzerMemoryManager pool(64, 32);
  auto* a = static_cast<char*>(pool.Alloc(40));  // block 1: 24 left, no successor yet
  auto* b = static_cast<char*>(pool.Alloc(40));  // block 2; block 1 (< 32 free) is passed over
  auto* c = static_cast<char*>(pool.Alloc(16));  // from block 2, the current block
  EXPECT_EQ(c, b + 40);
  auto* d = static_cast<char*>(pool.Alloc(8));  // the last 8 bytes of block 2
  EXPECT_EQ(d, b + 56);
  // Block 1 still has 24 bytes but is no longer searched: a new block serves this one.
  auto* e = static_cast<char*>(pool.Alloc(8));
  EXPECT_NE(e, a + 40);
  EXPECT_EQ(pool.GetBytesFromHeap(), 3 * (64 + kHeader));

  // A current block with room left stays current even when it has a successor.
  CAnalyzerMemoryManager other(64, 32);
  auto* p = static_cast<char*>(other.Alloc(8));   // block 1: 56 left
  other.Alloc(64);                                // block 2, full
  auto* q = static_cast<char*>(other.Alloc(16));  // block 1: 40 left, stays current
  auto* r = static_cast<char*>(other.Alloc(16));  // block 1: 24 left, moves on to block 2
  EXPECT_EQ(q, p + 8);
  EXPECT_EQ(r, p + 24);
  auto* s = static_cast<char*>(other.Alloc(8));  // block 2 is full: new block 3
  EXPECT_NE(s, p + 40);
}

// A current block with less than 1/256 of a block free is passed over also when it cannot serve
// a request, so the longer requests that follow do not walk every block behind it.
TEST(AnalyzerMemoryManager, NearlyFullBlockThatCannotServeARequestIsPassedOver) {
  CAnalyzerMemoryManager pool(16384, 32);  // passed over below 64 free bytes
  auto* first = static_cast<char*>(pool.Alloc(16384 - 40));  // block 1: 40 left
  auto* second = static_cast<char*>(pool.Alloc(100));        // block 2: block 1 cannot serve it
  auto* small = static_cast<char*>(pool.Alloc(8));           // from block 2, not block 1's 40
  EXPECT_EQ(small, second + 104);
  EXPECT_NE(small, first + 16384 - 40);
  EXPECT_EQ(pool.GetBytesFromHeap(), 2 * (16384 + kHeader));
}

TEST(AnalyzerMemoryManager, RequestBeyondBlockLimitThrowsInsteadOfOverflowing) {
  CAnalyzerMemoryManager pool;
  EXPECT_THROW(pool.Alloc(uint64_t{1} << 33), std::bad_alloc);
  EXPECT_THROW(pool.Alloc(SIZE_MAX), std::bad_alloc);
  EXPECT_EQ(pool.GetBytesFromHeap(), 0u);
}

}  // namespace
}  // namespace qvx

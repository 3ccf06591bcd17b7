// Analysis memory pool: nodes, texts and tables of a processor are carved out of large heap blocks
// and released all at once. A pool is used by one thread at a time; only the process-wide count
// of bytes taken from the heap is shared (atomic).
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <string_view>
#include <utility>

namespace qvx {

class CAnalyzerMemoryManager {
 public:
  static constexpr uint32_t kDefaultBlockSize = 0x40000;
  static constexpr uint32_t kDefaultLowWaterMark = 32;
  // Every allocation starts on this boundary, so pooled nodes with 64-bit fields and pointers
  // are properly aligned.
  static constexpr size_t kAlignment = 8;
  // Bytes in front of each block's data: next-block pointer, bytes used, capacity (16 on 64-bit
  // builds, which also keeps the data 8-byte aligned).
  static constexpr size_t kBlockHeaderSize = 16;

  // blockSize: capacity of an ordinary block; lowWaterMark: a current block with fewer free
  // bytes than this (or than 1/256 of a block, whichever is more) is passed over by later
  // requests.
  explicit CAnalyzerMemoryManager(uint32_t blockSize = kDefaultBlockSize,
                                  uint32_t lowWaterMark = kDefaultLowWaterMark);
  CAnalyzerMemoryManager(const CAnalyzerMemoryManager&) = delete;
  CAnalyzerMemoryManager& operator=(const CAnalyzerMemoryManager&) = delete;
  virtual ~CAnalyzerMemoryManager();

  // n bytes of pool memory, 8-byte aligned, valid until FreeAll or destruction. Never returns
  // null: throws std::bad_alloc when the heap refuses a block or n cannot fit in one block.
  void* Alloc(size_t n);
  // A pooled copy of text with a terminating zero.
  char* CopyText(std::string_view text);
  // Constructs a T in pool memory. Its destructor, if it matters, is run by its owner; the memory
  // itself goes back with the pool.
  template <class T, class... Args>
  T* New(Args&&... args) {
    static_assert(alignof(T) <= kAlignment, "pool memory is 8-byte aligned");
    return ::new (Alloc(sizeof(T))) T(std::forward<Args>(args)...);
  }

  // Releases every block at once and resets the pool; lowers the process-wide count.
  void FreeAll();

  // Sum of the (8-byte rounded) sizes handed out since the last FreeAll.
  uint64_t GetBytesHandedOut() const { return m_bytesHandedOut; }
  // Sum over this pool's blocks of capacity plus header.
  uint64_t GetBytesFromHeap() const { return m_bytesFromHeap; }
  uint32_t GetBlockSize() const { return m_blockSize; }
  // Bytes taken from the heap by all pools of the process together.
  static uint64_t GetProcessAllocatedBytes();

 private:
  struct Block {
    Block* next;
    uint32_t used;
    uint32_t capacity;
    char* Data() { return reinterpret_cast<char*>(this) + kBlockHeaderSize; }
  };
  static_assert(sizeof(Block) == kBlockHeaderSize, "block header size");

  Block* NewBlock(uint32_t capacity, uint32_t used);

  uint64_t m_bytesHandedOut = 0;
  uint64_t m_bytesFromHeap = 0;
  uint32_t m_blockSize;
  // A current block with fewer free bytes than this is passed over: after a request it served
  // (when it has a successor), and also when it cannot serve a request. Without the second the
  // current block could stay one with a few hundred bytes free, and every longer text after it
  // would walk the whole chain behind it (thousands of blocks in a large table's pool). A small
  // fraction of a block (1 KiB of the usual 256 KiB), never below the low-water mark.
  uint32_t m_passOver;
  Block* m_firstBlock = nullptr;
  Block* m_currentBlock = nullptr;
  Block* m_lastBlock = nullptr;
};

}  // namespace qvx

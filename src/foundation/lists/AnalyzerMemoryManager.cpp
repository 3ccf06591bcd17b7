/*
 * Hands out memory by advancing a fill mark in a chain of heap blocks; single allocations cannot
 * be returned, only the whole pool through FreeAll. Requests search from the current block onward,
 * and a new block is appended when none has room. Each pool's heap bytes are added to a
 * process-wide count and taken off again by FreeAll, which the destructor also calls.
 */
#include "foundation/lists/AnalyzerMemoryManager.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

namespace qvx {
namespace {

// Bytes taken from the heap by all pools; read by the processors' memory-limit tests from any
// thread, so every change and read is atomic.
std::atomic<uint64_t> g_processAllocatedBytes{0};

// Largest request whose rounding up still fits in 32 bits: 4294967288, already a multiple of 8.
constexpr size_t kMaxRequest = UINT32_MAX - CAnalyzerMemoryManager::kAlignment + 1;

}  // namespace

CAnalyzerMemoryManager::CAnalyzerMemoryManager(uint32_t blockSize, uint32_t lowWaterMark)
    : m_blockSize(blockSize), m_passOver(std::max(lowWaterMark, blockSize / 256)) {}

CAnalyzerMemoryManager::~CAnalyzerMemoryManager() { FreeAll(); }

uint64_t CAnalyzerMemoryManager::GetProcessAllocatedBytes() {
  return g_processAllocatedBytes.load(std::memory_order_relaxed);
}

CAnalyzerMemoryManager::Block* CAnalyzerMemoryManager::NewBlock(uint32_t capacity, uint32_t used) {
  void* raw = std::malloc(kBlockHeaderSize + capacity);
  if (raw == nullptr) throw std::bad_alloc();
  auto* block = static_cast<Block*>(raw);
  block->next = nullptr;
  block->used = used;
  block->capacity = capacity;
  const uint64_t taken = uint64_t{capacity} + kBlockHeaderSize;
  m_bytesFromHeap += taken;
  // Relaxed order is enough because the count guards no other data.
  g_processAllocatedBytes.fetch_add(taken, std::memory_order_relaxed);
  return block;
}

void* CAnalyzerMemoryManager::Alloc(size_t n) {
  if (n > kMaxRequest) throw std::bad_alloc();
  // Rounds up to a multiple of 8: 13 + 7 = 20, masked to 16. A request of 0 stays 0 and may return
  // the same address as the next request.
  const auto size = static_cast<uint32_t>((n + kAlignment - 1) & ~(kAlignment - 1));
  // A request above the block size gets a block of exactly its own rounded size.
  const uint32_t capacity = std::max(m_blockSize, size);
  if (m_firstBlock == nullptr) {
    Block* block = NewBlock(capacity, size);
    m_firstBlock = m_currentBlock = m_lastBlock = block;
    m_bytesHandedOut += size;
    return block->Data();
  }
  for (Block* block = m_currentBlock; block != nullptr; block = block->next) {
    if (block->capacity - block->used >= size) {
      char* result = block->Data() + block->used;
      block->used += size;
      if (block == m_currentBlock && block->next != nullptr &&
          block->capacity - block->used < m_passOver) {
        m_currentBlock = block->next;
      }
      m_bytesHandedOut += size;
      return result;
    }
    // The loop steps to the same successor next, so one walk can pass over several nearly full
    // blocks in a row.
    if (block == m_currentBlock && block->next != nullptr &&
        block->capacity - block->used < m_passOver) {
      m_currentBlock = block->next;
    }
  }
  // NewBlock may throw, so it runs before any link changes and the chain stays intact.
  Block* block = NewBlock(capacity, size);
  Block* previousLast = m_lastBlock;
  previousLast->next = block;
  m_lastBlock = block;
  // The loop could not pass over the last block while it had no successor; now it has one.
  if (m_currentBlock == previousLast &&
      previousLast->capacity - previousLast->used < m_passOver) {
    m_currentBlock = block;
  }
  m_bytesHandedOut += size;
  return block->Data();
}

char* CAnalyzerMemoryManager::CopyText(std::string_view text) {
  auto* copy = static_cast<char*>(Alloc(text.size() + 1));
  // An empty view may hold a null pointer, which memcpy must not be given.
  if (!text.empty()) std::memcpy(copy, text.data(), text.size());
  copy[text.size()] = '\0';
  return copy;
}

void CAnalyzerMemoryManager::FreeAll() {
  for (Block* block = m_firstBlock; block != nullptr;) {
    // The link lies inside the block, so it is read before the block is freed. No destructors of
    // pooled objects run here.
    Block* following = block->next;
    std::free(block);
    block = following;
  }
  if (m_bytesFromHeap != 0) g_processAllocatedBytes.fetch_sub(m_bytesFromHeap);
  m_firstBlock = m_currentBlock = m_lastBlock = nullptr;
  m_bytesFromHeap = 0;
  m_bytesHandedOut = 0;
}

}  // namespace qvx

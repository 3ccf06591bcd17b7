/*
 * Lets one thread at a time through for long visits, using a process-wide binary semaphore, while
 * a thread-local flag lets nested objects on the holding thread pass without acquiring it again.
 */
#include "tableengine/LongVisitTurn.h"

#include <algorithm>
#include <atomic>
#include <semaphore>

namespace qvx {

namespace {

std::binary_semaphore g_turn{1};
std::atomic<int64_t> g_turnsTaken{0};
std::atomic<int32_t> g_holders{0};
std::atomic<int32_t> g_peakHolders{0};
thread_local bool t_holding = false;

}  // namespace

CLongVisitTurn::CLongVisitTurn(int32_t hitCount, bool take) : m_long(hitCount > kLongVisitHits) {
  if (!m_long || !take) return;
  // Set before the nesting check, so an inner object also reports Held() but leaves m_taken false,
  // and its destructor does not end the outer object's turn.
  m_held = true;
  if (t_holding) return;
  g_turn.acquire();
  t_holding = true;
  m_taken = true;
  g_turnsTaken.fetch_add(1, std::memory_order_relaxed);
  const int32_t holders = g_holders.fetch_add(1, std::memory_order_relaxed) + 1;
  int32_t peak = g_peakHolders.load(std::memory_order_relaxed);
  while (holders > peak && !g_peakHolders.compare_exchange_weak(peak, holders)) {
  }
}

CLongVisitTurn::~CLongVisitTurn() {
  if (!m_taken) return;
  g_holders.fetch_sub(1, std::memory_order_relaxed);
  t_holding = false;
  g_turn.release();
}

int64_t CLongVisitTurn::TurnsTaken() { return g_turnsTaken.load(); }

int32_t CLongVisitTurn::PeakHolders() { return g_peakHolders.load(); }

}  // namespace qvx

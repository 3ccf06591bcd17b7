// CLongVisitTurn: a turn that threads take before they make the per-hit key values of a long
// visit. Every table set makes its own array of the visit's key values (a few hundred bytes a
// hit), and the sets of all workers read the same visit at about the same time; with the turn
// only one thread at a time holds such an array, and gives it back before the turn ends, so the
// memory one visit takes does not grow with the number of workers. Thread rule: a turn is taken
// and ended on one thread, which holds no lock while it waits and never waits for another
// thread while it holds the turn (so waiting for it cannot deadlock).
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

namespace qvx {

class CLongVisitTurn {
 public:
  // Visits of more hits than this are long.
  static constexpr int32_t kLongVisitHits = 2048;

  // Waits for the turn when hitCount makes the visit long and take is true; a thread that holds
  // the turn already does not wait again.
  CLongVisitTurn(int32_t hitCount, bool take);
  // Ends the turn (when this object took it).
  ~CLongVisitTurn();
  CLongVisitTurn(const CLongVisitTurn&) = delete;
  CLongVisitTurn& operator=(const CLongVisitTurn&) = delete;

  // Whether the visit is long (its arrays are to be given back before the turn ends).
  bool Long() const { return m_long; }
  // Whether this thread holds the turn for the visit (taken here or further up the stack).
  bool Held() const { return m_held; }

  // Observations for tests: how many turns were taken, and the most threads that held one at
  // the same time, since the process started.
  static int64_t TurnsTaken();
  static int32_t PeakHolders();

 private:
  bool m_long = false;
  bool m_taken = false;
  bool m_held = false;
};

// Lends the turn's one array of Vector's type to items for a long visit: swapped in when the
// visit's values are about to be made, emptied and swapped back when this ends. The array keeps
// its memory from one long visit to the next, so the workers' sets do not each allocate (and
// have the system zero) a fresh array of the visit's size, and there is still only one such
// array at a time. Does nothing when this thread does not hold the turn. Anything pointing into
// items must be dropped before this ends.
template <typename Vector>
class CLongVisitArray {
 public:
  CLongVisitArray(const CLongVisitTurn& turn, Vector& items)
      : m_items(turn.Held() ? &items : nullptr) {
    Swap();
  }
  ~CLongVisitArray() { Swap(); }
  CLongVisitArray(const CLongVisitArray&) = delete;
  CLongVisitArray& operator=(const CLongVisitArray&) = delete;

 private:
  void Swap() {
    if (m_items == nullptr) return;
    static Vector lent;  // touched only by the thread that holds the turn
    m_items->clear();
    std::swap(*m_items, lent);
  }

  Vector* m_items;
};

// Empties a vector and gives its memory back when it holds more than a long visit's worth of
// elements, so that an array a long visit made does not stay allocated.
template <typename Vector>
void ReleaseLongVisitArray(Vector& items) {
  if (items.capacity() > static_cast<std::size_t>(CLongVisitTurn::kLongVisitHits)) {
    Vector().swap(items);
  }
}

}  // namespace qvx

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

  // Observations for tests: how many turns were taken, and the most threads that held one at
  // the same time, since the process started.
  static int64_t TurnsTaken();
  static int32_t PeakHolders();

 private:
  bool m_long = false;
  bool m_taken = false;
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

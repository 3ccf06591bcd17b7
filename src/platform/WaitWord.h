// Sleeping on a 32-bit atomic word until another thread changes it and wakes the sleepers: the
// cheapest hand-over between threads, with no lock of its own (a condition variable takes an
// internal lock that its signalling threads contend for). Callers keep their own count of
// sleepers so that a wake with nobody asleep costs nothing. Safe to call from any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace qvx::platform {

// Sleeps while the word holds `value`, at most `timeout`; returns at once when it holds another
// value. May also return early for no reason: callers check their condition again.
void WaitWhileEqual(const std::atomic<uint32_t>& word, uint32_t value,
                    std::chrono::milliseconds timeout);
// Wakes up to `count` threads sleeping on the word (in WaitWhileEqual).
void WakeWaiters(const std::atomic<uint32_t>& word, int32_t count);

}  // namespace qvx::platform

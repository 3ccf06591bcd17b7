#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include "platform/WaitWord.h"

namespace qvx::platform {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// A sleeper returns at once when the word already differs, after its timeout when nobody wakes
// it, and as soon as another thread changes the word and wakes it.
TEST(WaitWord, ReturnsOnChangeTimeoutOrWake) {
  std::atomic<uint32_t> word{7};
  WaitWhileEqual(word, 8, milliseconds(60000));  // differs: no sleep at all
  WaitWhileEqual(word, 7, milliseconds(20));     // nobody wakes it: the timeout ends the sleep

  std::atomic<bool> asleep{false};
  std::atomic<bool> woken{false};
  std::thread sleeper([&] {
    const uint32_t seen = word.load();
    asleep = true;
    while (word.load() == seen) WaitWhileEqual(word, seen, milliseconds(60000));
    woken = true;
  });
  while (!asleep) std::this_thread::yield();
  const auto start = steady_clock::now();
  word.fetch_add(1);
  WakeWaiters(word, 1);
  sleeper.join();
  EXPECT_TRUE(woken);
  // Woken, not timed out (the timeout is a minute).
  EXPECT_LT(steady_clock::now() - start, std::chrono::seconds(30));
}

}  // namespace
}  // namespace qvx::platform

#include "platform/WaitWord.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace qvx::platform {

namespace {

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) &&
                  std::atomic<uint32_t>::is_always_lock_free,
              "the kernel waits on the word's own four bytes");

uint32_t* AddressOf(const std::atomic<uint32_t>& word) {
  // The kernel only reads the word (and compares it with the expected value) and queues the
  // sleeper by its address; it never writes it.
  return reinterpret_cast<uint32_t*>(const_cast<std::atomic<uint32_t>*>(&word));
}

}  // namespace

void WaitWhileEqual(const std::atomic<uint32_t>& word, uint32_t value,
                    std::chrono::milliseconds timeout) {
  const auto count = timeout.count() < 0 ? 0 : timeout.count();
  timespec relative{};
  relative.tv_sec = static_cast<time_t>(count / 1000);
  relative.tv_nsec = static_cast<long>(count % 1000) * 1000000L;
  // A changed word (EAGAIN), a signal (EINTR) and the timeout all return: the caller looks again.
  syscall(SYS_futex, AddressOf(word), FUTEX_WAIT_PRIVATE, value, &relative, nullptr, 0);
}

void WakeWaiters(const std::atomic<uint32_t>& word, int32_t count) {
  syscall(SYS_futex, AddressOf(word), FUTEX_WAKE_PRIVATE, count, nullptr, nullptr, 0);
}

}  // namespace qvx::platform

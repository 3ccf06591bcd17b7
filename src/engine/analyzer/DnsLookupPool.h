// CDnsLookupPool: reverse lookups of client addresses on threads the pool owns, at most a limit
// of them at once; each answer (an empty name for a failed lookup) goes into the DNS cache under
// the process-wide DNS lock. Thread rule: one thread (the analysis thread) starts lookups and
// waits; the pool's threads only resolve and add to the cache. The destructor waits for every
// started lookup and joins the threads.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace qvx {

class CDNSCache;

namespace platform {
class IHostResolver;
}

// The lock every user of the program's DNS cache holds while lookups may run.
std::mutex& DnsCacheLock();

class CDnsLookupPool {
 public:
  // limit below 1 counts as 1.
  CDnsLookupPool(platform::IHostResolver& resolver, CDNSCache& cache, int32_t limit);
  ~CDnsLookupPool();
  CDnsLookupPool(const CDnsLookupPool&) = delete;
  CDnsLookupPool& operator=(const CDnsLookupPool&) = delete;

  // Blocks while the limit of lookups is running.
  void WaitForSlot();
  // Starts a lookup of address; it counts as live until its answer is in the cache. Call only
  // when WaitForSlot has returned since the last Start.
  void Start(uint32_t address);
  // The lookups started and not yet finished.
  int32_t Live() const;
  // Blocks until the live count differs from seen; returns the new count.
  int32_t WaitForChange(int32_t seen);

 private:
  void Work();

  platform::IHostResolver& m_resolver;
  CDNSCache& m_cache;
  const int32_t m_limit;
  mutable std::mutex m_mutex;
  std::condition_variable m_work;     // an address is queued, or the pool stops
  std::condition_variable m_changed;  // a lookup finished
  std::deque<uint32_t> m_queued;
  int32_t m_live = 0;
  bool m_stopping = false;
  std::vector<std::thread> m_threads;
};

}  // namespace qvx

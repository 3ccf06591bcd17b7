// CDnsLookupPool: a thread is added whenever more lookups are live than threads exist, so the
// pool never holds more threads than the limit and an idle thread takes the next address.
#include "engine/analyzer/DnsLookupPool.h"

#include <algorithm>
#include <string>

#include "loginput/DNSCache.h"
#include "platform/Resolver.h"

namespace qvx {

std::mutex& DnsCacheLock() {
  static std::mutex lock;
  return lock;
}

CDnsLookupPool::CDnsLookupPool(platform::IHostResolver& resolver, CDNSCache& cache, int32_t limit)
    : m_resolver(resolver), m_cache(cache), m_limit(std::max(limit, 1)) {}

CDnsLookupPool::~CDnsLookupPool() {
  {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_live == 0; });
    m_stopping = true;
  }
  m_work.notify_all();
  for (std::thread& thread : m_threads) thread.join();
}

void CDnsLookupPool::WaitForSlot() {
  std::unique_lock lock(m_mutex);
  m_changed.wait(lock, [this] { return m_live < m_limit; });
}

void CDnsLookupPool::Start(uint32_t address) {
  {
    std::lock_guard lock(m_mutex);
    m_queued.push_back(address);
    ++m_live;
    if (static_cast<int32_t>(m_threads.size()) < m_live) {
      try {
        m_threads.emplace_back([this] { Work(); });
      } catch (...) {
        // Without a thread of its own the lookup waits for one of the running threads; with
        // none at all it cannot run.
        if (m_threads.empty()) {
          m_queued.pop_back();
          --m_live;
          throw;
        }
      }
    }
  }
  m_work.notify_one();
}

int32_t CDnsLookupPool::Live() const {
  std::lock_guard lock(m_mutex);
  return m_live;
}

int32_t CDnsLookupPool::WaitForChange(int32_t seen) {
  std::unique_lock lock(m_mutex);
  m_changed.wait(lock, [&] { return m_live != seen; });
  return m_live;
}

void CDnsLookupPool::Work() {
  std::string name;
  for (;;) {
    uint32_t address = 0;
    {
      std::unique_lock lock(m_mutex);
      m_work.wait(lock, [this] { return m_stopping || !m_queued.empty(); });
      if (m_queued.empty()) return;
      address = m_queued.front();
      m_queued.pop_front();
    }
    bool named = false;
    try {
      named = m_resolver.ReverseLookup(address, name);
    } catch (...) {
      named = false;
    }
    if (!named) name.clear();
    {
      // A nameless answer is kept too, so the address is not tried again while it lives.
      std::lock_guard cacheLock(DnsCacheLock());
      m_cache.Add(address, name);
    }
    {
      std::lock_guard lock(m_mutex);
      --m_live;
    }
    m_changed.notify_all();
  }
}

}  // namespace qvx

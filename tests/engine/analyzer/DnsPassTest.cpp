// The reverse-DNS pass: the bound on lookups at once, one lookup per new address, cached and
// partial addresses left alone, its progress texts, the time-range entry it leaves, and a cancel
// that waits only for the lookups already started.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../../common/OptionsFixture.h"
#include "engine/analyzer/Analyzer.h"
#include "foundation/files/FileUtils.h"
#include "foundation/options/Options.h"
#include "foundation/text/TextUtils.h"
#include "loginput/DNSCache.h"
#include "loginput/LogDownloadCache.h"
#include "loginput/TimeRangeCache.h"
#include "platform/Resolver.h"
#include "profile/settings/Profile.h"

namespace qvx {
namespace {

// Answers "host-<last octet>" after a delay; counts the lookups of each address and the most
// running at once. onLookup (may be empty) runs at the start of every lookup.
class CountingResolver : public platform::IHostResolver {
 public:
  explicit CountingResolver(int delayMs) : m_delayMs(delayMs) {}
  bool ReverseLookup(uint32_t address, std::string& name) override {
    const int running = ++m_running;
    int seen = maxRunning.load();
    while (running > seen && !maxRunning.compare_exchange_weak(seen, running)) {
    }
    int number = 0;
    {
      std::lock_guard lock(m_mutex);
      number = static_cast<int>(++lookups);
      ++perAddress[address];
    }
    if (onLookup) onLookup(number);
    std::this_thread::sleep_for(
        std::chrono::milliseconds(address == slowAddress ? 300 : m_delayMs));
    name = (address >> 24) % 2 == 0 ? "host-" + std::to_string(address >> 24) : "";
    --m_running;
    return !name.empty();
  }
  int Running() const { return m_running.load(); }

  std::atomic<int> maxRunning{0};
  std::function<void(int)> onLookup;
  uint32_t slowAddress = 0;  // takes 300 ms
  std::mutex m_mutex;
  int64_t lookups = 0;
  std::map<uint32_t, int> perAddress;

 private:
  int m_delayMs;
  std::atomic<int> m_running{0};
};

class ProgressLog : public IProgressSink {
 public:
  void OnStage(const std::string& text) override { stages.push_back(text); }
  void OnProgress(const std::string& text, int, bool) override {
    if (texts.empty() || texts.back() != text) texts.push_back(text);
  }
  void OnError(const std::string&, const std::string&, const std::string&) override {}
  bool Saw(const std::string& text) const {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
  }
  std::vector<std::string> stages;
  std::vector<std::string> texts;
};

// count lines from the addresses 10.0.0.1 .. 10.0.0.distinct in turn, a minute apart from
// 10:00, plus a line from the partial address 10.0.9.x.
std::string Log(int count, int distinct) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    char line[200];
    std::snprintf(line, sizeof line,
                  "10.0.%d.%d - - [27/Mar/2024:%02d:%02d:00 +0000] \"GET /p.html HTTP/1.1\" 200 "
                  "10 \"-\" \"Browser/1\"\n",
                  i % distinct / 250, i % distinct % 250 + 1, 10 + i / 60 % 10, i % 60);
    text += line;
  }
  return text + "10.0.9.x - - [27/Mar/2024:21:00:00 +0000] \"GET / HTTP/1.1\" 200 1 \"-\" \"B\"\n";
}

class DnsPass : public test::OptionsFixture {
 protected:
  void SetUp() override {
    OptionsFixture::SetUp();
    m_options = std::make_unique<COptions>(Prog());
    m_options->UseTimeRangeCache = true;
    m_options->SystemTimeZone = false;
    m_options->TimeOffset = 0;
    m_timeRange = std::make_unique<CTimeRangeCache>(m_temp.Str() + "cache/");
    m_profile = std::make_unique<CProfile>(*m_options, nullptr);
    m_profile->DNSLookup = true;
    m_services.timeRangeCache = m_timeRange.get();
    m_services.downloadCache = &m_download;
    m_services.dnsCache = &m_dns;
  }
  std::unique_ptr<CAnalyzer> Make(platform::IHostResolver& resolver) {
    m_services.hostResolver = &resolver;
    return std::make_unique<CAnalyzer>(*m_profile, *m_options, &m_progress, &m_services);
  }
  bool TimeRangeStored(const std::string& path) {
    TimeRangeValues values;
    return m_timeRange->Lookup(m_profile->mainLogSource.LogFormat, path, FileStampText(path),
                               values) &&
           values.firstTime != 0;
  }

  std::unique_ptr<COptions> m_options;
  std::unique_ptr<CTimeRangeCache> m_timeRange;
  CLogDownloadCache m_download;
  CDNSCache m_dns;
  std::unique_ptr<CProfile> m_profile;
  AnalysisServices m_services;
  ProgressLog m_progress;
};

TEST_F(DnsPass, BoundedOneLookupPerNewAddressCachedAndPartialLeftAlone) {
  const std::string log = m_temp.Str() + "a.log";
  // Every address twice, then one more new address that is still being looked up at the end.
  m_temp.WriteFile("a.log",
                   Log(600, 300) +
                       "10.0.5.6 - - [27/Mar/2024:22:00:00 +0000] \"GET / HTTP/1.1\" 200 1 "
                       "\"-\" \"B\"\n");
  const uint32_t cached = ParseIPv4("10.0.0.7", false);
  struct Case {
    int threads;
    int delayMs;
  };
  for (const Case c : {Case{1, 1}, Case{50, 3}}) {
    SCOPED_TRACE(c.threads);
    m_dns.Clear();
    m_dns.Add(cached, "known.example");
    m_progress.texts.clear();
    m_options->DNSThreads = c.threads;
    CountingResolver resolver(c.delayMs);
    resolver.slowAddress = ParseIPv4("10.0.5.6", false);
    auto analyzer = Make(resolver);
    analyzer->PerformDnsLookup(log, &m_profile->mainLogSource.LogFormat, true, {});
    EXPECT_FALSE(analyzer->IsCancelled());
    EXPECT_EQ(resolver.lookups, 300);  // 301 addresses but the cached one; never 10.0.9.x
    EXPECT_EQ(resolver.perAddress.count(cached), 0u);
    for (const auto& [address, times] : resolver.perAddress) EXPECT_EQ(times, 1) << address;
    EXPECT_LE(resolver.maxRunning.load(), c.threads);
    if (c.threads > 1) {
      EXPECT_GT(resolver.maxRunning.load(), 1);
    }
    EXPECT_EQ(m_dns.Size(), 301u);
    EXPECT_EQ(m_dns.GetHostName(cached), "known.example");
    EXPECT_EQ(m_dns.GetHostName(ParseIPv4("10.0.0.2", false)), "host-2");
    EXPECT_TRUE(m_dns.Contains(ParseIPv4("10.0.0.3", false)));  // nameless, kept as such
    EXPECT_EQ(m_dns.GetHostName(ParseIPv4("10.0.0.3", false)), "");
    EXPECT_EQ(m_progress.stages.back(), "DNS Lookup for a.log");
    EXPECT_TRUE(m_progress.Saw("Performing DNS Lookup: 0% (0 lines)"));
    EXPECT_TRUE(m_progress.Saw("Performing DNS Lookup: 100% (602 lines)"));
    EXPECT_EQ(m_progress.texts.back(), "Finishing DNS lookup (0 threads left)...");
    if (c.threads > 1) {  // with one the pass waits for each lookup before reading on
      EXPECT_TRUE(m_progress.Saw("Finishing DNS lookup (1 thread left)..."));
    }
    EXPECT_TRUE(TimeRangeStored(log));
  }
}

TEST_F(DnsPass, TimeRangeEntryOnlyAfterAReadFromTheFirstLine) {
  const std::string log = m_temp.Str() + "a.log";
  m_temp.WriteFile("a.log", Log(20, 5));
  CountingResolver resolver(0);
  {
    // Read from a resume line: the entry that was there goes.
    auto analyzer = Make(resolver);
    analyzer->PerformDnsLookup(log, &m_profile->mainLogSource.LogFormat, false, {});
    ASSERT_TRUE(TimeRangeStored(log));
    EXPECT_EQ(m_progress.stages.back(), "DNS Lookup");
    analyzer->SetLogState(log, {}, false, 10, false, false, LogHeadDigest{});
    analyzer->PerformDnsLookup(log, &m_profile->mainLogSource.LogFormat, false, {});
    EXPECT_FALSE(TimeRangeStored(log));
    // A log recorded complete is not read at all.
    analyzer->SetLogState(log, {}, false, 21, true, false, LogHeadDigest{});
    const int64_t before = resolver.lookups;
    m_dns.Clear();
    analyzer->PerformDnsLookup(log, &m_profile->mainLogSource.LogFormat, false, {});
    EXPECT_EQ(resolver.lookups, before);
  }
}

// Under the thread sanitizer too: 50 lookups at once, a cancel from a lookup thread in the
// middle. The pass starts nothing more, waits for what it started and leaves the time-range
// cache alone.
TEST_F(DnsPass, CancelWaitsOnlyForStartedLookups) {
  const std::string log = m_temp.Str() + "a.log";
  m_temp.WriteFile("a.log", Log(2000, 2000));
  m_options->DNSThreads = 50;
  CountingResolver resolver(5);
  auto analyzer = Make(resolver);
  resolver.onLookup = [&](int number) {
    if (number == 120) analyzer->Cancel();
  };
  analyzer->PerformDnsLookup(log, &m_profile->mainLogSource.LogFormat, true, {});
  EXPECT_TRUE(analyzer->IsCancelled());
  EXPECT_EQ(resolver.Running(), 0);
  EXPECT_GE(resolver.lookups, 120);
  EXPECT_LE(resolver.lookups, 120 + 50);
  EXPECT_EQ(static_cast<int64_t>(m_dns.Size()), resolver.lookups);  // every started one ended
  EXPECT_LE(resolver.maxRunning.load(), 50);
  EXPECT_FALSE(TimeRangeStored(log));
}

}  // namespace
}  // namespace qvx

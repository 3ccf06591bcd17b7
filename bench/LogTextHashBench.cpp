// The keyed hash of log texts (HashLogText) against an unkeyed reference hash, in one run:
//   common case  every key text of the generated log (BenchLog.h, 1,000,000 lines: page, host,
//                user, query, referrer and agent of each hit) looked up and interned, per field,
//                in the table engine's CTextSlots as its counters do, once with each hash (best
//                of ten rounds in alternating order, in CPU time of the thread); prints both times
//                and the ratio keyed / reference (target: at most 1.05). Only the hash differs
//                between the two, so the whole analysis differs by no more than this.
//   flooding     80,000 request paths made to share one reference hash (built from the reference
//                hash's own step, which is a bijection for every 8-byte block) and 80,000 random
//                paths of the same length, each as a log of one hit per line, analysed with the
//                real processor list (every built-in table), best of five alternating rounds;
//                prints both times, wall and CPU, and their ratios crafted / random (target: at
//                most 2). It first checks that the crafted paths do share one reference hash
//                and that the reader keeps them as written.
// The reference is an unkeyed multiply-xorshift hash over 8-byte blocks, as fast as such a hash
// gets: anyone who writes requests into a log can make texts collide under it. The logs,
// databases and data root ($QUORVEX_DATA unless set) are in a temporary folder of the
// benchmark's own.
#include <time.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "BenchLog.h"
#include "app/core/program/ProgramOptions.h"
#include "engine/analyzer/Analyzer.h"
#include "engine/analyzer/ProcessorList.h"
#include "foundation/text/KeyedHash.h"
#include "loginput/LogReader.h"
#include "loginput/ProfileReaderSettings.h"
#include "profile/settings/Profile.h"
#include "records/HitRecord.h"
#include "tableengine/TableProcessorFactory.h"
#include "tableengine/TextSlots.h"

namespace {

using qvx::bench::SecondsSince;

constexpr uint64_t kMul = 0x9E3779B97F4A7C15ULL;

// The reference's step for one 8-byte block.
uint64_t ReferenceStep(uint64_t h, uint64_t block) {
  h = (h ^ block) * kMul;
  return h ^ (h >> 29);
}

// The unkeyed reference hash: the length, then eight bytes at a time, the last 1 to 7 bytes as
// two overlapping 4-byte reads or three single bytes.
uint64_t ReferenceHash(std::string_view text) {
  uint64_t h = text.size() * kMul;
  const char* p = text.data();
  std::size_t n = text.size();
  for (; n >= 8; p += 8, n -= 8) {
    uint64_t block = 0;
    std::memcpy(&block, p, 8);
    h = ReferenceStep(h, block);
  }
  if (n > 0) {
    uint64_t block = 0;
    if (n >= 4) {
      uint32_t low = 0;
      uint32_t high = 0;
      std::memcpy(&low, p, 4);
      std::memcpy(&high, p + n - 4, 4);
      block = low | (uint64_t{high} << 32);
    } else {
      block = uint64_t{static_cast<unsigned char>(p[0])} |
              (uint64_t{static_cast<unsigned char>(p[n / 2])} << 8) |
              (uint64_t{static_cast<unsigned char>(p[n - 1])} << 16);
    }
    h = ReferenceStep(h, block);
  }
  h *= kMul;
  return h ^ (h >> 32);
}

// The multiplicative inverse of an odd number modulo 2^64 (Newton's iteration).
uint64_t InverseOf(uint64_t odd) {
  uint64_t x = odd;
  for (int i = 0; i < 6; ++i) x *= 2 - odd * x;
  return x;
}

// The value h ^ block must have for ReferenceStep to give state.
uint64_t BeforeStep(uint64_t state) {
  uint64_t x = state ^ (state >> 29);
  x = state ^ (x >> 29);
  x = state ^ (x >> 29);
  return x * InverseOf(kMul);
}

// Bytes a request path may hold in a log line and keep as they are.
bool PathByte(unsigned char c) {
  return c > 0x20 && c < 0x7F && std::strchr("\"%?#\\+", c) == nullptr;
}

// Eight path characters from the eight bytes of a random number (a byte picks a character by
// its value modulo their count), with '/' first when leadingSlash.
uint64_t RandomBlock(std::mt19937_64& random, bool leadingSlash) {
  static const std::string kChars =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~!$&'()*,;=:@";
  static const auto kTable = [] {
    std::array<unsigned char, 256> table{};
    for (std::size_t b = 0; b < table.size(); ++b) {
      table[b] = static_cast<unsigned char>(kChars[b % kChars.size()]);
    }
    return table;
  }();
  const uint64_t r = random();
  uint64_t block = 0;
  for (int i = 0; i < 8; ++i) block |= uint64_t{kTable[(r >> (8 * i)) & 0xFF]} << (8 * i);
  return leadingSlash ? (block & ~uint64_t{0xFF}) | '/' : block;
}

std::string BlocksText(const std::vector<uint64_t>& blocks) {
  std::string text(blocks.size() * 8, '\0');
  std::memcpy(text.data(), blocks.data(), text.size());
  return text;
}

constexpr std::size_t kBlocks = 6;  // paths of 48 bytes

// count paths of kBlocks * 8 bytes whose reference hashes are all equal: the first blocks are
// random, the last is the one block that leads to the common state, kept when it is all path
// bytes.
std::vector<std::string> CraftedPaths(std::size_t count) {
  std::mt19937_64 random(43);
  std::vector<uint64_t> blocks(kBlocks);
  for (std::size_t i = 0; i < kBlocks; ++i) blocks[i] = RandomBlock(random, i == 0);
  uint64_t target = kBlocks * 8 * kMul;
  for (const uint64_t block : blocks) target = ReferenceStep(target, block);
  const uint64_t needed = BeforeStep(target);
  std::unordered_set<std::string> seen;
  std::vector<std::string> paths;
  while (paths.size() < count) {
    uint64_t h = kBlocks * 8 * kMul;
    for (std::size_t i = 0; i + 2 < kBlocks; ++i) {
      blocks[i] = RandomBlock(random, i == 0);
      h = ReferenceStep(h, blocks[i]);
    }
    for (int attempt = 0; attempt < 1000000; ++attempt) {
      blocks[kBlocks - 2] = RandomBlock(random, false);
      const uint64_t last = ReferenceStep(h, blocks[kBlocks - 2]) ^ needed;
      bool fits = true;
      for (int i = 0; i < 8 && fits; ++i)
        fits = PathByte(static_cast<unsigned char>(last >> (8 * i)));
      if (!fits) continue;
      blocks[kBlocks - 1] = last;
      std::string path = BlocksText(blocks);
      if (seen.insert(path).second) paths.push_back(std::move(path));
      break;
    }
  }
  return paths;
}

std::vector<std::string> RandomPaths(std::size_t count) {
  std::mt19937_64 random(44);
  std::vector<uint64_t> blocks(kBlocks);
  std::vector<std::string> paths;
  while (paths.size() < count) {
    for (std::size_t i = 0; i < kBlocks; ++i) blocks[i] = RandomBlock(random, i == 0);
    paths.push_back(BlocksText(blocks));
  }
  return paths;
}

// A combined-format log of one hit per path, a second apart, from ten clients.
bool WriteLog(const std::string& file, const std::vector<std::string>& paths) {
  std::ofstream out(file, std::ios::binary);
  const int64_t start = 1893456000;  // 2030-01-01 00:00:00 UTC
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const auto t = static_cast<time_t>(start + static_cast<int64_t>(i));
    std::tm tm{};
    gmtime_r(&t, &tm);
    char stamp[64];
    std::strftime(stamp, sizeof stamp, "%d/%b/%Y:%H:%M:%S +0000", &tm);
    out << "10.0.0." << (i % 10 + 1) << " - - [" << stamp << "] \"GET " << paths[i]
        << " HTTP/1.1\" 200 512 \"-\" \"Mozilla/5.0 (X11; Linux x86_64) Firefox/120.0\"\n";
  }
  return static_cast<bool>(out);
}

// CPU seconds of the whole process, every thread.
double ProcessCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

struct RunTimes {
  double wall = -1;
  double cpu = -1;
};

// One analysis of the log with the real processor list into a fresh database; wall and CPU
// seconds, or -1 for a failed run.
RunTimes AnalyzeSeconds(const std::string& log, const std::string& db) {
  qvx::CProgramOptions program;
  program.LoadAll();
  qvx::bench::LoadRuleFiles(program.options);
  qvx::CProfile profile(program.options, &program.tableDefinitions);
  profile.Name = "bench";
  profile.mainLogSource.Source = qvx::CLogSource::kLocal;
  profile.mainLogSource.FilePath = log;
  profile.analysisDatabasePath = db;
  const qvx::AnalysisServices services = program.GetAnalysisServices();
  qvx::CAnalyzer analyzer(profile, program.options, nullptr, &services);
  qvx::CTableProcessorFactory factory;
  analyzer.SetHooks(qvx::ProcessorListHooks(factory));
  const auto start = std::chrono::steady_clock::now();
  const double cpuStart = ProcessCpuSeconds();
  analyzer.RunAnalysis();
  RunTimes times{SecondsSince(start), ProcessCpuSeconds() - cpuStart};
  if (analyzer.IsCancelled()) {
    std::fprintf(stderr, "analysis failed: %s\n", analyzer.GetErrorMessage().c_str());
    return RunTimes{};
  }
  return times;
}

// The key texts of every hit of the log, per field, in log order.
constexpr int kFields = 6;
struct KeyTexts {
  std::string bytes;                                          // every text, one after the other
  std::vector<std::pair<uint32_t, uint32_t>> texts[kFields];  // offset and size in bytes
};

KeyTexts ReadKeyTexts(const std::string& log) {
  KeyTexts keys;
  qvx::CProgramOptions program;
  program.LoadAll();
  qvx::CProfile profile(program.options, &program.tableDefinitions);
  const qvx::LogReaderSettings settings = qvx::GetLogReaderSettings(profile, program.options);
  qvx::CLogReader reader(settings, qvx::LogFormat{}, false, true, 0, 0);
  reader.OpenLogFile(log);
  auto hit = std::make_unique<qvx::HitRecord>();
  int32_t percent = 0;
  int64_t lines = 0;
  bool end = false;
  while (!end) {
    if (!reader.ReadNextHit(percent, lines, *hit, end)) continue;
    const char* fields[kFields] = {hit->uriStem, hit->clientHost, hit->user,
                                   hit->query,   hit->referrer,   hit->userAgent};
    for (int f = 0; f < kFields; ++f) {
      const std::size_t size = std::strlen(fields[f]);
      keys.texts[f].emplace_back(static_cast<uint32_t>(keys.bytes.size()),
                                 static_cast<uint32_t>(size));
      keys.bytes.append(fields[f], size);
    }
  }
  reader.CloseLogFile();
  return keys;
}

// How many hits of the log have the path of the same index in paths: the reader must keep every
// crafted path as written for the test to mean anything.
std::size_t PathsReadBack(const std::string& log, const std::vector<std::string>& paths) {
  const KeyTexts keys = ReadKeyTexts(log);
  std::size_t same = 0;
  for (std::size_t i = 0; i < keys.texts[0].size() && i < paths.size(); ++i) {
    const auto& [offset, size] = keys.texts[0][i];
    if (std::string_view(keys.bytes.data() + offset, size) == paths[i]) ++same;
  }
  return same;
}

// CPU seconds of the calling thread: other programs on the machine take less from it than from
// the wall clock.
double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Looks up every text in a table per field, adding the missing ones, as the counters intern
// their key texts; seconds.
template <typename Hash>
double InternSeconds(const KeyTexts& keys, Hash hash, uint64_t& distinct) {
  const double start = ThreadCpuSeconds();
  distinct = 0;
  for (int f = 0; f < kFields; ++f) {
    qvx::CTextSlots<uint32_t> slots;
    uint32_t last = 0;
    for (const auto& [offset, size] : keys.texts[f]) {
      const std::string_view text(keys.bytes.data() + offset, size);
      const uint64_t h = hash(text);
      if (slots.Find(text, h) == nullptr) slots.Add(text, h, ++last);
    }
    distinct += slots.Size();
  }
  return ThreadCpuSeconds() - start;
}

}  // namespace

int main() {
  if (!qvx::bench::PrepareLog()) return 1;
  const qvx::bench::CPrivateFolder folder("logtexthash");
  if (!folder.Made()) {
    std::fputs("cannot make a temporary folder\n", stderr);
    return 1;
  }
  folder.UseAsDataRootUnlessSet();
  const std::string dir = folder.Str();

  // Common case.
  qvx::bench::WarmLog();
  const KeyTexts keys = ReadKeyTexts(qvx::bench::LogPath());
  double keyed = 1e9;
  double reference = 1e9;
  uint64_t keyedDistinct = 0;
  uint64_t referenceDistinct = 0;
  // Each hash as a lambda of its own, so each loop inlines its hash as the engine's code does;
  // the order alternates, so neither always runs on a warmer cache.
  const auto keyedHash = [](std::string_view text) { return qvx::HashLogText(text); };
  const auto referenceHash = [](std::string_view text) { return ReferenceHash(text); };
  for (int round = 0; round < 10; ++round) {
    if (round % 2 == 0) {
      keyed = std::min(keyed, InternSeconds(keys, keyedHash, keyedDistinct));
      reference = std::min(reference, InternSeconds(keys, referenceHash, referenceDistinct));
    } else {
      reference = std::min(reference, InternSeconds(keys, referenceHash, referenceDistinct));
      keyed = std::min(keyed, InternSeconds(keys, keyedHash, keyedDistinct));
    }
  }
  if (keyedDistinct != referenceDistinct) {
    std::fprintf(stderr, "distinct texts differ: %llu and %llu\n",
                 static_cast<unsigned long long>(keyedDistinct),
                 static_cast<unsigned long long>(referenceDistinct));
    return 1;
  }
  std::printf("common case: %zu hits, %llu distinct key texts\n", keys.texts[0].size(),
              static_cast<unsigned long long>(keyedDistinct));
  std::printf(
      "  keyed hash      %.3f s\n  reference hash  %.3f s\n  ratio keyed / reference "
      "%.3f (target at most 1.05)\n",
      keyed, reference, keyed / reference);

  // Flooding.
  constexpr std::size_t kPaths = 80000;
  const auto craftStart = std::chrono::steady_clock::now();
  const std::vector<std::string> crafted = CraftedPaths(kPaths);
  const double craftSeconds = SecondsSince(craftStart);
  std::unordered_set<uint64_t> referenceHashes;
  for (const std::string& path : crafted) referenceHashes.insert(ReferenceHash(path));
  std::printf(
      "flooding: %zu crafted paths of %zu bytes (made in %.1f s) share %zu reference "
      "hash(es)\n",
      crafted.size(), crafted.front().size(), craftSeconds, referenceHashes.size());
  if (referenceHashes.size() != 1) return 1;
  const std::string craftedLog = dir + "crafted.log";
  const std::string randomLog = dir + "random.log";
  if (!WriteLog(craftedLog, crafted) || !WriteLog(randomLog, RandomPaths(kPaths))) {
    std::fputs("cannot write the logs\n", stderr);
    return 1;
  }
  const std::size_t readBack = PathsReadBack(craftedLog, crafted);
  std::printf("  the reader keeps %zu of them as written\n", readBack);
  if (readBack != crafted.size()) return 1;
  RunTimes random{1e9, 1e9};
  RunTimes craftedTimes{1e9, 1e9};
  for (int round = 0; round < 5; ++round) {
    const std::string n = std::to_string(round);
    const RunTimes r = AnalyzeSeconds(randomLog, dir + "random" + n + ".db");
    const RunTimes c = AnalyzeSeconds(craftedLog, dir + "crafted" + n + ".db");
    if (r.wall < 0 || c.wall < 0) return 1;
    random = {std::min(random.wall, r.wall), std::min(random.cpu, r.cpu)};
    craftedTimes = {std::min(craftedTimes.wall, c.wall), std::min(craftedTimes.cpu, c.cpu)};
  }
  std::printf(
      "  random paths    %.3f s (CPU %.3f s)\n  crafted paths   %.3f s (CPU %.3f s)\n"
      "  ratio crafted / random %.2f (CPU %.2f; target at most 2)\n",
      random.wall, random.cpu, craftedTimes.wall, craftedTimes.cpu, craftedTimes.wall / random.wall,
      craftedTimes.cpu / random.cpu);
  return 0;
}

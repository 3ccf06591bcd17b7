// analyze's options for load-balanced profiles and the reverse-DNS pass.
#include "RunExtras.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <thread>

#include "engine/analyzer/Analyzer.h"
#include "foundation/text/TextUtils.h"
#include "profile/settings/Profile.h"
#include "profile/sources/LogSource.h"
#include "records/HitRecord.h"

namespace qvx::tools {

bool ParseRunExtra(int argc, char** argv, int& i, RunExtras& extras, bool& bad) {
  const std::string arg = argv[i];
  if (arg == "--trace") {
    extras.trace = true;
    return true;
  }
  if (arg == "--resolver") {
    if (i + 1 >= argc) {
      // The result is still true, because the argument was recognized; the caller looks at bad
      // only then.
      bad = true;
    } else {
      extras.resolverFile = argv[++i];
    }
    return true;
  }
  return false;
}

void ReplaceLogList(CProfile& profile, const std::string& list) {
  // A reference into the profile, so the assignments below change the profile itself. With several
  // sources the main source keeps its kind and only the first listed one is replaced.
  CLogSource& source =
      profile.mainLogSource.Source == CLogSource::kSeveral && !profile.logSources.empty()
          ? profile.logSources.front()
          : profile.mainLogSource;
  source.Source = CLogSource::kLocal;
  source.FilePath = list;
}

void InstallHitTrace(CAnalyzer& analyzer) {
  analyzer.SetHitTrace([](const HitRecord& hit, int32_t sourceNumber) {
    // Going through uint32_t makes a time with the top bit set a date after January 2038, not one
    // before 1970.
    const time_t t = static_cast<uint32_t>(hit.time);
    struct tm parts {};
    gmtime_r(&t, &parts);
    char when[32];
    std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &parts);
    std::printf("%s\t%d\t%s\t%s\n", when, sourceNumber, hit.clientHost, hit.uriStem);
  });
}

bool CFakeResolver::Load(const std::string& path, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot read " + path;
    return false;
  }
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    // The file is opened in binary mode, so the carriage return of a CRLF line end is removed
    // here.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    const std::size_t tab1 = line.find('\t');
    const std::size_t tab2 = tab1 == std::string::npos ? tab1 : line.find('\t', tab1 + 1);
    const uint32_t address = tab1 == std::string::npos ? 0 : ParseIPv4(line.substr(0, tab1), false);
    char* end = nullptr;
    const long delay =
        tab2 == std::string::npos ? -1 : std::strtol(line.c_str() + tab2 + 1, &end, 10);
    // A missing tab shows up as address 0 or delay -1, so this one test also covers lines with too
    // few fields. Delays end at ten minutes.
    if (address == 0 || delay < 0 || delay > 600000 || end == nullptr || *end != '\0') {
      error = path + ":" + std::to_string(number) + ": expected address<TAB>name<TAB>delay ms";
      return false;
    }
    // A later line for the same address replaces the earlier one.
    m_answers[address] = {line.substr(tab1 + 1, tab2 - tab1 - 1), static_cast<int32_t>(delay)};
  }
  return true;
}

bool CFakeResolver::ReverseLookup(uint32_t address, std::string& name) {
  name.clear();
  ++m_lookups;
  const int32_t running = ++m_running;
  int32_t seen = m_maxRunning.load();
  // Raises the maximum without a lock. A failed exchange reloads seen: with running 3 and seen 2,
  // if another thread has stored 4, seen becomes 4 and the loop ends.
  while (running > seen && !m_maxRunning.compare_exchange_weak(seen, running)) {
  }
  // Lookup threads only read the map, so it needs no lock as long as Load has finished before the
  // first lookup.
  const auto it = m_answers.find(address);
  if (it != m_answers.end()) {
    // The wait happens while this call is counted in m_running, so overlapping lookups show in the
    // maximum.
    std::this_thread::sleep_for(std::chrono::milliseconds(it->second.delayMs));
    name = it->second.name;
  }
  --m_running;
  return !name.empty();
}

std::string CFakeResolver::Summary() const {
  return "dns lookups=" + std::to_string(m_lookups.load()) +
         " max-concurrent=" + std::to_string(m_maxRunning.load());
}

}  // namespace qvx::tools

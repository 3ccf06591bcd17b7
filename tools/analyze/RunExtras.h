// analyze's options for load-balanced profiles and the reverse-DNS pass: LOG... for a profile
// of several sources, --trace (every hit handed on) and --resolver FILE (a fake resolver whose
// lookups are counted). Used by the analyze tool only, on its main thread; the fake resolver is
// called from the lookup threads.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "platform/Resolver.h"

namespace qvx {
class CAnalyzer;
class CProfile;
}  // namespace qvx

namespace qvx::tools {

struct RunExtras {
  bool trace = false;
  std::string resolverFile;
};

// Takes --trace or --resolver FILE at argv[i] (advancing i past a value). False when argv[i] is
// neither; bad is set for --resolver without a value.
bool ParseRunExtra(int argc, char** argv, int& i, RunExtras& extras, bool& bad);

// LOG... (joined by ';') replace the main source's list, or, for a profile of several sources,
// the first source's list.
void ReplaceLogList(CProfile& profile, const std::string& list);

// Prints every hit the loops hand on to standard output:
//   YYYY-MM-DD HH:MM:SS<TAB>source number<TAB>client host<TAB>path
void InstallHitTrace(CAnalyzer& analyzer);

// A resolver answering from a file of "address<TAB>name<TAB>delay ms" lines after the delay;
// unlisted addresses (and empty names) fail at once.
class CFakeResolver final : public platform::IHostResolver {
 public:
  // False with a message when the file cannot be read or a line is malformed.
  bool Load(const std::string& path, std::string& error);
  bool ReverseLookup(uint32_t address, std::string& name) override;
  // "dns lookups=N max-concurrent=N"
  std::string Summary() const;

 private:
  struct Answer {
    std::string name;
    int32_t delayMs = 0;
  };
  std::map<uint32_t, Answer> m_answers;
  std::atomic<int64_t> m_lookups{0};
  std::atomic<int32_t> m_running{0};
  std::atomic<int32_t> m_maxRunning{0};
};

}  // namespace qvx::tools

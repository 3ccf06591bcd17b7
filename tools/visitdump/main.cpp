// visitdump [--workers N] FILE.pfl LOG...
//
// Reads the logs with the profile's settings (program options from the data root,
// $QUORVEX_DATA), passes every hit through the analyzer's per-hit path, closes the remaining
// visits at the end and prints one line per visit in hand-over order:
//   first time<TAB>last time<TAB>visitor<TAB>hits<TAB>spider<TAB>referrer
// then "hits=N visits=N" on standard error. With --workers N the visits go through the work
// queue to N recording processors on their own threads; the first one's visits are printed and
// the exit status is 3 when any other received another sequence. Exit 1 when a log cannot be
// read or the analysis fails, 2 for a wrong command line.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "../common/LogVisits.h"
#include "../common/OutputCheck.h"
#include "app/core/program/ProgramOptions.h"
#include "engine/analyzer/Analyzer.h"
#include "foundation/run/TextException.h"
#include "loginput/LogReader.h"
#include "loginput/ProfileReaderSettings.h"
#include "profile/settings/Profile.h"
#include "records/HitRecord.h"

namespace {

int Usage() {
  std::fputs("usage: visitdump [--workers N] FILE.pfl LOG...\n", stderr);
  return 2;
}

void PutField(const char* text, std::string& out) {
  for (const char* p = text; *p; ++p) out += (*p == '\t' || *p == '\n' || *p == '\r') ? ' ' : *p;
}

std::string VisitLine(const qvx::VisitRecord& visit) {
  std::string line = std::to_string(visit.firstTime) + '\t' + std::to_string(visit.lastTime) + '\t';
  PutField(visit.visitorKey, line);
  line += '\t' + std::to_string(visit.hitCount) + '\t' + (visit.spiderVisit ? "1" : "0") + '\t';
  PutField(visit.visitReferrer, line);
  line += '\n';
  return line;
}

// Receives visits only; prints each at once, or records it for a comparison at the end.
class VisitRecorder : public qvx::CDataProcessor {
 public:
  explicit VisitRecorder(bool print) : CDataProcessor(nullptr, false, false), m_print(print) {
    SetFlags(qvx::kReceivesVisits);
  }
  void ProcessVisit(const qvx::VisitRecord& visit) override {
    if (m_print) {
      const std::string line = VisitLine(visit);
      std::fwrite(line.data(), 1, line.size(), stdout);
      ++count;
    } else {
      lines.push_back(VisitLine(visit));
    }
  }

  std::vector<std::string> lines;
  int64_t count = 0;

 private:
  bool m_print;
};

}  // namespace

int main(int argc, char** argv) {
  int workers = 0;
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--workers" && i + 1 < argc) {
      char* end = nullptr;
      const long n = std::strtol(argv[++i], &end, 10);
      if (end == argv[i] || *end != '\0' || n < 1 || n > 64) return Usage();
      workers = static_cast<int>(n);
    } else if (!arg.empty() && arg[0] == '-') {
      return Usage();
    } else {
      args.push_back(arg);
    }
  }
  if (args.size() < 2) return Usage();

  int status = 0;
  int64_t hits = 0;
  int64_t visits = 0;
  try {
    qvx::CProgramOptions program;
    program.LoadAll();
    qvx::CProfile profile(program.options, &program.tableDefinitions);
    profile.LoadFromFile(args[0]);

    qvx::CAnalyzer analyzer(profile, program.options);
    analyzer.SetMultithreaded(workers > 0);
    std::vector<VisitRecorder*> recorders;
    analyzer.SetHooks({[&](qvx::CAnalyzer&) {
                         qvx::CAnalyzer::ProcessorList list;
                         recorders.clear();
                         for (int i = 0; i < std::max(workers, 1); ++i) {
                           auto recorder = std::make_unique<VisitRecorder>(workers == 0);
                           recorders.push_back(recorder.get());
                           list.push_back(std::move(recorder));
                         }
                         return list;
                       },
                       {}});
    analyzer.StartProcessing();

    const std::vector<std::string> logs(args.begin() + 1, args.end());
    hits = qvx::tools::FeedLogHits(analyzer, profile, program.options, logs,
                                   [&](const qvx::CTextException& e) {
                                     // A log that cannot be read is reported and skipped; the
                                     // visit store's memory message ends the run.
                                     if (std::string(e.what()) == qvx::kTooManyVisitorsMessage) {
                                       throw e;
                                     }
                                     std::fprintf(stderr, "visitdump: %s\n", e.what());
                                     status = 1;
                                   });
    analyzer.FinishProcessing();
    if (analyzer.Context().HasError()) {
      std::fprintf(stderr, "visitdump: %s\n", analyzer.GetErrorMessage().c_str());
      status = 1;
    }
    if (workers == 0) {
      visits = recorders.empty() ? 0 : recorders.front()->count;
    } else {
      const std::vector<std::string>& first = recorders.front()->lines;
      for (const std::string& line : first) std::fwrite(line.data(), 1, line.size(), stdout);
      visits = static_cast<int64_t>(first.size());
      for (const VisitRecorder* other : recorders) {
        if (other->lines != first) status = 3;
      }
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "visitdump: %s\n", e.what());
    status = 1;
  }
  if (!qvx::tools::OutputWritten("visitdump")) status = 1;
  std::fprintf(stderr, "hits=%lld visits=%lld\n", static_cast<long long>(hits),
               static_cast<long long>(visits));
  return status;
}

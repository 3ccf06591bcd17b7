// The whole analysis with the real processor list: the generated log (BenchLog.h, 1,000,000
// lines) with every built-in table the default report shows, into a fresh database, no report
// pass. Each configuration runs in a child process (this program again, with --child) so its peak
// memory is its own (getrusage of the child):
//   one core   taskset -c 0: one CPU, so the run is single-threaded
//   all cores  every CPU of this process
//   re-run     all cores again over the same database, nothing new to read
//   three logs the log given three times as three files (one core), peak memory beside once
// Beside them, as the reference of the same run, the log reader alone over the log. Prints lines/s,
// wall seconds, peak resident MB, the CPU count c and the time the analysis thread waited on a full
// work queue. Targets: at least 600,000 lines/s on one core; at most 1.0 s on 8 cores (stretch
// 0.5 s); peak memory at most 150 MB, the three logs within 10% of once; the re-run at most 0.1 s.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "BenchLog.h"
#include "app/core/ProgramOptions.h"
#include "engine/Analyzer.h"
#include "engine/ProcessorList.h"
#include "loginput/LogReader.h"
#include "loginput/ProfileReaderSettings.h"
#include "profile/Profile.h"
#include "records/HitRecord.h"
#include "tableengine/TableProcessorFactory.h"

namespace {

namespace fs = std::filesystem;
using qvx::bench::SecondsSince;

const std::string kDir = "/tmp/qvx-bench/e2e/";

// The child: one analysis; prints "lines seconds c queueWait saved".
int RunChild(const std::string& db, const std::vector<std::string>& logs) {
  qvx::CProgramOptions program;
  program.LoadAll();
  qvx::bench::LoadRuleFiles(program.options);
  qvx::CProfile profile(program.options, &program.tableDefinitions);
  profile.Name = "bench";
  std::string list;
  for (const std::string& log : logs) list += (list.empty() ? "" : ";") + log;
  profile.mainLogSource.Source = qvx::CLogSource::kLocal;
  profile.mainLogSource.FilePath = list;
  profile.analysisDatabasePath = db;
  const qvx::AnalysisServices services = program.GetAnalysisServices();
  program.options.MultithreadedAnalysis = true;
  qvx::CAnalyzer analyzer(profile, program.options, nullptr, &services);
  qvx::CTableProcessorFactory factory;
  analyzer.SetHooks(qvx::ProcessorListHooks(factory));
  const auto start = std::chrono::steady_clock::now();
  analyzer.RunAnalysis();
  const double seconds = SecondsSince(start);
  if (analyzer.IsCancelled()) {
    std::fprintf(stderr, "child: %s\n", analyzer.GetErrorMessage().c_str());
    return 1;
  }
  const qvx::RunStatistics& s = analyzer.Statistics();
  std::printf("%lld %.6f %d %.6f %d\n", static_cast<long long>(s.lines), seconds,
              program.options.processorCount, s.queueWaitSeconds, s.saved ? 1 : 0);
  return 0;
}

struct Result {
  long long lines = 0;
  double seconds = 0;
  int cpus = 0;
  double queueWait = 0;
  double peakMb = 0;
  bool ok = false;
};

// Runs this program as a child (under taskset when cpus is given) and reads its figures.
Result Child(const std::string& self, const std::string& cpus, const std::string& db,
             const std::vector<std::string>& logs) {
  Result r;
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return r;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(pipeFds[1], 1);
    close(pipeFds[0]);
    std::vector<std::string> args;
    if (!cpus.empty()) args = {"taskset", "-c", cpus};
    args.insert(args.end(), {self, "--child", db});
    args.insert(args.end(), logs.begin(), logs.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  close(pipeFds[1]);
  std::string out;
  char buffer[256];
  for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, n);
  close(pipeFds[0]);
  int status = 0;
  struct rusage usage {};
  wait4(pid, &status, 0, &usage);
  int saved = 0;
  r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
         std::sscanf(out.c_str(), "%lld %lf %d %lf %d", &r.lines, &r.seconds, &r.cpus, &r.queueWait,
                     &saved) == 5;
  r.peakMb = static_cast<double>(usage.ru_maxrss) / 1024.0;
  return r;
}

void Print(const char* name, const Result& r) {
  if (!r.ok) {
    std::printf("%-10s FAILED\n", name);
    return;
  }
  std::printf("%-10s %9.0f lines/s  %7.3f s  peak %6.1f MB  c=%d  queue wait %.3f s\n", name,
              r.seconds > 0 ? static_cast<double>(r.lines) / r.seconds : 0.0, r.seconds, r.peakMb,
              r.cpus, r.queueWait);
}

// The reference: the log reader alone over the log, lines/s.
double ReaderLinesPerSecond(const std::string& log) {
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
  const auto start = std::chrono::steady_clock::now();
  while (!end) reader.ReadNextHit(percent, lines, *hit, end);
  const double seconds = SecondsSince(start);
  reader.CloseLogFile();
  return static_cast<double>(lines) / seconds;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "--child") == 0) {
    return RunChild(argv[2], std::vector<std::string>(argv + 3, argv + argc));
  }
  if (!qvx::bench::PrepareLog()) return 1;
  const std::string log = qvx::bench::LogPath();
  fs::create_directories(kDir + "data-root");
  fs::create_directories(kDir + "prog");
  if (std::getenv("QUORVEX_DATA") == nullptr)
    setenv("QUORVEX_DATA", (kDir + "data-root").c_str(), 1);
  // Three names of the same log.
  std::vector<std::string> three;
  for (int i = 1; i <= 3; ++i) {
    const std::string copy = kDir + "copy" + std::to_string(i) + ".log";
    if (!fs::exists(copy)) fs::copy_file(log, copy);
    three.push_back(copy);
  }
  const std::string self = fs::canonical("/proc/self/exe").string();
  auto fresh = [](const std::string& name) {
    fs::remove(kDir + name);
    fs::remove(kDir + name + ".lock");
    return kDir + name;
  };

  std::printf("reference: log reader alone %.0f lines/s\n", ReaderLinesPerSecond(log));
  const Result one = Child(self, "0", fresh("one.db"), {log});
  Print("one core", one);
  const std::string allDb = fresh("all.db");
  const Result all = Child(self, "", allDb, {log});
  Print("all cores", all);
  const Result rerun = Child(self, "", allDb, {log});
  Print("re-run", rerun);
  const Result tripled = Child(self, "0", fresh("three.db"), three);
  Print("three logs", tripled);
  if (one.ok && tripled.ok) {
    std::printf("peak memory three logs / once: %.3f\n", tripled.peakMb / one.peakMb);
  }
  std::printf(
      "targets: one core >= 600000 lines/s; all cores <= 1.0 s (stretch 0.5 s) on 8 cores; "
      "peak <= 150 MB; three logs within 10%%; re-run <= 0.1 s\n");
  return one.ok && all.ok && rerun.ok && tripled.ok ? 0 : 1;
}

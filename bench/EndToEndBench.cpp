// The whole analysis with the real processor list: the generated log (BenchLog.h, 1,000,000
// lines) with every built-in table the default report shows, into a fresh database, no report
// pass. Each configuration runs in a child process (this program again, with --child) so its peak
// memory is its own (getrusage of the child):
//   one core   taskset -c 0: one CPU, so the run is single-threaded (best of three runs)
//   no ahead   all cores, the log read and parsed on the analysis thread (no CLogReadAhead)
//   all cores  every CPU of this process
//   re-run     all cores again over the same database, nothing new to read
//   three logs the log given three times as three files (one core), peak memory beside once
// Beside them, as the reference of the same run, the log reader alone over the log. Prints lines/s,
// wall seconds, peak resident MB, the CPU count c and the time the analysis thread waited on a full
// work queue; then where the time went: the log loop (wall), the analysis thread's CPU time in it
// and its wait for lines parsed ahead, the wait for the workers after it and the final save.
// Targets: at least 600,000 lines/s on one core; at most 1.0 s on 8 cores (stretch
// 0.5 s); peak memory at most 150 MB, the three logs within 10% of once; the re-run at most 0.1 s.
// The databases, the three copies of the log and the data root ($QUORVEX_DATA unless set) are in
// a temporary folder of the benchmark's own, removed at the end.
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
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
#include "app/core/program/ProgramOptions.h"
#include "engine/analyzer/Analyzer.h"
#include "engine/analyzer/ProcessorList.h"
#include "foundation/run/ProgressSink.h"
#include "loginput/LogReader.h"
#include "loginput/ProfileReaderSettings.h"
#include "profile/settings/Profile.h"
#include "records/HitRecord.h"
#include "tableengine/TableProcessorFactory.h"

namespace {

namespace fs = std::filesystem;
using qvx::bench::SecondsSince;

// CPU seconds of the calling thread.
double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Marks the phases of the run from its progress texts, on the analysis thread: the end of the
// log loop ("Finishing multithreaded analysis...", or the save when there are no workers) and
// the start of the final save, each with the wall time and the analysis thread's CPU time.
class CPhaseSink : public qvx::IProgressSink {
 public:
  // Measures from now on.
  void Restart() {
    m_start = std::chrono::steady_clock::now();
    m_cpuStart = ThreadCpuSeconds();
  }
  void OnStage(const std::string&) override {}
  void OnProgress(const std::string& text, int, bool) override {
    const bool finishing = text.starts_with("Finishing multithreaded");
    const bool saving = text.starts_with("Saving intermediate data");
    if ((finishing || saving) && loopEnd < 0) {
      loopEnd = SecondsSince(m_start);
      loopCpu = ThreadCpuSeconds() - m_cpuStart;
    }
    if (saving) {
      if (saveStart < 0) saveStart = SecondsSince(m_start);
      saveEnd = SecondsSince(m_start);
    }
  }
  void OnError(const std::string&, const std::string&, const std::string&) override {}

  double loopEnd = -1;  // wall seconds from the start to the end of the log loop
  double loopCpu = 0;   // the analysis thread's CPU seconds in that time
  double saveStart = -1;
  double saveEnd = -1;

 private:
  std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
  double m_cpuStart = ThreadCpuSeconds();
};

// The child: one analysis; prints
// "lines seconds c queueWait saved loop loopCpu finish save readWait".
int RunChild(const std::string& db, int parseThreads, const std::vector<std::string>& logs) {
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
  CPhaseSink phases;
  qvx::CAnalyzer analyzer(profile, program.options, &phases, &services);
  qvx::CTableProcessorFactory factory;
  analyzer.SetHooks(qvx::ProcessorListHooks(factory));
  qvx::CAnalyzer::RunSettings settings;
  settings.parseThreads = parseThreads;
  analyzer.SetRunSettings(settings);
  phases.Restart();
  const auto start = std::chrono::steady_clock::now();
  analyzer.RunAnalysis();
  const double seconds = SecondsSince(start);
  if (analyzer.IsCancelled()) {
    std::fprintf(stderr, "child: %s\n", analyzer.GetErrorMessage().c_str());
    return 1;
  }
  const qvx::RunStatistics& s = analyzer.Statistics();
  const double loop = phases.loopEnd < 0 ? seconds : phases.loopEnd;
  const double finish = (phases.saveStart < 0 ? seconds : phases.saveStart) - loop;
  const double save = phases.saveStart < 0 ? 0 : phases.saveEnd - phases.saveStart;
  std::printf("%lld %.6f %d %.6f %d %.6f %.6f %.6f %.6f %.6f\n", static_cast<long long>(s.lines),
              seconds, program.options.processorCount, s.queueWaitSeconds, s.saved ? 1 : 0, loop,
              phases.loopCpu, finish, save, s.readWaitSeconds);
  return 0;
}

struct Result {
  long long lines = 0;
  double seconds = 0;
  int cpus = 0;
  double queueWait = 0;
  double loop = 0;      // the log loop, wall seconds
  double loopCpu = 0;   // the analysis thread's CPU seconds in the loop
  double finish = 0;    // waiting for the workers after the loop
  double save = 0;      // the final save
  double readWait = 0;  // the analysis thread waiting for lines parsed ahead
  double peakMb = 0;
  bool ok = false;
};

// Runs this program as a child (under taskset when cpus is given) and reads its figures.
Result Child(const std::string& self, const std::string& cpus, const std::string& db,
             const std::vector<std::string>& logs, int parseThreads = -1) {
  Result r;
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return r;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(pipeFds[1], 1);
    close(pipeFds[0]);
    std::vector<std::string> args;
    if (!cpus.empty()) args = {"taskset", "-c", cpus};
    args.insert(args.end(), {self, "--child", db, std::to_string(parseThreads)});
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
         std::sscanf(out.c_str(), "%lld %lf %d %lf %d %lf %lf %lf %lf %lf", &r.lines, &r.seconds,
                     &r.cpus, &r.queueWait, &saved, &r.loop, &r.loopCpu, &r.finish, &r.save,
                     &r.readWait) == 10;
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
  std::printf(
      "%-10s log loop %.3f s (analysis thread CPU %.3f s, waiting for parsed lines %.3f s), "
      "workers after it %.3f s, save %.3f s\n",
      "", r.loop, r.loopCpu, r.readWait, r.finish, r.save);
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
  if (argc >= 4 && std::strcmp(argv[1], "--child") == 0) {
    return RunChild(argv[2], std::atoi(argv[3]), std::vector<std::string>(argv + 4, argv + argc));
  }
  if (!qvx::bench::PrepareLog()) return 1;
  const std::string log = qvx::bench::LogPath();
  const qvx::bench::CPrivateFolder folder("e2e");
  if (!folder.Made()) {
    std::fputs("cannot make a temporary folder\n", stderr);
    return 1;
  }
  const std::string dir = folder.Str();
  folder.UseAsDataRootUnlessSet();
  // Three names of the same log.
  std::vector<std::string> three;
  for (int i = 1; i <= 3; ++i) {
    const std::string copy = dir + "copy" + std::to_string(i) + ".log";
    fs::copy_file(log, copy);
    three.push_back(copy);
  }
  const std::string self = fs::canonical("/proc/self/exe").string();
  auto fresh = [&dir](const std::string& name) {
    fs::remove(dir + name);
    fs::remove(dir + name + ".lock");
    return dir + name;
  };

  std::printf("reference: log reader alone %.0f lines/s\n", ReaderLinesPerSecond(log));
  // The one-core run three times, its best counting: a single CPU of a shared machine is now and
  // then slowed for seconds by work that is not ours.
  Result one;
  for (int round = 0; round < 3; ++round) {
    const Result r = Child(self, "0", fresh("one.db"), {log});
    // A failed run fails the whole; of the others the fastest counts.
    if (round == 0 || !r.ok || (one.ok && r.seconds < one.seconds)) one = r;
  }
  Print("one core", one);
  // The same without reading ahead: the log read and parsed on the analysis thread.
  const Result serial = Child(self, "", fresh("serial.db"), {log}, 0);
  Print("no ahead", serial);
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
  return one.ok && serial.ok && all.ok && rerun.ok && tripled.ok ? 0 : 1;
}

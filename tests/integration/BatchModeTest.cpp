// The quorvex program in batch mode on fixture data roots: overrides that never reach the
// profile file, the analysis database a run uses, messages and exit statuses, list files, the
// scheduler's activity log, termination by a signal, a hostile log through every format, the
// stage of page titles from a site that is down, and report delivery to the FTP test server and
// to folders (a failed destination in quiet, scheduler and interactive runs, a cancelled upload).
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "../common/Shell.h"
#include "../common/TempDir.h"
#include "../common/TestServer.h"
#include "foundation/options/PasswordScrambler.h"
#include "loginput/PageTitleCache.h"

extern char** environ;

namespace qvx {
namespace {

namespace fs = std::filesystem;
using test::RunShell;
using test::ShellQuote;

struct Result {
  int status = -1;
  std::string out;
  std::string err;
  double secondsAfterSignal = -1;  // from the signal to the end of the program (TerminateWhen)
};

// Combined-format lines of one visitor on 1 and 2 March 2024.
std::string SmallLog() {
  std::string text;
  for (int i = 0; i < 6; ++i) {
    char line[256];
    std::snprintf(line, sizeof line,
                  "10.0.0.%d - - [0%d/Mar/2024:10:%02d:00 +0000] \"GET /p%d.html HTTP/1.1\" 200 "
                  "%d \"-\" \"Mozilla/5.0 (X11; Linux x86_64; rv:121.0) Gecko/20100101 "
                  "Firefox/121.0\"\n",
                  i % 3 + 1, i < 3 ? 1 : 2, i, i, 1000 + i);
    text += line;
  }
  return text;
}

class BatchMode : public test::TempDirTest {
 protected:
  // Without a display of the caller's: a start without a profile argument would otherwise open
  // the window program and wait for its user instead of printing the usage.
  std::string Env() const {
    return "env -u DISPLAY -u WAYLAND_DISPLAY TZ=UTC LC_ALL=C QUORVEX_DATA=" +
           ShellQuote(DataRoot()) + " ";
  }
  void WriteProfile(const std::string& file, const std::string& name, const std::string& logs,
                    const std::string& report, const std::string& extra = "") const {
    m_temp.WriteFile("data/Profiles/" + file,
                     "[Profile]\nName=" + name + "\n[General]\nDomain=www.shop.example\n" +
                         "[Logs]\nSource=0\nFilePath=" + logs + "\n[TimeRange]\nType=0\n" +
                         "[Report]\nDest=0\nDirPath=" + report + "\nShowReport=1\n" + extra);
  }
  Result Quorvex(const std::vector<std::string>& arguments) const {
    std::string command = Env() + ShellQuote(QVX_QUORVEX_EXE);
    for (const std::string& a : arguments) command += " " + ShellQuote(a);
    const std::string err = m_temp.Str() + "stderr";
    Result result;
    std::tie(result.status, result.out) = RunShell(command + " 2>" + ShellQuote(err));
    result.err = test::TempDir::ReadFile(err);
    return result;
  }
  std::string Sha256(const std::string& path) const {
    return RunShell("sha256sum " + ShellQuote(path)).second.substr(0, 64);
  }
  std::string Database(const std::string& id) const {
    return DataRoot() + "LogCache/AnalysisCache/" + id + ".db";
  }
};

TEST_F(BatchMode, OverridesNeverReachTheProfileFile) {
  m_temp.WriteFile("logs dir/a.log", SmallLog());
  m_temp.WriteFile("logs dir/b.log", SmallLog());
  WriteProfile("1.pfl", "Shop Site", m_temp.Str() + "logs dir/a.log", m_temp.Str() + "own/");
  const std::string pfl = DataRoot() + "Profiles/1.pfl";
  const std::string before = Sha256(pfl);

  // Each argument is one token: blanks inside need no quotes, and a value may still be written
  // in quotes after the letter.
  const std::string out = m_temp.Str() + "out dir";
  Result r = Quorvex({"Shop Site", "-r" + out, "-l\"" + m_temp.Str() + "logs dir/b.log\"",
                      "-t03/01/2024 - 03/02/2024", "-nRenamed", "-dother.example", "-iindex.php"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, out + "/index.htm\n");
  EXPECT_TRUE(fs::exists(out + "/index.htm"));
  EXPECT_EQ(Sha256(pfl), before);
  // Changed settings analyse into a temporary database, removed afterwards.
  EXPECT_FALSE(fs::exists(Database("1")));
  for (const auto& entry : fs::directory_iterator(DataRoot() + "LogCache/AnalysisCache")) {
    ADD_FAILURE() << "left behind: " << entry.path();
  }

  // -c names the database, also for a changed log path.
  const std::string named = m_temp.Str() + "named.db";
  r = Quorvex({"shop site", "-c" + named, "-l" + m_temp.Str() + "logs dir/b.log", "-s"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, m_temp.Str() + "own/index.htm\n");
  EXPECT_EQ(r.err, "");  // -s: not even the stages
  EXPECT_TRUE(fs::exists(named));
  EXPECT_FALSE(fs::exists(Database("1")));

  r = Quorvex({"Shop Site"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::exists(Database("1")));
  EXPECT_EQ(Sha256(pfl), before);
  // Stages only on a pipe, one line each.
  EXPECT_NE(r.err.find("\nAnalyzing a.log\n"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find('\r'), std::string::npos);
}

// Page titles of a site that is down (its port on 127.0.0.1 refuses connections): the fetching
// has a stage of its own, after which the reports are made under the analysis stage again; no
// title is stored and the run ends well.
TEST_F(BatchMode, PageTitlesOfASiteThatIsDownHaveTheirStage) {
  const int refusing = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(refusing, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  ASSERT_EQ(::bind(refusing, reinterpret_cast<sockaddr*>(&address), size), 0);
  ASSERT_EQ(::getsockname(refusing, reinterpret_cast<sockaddr*>(&address), &size), 0);
  m_temp.WriteFile("data/Profiles/1.pfl",
                   "[Profile]\nName=Shop\n[General]\nDomain=127.0.0.1:" +
                       std::to_string(ntohs(address.sin_port)) +
                       "\nbRetrievePageTitles=1\n[Logs]\nSource=0\nFilePath=" +
                       m_temp.WriteFile("a.log", SmallLog()).string() +
                       "\n[Report]\nDest=0\nDirPath=" + m_temp.Str() + "out\nShowReport=0\n");

  const Result r = Quorvex({"Shop"});
  ::close(refusing);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, m_temp.Str() + "out/index.htm\n");
  const std::string stages = "\nRetrieving page titles\nAnalysis\n";
  EXPECT_EQ(r.err.size() - r.err.rfind(stages), stages.size()) << r.err;
  CPageTitleCache cache(DataRoot() + "LogCache/");
  cache.Load();
  EXPECT_EQ(cache.GetCount(), 0);
}

TEST_F(BatchMode, NothingSelected) {
  WriteProfile("1.pfl", "Shop", "/nonexistent/a.log", m_temp.Str() + "out/");
  const struct {
    std::vector<std::string> arguments;
    std::string err;
    bool time;
  } cases[] = {
      {{"Nope"}, "Quorvex: Profile \"Nope\" doesn't exist\n", false},
      // The time of a run that analysed nothing is still shown, as the desktop shows it.
      {{"No*", "-ShowAnalysisTime"},
       "Quorvex: There are no profiles matching mask \"No*\"\n",
       true},
      {{"Nope", "-s", "-ShowAnalysisTime"}, "", false},
      {{"@" + m_temp.Str() + "missing list"},
       "Quorvex: Cannot open file \"" + m_temp.Str() + "missing list\"\n",
       false},
      {{}, "usage: quorvex", false},
      {{"-ShowAnalysisTime", "\"\""}, "usage: quorvex", false},  // no profile argument
  };
  for (const auto& c : cases) {
    const std::string what = ::testing::PrintToString(c.arguments);
    const Result r = Quorvex(c.arguments);
    EXPECT_EQ(r.status, 2) << what;
    EXPECT_EQ(r.err.substr(0, c.err.size()), c.err) << what;
    if (c.err.rfind("usage", 0) != 0) {
      EXPECT_EQ(r.err.size(), c.err.size()) << what;
    }
    EXPECT_EQ(r.out.rfind("Analysis time: ", 0) == 0, c.time) << what << r.out;
  }
}

TEST_F(BatchMode, ListFileFromTheScheduler) {
  m_temp.WriteFile("logs/a.log", SmallLog());
  WriteProfile("1.pfl", "Shop", m_temp.Str() + "logs/a.log", m_temp.Str() + "own/");
  WriteProfile("2.pfl", "Other", "/nonexistent/*.log", m_temp.Str() + "other/");
  m_temp.WriteFile("nested.txt", "Shop\n");
  m_temp.WriteFile("list.txt", "Shop -r\"" + m_temp.Str() + "first out\"\r\n\r\n  Nope  \r\n" +
                                   "@" + m_temp.Str() + "nested.txt\r\nOther\r\n");
  const std::string list = "@" + m_temp.Str() + "list.txt";
  const Result r = Quorvex({list, "-FromScheduler"});
  EXPECT_EQ(r.status, 2);  // an error (1) and a name that matched nothing (2)
  EXPECT_EQ(r.err, "");    // scheduler runs are quiet
  EXPECT_EQ(r.out, m_temp.Str() + "first out/index.htm\n");

  const std::string log = test::TempDir::ReadFile(DataRoot() + "Schedule.log");
  EXPECT_EQ(log.find('\r'), std::string::npos);
  std::vector<std::string> records;
  for (std::size_t at = 0; at < log.size();) {
    const std::size_t end = log.find('\n', at);
    ASSERT_NE(end, std::string::npos);
    records.push_back(log.substr(at + 20, end - at - 20));  // after "MM/DD/YYYY HH:MM:SS "
    at = end + 1;
  }
  const std::vector<std::string> expected = {
      "| Info | Quorvex | Started with parameters \"" + list + " -FromScheduler\"",
      "| Error | Quorvex | Profile \"Nope\" doesn't exist",
      "| Error | Quorvex | Analysis: There are no log files to analyze (analyzing profile "
      "\"Other\")",
      "| Info | Quorvex | Finished"};
  EXPECT_EQ(records, expected);
}

// Runs the program with standard error on a pipe and sends SIGTERM once ready (called with what
// standard error holds so far, at least every 10 ms) is true. Returns the exit status,
// everything written to standard error and how long the program ran after the signal.
Result TerminateWhen(const std::string& dataRoot, const std::vector<std::string>& args,
                     const std::function<bool(const std::string&)>& ready) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> env = {"QUORVEX_DATA=" + dataRoot, "TZ=UTC", "LC_ALL=C",
                                  "PATH=/usr/bin:/bin"};
  // The sanitizer presets' suppressions reach the program too.
  for (const char* name : {"TSAN_OPTIONS", "ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"}) {
    if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
  }
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> all = {QVX_QUORVEX_EXE};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, QVX_QUORVEX_EXE, &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(pipeFds[1]);
  Result result;
  if (rc != 0) {
    close(pipeFds[0]);
    return result;
  }
  bool sent = false;
  std::chrono::steady_clock::time_point signalled;
  for (;;) {
    pollfd watch{pipeFds[0], POLLIN, 0};
    if (poll(&watch, 1, 10) > 0) {
      char buffer[4096];
      const ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
      if (n <= 0) break;
      result.err.append(buffer, static_cast<std::size_t>(n));
    }
    if (!sent && ready(result.err)) {
      signalled = std::chrono::steady_clock::now();
      kill(pid, SIGTERM);
      sent = true;
    }
  }
  close(pipeFds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (sent) {
    result.secondsAfterSignal =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - signalled).count();
  }
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

TEST_F(BatchMode, TerminationSignalCancels) {
  // Two million lines that pack small: far more than a run reads before the signal arrives.
  fs::create_directories(m_temp.Str() + "logs");
  const std::string line =
      "10.0.0.1 - - [01/Mar/2024:10:00:00 +0000] \"GET /p.html HTTP/1.1\" 200 100 \"-\" "
      "\"Mozilla/5.0 (X11; Linux x86_64; rv:121.0) Gecko/20100101 Firefox/121.0\"";
  ASSERT_EQ(RunShell("yes " + ShellQuote(line) + " | head -n 2000000 | gzip -1 > " +
                     ShellQuote(m_temp.Str() + "logs/big.log.gz"))
                .first,
            0);
  WriteProfile("1.pfl", "Big", m_temp.Str() + "logs/big.log.gz", m_temp.Str() + "out/");
  WriteProfile("2.pfl", "Big too", m_temp.Str() + "logs/big.log.gz", m_temp.Str() + "out2/");
  // Once the first stage line arrived.
  Result r = TerminateWhen(DataRoot(), {"Big*"},
                           [](const std::string& err) { return err.find('\n') != err.npos; });
  EXPECT_EQ(r.status, 3) << r.err;
  EXPECT_NE(r.err.find("Analysis: Cancelled\n"), std::string::npos) << r.err;
  // The cancel stops the rest of the mask: the second profile was never started.
  EXPECT_EQ(r.err.find("Analysis: Cancelled"), r.err.rfind("Analysis: Cancelled"));
  EXPECT_FALSE(fs::exists(m_temp.Str() + "out2"));

  // A scheduler run shows nothing; it is terminated once its start record is written, and its
  // log tells the cancel.
  const std::string schedule = DataRoot() + "Schedule.log";
  r = TerminateWhen(DataRoot(), {"Big", "-FromScheduler"}, [&schedule](const std::string&) {
    return test::TempDir::ReadFile(schedule).find("Started with parameters") != std::string::npos;
  });
  EXPECT_EQ(r.status, 3) << r.err;
  EXPECT_EQ(r.err, "");
  const std::string log = test::TempDir::ReadFile(schedule);
  EXPECT_NE(log.find(" | Info | Quorvex | Analysis: Cancelled\n"), std::string::npos) << log;
  EXPECT_NE(log.find(" | Info | Quorvex | Finished\n"), std::string::npos) << log;
}

// Logs that are long stretches of empty lines or zero bytes: the run stops within a moment of
// the signal, wherever in the stretch it is, instead of at the end of the file.
TEST_F(BatchMode, TerminationSignalCancelsInStretchesWithoutLines) {
  const std::string logs = m_temp.Str() + "logs/";
  fs::create_directories(logs);
  const std::string line =
      "10.0.0.1 - - [01/Mar/2024:10:00:00 +0000] \"GET /p.html HTTP/1.1\" 200 100 \"-\" \"A\"\n";
  // 100 GB of zero bytes after one line, as a sparse file that takes no disk space.
  m_temp.WriteFile("logs/sparse.log", line);
  ASSERT_EQ(RunShell("truncate -s 100G " + ShellQuote(logs + "sparse.log")).first, 0);
  // 10 GiB of zero bytes, and of CR bytes, packed into a few kilobytes: a hundred BZip2 streams
  // of 100 MiB each (packing 10 GiB as one stream would take minutes), read as one log.
  for (const auto& [name, filter] :
       {std::pair{"zeros.log.bz2", "cat"}, std::pair{"cr.log.bz2", "tr '\\0' '\\r'"}}) {
    const std::string one = logs + "one.bz2";
    ASSERT_EQ(RunShell("head -c 100M /dev/zero | " + std::string(filter) + " | bzip2 -9 > " +
                       ShellQuote(one) + " && for i in $(seq 100); do cat " + ShellQuote(one) +
                       "; done > " + ShellQuote(logs + name))
                  .first,
              0);
  }
  // 200 MB of CR bytes, a line end each, as a plain file.
  ASSERT_EQ(
      RunShell("head -c 200M /dev/zero | tr '\\0' '\\r' > " + ShellQuote(logs + "cr.log")).first,
      0);
  for (const char* name : {"sparse.log", "zeros.log.bz2", "cr.log.bz2", "cr.log"}) {
    WriteProfile(std::string(name) + ".pfl", name, logs + name, m_temp.Str() + "out/");
    // One second after the stage of the log showed.
    std::chrono::steady_clock::time_point reading{};
    const std::string stage = std::string("Analyzing ") + name + "\n";
    const Result r = TerminateWhen(DataRoot(), {name}, [&](const std::string& err) {
      const auto now = std::chrono::steady_clock::now();
      if (reading == std::chrono::steady_clock::time_point{}) {
        if (err.find(stage) != std::string::npos) reading = now;
        return false;
      }
      return now - reading >= std::chrono::seconds(1);
    });
    // The plain 200 MB are read through in well under a second, so that run may end on its own
    // first, with nothing in the log to analyse.
    if (std::string(name) == "cr.log" && r.secondsAfterSignal < 0) {
      EXPECT_EQ(r.status, 1) << r.err;
      EXPECT_NE(r.err.find("don't contain any information"), std::string::npos) << r.err;
      continue;
    }
    EXPECT_EQ(r.status, 3) << name << "\n" << r.err;
    // A bound with room for a loaded machine: without the cancel checks such logs run to their
    // end, minutes to hours later.
    EXPECT_GE(r.secondsAfterSignal, 0) << name;
    EXPECT_LT(r.secondsAfterSignal, 5.0) << name;
  }
}

// Links planted in the report folder, each to a file elsewhere: no run writes through one,
// whether old report files are deleted first or not.
TEST_F(BatchMode, LinksInTheReportFolderAreNeverWrittenThrough) {
  const std::string log = m_temp.WriteFile("a.log", SmallLog()).string();
  const std::string out = m_temp.Str() + "out/";
  const std::string files = out + "index_files/";
  WriteProfile("1.pfl", "Shop", log, out);
  ASSERT_EQ(Quorvex({"Shop", "-s"}).status, 0);
  std::string page;
  std::string picture;
  for (const auto& entry : fs::directory_iterator(files)) {
    const std::string name = entry.path().filename().string();
    if (page.empty() && name.ends_with(".htm") && name != "TOC.htm") page = name;
    if (picture.empty() && name.ends_with(".png")) picture = name;
  }
  ASSERT_FALSE(page.empty());
  ASSERT_FALSE(picture.empty());
  const std::string planted[] = {out + "index.htm", files + "Menu.js", files + "Report.css",
                                 files + "Tree.js", files + page,      files + picture};
  for (const int deleteOld : {0, 1}) {
    WriteProfile("1.pfl", "Shop", log, out, "DeleteOldReport=" + std::to_string(deleteOld) + "\n");
    for (const std::string& link : planted) {
      const std::string what = link + " DeleteOldReport=" + std::to_string(deleteOld);
      const std::string target = m_temp.Str() + "target";
      m_temp.WriteFile("target", "not a report file\n");
      fs::remove(link);
      fs::create_symlink(target, link);
      const Result r = Quorvex({"Shop", "-s"});
      EXPECT_EQ(test::TempDir::ReadFile(target), "not a report file\n") << what;
      // The link stays (and the run fails on it, or skips a template file), or it was deleted
      // with the old report files and a report file of its own took its place.
      if (fs::is_symlink(link)) {
        EXPECT_EQ(r.status, link.ends_with(".css") || link.ends_with("Tree.js") ? 0 : 1)
            << what << "\n"
            << r.err;
      } else {
        EXPECT_EQ(r.status, 0) << what << "\n" << r.err;
        EXPECT_TRUE(deleteOld == 1 && (link == files + page || link == files + picture)) << what;
        EXPECT_TRUE(fs::is_regular_file(link)) << what;
      }
      fs::remove(link);
    }
    // The folder of pages and pictures as a link to another folder: nothing there is written
    // or deleted.
    const std::string other = m_temp.Str() + "other/";
    fs::create_directories(other);
    m_temp.WriteFile("other/old.htm", "page\n");
    m_temp.WriteFile("other/old.png", "picture\n");
    fs::rename(files, m_temp.Str() + "files-kept");
    fs::create_directory_symlink(other, out + "index_files");
    const Result r = Quorvex({"Shop"});
    EXPECT_EQ(r.status, 1) << deleteOld;
    EXPECT_NE(r.err.find("Report: Cannot create folder " + files + "\n"), std::string::npos)
        << r.err;
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(other)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"old.htm", "old.png"})) << deleteOld;
    EXPECT_EQ(test::TempDir::ReadFile(other + "old.htm"), "page\n");
    fs::remove(out + "index_files");
    fs::rename(m_temp.Str() + "files-kept", files);
  }
}

// A chart picture that cannot be saved (a folder holds its name) ends the report with one error
// naming it, and a quiet run prints nothing.
TEST_F(BatchMode, APictureThatCannotBeSavedIsTheRunsOneError) {
  const std::string log = m_temp.WriteFile("a.log", SmallLog()).string();
  const std::string files = m_temp.Str() + "out/index_files/";
  WriteProfile("1.pfl", "Shop", log, m_temp.Str() + "out/");
  ASSERT_EQ(Quorvex({"Shop", "-s"}).status, 0);
  std::string picture;
  for (const auto& entry : fs::directory_iterator(files)) {
    if (entry.path().extension() == ".png") picture = entry.path().filename().string();
  }
  ASSERT_FALSE(picture.empty());
  fs::remove(files + picture);
  fs::create_directory(files + picture);
  Result r = Quorvex({"Shop"});
  EXPECT_EQ(r.status, 1);
  const std::string error = "Report: Error saving " + files + picture + "\n";
  EXPECT_NE(r.err.find(error), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("Error saving"), r.err.rfind("Error saving")) << r.err;
  EXPECT_EQ(r.err.find("libpng"), std::string::npos) << r.err;
  r = Quorvex({"Shop", "-s"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "");
}

// A link at the path of a PDF or CSV report: its target stays as it was. The PDF report is put
// in place by a rename, which replaces the link; the CSV report is written in place and fails.
TEST_F(BatchMode, LinksAtTheReportFileAreNeverWrittenThrough) {
  const std::string log = m_temp.WriteFile("a.log", SmallLog()).string();
  const struct {
    const char* file;
    const char* format;
    int status;
  } cases[] = {{"report.pdf", "1", 0}, {"report.csv", "2", 1}};
  for (const auto& c : cases) {
    const std::string report = m_temp.Str() + c.file;
    const std::string target = m_temp.WriteFile("target", "not a report file\n").string();
    fs::create_symlink(target, report);
    WriteProfile("1.pfl", "Shop", log, report, std::string("ReportFormat=") + c.format + "\n");
    const Result r = Quorvex({"Shop"});
    EXPECT_EQ(r.status, c.status) << c.file << "\n" << r.err;
    EXPECT_EQ(test::TempDir::ReadFile(target), "not a report file\n") << c.file;
    EXPECT_EQ(fs::is_symlink(report), c.status != 0) << c.file;
    if (c.status != 0) {
      EXPECT_NE(r.err.find("Cannot create file " + report), std::string::npos) << r.err;
    }
    fs::remove(report);
  }
}

TEST_F(BatchMode, HostileLogThroughEveryFormat) {
  const std::string log = test::TestDataPath("batch/hostile-site.log");
  const std::string out = m_temp.Str();
  WriteProfile("1.pfl", "Hostile HTML", log, out + "html/",
               "DeleteOldReport=1\nReportFormat=0\nCreateSiteOverlay=1\n");
  WriteProfile("2.pfl", "Hostile PDF", log, out + "report.pdf", "ReportFormat=1\n");
  WriteProfile("3.pfl", "Hostile CSV", log, out + "report.csv", "ReportFormat=2\n");
  const Result r = Quorvex({"Hostile*", "-s"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, out + "report.csv\n" + out + "html/index.htm\n" + out + "html/Report.qvxr\n" +
                       out + "report.pdf\n");

  auto [status, output] = RunShell(
      "python3 " + ShellQuote(test::TestDataPath("../integration/check_batch_reports.py")) + " " +
      ShellQuote("csv:" + out + "report.csv") + " " +
      ShellQuote("pdf:" + out + "report.pdf:" + out + "html/index_files/Menu.js") + " " +
      ShellQuote("qvxr:" + out + "html/Report.qvxr") + " 2>&1");
  EXPECT_EQ(status, 0) << output;

  const auto [found, chromium] = RunShell("command -v chromium");
  if (found != 0) GTEST_SKIP() << "chromium is not installed";
  std::string browser = chromium;
  while (!browser.empty() && browser.back() == '\n') browser.pop_back();
  std::tie(status, output) =
      RunShell("python3 " + ShellQuote(test::TestDataPath("../report/check_html_dom.py")) + " " +
               ShellQuote(browser) + " " + ShellQuote(out) + " " +
               ShellQuote("safe:" + out + "html") + " 2>&1");
  EXPECT_EQ(status, 0) << output;
  EXPECT_NE(output.find("OK "), std::string::npos) << output;
}

// Every file below folder, as paths relative to it.
std::set<std::string> FilesBelow(const std::string& folder) {
  std::set<std::string> files;
  std::error_code ec;
  for (const auto& entry : fs::recursive_directory_iterator(folder, ec)) {
    if (entry.is_regular_file()) files.insert(fs::relative(entry.path(), folder).string());
  }
  return files;
}

class BatchDelivery : public BatchMode {
 protected:
  static constexpr char kPassword[] = "Pr0file-Secret";
  void SetUp() override {
    BatchMode::SetUp();
    fs::create_directories(m_temp.Str() + "ftp/site");
    m_temp.WriteFile("logs/a.log", SmallLog());
  }
  void StartServer(const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args = {test::TestDataPath("servers/ftp_test_server.py"),
                                     "--dir",
                                     m_temp.Str() + "ftp",
                                     "--user",
                                     "up",
                                     "--password",
                                     kPassword,
                                     "--write",
                                     "--command-log",
                                     m_temp.Str() + "commands.txt"};
    args.insert(args.end(), extra.begin(), extra.end());
    m_server = std::make_unique<test::TestServer>(args, m_temp.Str() + "ftp.log",
                                                  test::kScriptPortPattern);
  }
  // The [Report] keys of an FTP destination (suffix "" for the main one, "0" for a list's).
  std::string FtpKeys(const std::string& suffix, const std::string& password,
                      const std::string& path) const {
    return "Dest" + suffix + "=1\nFTPServer" + suffix + "=127.0.0.1\nFTPPort" + suffix + "=" +
           std::to_string(m_server->Port()) + "\nFTPUserName" + suffix + "=up\nFTPPassword" +
           suffix + "=" + ScrambleConfigPassword(password, kDefaultProfilesPasswordKey) +
           "\nFTPPassiveMode" + suffix + "=1\nFTPPath" + suffix + "=" + path + "\n";
  }
  // Run folders left under the data root's TempReport.
  std::vector<std::string> RunFolders() const {
    std::vector<std::string> left;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(DataRoot() + "TempReport", ec)) {
      left.push_back(entry.path().string());
    }
    return left;
  }

  std::unique_ptr<test::TestServer> m_server;
};

TEST_F(BatchDelivery, FtpDestinationGetsWhatAFolderGets) {
  StartServer();
  WriteProfile("1.pfl", "Shop", m_temp.Str() + "logs/a.log", m_temp.Str() + "unused",
               FtpKeys("", kPassword, "site/%yyyy%"));
  Result r = Quorvex({"Shop"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "ftp://127.0.0.1/site/%yyyy%\n");
  EXPECT_NE(r.err.find("\nUploading Report to ftp://127.0.0.1/site/%yyyy%\n"), std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find(kPassword), std::string::npos);
  EXPECT_EQ(RunFolders(), std::vector<std::string>{});

  const std::string folder = m_temp.Str() + "folder";
  r = Quorvex({"Shop", "-r" + folder});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::set<std::string> uploaded = FilesBelow(m_temp.Str() + "ftp/site");
  const std::set<std::string> copied = FilesBelow(folder);
  EXPECT_GT(copied.size(), 5u);
  std::set<std::string> uploadedNames;
  for (const std::string& path : uploaded) uploadedNames.insert(path.substr(5));  // "2026/"
  EXPECT_EQ(uploadedNames, copied);
  EXPECT_EQ(uploaded.begin()->substr(0, 4).find_first_not_of("0123456789"), std::string::npos);

  // An e-mail report without an SMTP server in the options fails, and its run folder goes
  // as any other.
  r = Quorvex({"Shop", "-ea@example.com"});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("Sending Report: Please specify SMTP server using the Options dialog"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(RunFolders(), std::vector<std::string>{});
}

TEST_F(BatchDelivery, FailedDestinationOfSeveralInQuietAndInteractiveRuns) {
  StartServer();
  const std::string copy = m_temp.Str() + "copy";
  WriteProfile("1.pfl", "Multi", m_temp.Str() + "logs/a.log", m_temp.Str() + "unused",
               "Dest=3\nReportDestCount=2\n" + FtpKeys("0", "Wr0ng-Secret", "/site") +
                   "Dest1=0\nDirPath1=" + copy + "\n");
  const std::string schedule = DataRoot() + "Schedule.log";
  const std::string error = "Uploading: Cannot login to 127.0.0.1";
  const struct {
    std::vector<std::string> arguments;
    bool copied;
    std::string err;
  } cases[] = {
      {{"Multi", "-FromScheduler"}, true, ""},
      {{"Multi", "-s"}, true, ""},
      {{"Multi"}, false, error + "\n"},
  };
  for (const auto& c : cases) {
    const std::string what = ::testing::PrintToString(c.arguments);
    fs::remove_all(copy);
    fs::remove(schedule);
    const Result r = Quorvex(c.arguments);
    EXPECT_EQ(r.status, 1) << what;
    EXPECT_EQ(fs::exists(copy + "/index.htm"), c.copied) << what;
    EXPECT_EQ(r.out, c.copied ? copy + "/index.htm\n" : "") << what;
    if (c.err.empty()) {
      EXPECT_EQ(r.err, "") << what;
    } else {
      EXPECT_EQ(r.err.substr(r.err.size() - std::min(r.err.size(), c.err.size())), c.err)
          << what << r.err;
    }
    EXPECT_EQ(r.err.find("Wr0ng-Secret"), std::string::npos) << what;
    EXPECT_EQ(RunFolders(), std::vector<std::string>{}) << what;
    const std::string log = test::TempDir::ReadFile(schedule);
    if (c.arguments.back() != "-FromScheduler") {
      EXPECT_FALSE(fs::exists(schedule)) << what;
      continue;
    }
    std::vector<std::string> records;
    for (std::size_t at = 0; at < log.size();) {
      const std::size_t end = log.find('\n', at);
      ASSERT_NE(end, std::string::npos);
      records.push_back(log.substr(at + 20, end - at - 20));
      at = end + 1;
    }
    const std::vector<std::string> expected = {
        "| Info | Quorvex | Started with parameters \"Multi -FromScheduler\"",
        "| Error | Quorvex | " + error + " (analyzing profile \"Multi\")",
        "| Info | Quorvex | Finished"};
    EXPECT_EQ(records, expected);
  }
}

TEST_F(BatchDelivery, TerminationDuringAThrottledUploadCancels) {
  StartServer({"--throttle", "4000"});
  WriteProfile("1.pfl", "Shop", m_temp.Str() + "logs/a.log", m_temp.Str() + "unused",
               FtpKeys("", kPassword, "/site"));
  const std::string commands = m_temp.Str() + "commands.txt";
  const auto storing = [&commands](const std::string&) {
    return test::TempDir::ReadFile(commands).find("\nSTOR ") != std::string::npos;
  };
  Result r = TerminateWhen(DataRoot(), {"Shop"}, storing);
  EXPECT_EQ(r.status, 3) << r.err;
  EXPECT_NE(r.err.find("Analysis: Cancelled\n"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("Uploading:"), std::string::npos) << r.err;
  EXPECT_EQ(RunFolders(), std::vector<std::string>{});

  fs::remove(commands);
  const std::string schedule = DataRoot() + "Schedule.log";
  r = TerminateWhen(DataRoot(), {"Shop", "-FromScheduler"}, storing);
  EXPECT_EQ(r.status, 3) << r.err;
  EXPECT_EQ(r.err, "");
  const std::string log = test::TempDir::ReadFile(schedule);
  EXPECT_NE(log.find(" | Info | Quorvex | Analysis: Cancelled\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("| Error |"), std::string::npos) << log;
  EXPECT_EQ(RunFolders(), std::vector<std::string>{});
}

// E-mail delivery against the SMTP test server: -e, a refused recipient, a cancel during a slow
// send.
class BatchMail : public BatchDelivery {
 protected:
  static constexpr char kSmtpPassword[] = "Smtp-S3cret";
  // Starts the server and points Main.cfg at it (after a first run has set up the data root).
  void StartMailServer(const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args = {test::TestDataPath("servers/smtp_test_server.py"),
                                     "--dir",
                                     Spool(),
                                     "--user",
                                     "mailer",
                                     "--password",
                                     kSmtpPassword};
    args.insert(args.end(), extra.begin(), extra.end());
    m_smtp = std::make_unique<test::TestServer>(args, m_temp.Str() + "smtp.log",
                                                test::kScriptPortPattern);
    WriteProfile("1.pfl", "Shop", m_temp.Str() + "logs/a.log", m_temp.Str() + "first");
    ASSERT_EQ(Quorvex({"Shop"}).status, 0);
    m_temp.WriteFile("data/Config/Main.cfg",
                     "[Email]\nEmailProtocol=0\nSMTPServer=127.0.0.1\nSMTPPort=" +
                         std::to_string(m_smtp->Port()) +
                         "\nSMTPSenderName=Log Bot\nSMTPSenderEmail=bot@example.com\n"
                         "SMTPReplyTo=desk@example.com\nSMTPUserName=mailer\nSMTPPassword=" +
                         ScrambleConfigPassword(kSmtpPassword, kDefaultOptionsPasswordKey) +
                         "\nReportEmailSubject=Stats of %ProfileName%\n"
                         "ReportEmailBody=%$%Hello,%NL%the report.%$%\n"
                         "ReportEmailArchiveName=Report\n");
  }
  std::string Spool() const { return m_temp.Str() + "spool/"; }

  std::unique_ptr<test::TestServer> m_smtp;
};

TEST_F(BatchMail, MailSwitchSendsTheZippedReport) {
  StartMailServer();
  const Result r = Quorvex({"Shop", "-ea@example.com; Bob <bob@example.com>"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "mailto: a@example.com; Bob <bob@example.com>\n");
  EXPECT_EQ(test::TempDir::ReadFile(Spool() + "message-1.json"),
            R"({"mail_from": "bot@example.com", "rcpt_tos": ["a@example.com", "bob@example.com"],)"
            R"( "login": "mailer", "tls": false})");
  const std::string message = test::TempDir::ReadFile(Spool() + "message-1.eml");
  for (const char* header :
       {"From: \"Log Bot\" <bot@example.com>\r\n", "Reply-To: desk@example.com\r\n",
        "X-Mailer: Quorvex\r\n", "Subject: Stats of Shop\r\n", "\r\nHello,\r\nthe report.\r\n"}) {
    EXPECT_NE(message.find(header), std::string::npos) << header;
  }
  m_temp.WriteFile("extract.py",
                   "import sys, email\n"
                   "m = email.message_from_binary_file(open(sys.argv[1], 'rb'))\n"
                   "for p in m.walk():\n"
                   "    if p.get_filename():\n"
                   "        open(sys.argv[2], 'wb').write(p.get_payload(decode=True))\n"
                   "        print(p.get_filename())\n");
  const std::string zip = m_temp.Str() + "got.zip";
  EXPECT_EQ(RunShell("/usr/bin/python3 " + ShellQuote(m_temp.Str() + "extract.py") + " " +
                     ShellQuote(Spool() + "message-1.eml") + " " + ShellQuote(zip))
                .second,
            "Report.zip\n");
  EXPECT_EQ(RunShell("unzip -tq " + ShellQuote(zip)).first, 0);
  const std::string entries = RunShell("unzip -Z1 " + ShellQuote(zip)).second;
  EXPECT_NE(entries.find("index.htm\n"), std::string::npos) << entries;
  EXPECT_NE(entries.find("index_files/"), std::string::npos) << entries;
  EXPECT_EQ(entries.find(".zip"), std::string::npos) << entries;
  EXPECT_EQ(r.err.find(kSmtpPassword), std::string::npos);
  EXPECT_EQ(m_smtp->Log().find(kSmtpPassword), std::string::npos);
  EXPECT_EQ(RunFolders(), std::vector<std::string>{});
}

TEST_F(BatchMail, RefusedRecipientFailsTheRun) {
  StartMailServer({"--refuse", "gone@example.com"});
  const Result r = Quorvex({"Shop", "-egone@example.com"});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("Sending Report: Cannot send the report\n\n550 5.1.1 <gone@example.com>: "
                       "Recipient address rejected"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(RunFolders(), std::vector<std::string>{});
}

TEST_F(BatchMail, TerminationDuringASlowSendCancels) {
  StartMailServer({"--slow-data", "60"});
  const Result r =
      TerminateWhen(DataRoot(), {"Shop", "-ea@example.com"}, [](const std::string& err) {
        return err.find("Sending Report to a@example.com\n") != std::string::npos;
      });
  EXPECT_EQ(r.status, 3) << r.err;
  EXPECT_LT(r.secondsAfterSignal, 30) << r.err;
  EXPECT_EQ(r.err.find("Sending Report:"), std::string::npos) << r.err;
  EXPECT_EQ(RunFolders(), std::vector<std::string>{});
}

}  // namespace
}  // namespace qvx

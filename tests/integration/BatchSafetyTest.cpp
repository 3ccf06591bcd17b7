// The quorvex program in batch mode against careless use and misuse: two runs of one profile
// at once, a database path naming a file of another kind, profiles and data folders that
// cannot be read or prepared, a standard output that cannot be written, and passwords of log
// URLs in messages and the activity log.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "../common/Shell.h"
#include "../common/TempDir.h"
#include "../common/TestServer.h"

namespace qvx {
namespace {

namespace fs = std::filesystem;
using test::RunShell;
using test::ShellQuote;

struct Result {
  int status = -1;
  std::string out;
  std::string err;
};

class BatchSafety : public test::TempDirTest {
 protected:
  std::string Env(const std::string& dataRoot = "") const {
    return "TZ=UTC LC_ALL=C QUORVEX_DATA=" + ShellQuote(dataRoot.empty() ? DataRoot() : dataRoot) +
           " ";
  }
  // Runs the program with the arguments (standard output redirected as redirect says, else
  // read) on the data root (the fixture's by default).
  Result Quorvex(const std::vector<std::string>& arguments, const std::string& redirect = "",
                 const std::string& dataRoot = "") const {
    std::string command = Env(dataRoot) + ShellQuote(QVX_QUORVEX_EXE);
    for (const std::string& a : arguments) command += " " + ShellQuote(a);
    const std::string err = m_temp.Str() + "stderr";
    Result result;
    std::tie(result.status, result.out) = RunShell(command + " 2>" + ShellQuote(err) + redirect);
    result.err = test::TempDir::ReadFile(err);
    return result;
  }
};

// Combined-format lines from..from+count-1, one a second from 1 March 2024 on, many visitors.
std::string NumberedLines(int from, int count) {
  std::string text;
  char line[256];
  for (int i = from; i < from + count; ++i) {
    const int second = i % 86400;
    std::snprintf(line, sizeof line,
                  "10.%d.%d.%d - - [%02d/Mar/2024:%02d:%02d:%02d +0000] \"GET /p%d.html HTTP/1.1\" "
                  "200 %d \"-\" \"Mozilla/5.0 (X11; Linux x86_64; rv:121.0) Gecko/20100101 "
                  "Firefox/121.0\"\n",
                  i % 7, i / 7 % 20, i % 25, 1 + i / 86400, second / 3600, second / 60 % 60,
                  second % 60, i % 50, 100 + i % 900);
    text += line;
  }
  return text;
}

// Two runs of one profile over a grown log, the second started 0.1 to 0.5 s after the first:
// one of them waits for the other, so the stored hits are the log's lines every time, never
// the new lines counted twice.
TEST_F(BatchSafety, OverlappingRunsOfOneProfileStoreEachLineOnce) {
  constexpr int kFirst = 20000;
  constexpr int kAppended = 50000;
  const std::string log = m_temp.WriteFile("logs/access.log", NumberedLines(0, kFirst)).string();
  m_temp.WriteFile("data/Profiles/1.pfl",
                   "[Profile]\nName=Shop\n[Logs]\nSource=0\nFilePath=" + log +
                       "\n[TimeRange]\nType=0\n[Report]\nDest=0\n" +
                       "ReportFormat=2\nDirPath=" + m_temp.Str() + "report.csv\n");
  const std::string db = DataRoot() + "LogCache/AnalysisCache/1.db";
  ASSERT_EQ(Quorvex({"Shop"}).status, 0);
  const std::string quorvex = Env() + ShellQuote(QVX_QUORVEX_EXE) + " Shop >/dev/null 2>";
  const std::string totals = Env() + ShellQuote(test::ToolPath("analyze")) + " --db " +
                             ShellQuote(db) + " --totals " +
                             ShellQuote(DataRoot() + "Profiles/1.pfl") + " 2>&1";
  int lines = kFirst;
  int waited = 0;  // trials whose second run showed that it waited
  for (int trial = 0; trial < 8; ++trial) {
    { std::ofstream(log, std::ios::app) << NumberedLines(lines, kAppended); }
    lines += kAppended;
    const std::string delay = std::to_string(0.1 + 0.4 * trial / 7);
    const std::string first = m_temp.Str() + "first.err";
    const std::string second = m_temp.Str() + "second.err";
    const auto [status, statuses] =
        RunShell(quorvex + ShellQuote(first) + " & p=$!; sleep " + delay + "; " + quorvex +
                 ShellQuote(second) + "; s=$?; wait $p; echo $? $s");
    ASSERT_EQ(status, 0);
    EXPECT_EQ(statuses, "0 0\n") << "trial " << trial << "\n"
                                 << test::TempDir::ReadFile(first)
                                 << test::TempDir::ReadFile(second);
    if (test::TempDir::ReadFile(second).find("\nWaiting for another analysis of this profile\n") !=
        std::string::npos) {
      ++waited;
    }
    // The stored totals, read by a run that finds nothing new to add.
    const auto [toolStatus, stored] = RunShell(totals);
    ASSERT_EQ(toolStatus, 0) << stored;
    EXPECT_NE(stored.find(" hits=0 "), std::string::npos) << stored;
    EXPECT_NE(stored.find("\ntotal\t" + std::to_string(lines) + "\t"), std::string::npos)
        << "trial " << trial << ": " << stored;
  }
  EXPECT_GT(waited, 0);
}

// A database path for the run that names a file of another kind: the file is the user's and
// stays as it is; only a missing file is created.
TEST_F(BatchSafety, DatabasePathOfAnotherKindIsRefused) {
  m_temp.WriteFile("logs/a.log", NumberedLines(0, 50));
  m_temp.WriteFile("data/Profiles/1.pfl",
                   "[Profile]\nName=Shop\n[Logs]\nSource=0\nFilePath=" + m_temp.Str() +
                       "logs/a.log\n[TimeRange]\nType=0\n" +
                       "[Report]\nDest=0\nDirPath=" + m_temp.Str() + "out/\n");
  const std::string text = m_temp.WriteFile("notes.txt", "meeting at ten\n").string();
  const std::string foreign = m_temp.Str() + "other.sqlite";
  ASSERT_EQ(RunShell(ShellQuote(test::SystemPython()) +
                     " -c 'import sqlite3,sys; c=sqlite3.connect(sys.argv[1]); "
                     "c.execute(\"CREATE TABLE t(x)\"); c.execute(\"INSERT INTO t VALUES(1)\"); "
                     "c.commit()' " +
                     ShellQuote(foreign))
                .first,
            0);
  const std::string missing = m_temp.Str() + "new.db";
  const struct {
    std::string path;
    std::vector<std::string> switches;
    int status;
    std::string err;
  } cases[] = {
      {text, {}, 1, "Analysis: " + text + " is not an analysis database\n"},
      {foreign, {}, 1, "Analysis: " + foreign + " is not an analysis database\n"},
      {foreign, {"-s"}, 1, ""},
      {missing, {"-s"}, 0, ""},
  };
  for (const auto& c : cases) {
    const std::string before = test::TempDir::ReadFile(c.path);
    std::vector<std::string> arguments = {"Shop", "-c" + c.path};
    arguments.insert(arguments.end(), c.switches.begin(), c.switches.end());
    const Result r = Quorvex(arguments);
    EXPECT_EQ(r.status, c.status) << c.path << r.err;
    if (c.status == 0) {
      EXPECT_TRUE(fs::exists(c.path));
      continue;
    }
    // Stages come first on a pipe; the message is the last line.
    EXPECT_EQ(r.err.substr(r.err.size() - std::min(r.err.size(), c.err.size())), c.err) << r.err;
    EXPECT_EQ(test::TempDir::ReadFile(c.path), before) << c.path;
  }
}

// What is wrong is what the message says, with its exit status; -s prints nothing.
TEST_F(BatchSafety, MessagesSayWhatIsWrong) {
  m_temp.WriteFile("logs/a.log", NumberedLines(0, 20));
  const std::string profiles = DataRoot() + "Profiles/";
  m_temp.WriteFile("data/Profiles/Good.pfl",
                   "[Profile]\nName=Good\n[Logs]\nSource=0\nFilePath=" + m_temp.Str() +
                       "logs/a.log\n[TimeRange]\nType=0\n" +
                       "[Report]\nDest=0\nReportFormat=2\nDirPath=" + m_temp.Str() +
                       "report.csv\n");
  m_temp.WriteFile("data/Profiles/Damaged.pfl", std::string("\x01\xff[Prof\0ile\n=\n", 14));
  m_temp.WriteFile("data/Profiles/Empty.pfl", " \r\n");
  fs::create_directories(profiles + "Folder.pfl");
  m_temp.WriteFile("data/Profiles/Locked.pfl", "[Profile]\nName=Locked\n");
  fs::permissions(profiles + "Locked.pfl", fs::perms::none);
  const std::string list = m_temp.WriteFile("empty list.txt", "\n \n").string();
  // A file where the Profiles folder, or the data folder's parent, is expected: unreadable and
  // impossible to prepare even for root.
  const std::string fileForFolders = m_temp.Str() + "flat/";
  m_temp.WriteFile("flat/Profiles", "");
  fs::create_directories(fileForFolders + "Config");
  const std::string blocked = m_temp.WriteFile("blocked", "").string() + "/data/";
  const bool root = ::geteuid() == 0;

  const struct {
    std::vector<std::string> arguments;
    std::string redirect;
    std::string dataRoot;
    int status;
    std::string message;
  } cases[] = {
      {{"Damaged"},
       "",
       "",
       1,
       "Cannot read profile \"" + profiles + "Damaged.pfl\": the file holds no profile settings"},
      {{"empty"},
       "",
       "",
       1,
       "Cannot read profile \"" + profiles + "Empty.pfl\": the file is empty"},
      {{"Folder"},
       "",
       "",
       1,
       "Cannot read profile \"" + profiles + "Folder.pfl\": it is not a file"},
      {{"Locked"},
       "",
       "",
       1,
       "Cannot read profile \"" + profiles + "Locked.pfl\": Permission denied"},
      {{"Nope"}, "", "", 2, "Profile \"Nope\" doesn't exist"},
      {{"Good"},
       "",
       fileForFolders,
       1,
       "Cannot read profile folder \"" + fileForFolders + "Profiles/\""},
      {{"Good"}, "", blocked, 1, "Cannot prepare the data folder \"" + blocked + "\""},
      {{"@" + list}, "", "", 2, "List file \"" + list + "\" is empty"},
      {{"Good"}, " >/dev/full", "", 1, "Cannot write to standard output: No space left on device"},
      {{"Good"}, " >&-", "", 1, "Cannot write to standard output: Bad file descriptor"},
  };
  for (const auto& c : cases) {
    const std::string what = ::testing::PrintToString(c.arguments) + c.redirect + " " + c.dataRoot;
    if (root && c.arguments[0] == "Locked") {
      // Root reads a file whatever its mode bits say: this row cannot fail to read as root.
      std::printf("skipped as root: %s\n", what.c_str());
      continue;
    }
    Result r = Quorvex(c.arguments, c.redirect, c.dataRoot);
    EXPECT_EQ(r.status, c.status) << what << r.err;
    // Stages of an analysis come first on a pipe; the message is the last line.
    const std::string line = "Quorvex: " + c.message + "\n";
    EXPECT_EQ(r.err.substr(r.err.size() - std::min(r.err.size(), line.size())), line) << what;
    std::vector<std::string> quiet = c.arguments;
    quiet.push_back("-s");
    r = Quorvex(quiet, c.redirect, c.dataRoot);
    EXPECT_EQ(r.status, c.status) << what << " -s";
    EXPECT_EQ(r.err, "") << what << " -s";
  }
}

// A port of 127.0.0.1 that refuses connections while the socket lives (bound, never listening).
class RefusingPort {
 public:
  RefusingPort() : m_socket(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(m_socket, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
        ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
      m_port = ntohs(address.sin_port);
    }
  }
  ~RefusingPort() { ::close(m_socket); }
  int Port() const { return m_port; }

 private:
  int m_socket;
  int m_port = 0;
};

// A log URL with a password names the log in errors, stages and the scheduler's records; the
// password never shows in any of them.
TEST_F(BatchSafety, UrlPasswordsAreNeverShown) {
  const RefusingPort refusing;
  ASSERT_NE(refusing.Port(), 0);
  const std::string url =
      "http://reader:Secret-7@127.0.0.1:" + std::to_string(refusing.Port()) + "/access.log";
  const std::string shown =
      "http://reader:***@127.0.0.1:" + std::to_string(refusing.Port()) + "/access.log";
  m_temp.WriteFile("data/Profiles/1.pfl",
                   "[Profile]\nName=Remote\n[Logs]\nSource=2\nHTTPPath=" + url +
                       "\n[Report]\nDest=0\nDirPath=" + m_temp.Str() + "out/\n");
  const std::string schedule = DataRoot() + "Schedule.log";
  const struct {
    std::vector<std::string> arguments;
    std::string err;  // what standard error must name
  } cases[] = {
      {{"Remote"}, "Downloading: Cannot download " + shown},
      {{"Remote", "-FromScheduler"}, ""},
      // A URL given as the log path reaches the scheduler's start record.
      {{"Remote", "-FromScheduler", "-l" + url}, ""},
  };
  for (const auto& c : cases) {
    const std::string what = ::testing::PrintToString(c.arguments);
    fs::remove(schedule);
    const Result r = Quorvex(c.arguments);
    EXPECT_EQ(r.status, 1) << what << r.err;
    EXPECT_EQ(r.err.find("Secret-7"), std::string::npos) << what << r.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << what << r.err;
    const std::string log = test::TempDir::ReadFile(schedule);
    EXPECT_EQ(log.find("Secret-7"), std::string::npos) << what << log;
    if (c.arguments.size() > 1) {
      EXPECT_NE(log.find(shown), std::string::npos) << what << log;
    }
  }
}

}  // namespace
}  // namespace qvx

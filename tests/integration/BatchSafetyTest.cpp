// The quorvex program in batch mode against careless use and misuse: passwords of log URLs in
// messages and the activity log.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "../common/Shell.h"
#include "../common/TempDir.h"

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
  std::string Env() const { return "TZ=UTC LC_ALL=C QUORVEX_DATA=" + ShellQuote(DataRoot()) + " "; }
  Result Quorvex(const std::vector<std::string>& arguments,
                 const std::string& redirect = "") const {
    std::string command = Env() + ShellQuote(QVX_QUORVEX_EXE);
    for (const std::string& a : arguments) command += " " + ShellQuote(a);
    const std::string err = m_temp.Str() + "stderr";
    Result result;
    std::tie(result.status, result.out) = RunShell(command + " 2>" + ShellQuote(err) + redirect);
    result.err = test::TempDir::ReadFile(err);
    return result;
  }
};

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

/*
 * Starts a Python server with its output going to a log file, then polls that file until the port
 * pattern matches. The constructor either returns with the port known or throws. Stop serves both
 * the destructor and the start timeout, and m_pid is reset to -1 once the child has been
 * collected.
 */
#include "TestServer.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace qvx::test {

std::string SystemPython() {
  return std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
}

TestServer::TestServer(const std::vector<std::string>& args, const std::string& logPath,
                       const std::string& portPattern)
    : m_logPath(logPath) {
  // Without -u Python would buffer output sent to a file, and the port line could stay unseen
  // until the deadline.
  std::vector<std::string> all = {SystemPython(), "-u"};
  all.insert(all.end(), args.begin(), args.end());
  // argv points into the strings of all, which must stay unchanged until the spawn.
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  // Comes after descriptor 1 is opened, so that stderr shares the log and its write position.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  int rc = posix_spawnp(&m_pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start " + all[0]);

  std::regex pattern(portPattern);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    std::smatch match;
    // match refers into this string, so it must be a named variable that outlives the search.
    std::string log = Log();
    if (std::regex_search(log, match, pattern)) {
      m_port = std::stoi(match[1].str());
      return;
    }
    int status = 0;
    if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
      // waitpid has already collected the child, so its pid must not be signalled any more.
      m_pid = -1;
      throw std::runtime_error("test server ended at start:\n" + log);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::string log = Log();
  // The destructor does not run when a constructor throws, so the child is ended here, after its
  // log is read for the message.
  Stop();
  throw std::runtime_error("test server did not start:\n" + log);
}

TestServer::~TestServer() { Stop(); }

void TestServer::Stop() {
  if (m_pid <= 0) return;
  kill(m_pid, SIGTERM);
  // 250 rounds of 20 ms give the server about 5 s to end after SIGTERM before SIGKILL.
  for (int i = 0; i < 250; ++i) {
    if (waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
      m_pid = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(m_pid, SIGKILL);
  waitpid(m_pid, nullptr, 0);
  m_pid = -1;
}

std::string TestServer::Log() const {
  std::ifstream in(m_logPath, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  std::string all = ss.str();
  // With an offset of 120 and 150 bytes in the file, the last 30 are returned; a file shorter than
  // the offset gives an empty text.
  return m_logOffset <= all.size() ? all.substr(m_logOffset) : std::string();
}

void TestServer::ClearLog() {
  std::error_code ec;
  auto size = std::filesystem::file_size(m_logPath, ec);
  // Only the starting point moves. The server's descriptor is not in append mode, so after a
  // truncation it would go on writing at its old position.
  m_logOffset = ec ? 0 : static_cast<std::size_t>(size);
}

std::vector<std::string> TestServer::HttpServerArgs(const std::string& folder) {
  // Port 0 lets the system pick a free port, which the constructor then reads from the start line.
  return {"-m", "http.server", "--bind", "127.0.0.1", "--directory", folder, "0"};
}

std::vector<std::string> TestServer::FtpServerArgs(const std::string& folder) {
  return {"-m", "pyftpdlib", "-i", "127.0.0.1", "-p", "0", "-d", folder};
}

}  // namespace qvx::test

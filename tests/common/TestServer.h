// Test helper: a server program (python3's http.server, pyftpdlib or one of the scripts in
// tests/data/servers/) started on 127.0.0.1 at a free port, with its output in a log file, and
// stopped when the object goes. Single-threaded use.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace qvx::test {

// The python3 that has the system's packages (pyftpdlib): /usr/bin/python3 when present.
std::string SystemPython();

class TestServer {
 public:
  // Runs SystemPython() with args (after "-u"), stdout and stderr into logPath, and waits up to
  // 10 s for portPattern (a regular expression whose first group is the port) to show in the
  // log. Throws std::runtime_error when the server does not come up.
  TestServer(const std::vector<std::string>& args, const std::string& logPath,
             const std::string& portPattern);
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  int Port() const { return m_port; }
  // "127.0.0.1:<port>"
  std::string HostPort() const { return "127.0.0.1:" + std::to_string(m_port); }
  // Everything the server wrote so far.
  std::string Log() const;
  // Forgets the log so far (the next Log() shows only what comes after).
  void ClearLog();

  // http.server serving folder; the port pattern of its start line.
  static std::vector<std::string> HttpServerArgs(const std::string& folder);
  // pyftpdlib with anonymous read access to folder.
  static std::vector<std::string> FtpServerArgs(const std::string& folder);

 private:
  void Stop();

  pid_t m_pid = -1;
  int m_port = 0;
  std::string m_logPath;
  std::size_t m_logOffset = 0;
};

// Patterns for the start lines of the two servers and of the scripts.
inline constexpr char kHttpServerPortPattern[] = "port ([0-9]+)";
inline constexpr char kFtpServerPortPattern[] = "server on 127\\.0\\.0\\.1:([0-9]+)";
inline constexpr char kScriptPortPattern[] = "PORT ([0-9]+)";

}  // namespace qvx::test

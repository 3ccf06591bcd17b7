// One instance per user: the first start holds the named lock and listens, a later start asks it
// to come to the front, a socket left by a crashed instance does not stop the next one.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include "../common/Shell.h"
#include "../common/TempDir.h"
#include "platform/FileLock.h"
#include "platform/ipc/SingleInstance.h"

namespace qvx::platform {
namespace {

constexpr char kName[] = "{E17E4DF2-EEFA-49d0-9BF6-F4C577D7DF34-Test}";

class SingleInstanceTest : public test::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    const char* old = getenv("XDG_RUNTIME_DIR");
    m_hadRuntime = old != nullptr;
    if (old != nullptr) m_oldRuntime = old;
    setenv("XDG_RUNTIME_DIR", m_temp.Path().c_str(), 1);
  }
  void TearDown() override {
    if (m_hadRuntime) {
      setenv("XDG_RUNTIME_DIR", m_oldRuntime.c_str(), 1);
    } else {
      unsetenv("XDG_RUNTIME_DIR");
    }
    TempDirTest::TearDown();
  }
  void Activated() {
    const std::lock_guard lock(m_mutex);
    ++m_activations;
    m_changed.notify_all();
  }
  bool WaitForActivations(int count) {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::seconds(20),
                              [&] { return m_activations >= count; });
  }

  std::mutex m_mutex;
  std::condition_variable m_changed;
  int m_activations = 0;

 private:
  bool m_hadRuntime = false;
  std::string m_oldRuntime;
};

TEST_F(SingleInstanceTest, LaterStartsActivateTheFirst) {
  std::error_code ec;
  const std::optional<std::string> lockPath = NamedLockPath(kName, ec);
  ASSERT_TRUE(lockPath);
  // A socket file left by an instance that crashed.
  m_temp.WriteFile(
      std::filesystem::relative(SingleInstance::SocketPath(*lockPath), m_temp.Path()).string(),
      "stale");

  SingleInstance first;
  ASSERT_EQ(first.Start(
                kName, [this] { Activated(); }, 2000, ec),
            SingleInstance::Outcome::kFirst)
      << ec.message();
  for (int i = 1; i <= 2; ++i) {
    SingleInstance second;
    EXPECT_EQ(second.Start(
                  kName, [] {}, 2000, ec),
              SingleInstance::Outcome::kActivated);
    EXPECT_TRUE(WaitForActivations(i));
  }
  first.Stop();
  EXPECT_FALSE(std::filesystem::exists(SingleInstance::SocketPath(*lockPath)));
  SingleInstance next;
  EXPECT_EQ(next.Start(
                kName, [] {}, 2000, ec),
            SingleInstance::Outcome::kFirst);
}

// A request from another user's process is ignored; the next one of the same user is served.
TEST_F(SingleInstanceTest, RequestsOfAnotherUserAreIgnored) {
  if (::geteuid() != 0) GTEST_SKIP() << "switching a client to another user needs root";
  std::error_code ec;
  const std::optional<std::string> lockPath = NamedLockPath(kName, ec);
  ASSERT_TRUE(lockPath);
  SingleInstance first;
  ASSERT_EQ(first.Start(
                kName, [this] { Activated(); }, 2000, ec),
            SingleInstance::Outcome::kFirst)
      << ec.message();
  // Let nobody reach the socket, so that only the listener's own check can turn it away.
  const std::string socketPath = SingleInstance::SocketPath(*lockPath);
  const std::filesystem::path lockFolder = std::filesystem::path(socketPath).parent_path();
  for (const std::filesystem::path& folder : {m_temp.Path(), lockFolder}) {
    ::chmod(folder.c_str(), 0711);
  }
  ::chmod(socketPath.c_str(), 0777);
  const auto& [status, output] = test::RunShell(
      "setpriv --reuid=65534 --regid=65534 --clear-groups /usr/bin/python3 -c \"import socket, "
      "sys; "
      "s = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET); s.connect(sys.argv[1]); "
      "print('connected', flush=True); s.send(b'activate'); s.recv(8)\" 2>/dev/null " +
      test::ShellQuote(socketPath));
  ::chmod(lockFolder.c_str(), 0700);  // as the lock folder must be
  // The client waits until the listener hangs up on it (its send may fail, as the listener
  // hangs up on other users at once), so an activation it caused would come before ours.
  ASSERT_NE(output.find("connected"), std::string::npos) << status << output;
  {
    const std::lock_guard lock(m_mutex);
    EXPECT_EQ(m_activations, 0);
  }
  SingleInstance second;
  EXPECT_EQ(second.Start(
                kName, [] {}, 2000, ec),
            SingleInstance::Outcome::kActivated);
  EXPECT_TRUE(WaitForActivations(1));
}

}  // namespace
}  // namespace qvx::platform

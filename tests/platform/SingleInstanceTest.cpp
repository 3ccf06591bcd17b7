// One instance per user: the first start holds the named lock and listens, a later start asks it
// to come to the front, a socket left by a crashed instance does not stop the next one.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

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

}  // namespace
}  // namespace qvx::platform

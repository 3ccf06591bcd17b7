// The command block and the messages to the scheduling daemon, against a fake daemon that holds
// the engine's lock and binds the socket in the test's own named-lock folder.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "../../common/EnvGuard.h"
#include "../../common/TempDir.h"
#include "app/core/schedule/ScheduleControl.h"
#include "foundation/options/SystemServices.h"

namespace qvx {
namespace {

namespace fs = std::filesystem;

std::string Bytes(const ScheduleCommandBlockBytes& block) {
  return std::string(reinterpret_cast<const char*>(block.data()), block.size());
}

TEST(ScheduleCommandBlock, EncodedFieldByField) {
  const std::string longUid(1200, 'U');
  const std::string high = "T\xc3\xa4sk\x80\xff";
  const struct {
    int32_t command;
    std::string uid;
    std::string sent;  // the UID in the block
  } cases[] = {
      {0, "K3Q8ZT2M0A1BC", "K3Q8ZT2M0A1BC"},
      {0, longUid, longUid.substr(0, 1000)},  // its first 1,000 bytes
      {0, std::string(1000, 'x'), std::string(1000, 'x')},
      {0, high, high},                      // bytes above 127 as they are
      {0, std::string("ab\0cd", 5), "ab"},  // a zero byte ends the text
      {-2, "", ""},
  };
  for (const auto& c : cases) {
    const std::string bytes = Bytes(EncodeScheduleCommandBlock({c.command, c.uid}));
    ASSERT_EQ(bytes.size(), 1008u);
    const uint32_t command = static_cast<uint32_t>(c.command);
    EXPECT_EQ(
        bytes.substr(0, 4),
        std::string({static_cast<char>(command & 0xFF), static_cast<char>((command >> 8) & 0xFF),
                     static_cast<char>((command >> 16) & 0xFF), static_cast<char>(command >> 24)}));
    EXPECT_EQ(bytes.substr(4, c.sent.size()), c.sent);
    EXPECT_EQ(bytes.substr(4 + c.sent.size()), std::string(1004 - c.sent.size(), '\0'));
    const auto decoded = DecodeScheduleCommandBlock(bytes);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->command, c.command);
    EXPECT_EQ(decoded->uid, c.sent);
  }
  // A hostile block without the zero byte still gives at most 1,000 bytes; other sizes none.
  const std::string full(1008, 'z');
  EXPECT_EQ(DecodeScheduleCommandBlock(full)->uid, std::string(1000, 'z'));
  EXPECT_FALSE(DecodeScheduleCommandBlock(full.substr(1)).has_value());
  EXPECT_FALSE(DecodeScheduleCommandBlock(full + "z").has_value());
}

// Points the named locks at the test's folder for the test's life.
class ScheduleControl : public test::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    m_runtime.emplace("XDG_RUNTIME_DIR", m_temp.Path());
  }
  void TearDown() override {
    if (m_listener >= 0) ::close(m_listener);
    m_runtime.reset();
    TempDirTest::TearDown();
  }

  std::string SocketPath() const { return m_temp.Str() + "quorvex/qvxsched.sock"; }

  // The fake daemon's socket: bound and listening, never accepting until Receive.
  void Listen() {
    fs::create_directories(m_temp.Str() + "quorvex");
    fs::permissions(m_temp.Str() + "quorvex", fs::perms(0700));
    m_listener = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    ASSERT_GE(m_listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, SocketPath().c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(m_listener, 4), 0);
  }

  // The next packet a client left, as the daemon reads it; "" when none is waiting.
  std::string Receive() {
    pollfd waiting{m_listener, POLLIN, 0};
    if (::poll(&waiting, 1, 0) != 1) return {};
    const int peer = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (peer < 0) return {};
    char buffer[4096];
    const ssize_t got = ::recv(peer, buffer, sizeof buffer, 0);
    ::close(peer);
    return got > 0 ? std::string(buffer, static_cast<std::size_t>(got)) : std::string();
  }

  int m_listener = -1;

 private:
  std::optional<test::EnvGuard> m_runtime;
};

TEST_F(ScheduleControl, MessagesReachARunningEngine) {
  std::string error;
  EXPECT_FALSE(IsScheduleEngineRunning());
  EXPECT_FALSE(SendRunTaskNow("A", error));
  EXPECT_EQ(error, "Schedule engine is not running");
  EXPECT_FALSE(NotifyScheduleChanged(error));
  EXPECT_EQ(error, "Schedule engine is not running");

  // Either lock marks a running engine.
  for (const char* lockName : {kSchedulerNonServiceLock, kSchedulerServiceLock}) {
    const std::unique_ptr<platform::FileLock> held = CreateOpenMutex(lockName);
    ASSERT_TRUE(held);
    EXPECT_TRUE(IsScheduleEngineRunning()) << lockName;
  }
  EXPECT_FALSE(IsScheduleEngineRunning());

  const std::unique_ptr<platform::FileLock> engine = CreateOpenMutex(kSchedulerNonServiceLock);
  ASSERT_TRUE(engine);
  Listen();
  const std::string uid(1200, 'u');
  ASSERT_TRUE(SendRunTaskNow(uid, error)) << error;
  const std::string runNow = Receive();
  ASSERT_EQ(runNow.size(), 4u + 1008u);
  EXPECT_EQ(runNow.substr(0, 4), std::string("\x01\0\0\0", 4));
  EXPECT_EQ(runNow.substr(4, 4), std::string(4, '\0'));  // command 0: run now
  EXPECT_EQ(runNow.substr(8, 1000), uid.substr(0, 1000));
  EXPECT_EQ(runNow.substr(1008), std::string(4, '\0'));  // the zero at 1004, then zeros

  ASSERT_TRUE(NotifyScheduleChanged(error)) << error;
  EXPECT_EQ(Receive(), std::string("\x02\0\0\0", 4));
  ASSERT_TRUE(SendScheduleStop(error)) << error;
  EXPECT_EQ(Receive(), std::string("\x03\0\0\0", 4));
  EXPECT_EQ(fs::status(m_temp.Str() + "quorvex").permissions() & fs::perms::all, fs::perms(0700));
}

TEST_F(ScheduleControl, UndeliverableRequestsFailWithTheReason) {
  std::string error;
  // A stale socket file left by a crashed daemon, with no daemon behind it.
  Listen();
  ::close(m_listener);
  m_listener = -1;
  EXPECT_FALSE(NotifyScheduleChanged(error));
  EXPECT_EQ(error, "Schedule engine is not running");

  // The lock held by a daemon that has not bound its socket, or left a stale one.
  const std::unique_ptr<platform::FileLock> engine = CreateOpenMutex(kSchedulerServiceLock);
  ASSERT_TRUE(engine);
  EXPECT_FALSE(SendRunTaskNow("A", error));
  EXPECT_NE(error.find("Cannot reach the schedule engine"), std::string::npos) << error;
  EXPECT_NE(error.find("refused"), std::string::npos) << error;
  fs::remove(SocketPath());
  EXPECT_FALSE(NotifyScheduleChanged(error));
  EXPECT_NE(error.find("No such file"), std::string::npos) << error;
}

}  // namespace
}  // namespace qvx

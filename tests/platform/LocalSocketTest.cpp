// One packet to a local packet socket: delivered whole, or refused with the reason, within the
// time limit when the listener's queue is full.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "../common/TempDir.h"
#include "platform/ipc/LocalSocket.h"

namespace qvx::platform {
namespace {

class LocalSocketTest : public test::TempDirTest {
 protected:
  void TearDown() override {
    if (m_listener >= 0) ::close(m_listener);
    TempDirTest::TearDown();
  }
  std::string Path() const { return m_temp.Str() + "s.sock"; }
  void Listen(int backlog) {
    m_listener = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, Path().c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(m_listener, backlog), 0);
  }

  int m_listener = -1;
};

TEST_F(LocalSocketTest, DeliversOnePacketOrSaysWhyNot) {
  std::error_code ec;
  EXPECT_FALSE(SendLocalPacket(Path(), "x", 50, ec));
  EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
  EXPECT_FALSE(SendLocalPacket(m_temp.Str() + std::string(120, 'p'), "x", 50, ec));
  EXPECT_EQ(ec, std::errc::filename_too_long);

  Listen(0);
  const std::string packet(3000, '\x01');
  ASSERT_TRUE(SendLocalPacket(Path(), packet, 50, ec)) << ec.message();
  // The listener's queue is full until it accepts: the sender gives up after its limit.
  EXPECT_FALSE(SendLocalPacket(Path(), "x", 50, ec));
  EXPECT_EQ(ec, std::errc::timed_out);
  const int peer = ::accept(m_listener, nullptr, nullptr);
  ASSERT_GE(peer, 0);
  char buffer[4096];
  EXPECT_EQ(::recv(peer, buffer, sizeof buffer, 0), 3000);
  ::close(peer);

  // A socket file left behind by a listener that is gone.
  ::close(m_listener);
  m_listener = -1;
  EXPECT_FALSE(SendLocalPacket(Path(), "x", 50, ec));
  EXPECT_EQ(ec, std::errc::connection_refused);
}

}  // namespace
}  // namespace qvx::platform

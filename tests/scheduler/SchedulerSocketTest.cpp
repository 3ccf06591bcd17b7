// The listening side of the scheduler socket: peers of another user are closed unread, and
// packets cut short or overlong are seen as such without holding the caller up.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>

#include "../common/Shell.h"
#include "../common/TempDir.h"
#include "platform/ipc/LocalSocket.h"
#include "scheduler/SchedulerService.h"

namespace qvx {
namespace {

// Opens a blocking client socket and hands its descriptor to the caller, who must close it. The
// zeroed address supplies the terminator that the copy leaves out, so the path has to be shorter
// than sun_path. The check is an EXPECT because an ASSERT cannot be used in a function that
// returns a value; the descriptor comes back even if the connect failed.
int Connect(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.data(), path.size());
  EXPECT_EQ(connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  return fd;
}

TEST(SchedulerSocket, ReadsOnePacketAndSeesItsSize) {
  test::TempDir dir;
  const std::string path = dir.Str() + "s.sock";
  platform::LocalListener listener;
  std::error_code ec;
  ASSERT_TRUE(listener.Listen(path, ec)) << ec.message();
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  const auto any = [](uint32_t) { return true; };

  // The length of 4 is given because the constructor would otherwise stop at the first zero byte
  // and send a single byte.
  for (const std::string& packet : {std::string("\2\0\0\0", 4), std::string(2000, 'x')}) {
    const int fd = Connect(path);
    ASSERT_EQ(send(fd, packet.data(), packet.size(), 0), static_cast<ssize_t>(packet.size()));
    // The client has connected and sent before the accept; the kernel queues both, so no second
    // thread is needed.
    const std::optional<std::string> got = listener.AcceptPacket(1012, 1000, any);
    ASSERT_TRUE(got.has_value());
    // An overlong packet comes back as limit plus one byte: 2000 bytes sent with a limit of 1012
    // give 1013, which a packet that fits can never reach. The 4-byte packet comes back whole.
    EXPECT_EQ(*got, packet.substr(0, 1013));
    close(fd);
  }
  // A client that sends nothing holds the reader up for the wait only.
  const int silent = Connect(path);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(listener.AcceptPacket(1012, 200, any).has_value());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  close(silent);
  listener.Close();
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(SchedulerSocket, PeerOfAnotherUserIsClosedUnread) {
  if (getuid() != 0) GTEST_SKIP() << "needs root to run a client as nobody";
  test::TempDir dir;
  // The other user needs search permission on the folder to reach the socket inside it.
  chmod(dir.Path().c_str(), 0777);
  const std::string path = dir.Str() + "s.sock";
  platform::LocalListener listener;
  std::error_code ec;
  ASSERT_TRUE(listener.Listen(path, ec));
  chmod(path.c_str(), 0666);  // an open socket, so that the other user can connect at all
  const uid_t self = getuid();
  const auto allow = [self](uint32_t uid) { return uid == 0 || uid == self; };
  // The doubled backslashes leave the escapes for Python to turn into the four bytes.
  const std::string client =
      "import socket,sys\n"
      "s=socket.socket(socket.AF_UNIX,socket.SOCK_SEQPACKET)\n"
      "s.connect(sys.argv[1]); s.send(b'\\x03\\x00\\x00\\x00'); s.close()\n";
  const auto [status, out] =
      test::RunShell("setpriv --reuid=65534 --regid=65534 --clear-groups /usr/bin/python3 -c " +
                     test::ShellQuote(client) + " " + test::ShellQuote(path));
  // Status 0 proves that the client connected and sent, so the empty result below comes from the
  // allow rule and not from a client that never arrived.
  ASSERT_EQ(status, 0);
  EXPECT_FALSE(listener.AcceptPacket(1012, 1000, allow).has_value());
  // The same packet from root is read.
  const auto [rootStatus, rootOut] =
      test::RunShell("python3 -c " + test::ShellQuote(client) + " " + test::ShellQuote(path));
  ASSERT_EQ(rootStatus, 0);
  EXPECT_EQ(listener.AcceptPacket(1012, 1000, allow), std::string("\3\0\0\0", 4));
}

// Blanks and dashes inside a uid are fine; an empty uid, a double quote or a control character,
// DEL included, makes it unfit to run.
TEST(SchedulerSocket, RunnableTaskUids) {
  EXPECT_TRUE(IsRunnableTaskUid("K3Q8ZT2M0A1BC"));
  EXPECT_TRUE(IsRunnableTaskUid("a b-c"));
  for (const std::string uid : {"", "a\"b", "a\nb", "a\tb", "\x7f"}) {
    EXPECT_FALSE(IsRunnableTaskUid(uid)) << uid;
  }
}

}  // namespace
}  // namespace qvx

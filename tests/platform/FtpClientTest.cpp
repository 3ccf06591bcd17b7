// CFtpClient against pyftpdlib on 127.0.0.1, and the listing reader.
#include <gtest/gtest.h>

#include <filesystem>

#include "../common/TempDir.h"
#include "../common/TestServer.h"
#include "platform/net/FtpClient.h"

namespace qvx::platform {
namespace {

using test::TempDir;
using test::TestServer;

TEST(FtpListing, ReadsUnixAndDosLines) {
  const char* listing =
      "total 12\r\n"
      "-rw-r--r--   1 root     root           14 Dec 17 02:07 a.log\r\n"
      "drwxr-xr-x   2 root     root         4096 Jan  5  2025 old\r\n"
      "-rw-r--r--   1 ftp      ftp    5368709120 Mar 01 10:00 big.log\r\n"
      "lrwxrwxrwx   1 root     root            5 Dec 17 02:07 cur.log -> a.log\r\n"
      "-rw-r--r--   1 ftp           7 Dec 17 02:07 no group.log\r\n"
      "-rw-r--r--   1 ftp ftp 99999999999999999999 Dec 17 02:07 huge.log\r\n"
      "garbage line\r\n"
      "12-17-26  02:07AM                 1234 ex261217.log\r\n"
      "12-17-26  02:07PM       <DIR>          W3SVC1\r\n"
      "drwxr-xr-x   2 root     root         4096 Dec 17 02:07 ..\r\n";
  std::vector<FtpListEntry> entries = ParseFtpListing(listing);
  struct Want {
    const char* name;
    bool folder;
    int64_t size;
    const char* time;
  };
  // big.log is 5 GiB, more than 32 bits hold. cur.log loses its " -> a.log". "no group.log" has
  // one column fewer and a space in its name, so neither a fixed column count nor the last space
  // finds the name. Runs of spaces in the time shrink to one: "Jan  5  2025" gives "Jan 5 2025".
  const Want want[] = {
      {"a.log", false, 14, "Dec 17 02:07"},
      {"old", true, 4096, "Jan 5 2025"},
      {"big.log", false, 5368709120, "Mar 01 10:00"},
      {"cur.log", false, 5, "Dec 17 02:07"},
      {"no group.log", false, 7, "Dec 17 02:07"},
      {"ex261217.log", false, 1234, "12-17-26 02:07AM"},
      {"W3SVC1", true, 0, "12-17-26 02:07PM"},
  };
  // Must stop the test on a mismatch, because the loop indexes want by the number of entries.
  ASSERT_EQ(entries.size(), std::size(want));
  for (std::size_t i = 0; i < entries.size(); ++i) {
    SCOPED_TRACE(want[i].name);
    EXPECT_EQ(entries[i].fileName, want[i].name);
    EXPECT_EQ(entries[i].isFolder, want[i].folder);
    EXPECT_EQ(entries[i].fileSize, want[i].size);
    EXPECT_EQ(entries[i].fileTime, want[i].time);
  }
}

class FtpClientTest : public ::testing::Test {
 protected:
  // busy.log exists on disk, so a refused download of it is about its being in use and not about a
  // missing file.
  void SetUp() override {
    m_temp.WriteFile("ftp/a.log", "alpha\n");
    m_temp.WriteFile("ftp/sub/b.log", "bravo bravo\n");
    m_temp.WriteFile("ftp/sub/busy.log", "still writing\n");
    std::filesystem::create_directories(m_temp.Path() / "got");
  }
  TestServer StartScript() {
    return TestServer(
        {test::TestDataPath("servers/ftp_test_server.py"), "--dir", m_temp.Str() + "ftp", "--user",
         "logs", "--password", "s3cret", "--in-use", "busy.log"},
        m_temp.Str() + "ftp.txt", test::kScriptPortPattern);
  }
  // got lies beside the served folder, so a file found there can only have come through the
  // client.
  std::string Got(const std::string& name) const { return m_temp.Str() + "got/" + name; }

  TempDir m_temp;
};

TEST_F(FtpClientTest, AnonymousLogonListsChangesFolderAndDownloads) {
  TestServer server(TestServer::FtpServerArgs(m_temp.Str() + "ftp"), m_temp.Str() + "log.txt",
                    test::kFtpServerPortPattern);
  CFtpClient client(nullptr);
  client.SetServer("127.0.0.1", server.Port());
  client.SetCredentials("anonymous", "quorvex@example.com");
  client.SetPassive(true);
  ASSERT_TRUE(client.Logon()) << client.GetLastError();
  EXPECT_EQ(client.GetRemoteFolder(), "/");
  std::vector<FtpListEntry> entries;
  ASSERT_TRUE(client.ListFolder(entries)) << client.GetLastError();
  ASSERT_EQ(entries.size(), 2u);  // a.log and the folder sub, in the server's order
  for (const auto& e : entries) EXPECT_EQ(e.isFolder, e.fileName == "sub") << e.fileName;

  ASSERT_TRUE(client.SetRemoteFolder("sub")) << client.GetLastError();
  // A relative name is joined to the current folder, and the stored path ends in a slash.
  EXPECT_EQ(client.GetRemoteFolder(), "/sub/");
  ASSERT_TRUE(client.ListFolder(entries));
  // b.log and busy.log. The vector still held the two entries of the first listing, so 2 also
  // shows that ListFolder replaces its contents and does not append.
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_FALSE(client.SetRemoteFolder("/missing"));
  EXPECT_NE(client.GetLastError().find("550"), std::string::npos) << client.GetLastError();
  // A refused change keeps the old folder, which the relative download of b.log below relies on.
  EXPECT_EQ(client.GetRemoteFolder(), "/sub/");

  ASSERT_TRUE(client.Download("b.log", Got("b.log"), nullptr)) << client.GetLastError();
  EXPECT_EQ(TempDir::ReadFile(Got("b.log")), "bravo bravo\n");
  // A leading slash starts from the server's root, although the current folder is /sub/.
  ASSERT_TRUE(client.Download("/a.log", Got("a.log"), nullptr)) << client.GetLastError();
  EXPECT_EQ(TempDir::ReadFile(Got("a.log")), "alpha\n");
  EXPECT_FALSE(client.Download("nothere.log", Got("n.log"), nullptr));
  // The refusal must not leave an empty local file behind.
  EXPECT_FALSE(std::filesystem::exists(Got("n.log")));
}

TEST_F(FtpClientTest, UserLogonAndRefusedTransfersKeepTheServersReply) {
  TestServer server = StartScript();
  {
    CFtpClient client(nullptr);
    client.SetServer("127.0.0.1", server.Port());
    client.SetCredentials("logs", "wrong");
    EXPECT_FALSE(client.Logon());
    // 530 is FTP's "not logged in" reply; the error text has to carry the server's code.
    EXPECT_NE(client.GetLastError().find("530"), std::string::npos) << client.GetLastError();
  }
  CFtpClient client(nullptr);
  client.SetServer("127.0.0.1", server.Port());
  client.SetCredentials("logs", "s3cret");
  // In active mode the server opens the data connection back to the client, the opposite direction
  // to the anonymous test.
  client.SetPassive(false);  // active mode
  ASSERT_TRUE(client.Logon()) << client.GetLastError();
  ASSERT_TRUE(client.SetRemoteFolder("/sub"));
  EXPECT_FALSE(client.Download("busy.log", Got("busy.log"), nullptr));
  EXPECT_NE(client.GetLastError().find("550 The process cannot access the file"), std::string::npos)
      << client.GetLastError();
  EXPECT_FALSE(std::filesystem::exists(Got("busy.log")));
  // The same session still works after the refused transfer.
  ASSERT_TRUE(client.Download("b.log", Got("b.log"), nullptr)) << client.GetLastError();
  // Searched after a successful logon, when the password has certainly been sent.
  EXPECT_EQ(server.Log().find("s3cret"), std::string::npos);

  // A host name that would change the request's address is refused before connecting.
  CFtpClient hostile(nullptr);
  // In an address the slash would end the host name and make the rest a path, with %2F standing
  // for another slash.
  hostile.SetServer("127.0.0.1/%2Fetc", server.Port());
  EXPECT_FALSE(hostile.Logon());

  std::string closedPort;
  CFtpClient unreachable(nullptr);
  {
    // The server goes away at the end of the block, which leaves the client with a port that was
    // real but has no listener.
    TestServer gone = StartScript();
    unreachable.SetServer("127.0.0.1", gone.Port());
  }
  unreachable.SetCredentials("logs", "s3cret");
  EXPECT_FALSE(unreachable.Logon());
  // No server ever answered, so the error text has to come from the failed connection itself.
  EXPECT_FALSE(unreachable.GetLastError().empty());
}

// Counts the transfer events of one request.
class CountingEvents : public ITransferEvents {
 public:
  void OnStartTransfer() override { ++starts; }
  void OnTransfer(int64_t bytesSoFar) override { last = bytesSoFar; }
  int starts = 0;
  // -1 tells "no progress event came" apart from a report of 0 bytes.
  int64_t last = -1;
};

TEST_F(FtpClientTest, UploadsInBinaryMakesFoldersDeletesAndKeepsTheRefusal) {
  // Started directly and not through StartScript, because this test needs write access, a denied
  // folder and a log of the commands.
  TestServer server({test::TestDataPath("servers/ftp_test_server.py"), "--dir",
                     m_temp.Str() + "ftp", "--user", "up", "--password", "pa55", "--write",
                     "--denied", "/sub", "--command-log", m_temp.Str() + "commands.txt"},
                    m_temp.Str() + "ftp.txt", test::kScriptPortPattern);
  CFtpClient client(nullptr);
  client.SetServer("127.0.0.1", server.Port());
  client.SetCredentials("up", "pa55");
  client.SetPassive(true);
  ASSERT_TRUE(client.Logon()) << client.GetLastError();
  EXPECT_EQ(client.GetRefusalReply(), "");

  // The server's words after a refused folder change, "denied" or not.
  EXPECT_FALSE(client.SetRemoteFolder("new"));
  EXPECT_TRUE(client.GetRefusalReply().starts_with("550 ")) << client.GetRefusalReply();
  EXPECT_FALSE(client.SetRemoteFolder("/sub"));
  // Compared whole, because this is the server's exact reply line, code included; the other
  // refusals check just the "550 " in front.
  EXPECT_EQ(client.GetRefusalReply(), "550 Permission denied.");
  EXPECT_FALSE(client.MakeFolder("/a/b"));  // no parents are made
  EXPECT_TRUE(client.GetRefusalReply().starts_with("550 ")) << client.GetRefusalReply();

  // The trailing slash is accepted. This is the folder whose absence made the change to "new" fail
  // above.
  ASSERT_TRUE(client.MakeFolder("new/")) << client.GetLastError();
  ASSERT_TRUE(client.SetRemoteFolder("new")) << client.GetLastError();
  // Line ends and bytes above 127 arrive unchanged; the events count every byte.
  std::string content = "line\r\nend\n";
  // Goes through all 256 byte values 273 times and then 112 more, so zero bytes, lone CRs and lone
  // LFs are all included. With the 10 bytes of text before it the content is 70010 bytes long.
  for (int i = 0; i < 70000; ++i) content += static_cast<char>(i % 256);
  const std::string local = m_temp.WriteFile("up.bin", content).string();
  CountingEvents events;
  // The name holds a space and two letters of two UTF-8 bytes each. It must arrive byte for byte,
  // in the current folder /new.
  ASSERT_TRUE(client.Upload(local, "r\xC3\xA9sum\xC3\xA9 1.bin", &events)) << client.GetLastError();
  EXPECT_EQ(TempDir::ReadFile(m_temp.Str() + "ftp/new/r\xC3\xA9sum\xC3\xA9 1.bin"), content);
  EXPECT_EQ(events.starts, 1);
  EXPECT_EQ(events.last, static_cast<int64_t>(content.size()));
  // The leading slash puts the file in the root although the current folder is still /new.
  ASSERT_TRUE(client.Upload(local, "/top.bin", nullptr)) << client.GetLastError();
  EXPECT_TRUE(std::filesystem::exists(m_temp.Str() + "ftp/top.bin"));
  // A download after an upload reads again.
  ASSERT_TRUE(client.Download("/a.log", Got("a.log"), nullptr)) << client.GetLastError();
  EXPECT_EQ(TempDir::ReadFile(Got("a.log")), "alpha\n");

  ASSERT_TRUE(client.DeleteFile("/top.bin")) << client.GetLastError();
  EXPECT_FALSE(std::filesystem::exists(m_temp.Str() + "ftp/top.bin"));
  // The file is already gone, so a second delete is an error and not a quiet success.
  EXPECT_FALSE(client.DeleteFile("/top.bin"));
  EXPECT_FALSE(client.Upload(m_temp.Str() + "missing.bin", "x.bin", nullptr));
  // A line break in a path would start a command of its own.
  EXPECT_FALSE(client.DeleteFile("a.log\r\nDELE /a.log"));
  // A lone line feed is refused just like the CR LF pair above.
  EXPECT_FALSE(client.MakeFolder("x\nMKD /y"));
  // a.log still there and y not made show that neither half of the split commands reached the
  // server.
  EXPECT_TRUE(std::filesystem::exists(m_temp.Str() + "ftp/a.log"));
  EXPECT_FALSE(std::filesystem::exists(m_temp.Str() + "ftp/y"));
  EXPECT_EQ(TempDir::ReadFile(m_temp.Str() + "commands.txt").find("pa55"), std::string::npos);
}

}  // namespace
}  // namespace qvx::platform

// CHttpClient against real servers on 127.0.0.1: python3's http.server and the test script.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "../common/TempDir.h"
#include "../common/TestServer.h"
#include "platform/net/HttpClient.h"

namespace qvx::platform {
namespace {

using test::TempDir;
using test::TestServer;

// Serves www and downloads into got, both in one temporary folder, so a file found in got can only
// have come through the client.
class HttpClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_temp.WriteFile("www/a.log", "line 1\nline 2\n");
    std::filesystem::create_directories(m_temp.Path() / "got");
  }
  // The web password contains @ and :, the characters that separate user, password and host in a
  // URL, so it works only if it is never split at them. The proxy has its own user and password,
  // which shows a mix-up of the two pairs.
  TestServer StartScript() {
    return TestServer(
        {test::TestDataPath("servers/http_test_server.py"), "--dir", m_temp.Str() + "www", "--user",
         "web", "--password", "p@ss:w0rd", "--proxy-user", "px", "--proxy-password", "pxpass"},
        m_temp.Str() + "http.txt", test::kScriptPortPattern);
  }
  std::string Got(const std::string& name) const { return m_temp.Str() + "got/" + name; }

  TempDir m_temp;
};

class CountingEvents : public ITransferEvents {
 public:
  void OnStartTransfer() override { ++starts; }
  void OnTransfer(int64_t bytesSoFar) override { last = bytesSoFar; }
  int starts = 0;
  // Starts below zero so that a transfer without progress events cannot pass for one of 0 bytes.
  int64_t last = -1;
};

TEST_F(HttpClientTest, HeadReportsHeadersAndGetWritesTheBody) {
  TestServer server(TestServer::HttpServerArgs(m_temp.Str() + "www"), m_temp.Str() + "log.txt",
                    test::kHttpServerPortPattern);
  std::string url = "http://" + server.HostPort() + "/a.log";
  CHttpClient client(nullptr);
  client.SetUserAgent("Quorvex");
  ASSERT_TRUE(client.Head(url)) << client.GetLastError();
  EXPECT_EQ(client.GetStatus(), 200);
  // FindHeader returns a pointer that is null when the header is absent, so each lookup is
  // asserted before it is followed. The three spellings show that case does not matter.
  ASSERT_NE(client.FindHeader("content-length"), nullptr);
  // Two lines of 7 bytes each, counting the line feeds.
  EXPECT_EQ(*client.FindHeader("CONTENT-LENGTH"), "14");
  ASSERT_NE(client.FindHeader("Last-Modified"), nullptr);
  EXPECT_NE(client.FindHeader("Last-Modified")->find("GMT"), std::string::npos);

  CountingEvents events;
  ASSERT_TRUE(client.GetToFile(url, Got("a.log"), &events)) << client.GetLastError();
  EXPECT_EQ(TempDir::ReadFile(Got("a.log")), "line 1\nline 2\n");
  // One start for the GET alone; the Head call before it was given no events object.
  EXPECT_EQ(events.starts, 1);
  EXPECT_EQ(events.last, 14);
  // A body read into memory: an error status is an answer, not a failure.
  std::string text;
  EXPECT_TRUE(client.GetToText(url, text, nullptr));
  EXPECT_EQ(text, "line 1\nline 2\n");
  // Emptied so that the 404 found below can only come from the error page.
  text.clear();
  EXPECT_TRUE(client.GetToText("http://" + server.HostPort() + "/none.htm", text, nullptr));
  EXPECT_EQ(client.GetStatus(), 404);
  EXPECT_NE(text.find("404"), std::string::npos);
  // The server's log proves that Head sent a real HEAD request and not a GET with its body thrown
  // away.
  EXPECT_NE(server.Log().find("\"HEAD /a.log HTTP/1.1\" 200"), std::string::npos);
  EXPECT_NE(server.Log().find("\"GET /a.log HTTP/1.1\" 200"), std::string::npos);
}

// Every way a GET can fail leaves no file behind and says why.
TEST_F(HttpClientTest, FailedGetsLeaveNoFileAndKeepTheReason) {
  TestServer server = StartScript();
  const std::string base = "http://" + server.HostPort();
  struct Case {
    const char* path;
    const char* user;
    const char* password;
    const char* reason;  // part of the last error
  };
  const Case cases[] = {
      {"/missing.log", "", "", "404"},
      {"/private/a.log", "", "", "401"},
      {"/private/a.log", "web", "wrong", "401"},
      {"/cut/a.log", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    CHttpClient client(nullptr);
    client.SetCredentials(c.user, c.password);
    EXPECT_FALSE(client.GetToFile(base + c.path, Got("x.log"), nullptr));
    // The cases share one target name, so a file left by any of them would be noticed.
    EXPECT_FALSE(std::filesystem::exists(Got("x.log")));
    EXPECT_NE(client.GetLastError().find(c.reason), std::string::npos) << client.GetLastError();
    EXPECT_FALSE(client.GetLastError().empty());
    // The password of the third case is the word "wrong", which must not show up in the error
    // text.
    EXPECT_EQ(client.GetLastError().find("wrong"), std::string::npos);
  }
  CHttpClient client(nullptr);
  // The path that answered 401 above now succeeds, so those failures were due to the credentials
  // alone.
  client.SetCredentials("web", "p@ss:w0rd");
  EXPECT_TRUE(client.GetToFile(base + "/private/a.log", Got("a.log"), nullptr))
      << client.GetLastError();
  // Head treats a 404 as a failure, unlike GetToText, but the status can still be read afterwards.
  EXPECT_FALSE(client.Head(base + "/missing.log"));
  EXPECT_EQ(client.GetStatus(), 404);

  // Nothing listens on a port the server just gave up.
  std::string closed;
  {
    TestServer gone = StartScript();
    closed = "http://" + gone.HostPort() + "/a.log";
  }
  EXPECT_FALSE(client.GetToFile(closed, Got("y.log"), nullptr));
  EXPECT_FALSE(client.GetLastError().empty());
  EXPECT_FALSE(std::filesystem::exists(Got("y.log")));
}

TEST_F(HttpClientTest, BodyWithoutLengthIsReadToTheEnd) {
  TestServer server = StartScript();
  std::string url = "http://" + server.HostPort() + "/nolength/a.log";
  CHttpClient client(nullptr);
  ASSERT_TRUE(client.Head(url));
  // Confirms that the server really leaves the length out; otherwise the download below would test
  // nothing new. Without it the client has no byte count to measure the body against.
  EXPECT_EQ(client.FindHeader("Content-Length"), nullptr);
  ASSERT_TRUE(client.GetToFile(url, Got("a.log"), nullptr)) << client.GetLastError();
  EXPECT_EQ(TempDir::ReadFile(Got("a.log")), "line 1\nline 2\n");
}

TEST_F(HttpClientTest, ProxyCarriesTheRequestWithItsOwnCredentials) {
  TestServer server = StartScript();
  // The test server itself plays the proxy, on its usual port.
  NetProxy proxy{true, "127.0.0.1", server.Port(), "px", "pxpass"};
  CHttpClient client(nullptr);
  client.SetProxy(proxy);
  // The host name is never looked up: the proxy gets the whole URL.
  ASSERT_TRUE(client.GetToFile("http://logs.example.invalid/a.log", Got("a.log"), nullptr))
      << client.GetLastError();
  // A request through a proxy carries the absolute URL, where a direct one would name just /a.log.
  // Names under .invalid are reserved and never resolve, so the download could not have worked any
  // other way.
  EXPECT_NE(server.Log().find("GET http://logs.example.invalid/a.log"), std::string::npos);
  proxy.password = "bad";
  // Set again after the change, so the test does not depend on whether the client keeps a copy of
  // proxy.
  client.SetProxy(proxy);
  EXPECT_FALSE(client.GetToFile("http://logs.example.invalid/a.log", Got("b.log"), nullptr));
  // 407 is the proxy's own refusal, distinct from the 401 of a web server.
  EXPECT_NE(client.GetLastError().find("407"), std::string::npos) << client.GetLastError();
}

TEST_F(HttpClientTest, CancelFromAnotherThreadEndsAThrottledGet) {
  TestServer server = StartScript();
  // Declared before the client and the thread that use it, so it is destroyed after both.
  std::atomic<bool> cancel{false};
  CHttpClient client(&cancel);
  CountingEvents events;
  // jthread joins in its destructor, so the captured flag outlives the lambda even if a check
  // below fails.
  std::jthread canceller([&] {
    // Gives the transfer time to begin; the check for one start event below confirms that the
    // cancel hit a running download and not a pending connection.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    cancel.store(true);
  });
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(client.GetToFile("http://" + server.HostPort() + "/slow/60", Got("s.log"), &events));
  // The flag is set after half a second, so the bound leaves plenty of room for a slow machine
  // while still catching a client that looks at the flag only at the end.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
  EXPECT_EQ(client.GetLastError(), kTransferCancelledText);
  EXPECT_EQ(events.starts, 1);
  // A cancelled download removes what it had written, like a failed one.
  EXPECT_FALSE(std::filesystem::exists(Got("s.log")));
}

}  // namespace
}  // namespace qvx::platform

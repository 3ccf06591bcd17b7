// Page titles fetched from a site on 127.0.0.1: the titles of UTF-8 and Latin-1 pages in UTF-8,
// empty titles for error answers, no request at all to another host, whether a log names it
// directly or the site redirects to it, and one attempt only at a site that is down.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <stdexcept>
#include <string>

#include "../common/TempDir.h"
#include "../common/TestServer.h"
#include "foundation/options/Options.h"
#include "loginput/PageTitleRetriever.h"

namespace qvx {
namespace {

TEST(PageTitleRetrieverTest, TitlesOfTheSiteOnlyFromTheSite) {
  test::TempDir temp;
  const std::string otherFolder = temp.Path().string() + "/other";
  std::filesystem::create_directories(otherFolder);
  test::TestServer other(test::TestServer::HttpServerArgs(otherFolder),
                         temp.Path().string() + "/other.log", test::kHttpServerPortPattern);
  const std::string otherUrl = "http://" + other.HostPort();
  const std::string script = test::TestDataPath("servers/page_title_site.py");
  test::TestServer site({script, otherUrl}, temp.Path().string() + "/site.log",
                        test::kScriptPortPattern);
  const std::string siteUrl = "http://" + site.HostPort();

  COptions options;
  std::atomic<bool> cancel{false};
  CPageTitleRetriever retriever(options, &cancel, siteUrl + "/");
  struct Case {
    std::string url;
    bool final;
    std::string title;
  };
  const Case cases[] = {
      {siteUrl + "/utf8.html", true, " Caf\xc3\xa9 M\xc3\xbchle "},
      {siteUrl + "/latin1.html", true,
       "Gr\xc3\xbc\xc3\x9f"
       "e & \xc3\xa9t\xc3\xa9"},
      {siteUrl + "/moved.html", true, " Caf\xc3\xa9 M\xc3\xbchle "},
      {siteUrl + "/notitle.html", true, ""},
      {siteUrl + "/missing.html", true, ""},
      {siteUrl + "/loop.html", true, ""},  // ends after the redirect limit with its 302
      {siteUrl + "/away.html", true, ""},  // the redirect to another host is not followed
      {otherUrl + "/secret", false, ""},   // a page of another host is never requested
      {"ftp://" + site.HostPort() + "/x", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    std::string title = "stale";
    EXPECT_EQ(retriever.RetrieveTitle(c.url, title), c.final);
    if (c.final) {
      EXPECT_EQ(title, c.title);
    }
  }
  EXPECT_EQ(other.Log().find("GET"), std::string::npos) << other.Log();
  const std::string log = site.Log();
  EXPECT_NE(log.find("REQ /utf8.html Quorvex None"), std::string::npos) << log;
  EXPECT_EQ(log.find("REQ /x"), std::string::npos) << log;
  // Error answers, redirects away and pages of other hosts say nothing against the site.
  EXPECT_FALSE(retriever.IsSiteUnreachable());
}

// A TCP socket on 127.0.0.1 at a free port, bound but not yet listening: connecting to it is
// refused until Listen, after which the system completes connections that nobody accepts or
// answers.
class SilentSocket {
 public:
  SilentSocket() {
    m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      throw std::runtime_error("no socket on 127.0.0.1");
    }
    m_port = ntohs(address.sin_port);
  }
  ~SilentSocket() { ::close(m_fd); }
  SilentSocket(const SilentSocket&) = delete;
  SilentSocket& operator=(const SilentSocket&) = delete;

  std::string Url() const { return "http://127.0.0.1:" + std::to_string(m_port); }
  void Listen() {
    if (::listen(m_fd, 16) != 0) throw std::runtime_error("cannot listen");
  }
  // The connections made to the socket so far (each taken from the queue and closed).
  int TakeConnections() {
    const int flags = ::fcntl(m_fd, F_GETFL);
    ::fcntl(m_fd, F_SETFL, flags | O_NONBLOCK);
    int count = 0;
    for (int client; (client = ::accept(m_fd, nullptr, nullptr)) >= 0; ++count) ::close(client);
    ::fcntl(m_fd, F_SETFL, flags);
    return count;
  }

 private:
  int m_fd = -1;
  int m_port = 0;
};

// A site that is down costs one failed connection, not one per page: once a request is refused
// or gets no answer at all in its time, no further page of the site is asked for, even when the
// site would take connections again.
TEST(PageTitleRetrieverTest, ASiteThatIsDownIsAskedOnce) {
  struct Case {
    const char* name;
    bool listening;       // false: the first request is refused, then the socket listens
    int connectionsMade;  // connections the socket saw from all the requests
  };
  const Case cases[] = {
      {"connection refused", false, 0},
      {"no answer within the time limit", true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SilentSocket socket;
    if (c.listening) socket.Listen();
    COptions options;
    std::atomic<bool> cancel{false};
    CPageTitleRetriever retriever(options, &cancel, socket.Url() + "/");
    retriever.SetTimeout(1);
    for (int page = 0; page < 4; ++page) {
      std::string title;
      EXPECT_FALSE(
          retriever.RetrieveTitle(socket.Url() + "/p" + std::to_string(page) + ".html", title))
          << page;
      EXPECT_TRUE(retriever.IsSiteUnreachable()) << page;
      if (!c.listening && page == 0) socket.Listen();
    }
    EXPECT_EQ(socket.TakeConnections(), c.connectionsMade);
  }
}

TEST(PageTitleRetrieverTest, CancelledRunStoresNothing) {
  test::TempDir temp;
  const std::string script = test::TestDataPath("servers/page_title_site.py");
  test::TestServer site({script, "http://127.0.0.1:9"}, temp.Path().string() + "/site.log",
                        test::kScriptPortPattern);
  COptions options;
  std::atomic<bool> cancel{true};
  CPageTitleRetriever retriever(options, &cancel, "http://" + site.HostPort());
  std::string title;
  EXPECT_FALSE(retriever.RetrieveTitle("http://" + site.HostPort() + "/utf8.html", title));
}

}  // namespace
}  // namespace qvx

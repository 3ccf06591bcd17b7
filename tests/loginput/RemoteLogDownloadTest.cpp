// The remote log download against real servers on 127.0.0.1: python3's http.server, pyftpdlib
// and the scripts of tests/data/servers/.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "../common/OptionsFixture.h"
#include "../common/TestServer.h"
#include "foundation/options/Options.h"
#include "foundation/run/RunContext.h"
#include "loginput/LogDownloadCache.h"
#include "loginput/RemoteLogDownload.h"
#include "platform/net/FtpClient.h"
#include "profile/settings/Profile.h"

namespace qvx {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::TestServer;

// Stage and progress texts share one list in the order they arrive; the "stage " prefix keeps the
// two kinds apart when a test looks for a line.
class RecordingSink : public IProgressSink {
 public:
  void OnStage(const std::string& text) override { lines.push_back("stage " + text); }
  void OnProgress(const std::string& text, int, bool) override {
    lines.push_back(text);
    // Guards the large-file test: a transfer that should not happen is stopped at once.
    if (cancelOnTransfer && text.starts_with("Downloading log file:")) run->Cancel();
  }
  // Errors are not recorded here because the tests read them from the run context.
  void OnError(const std::string&, const std::string&, const std::string&) override {}
  bool Saw(const std::string& line) const {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
  bool SawPrefix(const std::string& prefix) const {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.starts_with(prefix); });
  }

  std::vector<std::string> lines;
  bool cancelOnTransfer = false;
  CRunContext* run = nullptr;
};

class RemoteLogDownloadTest : public test::OptionsFixture {
 protected:
  void SetUp() override {
    OptionsFixture::SetUp();
    m_options = std::make_unique<COptions>(Prog());
    m_profile = std::make_unique<CProfile>(*m_options, nullptr);
    m_cache.SetFolder(m_temp.Str() + "cache/");
    m_temp.WriteFile("www/a.log", "alpha 1\n");
    m_temp.WriteFile("www/b.log", "bravo 22\n");
  }

  // Runs the download with a fresh run context; the sink keeps its lines.
  std::string Download() {
    // The sink is emptied in place, so its address stays valid and Saw reports on the latest run
    // only. The new context carries no cancellation or error over from the run before. The cache
    // is deliberately left as it is: that is how a second call finds the copies made by the first.
    m_sink = RecordingSink{};
    m_run = std::make_unique<CRunContext>(&m_sink);
    m_sink.run = m_run.get();
    return DownloadRemoteLogs({*m_run, *m_options, *m_profile, m_cache});
  }
  void UseHttp(const std::string& paths, const std::string& user = "",
               const std::string& password = "") {
    // Starting from a blank source keeps settings of an earlier case, such as a password, out of
    // this one.
    m_profile->mainLogSource = CLogSource{};
    m_profile->mainLogSource.Source = CLogSource::kHTTP;
    m_profile->mainLogSource.HTTPPath = paths;
    m_profile->mainLogSource.HTTPUserName = user;
    m_profile->mainLogSource.HTTPPassword = password;
  }
  // The user and password are the ones StartFtpScript gives the server, so a test that wants a
  // failed log-on changes the password afterwards.
  void UseFtp(const TestServer& server, const std::string& paths) {
    m_profile->mainLogSource = CLogSource{};
    m_profile->mainLogSource.Source = CLogSource::kFTP;
    m_profile->mainLogSource.FTPServer = "127.0.0.1";
    m_profile->mainLogSource.FTPPort = server.Port();
    m_profile->mainLogSource.FTPUserName = "logs";
    m_profile->mainLogSource.FTPPassword = "s3cret";
    m_profile->mainLogSource.FTPPassiveMode = true;
    m_profile->mainLogSource.FTPPath = paths;
  }
  TestServer StartHttpScript() {
    return TestServer({test::TestDataPath("servers/http_test_server.py"), "--dir",
                       m_temp.Str() + "www", "--user", "web", "--password", "pw"},
                      m_temp.Str() + "http.txt", test::kScriptPortPattern);
  }
  // The server refuses to hand out busy.log, which stands for a log that is still being written.
  TestServer StartFtpScript() {
    return TestServer(
        {test::TestDataPath("servers/ftp_test_server.py"), "--dir", m_temp.Str() + "ftp", "--user",
         "logs", "--password", "s3cret", "--in-use", "busy.log"},
        m_temp.Str() + "ftp.txt", test::kScriptPortPattern);
  }
  std::set<std::string> DownloadFolderFiles() const {
    std::set<std::string> names;
    // With the error code, a folder that does not exist yet gives an empty set instead of an
    // exception.
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(m_cache.GetDownloadFolder(), ec)) {
      names.insert(e.path().filename().string());
    }
    return names;
  }
  // An empty list gives no paths, and "a;b" gives two. A separator at the end, as in "a;", would
  // add an empty path, so the count checked by a test also shows that the result has none there.
  static std::vector<std::string> Split(const std::string& list) {
    std::vector<std::string> paths;
    std::size_t start = 0;
    while (start <= list.size() && !list.empty()) {
      std::size_t end = list.find(';', start);
      paths.push_back(list.substr(start, end - start));
      if (end == std::string::npos) break;
      start = end + 1;
    }
    return paths;
  }
  // As a set the names can be compared whatever order the server lists them in.
  static std::set<std::string> Names(const std::string& list) {
    std::set<std::string> names;
    for (const auto& p : Split(list)) names.insert(fs::path(p).filename().string());
    return names;
  }

  // Members are destroyed in reverse order: the run context goes before the sink it was given, and
  // the profile before the options it was made from.
  std::unique_ptr<COptions> m_options;
  std::unique_ptr<CProfile> m_profile;
  CLogDownloadCache m_cache;
  RecordingSink m_sink;
  std::unique_ptr<CRunContext> m_run;
};

TEST_F(RemoteLogDownloadTest, HttpCopiesAreReusedUntilTheServerChangesThem) {
  TestServer server(TestServer::HttpServerArgs(m_temp.Str() + "www"), m_temp.Str() + "log.txt",
                    test::kHttpServerPortPattern);
  const std::string base = "http://" + server.HostPort();
  // The blank after the first separator and the separator at the end must not turn into paths of
  // their own.
  UseHttp(base + "/a.log; " + base + "/b.log;");

  const std::string first = Download();
  ASSERT_FALSE(m_run->HasError()) << m_run->GetError().message;
  const auto paths = Split(first);
  ASSERT_EQ(paths.size(), 2u);
  EXPECT_EQ(TempDir::ReadFile(paths[0]), "alpha 1\n");
  EXPECT_EQ(TempDir::ReadFile(paths[1]), "bravo 22\n");
  EXPECT_TRUE(m_sink.Saw("stage Downloading a.log"));
  EXPECT_TRUE(m_sink.Saw("Connecting..."));
  EXPECT_TRUE(m_sink.Saw("Downloading log file: 8 B of 8 B (100%)"));
  EXPECT_TRUE(m_cache.IsCached(base + "/a.log"));

  server.ClearLog();
  EXPECT_EQ(Download(), first);
  EXPECT_TRUE(m_sink.Saw("Checking remote log file..."));
  EXPECT_FALSE(m_sink.Saw("Connecting..."));
  // Only HEAD requests are expected: the server is asked about the files, but no content is
  // transferred.
  EXPECT_EQ(server.Log().find("\"GET "), std::string::npos) << server.Log();
  EXPECT_NE(server.Log().find("\"HEAD /b.log"), std::string::npos);

  // A changed file (other size, other time) is fetched again, into the same place.
  m_temp.WriteFile("www/a.log", "alpha 1 changed\n");
  // HTTP dates count whole seconds, so a rewrite right after the first download could carry the
  // same time. Moving it by an hour makes the difference certain.
  fs::last_write_time(m_temp.Path() / "www/a.log",
                      fs::last_write_time(m_temp.Path() / "www/a.log") + std::chrono::hours(1));
  server.ClearLog();
  EXPECT_EQ(Download(), first);
  EXPECT_EQ(TempDir::ReadFile(paths[0]), "alpha 1 changed\n");
  EXPECT_NE(server.Log().find("\"GET /a.log"), std::string::npos);
  EXPECT_EQ(server.Log().find("\"GET /b.log"), std::string::npos);
}

TEST_F(RemoteLogDownloadTest, HttpFailuresStopTheRunWithTheirMessage) {
  TestServer server = StartHttpScript();
  const std::string base = "http://" + server.HostPort();
  struct Case {
    std::string url;
    std::string password;
    std::string message;  // the start of the reported text
  };
  const Case cases[] = {
      {base + "/private/a.log", "wrong", "Cannot download " + base + "/private/a.log\n\n401"},
      {base + "/missing.log", "", "Cannot download " + base + "/missing.log\n\n404"},
      {base + "/cut/a.log", "", "Cannot download " + base + "/cut/a.log\n\n"},
  };
  // Each list names the failing URL first and a good one second, so a cached b.log would show that
  // the run went on after the failure. The third case fixes no status code and compares only the
  // start of the message.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    UseHttp(c.url + ";" + base + "/b.log", "web", c.password);
    EXPECT_EQ(Download(), "");
    EXPECT_TRUE(m_run->IsCancelled());
    RunError error = m_run->GetError();
    EXPECT_TRUE(error.message.starts_with(c.message)) << error.message;
    EXPECT_EQ(error.caption, "Downloading");
    // The password must not appear in the message. Searching for an empty string would match at
    // position 0, so a case without a password looks for a character that the message does not
    // contain.
    EXPECT_EQ(error.message.find(c.password.empty() ? "\x01" : c.password), std::string::npos);
    EXPECT_FALSE(m_cache.IsCached(c.url));
    EXPECT_FALSE(m_cache.IsCached(base + "/b.log"));  // the run stopped at the failure
    // Nothing has succeeded so far, so even the file that broke off part way must have left
    // nothing behind.
    EXPECT_TRUE(DownloadFolderFiles().empty());
  }

  // A cached URL whose server is gone: "Cannot access", and the copy is kept.
  UseHttp(base + "/private/a.log", "web", "pw");
  const std::string copy = Download();
  ASSERT_FALSE(copy.empty()) << m_run->GetError().message;
  std::string gone;
  {
    // This server lives only inside the block. The profile keeps pointing at its URL, so the next
    // run finds a cached entry but nobody to ask about it. That failure in the check has its own
    // text, "Cannot access", unlike a failed fetch.
    TestServer other = StartHttpScript();
    gone = "http://" + other.HostPort() + "/a.log";
    UseHttp(gone);
    ASSERT_FALSE(Download().empty());
  }
  EXPECT_EQ(Download(), "");
  EXPECT_TRUE(m_run->GetError().message.starts_with("Cannot access " + gone + "\n\n"))
      << m_run->GetError().message;
  EXPECT_TRUE(m_cache.IsCached(gone));
  EXPECT_TRUE(fs::exists(copy));
}

// Without a length the progress lines show neither a total nor a percentage. The second run still
// checks first, then fetches the file again to the same local path.
TEST_F(RemoteLogDownloadTest, HttpWithoutLengthIsFetchedEveryTime) {
  TestServer server = StartHttpScript();
  UseHttp("http://" + server.HostPort() + "/nolength/a.log");
  const std::string first = Download();
  ASSERT_FALSE(first.empty()) << m_run->GetError().message;
  EXPECT_TRUE(m_sink.Saw("Downloading log file: 0 B"));
  EXPECT_TRUE(m_sink.Saw("Downloading log file: 8 B"));
  server.ClearLog();
  EXPECT_EQ(Download(), first);
  EXPECT_TRUE(m_sink.Saw("Checking remote log file..."));
  EXPECT_TRUE(m_sink.Saw("Connecting..."));
  EXPECT_NE(server.Log().find("\"GET /nolength/a.log"), std::string::npos);
  EXPECT_EQ(TempDir::ReadFile(first), "alpha 1\n");
}

TEST_F(RemoteLogDownloadTest, SeveralSourcesGiveNumberedGroups) {
  TestServer server(TestServer::HttpServerArgs(m_temp.Str() + "www"), m_temp.Str() + "log.txt",
                    test::kHttpServerPortPattern);
  CLogSource first;
  first.Source = CLogSource::kHTTP;
  first.HTTPPath = "http://" + server.HostPort() + "/a.log";
  CLogSource second = first;
  second.HTTPPath = "http://" + server.HostPort() + "/b.log";
  second.SourceEnabled = false;
  CLogSource third;
  third.Source = CLogSource::kLocal;
  third.FilePath = " /var/log/site/access.log ";
  m_profile->mainLogSource = CLogSource{};
  m_profile->mainLogSource.Source = CLogSource::kSeveral;
  m_profile->logSources = {first, second, third};

  const std::string result = Download();
  const std::string fetched = m_cache.GetDownloadFolder() + "a.log";
  // In the result, \x02 stands between a group's paths and its number, and \x01 between groups.
  // The numbers are positions in logSources counted from 1, so the disabled second source leaves a
  // gap: 1, then 3. The local path is passed on with its outer blanks removed. The literals are
  // split because a digit right after \x02 would be read as part of the escape.
  EXPECT_EQ(result, fetched +
                        "\x02"
                        "1"
                        "\x01"
                        "/var/log/site/access.log\x02"
                        "3");
  EXPECT_EQ(server.Log().find("b.log"), std::string::npos);
}

// Adds a folder tree for the FTP server. Each file holds its own name, so a test can tell from the
// content whether a path leads to the right file.
class FtpDownloadTest : public RemoteLogDownloadTest {
 protected:
  void SetUp() override {
    RemoteLogDownloadTest::SetUp();
    for (const char* name : {"ex1.log", "ex2.log", "EX3.log", "old1.log", "busy.log"}) {
      m_temp.WriteFile(std::string("ftp/logs/") + name, std::string(name) + " line\n");
    }
    fs::create_directories(m_temp.Path() / "ftp/logs/ex9.log");  // a folder that fits the masks
    m_temp.WriteFile("ftp/root.log", "root.log line\n");
  }
};

TEST_F(FtpDownloadTest, MasksExclusionsAndFolders) {
  TestServer server = StartFtpScript();
  struct Case {
    const char* paths;
    std::set<std::string> names;
  };
  // In the fourth case #logs/EX3.LOG removes EX3.log despite the different case, but
  // #/logs/ex1.log removes nothing, because the item writes its folder as logs, without the
  // leading slash.
  const std::vector<Case> cases = {
      {"/logs/ex*.log", {"ex1.log", "ex2.log"}},  // case is significant
      {"/logs/EX*.log", {"EX3.log"}},
      {"/logs/*.*;#/logs/old*.log", {"ex1.log", "ex2.log", "EX3.log"}},  // busy.log is in use
      // Exclusions ignore case but compare the folder as the item writes it.
      {"logs/*.log;#logs/EX3.LOG;#/logs/ex1.log", {"ex1.log", "ex2.log", "old1.log"}},
      {"*.log", {"root.log"}},  // the folder the log-on starts in
      {"/*.log", {"root.log"}},
      {"/missing/*.log", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.paths);
    UseFtp(server, c.paths);
    const std::string result = Download();
    // A folder that cannot be listed is an error carrying the server's 550 reply, so there are no
    // names to compare.
    if (std::string(c.paths).starts_with("/missing")) {
      EXPECT_TRUE(m_run->GetError().message.starts_with("Cannot get remote folder contents\n\n550"))
          << m_run->GetError().message;
      continue;
    }
    EXPECT_FALSE(m_run->HasError()) << m_run->GetError().message;
    EXPECT_EQ(Names(result), c.names);
    for (const auto& path : Split(result)) {
      EXPECT_EQ(TempDir::ReadFile(path), fs::path(path).filename().string() + " line\n") << path;
    }
  }
}

TEST_F(FtpDownloadTest, SecondRunRetrievesNothingAndInUseFilesAreSkipped) {
  TestServer server = StartFtpScript();
  UseFtp(server, "/logs/*.log");
  const std::string first = Download();
  ASSERT_FALSE(m_run->HasError()) << m_run->GetError().message;
  EXPECT_EQ(Names(first), (std::set<std::string>{"ex1.log", "ex2.log", "EX3.log", "old1.log"}));
  EXPECT_NE(server.Log().find("busy.log refused"), std::string::npos);
  EXPECT_TRUE(m_sink.Saw("Getting remote folder contents..."));
  EXPECT_TRUE(m_sink.Saw("Starting file download..."));
  // "ex1.log line" and its line feed make 13 bytes.
  EXPECT_TRUE(m_sink.SawPrefix("Downloading log file: 13 B of 13 B (100%)"));
  EXPECT_TRUE(m_cache.IsCached("ftp://127.0.0.1/logs/ex1.log"));
  EXPECT_FALSE(m_cache.IsCached("ftp://127.0.0.1/logs/busy.log"));

  server.ClearLog();
  EXPECT_EQ(Download(), first);
  // The server notes completed= when a transfer ends, so its absence shows that the copies were
  // used.
  EXPECT_EQ(server.Log().find("completed="), std::string::npos) << server.Log();

  // Wrong password: the log-on's message, nothing fetched, the copies kept.
  m_profile->mainLogSource.FTPPassword = "wrong";
  EXPECT_EQ(Download(), "");
  EXPECT_TRUE(m_run->GetError().message.starts_with("Cannot login to 127.0.0.1\n\n530"))
      << m_run->GetError().message;
  EXPECT_EQ(m_run->GetError().message.find("wrong"), std::string::npos);
  // Four and not five, since busy.log was refused and has no copy.
  EXPECT_EQ(DownloadFolderFiles().size(), 4u);
}

TEST_F(FtpDownloadTest, LargeFileWithTheSameListedSizeAndTimeIsNotFetchedAgain) {
  // 5 GiB + 123 is 5,368,709,243 bytes. Kept in 32 bits it would shrink to 1,073,741,947, which
  // the comparison with the listed size below would reveal.
  const int64_t size = (int64_t{5} << 30) + 123;  // above 4 GiB
  m_temp.WriteFile("ftp/big/huge.log", "");
  std::error_code ec;
  // Growing an empty file this way takes up hardly any disk space where sparse files are
  // supported; elsewhere the test is skipped.
  fs::resize_file(m_temp.Path() / "ftp/big/huge.log", static_cast<uintmax_t>(size), ec);
  if (ec) GTEST_SKIP() << "no sparse files here: " << ec.message();
  TestServer server = StartFtpScript();

  // The listing's time text of the file, as the download will see it.
  platform::CFtpClient client(nullptr);
  client.SetServer("127.0.0.1", server.Port());
  client.SetCredentials("logs", "s3cret");
  ASSERT_TRUE(client.Logon());
  ASSERT_TRUE(client.SetRemoteFolder("/big"));
  std::vector<platform::FtpListEntry> entries;
  ASSERT_TRUE(client.ListFolder(entries));
  ASSERT_EQ(entries.size(), 1u);
  ASSERT_EQ(entries[0].fileSize, size);

  // A cached copy of the same size (sparse too) under that stamp.
  const std::string key = "ftp://127.0.0.1/big/huge.log";
  // The copy has to lie under the name the cache itself would choose and carry the listing's time
  // text unchanged. Only then do size and time agree with what the download compares.
  const std::string local = m_cache.GetDownloadFolder() + m_cache.MakeLocalFileName(key);
  std::ofstream(local).close();
  fs::resize_file(local, static_cast<uintmax_t>(size));
  m_cache.AddEntry(key, local, entries[0].fileTime);

  UseFtp(server, "/big/*.log");
  // Clears the traces of the client above, so the log shows the download alone. RETR is the FTP
  // command that would fetch the file.
  server.ClearLog();
  m_sink.cancelOnTransfer = true;
  EXPECT_EQ(Download(), local);
  EXPECT_FALSE(m_run->IsCancelled());
  EXPECT_EQ(server.Log().find("RETR"), std::string::npos) << server.Log();
}

}  // namespace
}  // namespace qvx

// Report delivery on fixture report folders: which working folder a destination of a list takes,
// the list loop (skipped entries, quiet runs that record a failure and go on, a cancel that is
// never recorded), the folder copy (depth, ZIP archives, progress, old files, failures, links),
// and the FTP upload against the test server on 127.0.0.1.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../../common/TempDir.h"
#include "../../common/TestServer.h"
#include "engine/analyzer/Analyzer.h"
#include "foundation/files/PathUtils.h"
#include "foundation/options/Options.h"
#include "foundation/text/TextUtils.h"
#include "profile/settings/Profile.h"
#include "report/run/ReportDelivery.h"
#include "report/run/ReportRun.h"

namespace qvx {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::TestServer;

// Keeps the sink callbacks as plain text in one list, in call order: stages get the prefix "stage
// ", errors become "error caption: message", and progress texts stay as they come. Tests can so
// check both the wording and the order of what a delivery reports. It can also cancel the run from
// inside a progress call.
class RecordingSink : public IProgressSink {
 public:
  void OnStage(const std::string& text) override { lines.push_back("stage " + text); }
  void OnProgress(const std::string& text, int, bool) override {
    // Stored before the cancel check, so the text that sets off the cancel is itself in the list.
    lines.push_back(text);
    // The check for an empty cancelAt is needed because any text starts with an empty string;
    // without it the first progress call would cancel the run.
    if (!cancelAt.empty() && text.starts_with(cancelAt) && analyzer != nullptr) {
      analyzer->Cancel();
    }
  }
  void OnError(const std::string& message, const std::string& caption,
               const std::string&) override {
    lines.push_back("error " + caption + ": " + message);
  }
  std::vector<std::string> Stages() const {
    std::vector<std::string> stages;
    for (const std::string& line : lines) {
      // The prefix "stage " is six characters long, so "stage Copying Report to X" comes back as
      // "Copying Report to X".
      if (line.starts_with("stage ")) stages.push_back(line.substr(6));
    }
    return stages;
  }
  // Compares with the stored form of a line, so a stage or an error has to be looked up with its
  // "stage " or "error " prefix, a progress text without one.
  bool Saw(const std::string& prefix) const {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.starts_with(prefix); });
  }

  std::vector<std::string> lines;
  std::string cancelAt;  // a progress text beginning with it cancels the run
  // Not owned. It is filled in after construction, because the analyzer takes the address of the
  // sink in its own constructor and so has to be built second.
  CAnalyzer* analyzer = nullptr;
};

// Base fixture: a profile "Multi" with its options and an analyzer that reports to the recording
// sink, all inside a temporary folder. It also supplies the source report, folder destinations and
// shorthands for the last progress text and the error. The list and upload fixtures build on it.
class DeliveryTest : public test::TempDirTest {
 protected:
  // The order follows the dependencies: options need their folder, the profile needs the options,
  // and the analyzer needs both. The sink learns of the analyzer last.
  void SetUp() override {
    TempDirTest::SetUp();
    fs::create_directories(m_temp.Str() + "prog");
    m_options = std::make_unique<COptions>(m_temp.Str() + "prog/");
    m_profile = std::make_unique<CProfile>(*m_options, nullptr);
    m_profile->Name = "Multi";
    m_analyzer = std::make_unique<CAnalyzer>(*m_profile, *m_options, &m_sink);
    m_sink.analyzer = m_analyzer.get();
  }
  // An HTML report folder: index.htm, index_files/ with a page and a picture, a third level
  // that is never delivered, and two archives that are never delivered either.
  std::string HtmlReport(const std::string& name) const {
    // The lengths of the three files that get delivered are part of the tests: 20 bytes here and
    // 22 for General.htm, both counting the CR LF, and 300 for the picture. Changing a content
    // means changing kHtmlBytes too.
    m_temp.WriteFile(name + "/index.htm", "<html>index</html>\r\n");
    m_temp.WriteFile(name + "/index_files/General.htm", "<html>general</html>\r\n");
    m_temp.WriteFile(name + "/index_files/chart.png", std::string(300, '\x89'));
    m_temp.WriteFile(name + "/index_files/deeper/lost.htm", "third level");
    // Both archives are larger than the three delivered files together, so counting one by mistake
    // would change the expected total. The second has an upper-case extension, which must be
    // recognised as well.
    m_temp.WriteFile(name + "/Report.zip", std::string(5000, 'z'));
    m_temp.WriteFile(name + "/index_files/mail.ZIP", std::string(7000, 'z'));
    return m_temp.Str() + name + "/";
  }
  // index.htm, General.htm and chart.png, 342 bytes in all. The archives and the third-level page
  // are left out because progress totals must cover only what is delivered.
  static constexpr int64_t kHtmlBytes = 20 + 22 + 300;
  // For an HTML report the path names the target folder; for a PDF it names the target file, as
  // the PDF tests below use it.
  static CReportDest Folder(const std::string& path, int32_t format = CReportFormat::kHTML) {
    CReportDest dest;
    dest.Dest = CReportDest::kFolder;
    dest.DirPath = path;
    dest.ReportFormat = format;
    return dest;
  }
  // Searches from the end and passes over stage and error lines, so a later stage or error does
  // not hide the last progress text. Without any progress it returns an empty string.
  std::string LastProgress() const {
    for (auto it = m_sink.lines.rbegin(); it != m_sink.lines.rend(); ++it) {
      if (!it->starts_with("stage ") && !it->starts_with("error ")) return *it;
    }
    return {};
  }
  // Joins caption and message with ": ". A cancelled run has an empty caption, which is why the
  // cancel tests expect ": Cancel".
  std::string Error() const {
    const RunError error = m_analyzer->Context().GetError();
    return error.caption + ": " + error.message;
  }

  // Members are destroyed from the bottom up, so the analyzer goes before the profile, the options
  // and the sink it was built on. Keep this order when adding members.
  RecordingSink m_sink;
  std::unique_ptr<COptions> m_options;
  std::unique_ptr<CProfile> m_profile;
  std::unique_ptr<CAnalyzer> m_analyzer;
};

// The folder number counts from one and is the position of the first matching format. With {html,
// pdf}, asking for pdf gives 2; a format without a match, or an empty list, falls back to 1.
TEST_F(DeliveryTest, WorkingFolderIsTheFirstFormatOfTheSameOutput) {
  CReportFormat html;
  CReportFormat pdf;
  pdf.ReportFormat = CReportFormat::kPDF;
  CReportFormat csv;
  csv.ReportFormat = CReportFormat::kCSV;
  const struct {
    std::vector<CReportFormat> formats;
    CReportFormat format;
    int32_t folder;
  } cases[] = {
      {{html, pdf}, html, 1},
      {{html, pdf}, pdf, 2},
      {{html, pdf, html}, html, 1},  // the first of two of the same output
      {{html, pdf}, csv, 1},         // a format that matches no entry
      {{}, pdf, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WorkingFolderNumber(*m_options, c.formats, c.format), c.folder)
        << c.format.ReportFormat << " of " << c.formats.size();
  }
}

TEST_F(DeliveryTest, CopiesTwoLevelsWithoutArchivesAndCountsOnlyWhatItCopies) {
  const std::string source = HtmlReport("run");
  // None of out, out/a and out/a/b exists yet, so the copy has to create the whole chain.
  const std::string target = m_temp.Str() + "out/a/b";
  CopyReport(*m_analyzer, source, Folder(target));
  ASSERT_FALSE(m_analyzer->IsCancelled()) << Error();
  EXPECT_EQ(m_sink.Stages(), std::vector<std::string>{"Copying Report to " + target});
  EXPECT_EQ(m_sink.lines.at(1), "Copying report files...");
  // The comparison includes the CR LF, so a copy that converted line ends would fail here.
  EXPECT_EQ(TempDir::ReadFile(target + "/index_files/General.htm"), "<html>general</html>\r\n");
  EXPECT_TRUE(fs::exists(target + "/index.htm"));
  EXPECT_TRUE(fs::exists(target + "/index_files/chart.png"));
  EXPECT_FALSE(fs::exists(target + "/index_files/deeper"));
  EXPECT_FALSE(fs::exists(target + "/Report.zip"));
  EXPECT_FALSE(fs::exists(target + "/index_files/mail.ZIP"));
  // Formatted by the same function for both halves of the text: the run must end with copied bytes
  // equal to the total, which holds only if the 12000 archive bytes and the third level were never
  // counted.
  const std::string total = FormatByteSize(kHtmlBytes);
  EXPECT_EQ(LastProgress(), "Copying report files: " + total + " of " + total + " (100%)");
}

// Two reports with nothing to count. If only archives are present, no file is copied and no byte
// count appears; if the files are empty, they are copied but the text stops at "0 B", because a
// total of zero allows no percentage.
TEST_F(DeliveryTest, CopyEdgeCases) {
  const struct {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;  // relative path, content
    std::string lastProgress;
  } cases[] = {
      {"only archives", {{"r.zip", "zz"}, {"index_files/m.Zip", "zz"}}, "Copying report files..."},
      {"empty files", {{"index.htm", ""}, {"index_files/a.htm", ""}}, "Copying report files: 0 B"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The sink lives through both cases, so old lines must go or LastProgress could return a text
    // of the case before.
    m_sink.lines.clear();
    const std::string name = std::string("src ") + c.what;
    fs::create_directories(m_temp.Str() + name);
    for (const auto& [path, content] : c.files) m_temp.WriteFile(name + "/" + path, content);
    const std::string target = m_temp.Str() + "out " + c.what;
    CopyReport(*m_analyzer, m_temp.Str() + name + "/", Folder(target));
    EXPECT_FALSE(m_analyzer->IsCancelled()) << Error();
    EXPECT_FALSE(m_analyzer->Context().HasError());
    EXPECT_EQ(LastProgress(), c.lastProgress);
    for (const auto& [path, content] : c.files) {
      // A file must be at the target exactly when it is not an archive: index.htm has to arrive,
      // index_files/m.Zip must not.
      EXPECT_EQ(fs::exists(target + "/" + path), !IsZipFile(path)) << path;
    }
  }
}

TEST_F(DeliveryTest, OldReportFilesGoOnlyFromAFolderThatExisted) {
  const std::string source = HtmlReport("run");
  CReportDest dest = Folder(m_temp.Str() + "fresh");
  // Asking for the removal of old files must not turn a missing target folder into a failure: here
  // there is nothing to remove yet.
  dest.DeleteOldReport = true;
  CopyReport(*m_analyzer, source, dest);
  EXPECT_FALSE(m_analyzer->IsCancelled()) << Error();
  EXPECT_TRUE(fs::exists(m_temp.Str() + "fresh/index.htm"));

  // Three leftovers for the clean-up: only Gone.htm has the extension of a report page in the same
  // letter case. KEEP.HTM differs in case and notes.txt in type, so both must survive.
  m_temp.WriteFile("old/index_files/Gone.htm", "old page");
  m_temp.WriteFile("old/index_files/KEEP.HTM", "other case");
  m_temp.WriteFile("old/index_files/notes.txt", "not ours");
  dest.DirPath = m_temp.Str() + "old";
  CopyReport(*m_analyzer, source, dest);
  EXPECT_FALSE(m_analyzer->IsCancelled()) << Error();
  EXPECT_FALSE(fs::exists(m_temp.Str() + "old/index_files/Gone.htm"));
  EXPECT_TRUE(fs::exists(m_temp.Str() + "old/index_files/KEEP.HTM"));
  EXPECT_TRUE(fs::exists(m_temp.Str() + "old/index_files/notes.txt"));
  EXPECT_TRUE(fs::exists(m_temp.Str() + "old/index_files/General.htm"));
}

// For a PDF the destination path ends in the file name, and a macro may stand in a folder part of
// it. The folder named by the year does not exist beforehand.
TEST_F(DeliveryTest, PdfIntoAFolderNamedByAYearMacro) {
  const std::string report = m_temp.WriteFile("run/Report.pdf", "%PDF-1.4 fixture").string();
  CReportDest dest = Folder(m_temp.Str() + "pdf/%yyyy%/Shop report.pdf", CReportFormat::kPDF);
  const std::string expanded = m_profile->ExpandDateMacros(dest.DirPath);
  // Makes sure the macro was really replaced; otherwise the read below would look for a folder
  // with percent signs in its name.
  ASSERT_EQ(expanded.find('%'), std::string::npos) << expanded;
  CopyReport(*m_analyzer, report, dest);
  EXPECT_FALSE(m_analyzer->IsCancelled()) << Error();
  EXPECT_EQ(TempDir::ReadFile(expanded), "%PDF-1.4 fixture");
  EXPECT_EQ(LastProgress(), "Copying report files...");
  // Checked besides LastProgress, which skips stages and errors: as the very last line, this text
  // shows that neither a byte count nor an error followed it.
  EXPECT_EQ(m_sink.lines.back(), "Copying report files...");
}

TEST_F(DeliveryTest, CopyFailuresNameTheFolderOrFile) {
  const std::string source = HtmlReport("run");
  const std::string report = m_temp.WriteFile("run/Report.pdf", "%PDF").string();
  // A plain file in the place of a folder makes folder creation fail without relying on
  // permissions, which would not stop a test run as root.
  const std::string file = m_temp.WriteFile("a file", "x").string();
  // A link where the report file goes: refused, and what it points at stays unchanged.
  const std::string victim = m_temp.WriteFile("victim.txt", "keep me").string();
  fs::create_directories(m_temp.Str() + "links");
  fs::create_symlink(victim, m_temp.Str() + "links/r.pdf");
  // The first two rows fail at the same folder: once it is the destination itself, once it is the
  // parent part of a PDF path. The third gets past the folder step and fails at the file, so its
  // message names source and target.
  const struct {
    CReportDest dest;
    std::string source;
    std::string error;
  } cases[] = {
      {Folder(file), source, "Copying Report: Cannot create folder " + file + "/"},
      {Folder(file + "/r.pdf", CReportFormat::kPDF), report,
       "Copying Report: Cannot create folder " + file + "/"},
      {Folder(m_temp.Str() + "links/r.pdf", CReportFormat::kPDF), report,
       "Copying Report: Cannot copy file " + report + "\nto " + m_temp.Str() + "links/r.pdf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dest.DirPath);
    // A failure leaves the analyzer cancelled and its error set. Without the reset the next row
    // would start as a stopped run with the old error.
    m_analyzer->Context().Reset();
    CopyReport(*m_analyzer, c.source, c.dest);
    EXPECT_TRUE(m_analyzer->IsCancelled());
    EXPECT_EQ(Error(), c.error);
  }
  EXPECT_EQ(TempDir::ReadFile(victim), "keep me");
}

TEST_F(DeliveryTest, CancelDuringACopyAddsNoError) {
  const std::string source = HtmlReport("run");
  // The colon and blank matter: "Copying report files..." does not begin with this, so the cancel
  // comes at the first byte count, when copying is already under way.
  m_sink.cancelAt = "Copying report files: ";
  CopyReport(*m_analyzer, source, Folder(m_temp.Str() + "out"));
  EXPECT_TRUE(m_analyzer->IsCancelled());
  // The message comes from the cancel itself. A copy that treated the interruption as its own
  // failure would show the caption "Copying Report" here.
  EXPECT_EQ(Error(), ": Cancel");
  EXPECT_FALSE(m_sink.Saw("error Copying Report"));
}

// The list of destinations: a failing folder (a file stands in its place) and a good one.
class DeliveryListTest : public DeliveryTest {
 protected:
  void SetUp() override {
    DeliveryTest::SetUp();
    m_runFolder = m_temp.Str() + "run/";
    // The run folder holds numbered working folders. With a single HTML format the number is 1, so
    // the report has to lie in run/1.
    HtmlReport("run/1");
    m_blocker = m_temp.WriteFile("blocker", "x").string();
    // Makes the delivery go through reportDests instead of serving the main destination alone.
    m_profile->mainReportDest.Dest = CReportDest::kSeveral;
    CReportDest disabled = Folder(m_temp.Str() + "disabled");
    disabled.DestEnabled = false;
    CReportDest server;
    server.Dest = CReportDest::kWebServer;
    // The order carries the tests: two entries to skip, then the failing one, then the good one.
    // The good folder is reached only if the loop goes on after the failure.
    m_profile->reportDests = {disabled, server, Folder(m_blocker), Folder(m_temp.Str() + "good")};
    m_formats = {CReportFormat()};
    // Both callbacks only collect their texts, so a test can tell how often and with what they
    // were called.
    m_settings.errorRecord = [this](const std::string& text) { m_records.push_back(text); };
    m_settings.reportDelivered = [this](const std::string& where) { m_delivered.push_back(where); };
  }
  // Runs the list once and returns the flag that DeliverReport sets through its reference when a
  // destination failed and the run went on.
  bool Deliver() {
    bool passedOver = false;
    DeliverReport(*m_analyzer, m_settings, m_runFolder, m_formats, passedOver);
    return passedOver;
  }

  std::string m_runFolder;
  std::string m_blocker;
  std::vector<CReportFormat> m_formats;
  ReportRunSettings m_settings;
  std::vector<std::string> m_records;
  std::vector<std::string> m_delivered;
};

TEST_F(DeliveryListTest, QuietRunRecordsTheFailureAndServesTheNext) {
  m_settings.quiet = true;
  EXPECT_TRUE(Deliver());
  // Disabled and web-server entries leave no trace.
  EXPECT_EQ(m_sink.Stages(),
            (std::vector<std::string>{"Copying Report to " + m_blocker,
                                      "Copying Report to " + m_temp.Str() + "good"}));
  // The record adds the profile name to the error text, since a quiet run can have nobody watching
  // to see which profile it belongs to. The interactive error below has no such addition.
  EXPECT_EQ(m_records, std::vector<std::string>{"Copying Report: Cannot create folder " +
                                                m_blocker + "/ (analyzing profile \"Multi\")"});
  // After the record the failure is cleared; a cancelled analyzer would not serve the next
  // destination.
  EXPECT_FALSE(m_analyzer->IsCancelled());
  EXPECT_FALSE(m_analyzer->Context().HasError());
  // For an HTML report the path handed on is the index page, not the folder. The blocked
  // destination must not be reported as delivered.
  EXPECT_EQ(m_delivered, std::vector<std::string>{m_temp.Str() + "good/index.htm"});
  EXPECT_TRUE(fs::exists(m_temp.Str() + "good/index.htm"));
  EXPECT_FALSE(fs::exists(m_temp.Str() + "disabled"));
}

// The same list without the quiet flag: the failure stays in the analyzer, nothing is recorded,
// and the good folder after it is not even created.
TEST_F(DeliveryListTest, InteractiveRunStopsAtTheFailure) {
  EXPECT_FALSE(Deliver());
  EXPECT_TRUE(m_analyzer->IsCancelled());
  EXPECT_EQ(Error(), "Copying Report: Cannot create folder " + m_blocker + "/");
  EXPECT_TRUE(m_records.empty());
  EXPECT_TRUE(m_delivered.empty());
  EXPECT_FALSE(fs::exists(m_temp.Str() + "good"));
}

TEST_F(DeliveryListTest, CancelIsNeverRecordedEvenAfterAnEarlierFailure) {
  // The first failure is recorded and cleared; the cancel during the second copy ends the loop
  // without a record, and a third destination is never tried.
  m_settings.quiet = true;
  m_profile->reportDests.push_back(Folder(m_temp.Str() + "third"));
  // The blocked folder fails before any byte is copied, so this text first appears during the copy
  // to the good folder.
  m_sink.cancelAt = "Copying report files: ";
  // True because of the blocked folder, which was passed over before the cancel came.
  EXPECT_TRUE(Deliver());
  EXPECT_EQ(m_records.size(), 1u);
  EXPECT_TRUE(m_analyzer->IsCancelled());
  // IsCancelled alone proves little, as a plain failure sets it too (see the interactive test).
  // The request flag is checked as well.
  EXPECT_TRUE(m_analyzer->IsCancelRequested());
  EXPECT_TRUE(m_delivered.empty());
  EXPECT_FALSE(fs::exists(m_temp.Str() + "third"));
}

// UploadReportFTP against the test server: a writing user and anonymous writing, a folder whose
// CWD is denied, and a log of the commands the server received.
class UploadTest : public DeliveryTest {
 protected:
  void SetUp() override {
    DeliveryTest::SetUp();
    m_year = m_profile->ExpandDateMacros("%yyyy%");
    // The folder exists on disk, so entering it fails only because the server denies it. Its name
    // holds the year to match a destination path written with the macro.
    fs::create_directories(m_temp.Str() + "ftp/locked-" + m_year);
    m_commands = m_temp.Str() + "commands.txt";
  }
  // Not called by SetUp, because tests pass their own server options. It has to come before Ftp(),
  // which reads the port of the running server.
  void StartServer(std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {test::TestDataPath("servers/ftp_test_server.py"),
                                     "--dir",
                                     m_temp.Str() + "ftp",
                                     "--user",
                                     "up",
                                     "--password",
                                     "pa55word",
                                     "--anonymous",
                                     "--write",
                                     "--denied",
                                     "/locked-" + m_year,
                                     "--command-log",
                                     m_commands};
    args.insert(args.end(), extra.begin(), extra.end());
    m_server =
        std::make_unique<TestServer>(args, m_temp.Str() + "server.log", test::kScriptPortPattern);
  }
  CReportDest Ftp(const std::string& path, const std::string& user = "up",
                  const std::string& password = "pa55word") const {
    CReportDest dest;
    dest.Dest = CReportDest::kFTP;
    dest.FTPServer = "127.0.0.1";
    // The port is known only once the server runs, so a destination cannot be built before
    // StartServer().
    dest.FTPPort = m_server->Port();
    dest.FTPUserName = user;
    dest.FTPPassword = password;
    dest.FTPPassiveMode = true;
    dest.FTPPath = path;
    // Switched on for all uploads here, so the step that removes old files also runs where the
    // remote folder is new or empty.
    dest.DeleteOldReport = true;
    return dest;
  }
  // How many commands of one verb the command log holds.
  int Count(const std::string& verb) {
    const std::string log = TempDir::ReadFile(m_commands);
    int n = 0;
    // Only a verb at the start of a log line counts. In "MKD a" followed by "STOR MKD b" the
    // second MKD has a blank before it, so the result is 1.
    for (std::size_t at = log.find(verb + " "); at != std::string::npos;
         at = log.find(verb + " ", at + 1)) {
      if (at == 0 || log[at - 1] == '\n') ++n;
    }
    return n;
  }
  // Maps a path on the server to the folder it serves on disk, so results can be checked without a
  // second FTP session.
  std::string Remote(const std::string& path) const { return m_temp.Str() + "ftp/" + path; }

  std::unique_ptr<TestServer> m_server;
  std::string m_commands;
  std::string m_year;
};

TEST_F(UploadTest, FolderUploadsAndTheirRemoteFolders) {
  StartServer();
  const std::string source = HtmlReport("run");
  const struct {
    const char* what;
    CReportDest dest;
    std::string folder;  // where the report lands
    int mkd;             // MKD of the report folder (sub-folders not counted)
  } cases[] = {
      // Anonymous whatever the password; active mode; an absolute path that exists.
      {"anonymous", Ftp("/", "", "ignored"), "", 0},
      {"new last folder", Ftp("reports/%yyyy%"), "reports/" + m_profile->ExpandDateMacros("%yyyy%"),
       1},
      {"blanks and non-ASCII", Ftp("/r\xC3\xA9sultats de mai/"), "r\xC3\xA9sultats de mai", 1},
  };
  // Only the parent is made here. The upload then has to create the last folder itself, which
  // gives the single MKD of the second row.
  fs::create_directories(Remote("reports"));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.what);
    CReportDest dest = c.dest;
    // The first row runs in active mode, the other two in passive mode, so both kinds of data
    // connection are covered.
    dest.FTPPassiveMode = i != 0;
    // The commands are counted per row, so the log of the row before has to go.
    fs::remove(m_commands);
    m_sink.lines.clear();
    UploadReportFTP(*m_analyzer, source, dest);
    ASSERT_FALSE(m_analyzer->IsCancelled()) << Error();
    // The slash is added only for a named folder; the root row keeps an empty prefix.
    const std::string folder = c.folder.empty() ? "" : c.folder + "/";
    EXPECT_EQ(TempDir::ReadFile(Remote(folder + "index_files/General.htm")),
              "<html>general</html>\r\n");
    EXPECT_TRUE(fs::exists(Remote(folder + "index.htm")));
    EXPECT_FALSE(fs::exists(Remote(folder + "Report.zip")));
    EXPECT_FALSE(fs::exists(Remote(folder + "index_files/mail.ZIP")));
    EXPECT_FALSE(fs::exists(Remote(folder + "index_files/deeper")));
    EXPECT_EQ(Count("MKD"), c.mkd + 1);  // and index_files
    EXPECT_EQ(m_sink.Stages(),
              std::vector<std::string>{"Uploading Report to " + dest.GetDescription()});
    const std::string total = FormatByteSize(kHtmlBytes);
    EXPECT_EQ(LastProgress(), "Uploading report files: " + total + " of " + total + " (100%)");
  }
}

TEST_F(UploadTest, RemoteFolderFailuresAndTheLogon) {
  StartServer();
  const std::string source = HtmlReport("run");
  // A port that refuses connections: bound, never listening.
  const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  // The port is left at zero, which lets the system choose a free one; getsockname() then tells
  // which.
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(socket, reinterpret_cast<sockaddr*>(&address), length), 0);
  ASSERT_EQ(::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length), 0);
  CReportDest unreachable = Ftp("/");
  unreachable.FTPPort = ntohs(address.sin_port);
  // The mkd column tells the rows apart: a denied folder is not followed by an attempt to create
  // it, missing parents lead to one attempt that the server rejects, and a failed logon never gets
  // that far. The messages show the path as it was entered, with the macro.
  const struct {
    const char* what;
    CReportDest dest;
    int mkd;
    std::string error;
  } cases[] = {
      {"denied", Ftp("/locked-%yyyy%"), 0,
       "Uploading: Cannot change the current remote folder to \"/locked-%yyyy%\""},
      {"missing parents", Ftp("a/b/%yyyy%"), 1,
       "Uploading: Cannot change the current remote folder to \"a/b/%yyyy%\""},
      {"wrong password", Ftp("/", "up", "Wr0ngS3cret"), 0, "Uploading: Cannot login to 127.0.0.1"},
      {"unreachable", unreachable, 0, "Uploading: Cannot login to 127.0.0.1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(m_commands);
    m_sink.lines.clear();
    m_analyzer->Context().Reset();
    UploadReportFTP(*m_analyzer, source, c.dest);
    EXPECT_TRUE(m_analyzer->IsCancelled());
    EXPECT_EQ(Error(), c.error);
    EXPECT_EQ(Count("MKD"), c.mkd);
    EXPECT_EQ(Count("STOR"), 0);
    // The password must not turn up in any stage, progress or error text, and that includes the
    // wrong one.
    for (const std::string& line : m_sink.lines) {
      EXPECT_EQ(line.find(c.dest.FTPPassword), std::string::npos) << line;
    }
  }
  // The upload creates only the last folder of a path, never its parents.
  EXPECT_FALSE(fs::exists(Remote("a")));
  ::close(socket);
}

TEST_F(UploadTest, DroppedDataConnectionFailsTheFile) {
  StartServer({"--drop-after", "1000"});
  // Far more than the server lets through before it drops the connection, so the file cannot
  // arrive complete.
  m_temp.WriteFile("big/index.htm", std::string(4000000, 'x'));
  UploadReportFTP(*m_analyzer, m_temp.Str() + "big/", Ftp("/"));
  EXPECT_TRUE(m_analyzer->IsCancelled());
  EXPECT_TRUE(Error().starts_with("Uploading: Cannot upload file index.htm\n\n")) << Error();
  // Together with the check above this means that some reason follows the blank line; its wording
  // is left open.
  EXPECT_GT(Error().size(), std::string("Uploading: Cannot upload file index.htm\n\n").size());
}

TEST_F(UploadTest, OldFilesGoByCaseSensitiveMasks) {
  StartServer();
  const std::string source = HtmlReport("run");
  CReportDest dest = Ftp("site");
  // A first upload: no files folder to list, no error.
  UploadReportFTP(*m_analyzer, source, dest);
  ASSERT_FALSE(m_analyzer->IsCancelled()) << Error();
  EXPECT_EQ(Count("DELE"), 0);

  // Old.htm, old.png and x-Menu.js match the masks for report files. KEEP.HTM differs only in
  // letter case and notes.txt in type, so those two have to stay.
  for (const char* name : {"Old.htm", "KEEP.HTM", "old.png", "x-Menu.js", "notes.txt"}) {
    m_temp.WriteFile(std::string("ftp/site/index_files/") + name, "old");
  }
  UploadReportFTP(*m_analyzer, source, dest);
  ASSERT_FALSE(m_analyzer->IsCancelled()) << Error();
  EXPECT_FALSE(fs::exists(Remote("site/index_files/Old.htm")));
  EXPECT_FALSE(fs::exists(Remote("site/index_files/old.png")));
  EXPECT_FALSE(fs::exists(Remote("site/index_files/x-Menu.js")));
  EXPECT_TRUE(fs::exists(Remote("site/index_files/KEEP.HTM")));
  EXPECT_TRUE(fs::exists(Remote("site/index_files/notes.txt")));
  // It shares its extension with the deleted old.png, yet must be present at the end: the clean-up
  // may not cost the report its own files.
  EXPECT_TRUE(fs::exists(Remote("site/index_files/chart.png")));

  // A pages extension of "*" would match everything: nothing is deleted.
  dest.CustomHTMLReportFormat = true;
  dest.HTMLCustomReportPagesExt = true;
  dest.HTMLReportPagesExt = "*";
  // The log goes on growing over the three uploads, so only a comparison with the earlier count
  // shows that this one deleted nothing.
  const int before = Count("DELE");
  UploadReportFTP(*m_analyzer, source, dest);
  EXPECT_EQ(Count("DELE"), before);
  EXPECT_TRUE(fs::exists(Remote("site/index_files/notes.txt")));
}

TEST_F(UploadTest, PdfGoesUnderTheWholeExpandedPath) {
  StartServer();
  // Made in advance because a PDF upload creates no remote folder; the MKD count of zero below
  // confirms it.
  fs::create_directories(Remote("pdf"));
  const std::string report = m_temp.WriteFile("run/Report.pdf", "%PDF-1.4 fixture").string();
  CReportDest dest = Ftp("pdf/%yyyy%.pdf");
  dest.ReportFormat = CReportFormat::kPDF;
  dest.FTPPassiveMode = false;
  UploadReportFTP(*m_analyzer, report, dest);
  ASSERT_FALSE(m_analyzer->IsCancelled()) << Error();
  EXPECT_EQ(TempDir::ReadFile(Remote(m_profile->ExpandDateMacros("pdf/%yyyy%.pdf"))),
            "%PDF-1.4 fixture");
  // A PDF is stored under its full path without entering the folder first, unlike an HTML report.
  EXPECT_FALSE(m_sink.Saw("Changing current remote folder..."));
  EXPECT_EQ(Count("MKD"), 0);

  // A missing folder fails with the file name and the server's reply.
  dest.FTPPath = "nowhere/r.pdf";
  UploadReportFTP(*m_analyzer, report, dest);
  EXPECT_TRUE(m_analyzer->IsCancelled());
  EXPECT_TRUE(Error().starts_with("Uploading: Cannot upload file r.pdf\n\n")) << Error();
}

TEST_F(UploadTest, CancelFromAnotherThreadDuringAThrottledUploadAddsNoError) {
  StartServer({"--throttle", "20000"});
  m_temp.WriteFile("big/index.htm", std::string(400000, 'x'));
  // The sink sees the first byte counts on this thread; the cancel comes from another one.
  std::atomic<bool> started{false};
  struct Watch : IProgressSink {
    std::atomic<bool>& started;
    explicit Watch(std::atomic<bool>& s) : started(s) {}
    void OnStage(const std::string&) override {}
    void OnProgress(const std::string& text, int, bool) override {
      // With the colon only the texts with byte counts match, so the cancel cannot come before the
      // transfer has begun.
      if (text.starts_with("Uploading report files:")) started.store(true);
    }
    void OnError(const std::string&, const std::string&, const std::string&) override {}
  } watch(started);
  // The fixture's analyzer is tied to the recording sink, so this test needs one of its own for
  // the watch.
  CAnalyzer analyzer(*m_profile, *m_options, &watch);
  std::jthread canceller([&](std::stop_token stop) {
    // The stop request ends the wait if the upload fails before any byte count; otherwise the join
    // below would never return.
    while (!stop.stop_requested() && !started.load()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!stop.stop_requested()) analyzer.Cancel();
  });
  UploadReportFTP(analyzer, m_temp.Str() + "big/", Ftp("slow"));
  canceller.request_stop();
  canceller.join();
  EXPECT_TRUE(analyzer.IsCancelled());
  EXPECT_EQ(analyzer.Context().GetError().message, "Cancel");
  EXPECT_EQ(analyzer.Context().GetError().caption, "");
  // The transfer was interrupted, not waited for.
  std::error_code ec;
  // With the error code a missing file does not throw. It is as good as a short one here: either
  // way the transfer did not complete.
  const uintmax_t size = fs::file_size(Remote("slow/index.htm"), ec);
  EXPECT_TRUE(ec || size < 400000u) << size;
}

}  // namespace
}  // namespace qvx

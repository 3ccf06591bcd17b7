// tools/analyze over Apache's stock virtual-host log, "%v:%p %h %l %u %t \"%r\" %>s %O
// \"%{Referer}i\" \"%{User-Agent}i\"": a generated Combined log with "www.example.com:443 " in
// front of every line gives, read as Auto and as Domain + Combined, the Summary of the plain log,
// and its site in the Virtual Domains table.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

#include "../../common/Shell.h"
#include "../../common/TempDir.h"

namespace qvx {
namespace {

using test::RunShell;
using test::ShellQuote;

constexpr char kSummary[] = "3FC81B09-E98F-4DCD-84EB-ACFA39AFC8C5";
constexpr char kVirtualDomains[] = "B4DF6864-54AC-4AD0-B9C3-E4CD223933EF";

// The dump lines of one table, from its "table" line to its "end" line.
std::string TableBlock(const std::string& dump, const std::string& id) {
  const std::size_t start = dump.find("table\t" + id + "\t");
  if (start == std::string::npos) return std::string();
  const std::size_t end = dump.find("\nend\n", start);
  return dump.substr(start, end == std::string::npos ? std::string::npos : end + 5 - start);
}

class VirtualHostLog : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(Dir() + "data/Config");
    for (const auto& entry : std::filesystem::directory_iterator(QVX_SOURCE_DATA_DIR "/Config")) {
      std::filesystem::copy_file(entry.path(),
                                 Dir() + "data/Config/" + entry.path().filename().string());
    }
    ASSERT_EQ(RunShell("python3 " + ShellQuote(QVX_LOG_GENERATOR) +
                       " --lines 3000 --seed 3 --days 2 -o " + ShellQuote(Dir() + "plain.log"))
                  .first,
              0);
    std::ifstream plain(Dir() + "plain.log");
    std::ofstream vhost(Dir() + "vhost.log");
    for (std::string line; std::getline(plain, line);) {
      vhost << "www.example.com:443 " << line << '\n';
    }
  }

  std::string Dir() const { return m_temp.Str(); }

  // Analyses the log as the format keys say and dumps the Summary and the Virtual Domains table.
  std::string Dump(const std::string& name, const std::string& log, const std::string& format) {
    m_temp.WriteFile(
        name + ".pfl",
        "[Profile]\nName=" + name + "\n[Logs]\nSource=0\nFilePath=" + Dir() + log + "\n" + format +
            "[Report]\nCustomReportContents=1\n[ReportContents]\n"
            "Count=2\nName0=" +
            kSummary + "_Table\nShow0=1\nName1=" + kVirtualDomains + "_Table\nShow1=1\n");
    std::string dump;
    for (const char* table : {kSummary, kVirtualDomains}) {
      const auto [status, out] = RunShell("TZ=UTC QUORVEX_DATA=" + ShellQuote(Dir() + "data") +
                                          " " + ShellQuote(test::ToolPath("analyze")) + " --db " +
                                          ShellQuote(Dir() + name + ".db") + " --dump " + table +
                                          " " + ShellQuote(Dir() + name + ".pfl") + " 2>/dev/null");
      EXPECT_EQ(status, 0) << name;
      dump += out;
    }
    return dump;
  }

  test::TempDir m_temp;
};

TEST_F(VirtualHostLog, SitePrefixGivesThePlainSummaryAndTheSite) {
  const std::string plain = Dump("plain", "plain.log", "LogFormat-Format=0\n");
  const std::string summary = TableBlock(plain, kSummary);
  ASSERT_NE(summary.find("row\tTotal Hits\t3000\n"), std::string::npos) << plain;
  EXPECT_EQ(TableBlock(plain, kVirtualDomains).find("www.example.com"), std::string::npos);

  const std::pair<const char*, const char*> formats[] = {
      {"auto", "LogFormat-Format=0\n"},
      {"domain-combined", "LogFormat-Format=1\nLogFormat-FormatSubType=3\n"},
  };
  for (const auto& [name, format] : formats) {
    SCOPED_TRACE(name);
    const std::string dump = Dump(name, "vhost.log", format);
    EXPECT_EQ(TableBlock(dump, kSummary), summary);
    EXPECT_NE(TableBlock(dump, kVirtualDomains).find("row\t1\twww.example.com\t3000\t"),
              std::string::npos)
        << dump;
  }
}

}  // namespace
}  // namespace qvx

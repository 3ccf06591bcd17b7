// The system's packaged country database (Debian's geoip-database in /usr/share/GeoIP/) used
// when the options name "%Default%" and the data root's Config folder holds no database: the
// Most Active Countries of a log of public addresses, through analyze, name the countries that
// geoiplookup (geoip-bin) names for the same addresses.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "../common/Shell.h"
#include "../common/TempDir.h"

namespace qvx {
namespace {

namespace fs = std::filesystem;
using test::RunShell;
using test::ShellQuote;

constexpr char kPackagedDatabase[] = "/usr/share/GeoIP/GeoIP.dat";
constexpr char kGeoIPLookup[] = "/usr/bin/geoiplookup";
constexpr char kMostActiveCountries[] = "E53169DB-B34B-4E8C-94FC-D4CE60FA544F";

// The country code geoiplookup gives for an address; "" when it finds none.
std::string GeoIPLookupCode(const std::string& address) {
  const auto [status, out] = RunShell(std::string(kGeoIPLookup) + " -f " +
                                      ShellQuote(kPackagedDatabase) + " " + ShellQuote(address));
  EXPECT_EQ(status, 0) << out;
  const std::size_t colon = out.find(": ");
  if (colon == std::string::npos || out.compare(colon + 2, 8, "IP Addre") == 0) return "";
  return out.substr(colon + 2, 2);
}

// Country names by lower-case code, as the data root's Domains.cfg gives them.
std::map<std::string, std::string> CountryNames(const std::string& domainsFile) {
  std::map<std::string, std::string> names;
  std::istringstream in(test::TempDir::ReadFile(domainsFile));
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::size_t eq = line.find('=');
    if (eq == 2 && !names.count(line.substr(0, 2))) names[line.substr(0, 2)] = line.substr(3);
  }
  return names;
}

TEST(SystemGeoIPDatabase, DefaultFindsThePackagedCountryDatabase) {
  if (!fs::exists(kPackagedDatabase) || !fs::exists(kGeoIPLookup)) {
    GTEST_SKIP() << "geoip-database or geoip-bin is not installed";
  }
  test::TempDir temp;
  const std::string data = temp.Str() + "data/";
  // The shipped Config folder: rule files and table definitions, no geolocation database.
  fs::create_directories(data + "Config");
  for (const auto& entry : fs::directory_iterator(QVX_SOURCE_DATA_DIR "/Config")) {
    fs::copy_file(entry.path(), data + "Config/" + entry.path().filename().string());
  }
  ASSERT_FALSE(fs::exists(data + "Config/Main.cfg"));  // the options say "%Default%"
  const std::string env = "TZ=UTC QUORVEX_DATA=" + ShellQuote(data) + " ";

  // The options still name "%Default%"; the database chosen is one of the system's.
  const auto [dumpStatus, dump] =
      RunShell(env + ShellQuote(test::ToolPath("optdump")) + " --geoip");
  ASSERT_EQ(dumpStatus, 0);
  EXPECT_TRUE(dump.rfind("city\t/usr/share/GeoIP/", 0) == 0 ||
              dump.rfind("city\t/var/lib/GeoIP/", 0) == 0)
      << dump;

  // Public addresses of several countries (one twice) and a private one.
  const std::vector<std::string> addresses = {
      "8.8.8.8",      "81.2.69.142",  "212.58.244.1", "193.0.6.139", "200.160.2.3",
      "202.12.27.33", "211.43.200.1", "88.198.1.1",   "10.1.2.3",
  };
  std::string log;
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    log += addresses[i] + " - - [05/Jan/2024:10:" + std::to_string(10 + i) + ":00 +0000] \"GET /p" +
           std::to_string(i) +
           ".html HTTP/1.1\" 200 100 \"-\" \"Mozilla/5.0 (X11; Linux x86_64) Firefox/120.0\"\n";
  }
  const std::string pfl =
      temp.WriteFile("t.pfl",
                     "[Profile]\nName=t\n[General]\nDomain=www.example.com\n[Logs]\n"
                     "Source=0\nFilePath=" +
                         temp.WriteFile("a.log", log).string() + "\n")
          .string();
  const auto [status, out] =
      RunShell(env + ShellQuote(test::ToolPath("analyze")) + " --workers 1 --dump " +
               kMostActiveCountries + " " + ShellQuote(pfl) + " 2>/dev/null");
  ASSERT_EQ(status, 0) << out;

  const std::map<std::string, std::string> names = CountryNames(data + "Config/Domains.cfg");
  std::map<std::string, long long> expected;
  for (const std::string& address : addresses) {
    std::string code = GeoIPLookupCode(address);
    for (char& c : code) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (code == "gb") code = "uk";  // the program names the United Kingdom "UK"
    const auto name = names.find(code);
    ++expected[code.empty() || name == names.end() ? "Unknown" : name->second];
  }
  EXPECT_GT(expected.size(), 5u);  // the packaged database told several countries apart

  std::map<std::string, long long> shown;
  std::istringstream in(out);
  bool inTable = false;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(std::string("table\t") + kMostActiveCountries + "\tTable\t", 0) == 0) {
      inTable = true;
    } else if (line == "end") {
      inTable = false;
    } else if (inTable && line.rfind("row\t", 0) == 0) {
      std::vector<std::string> fields;
      std::istringstream cells(line);
      for (std::string cell; std::getline(cells, cell, '\t');) fields.push_back(cell);
      ASSERT_GE(fields.size(), 4u) << line;
      shown[fields[2]] = std::stoll(fields[3]);
    }
  }
  EXPECT_EQ(shown, expected) << out;
}

}  // namespace
}  // namespace qvx

// Test fixture for the start-up load: the test's data root filled from the fixture data root
// tests/data/options/full, and the two caches that load at start-up filled through their own
// classes. Single-threaded use.
#pragma once

#include <filesystem>
#include <string>

#include "../../common/IgnoreListCases.h"
#include "../../common/OptionsFixture.h"
#include "foundation/text/TextUtils.h"
#include "loginput/DNSCache.h"
#include "loginput/LogDownloadCache.h"

namespace qvx::test {

class OptionsRootTest : public OptionsFixture {
 protected:
  std::string Config() const { return DataRoot() + "Config/"; }
  void CopyFullRoot() const {
    std::filesystem::copy(FullOptionsRoot(), DataRoot(),
                          std::filesystem::copy_options::recursive |
                              std::filesystem::copy_options::overwrite_existing);
  }
  void WriteConfig(const std::string& name, const std::string& text) const {
    m_temp.WriteFile("data/Config/" + name, text);
  }
  // Two host names in the DNS cache and one downloaded log in the default cache folder.
  void FillLoadedCaches() const {
    CDNSCache dns(Config() + "DNSCache.dat");
    dns.Add(ParseIPv4("192.0.2.1", false), "a.example");
    dns.Add(ParseIPv4("192.0.2.2", false), "b.example");
    ASSERT_TRUE(dns.Save());
    CLogDownloadCache download;
    ASSERT_TRUE(download.EnsureFolders());
    m_temp.WriteFile("data/LogCache/DownloadCache/a.log", "log");
    download.AddEntry("http://logs.example/a.log", download.GetDownloadFolder() + "a.log", "1");
    ASSERT_TRUE(download.Save());
  }
};

}  // namespace qvx::test

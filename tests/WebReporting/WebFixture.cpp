#include "WebFixture.h"

#include <cstdio>
#include <filesystem>
#include <memory>

#include "../common/Shell.h"
#include "app/core/web/WebServerConfig.h"

namespace qvx::test {

namespace {

namespace fs = std::filesystem;

std::string LogOf(int hosts) {
  std::string log;
  for (int i = 0; i < hosts; ++i) {
    char line[200];
    std::snprintf(line, sizeof line,
                  "10.0.0.%d - - [01/Mar/2024:10:%02d:00 +0000] \"GET /p%d.html HTTP/1.1\" 200 "
                  "100 \"-\" \"Mozilla/5.0\"\n",
                  i + 1, i, i);
    log += line;
  }
  return log;
}

void WriteProfile(const TempDir& temp, const std::string& name, const std::string& report) {
  temp.WriteFile(name + ".log", LogOf(4));
  temp.WriteFile("data/Profiles/" + name + ".pfl",
                 "[Profile]\nName=" + name + "\n[General]\nDomain=www.shop.example\n[Logs]\n" +
                     "Source=0\nFilePath=" + temp.Str() + name + ".log\n[TimeRange]\nType=0\n" +
                     "[Report]\n" + report);
}

void Analyse(const TempDir& temp, const std::string& name) {
  const int status =
      RunShell("TZ=UTC QUORVEX_DATA=" + ShellQuote(temp.Str() + "data/") + " " +
               ShellQuote(QVX_QUORVEX_EXE) + " " + ShellQuote(name) + " >/dev/null 2>&1")
          .first;
  if (status != 0) throw std::runtime_error("the fixture analysis of " + name + " failed");
}

}  // namespace

const std::string& WebFixtureRoot() {
  static const std::unique_ptr<TempDir> temp = [] {
    auto made = std::make_unique<TempDir>();
    WriteProfile(*made, "Shop", "Dest=4\nServerUsers=anna\n");
    WriteProfile(*made, "Staff", "Dest=4\n");
    WriteProfile(*made, "Draft", "Dest=0\nDirPath=" + made->Str() + "report/\n");
    for (const char* name : {"Shop", "Staff"}) Analyse(*made, name);
    WebServerSettings settings;
    CServerUser anna;
    anna.Name = "anna";
    anna.PasswordHash = HashServerPassword("annapw");
    CServerUser boss;
    boss.Name = "boss";
    boss.PasswordHash = HashServerPassword("bosspw");
    boss.bAllProfiles = true;
    CServerUser office;
    office.Name = "OFFICE\\*";
    office.Kind = CServerUser::kWindows;
    settings.Users = {anna, boss, office};
    if (!WriteWebServerConfig(settings, made->Str() + "data/WebServer/WebServer.cfg")) {
      throw std::runtime_error("cannot write the fixture's WebServer.cfg");
    }
    return made;
  }();
  static const std::string root = temp->Str() + "data/";
  return root;
}

void WebFixtureTest::SetUp() {
  TempDirTest::SetUp();
  fs::copy(WebFixtureRoot(), DataRoot(), fs::copy_options::recursive);
}

}  // namespace qvx::test

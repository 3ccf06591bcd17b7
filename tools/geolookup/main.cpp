// geolookup [--db FILE] [--org-db FILE] [--custom FILE]
//
// Reads one IPv4 address per line on standard input and prints, for each, one line
//   country code<TAB>region<TAB>city<TAB>organisation
// as the analysis answers it. --db is a ".dat" or ".mmdb" city or country database, --org-db an
// organisation database, --custom a settings file in the form of Main.cfg whose
// [CustomGeoIPEntries] section holds the custom entries; --db, --custom or both must be given.
// A line that is no address gets an empty answer (and a warning on standard error), so output
// lines match input lines. Exit status 1 when a file cannot be read or the output cannot be
// written, 2 for a wrong command line.
#include <iostream>
#include <memory>
#include <string>

#include "../common/OutputCheck.h"
#include "foundation/files/IniFile.h"
#include "foundation/options/Options.h"
#include "foundation/rules/Domains.h"
#include "foundation/text/TextUtils.h"
#include "loginput/GeoIPLocator.h"

namespace {

int Usage() {
  std::cerr << "usage: geolookup [--db FILE] [--org-db FILE] [--custom FILE] < addresses\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string db, orgDb, custom;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) return Usage();
    if (arg == "--db") {
      db = argv[++i];
    } else if (arg == "--org-db") {
      orgDb = argv[++i];
    } else if (arg == "--custom") {
      custom = argv[++i];
    } else {
      return Usage();
    }
  }
  if (db.empty() && custom.empty()) return Usage();

  qvx::CDomains domains;
  qvx::CGeoIPLocator locator;
  locator.SetDomains(&domains);
  locator.OpenDatabases(db, orgDb);
  for (const std::string& error : locator.GetOpenErrors()) std::cerr << error << "\n";
  if (!locator.GetOpenErrors().empty()) return 1;
  if (!db.empty() && !locator.IsCityDatabaseOpen()) {
    std::cerr << "Cannot open geolocation database " << db << "\n";
    return 1;
  }
  if (!custom.empty()) {
    qvx::CIniFile ini(custom);
    if (!ini.ReadFile()) {
      std::cerr << "Cannot open file " << custom << "\n";
      return 1;
    }
    // The options object reads the entries exactly as the program reads Main.cfg.
    auto options = std::make_unique<qvx::COptions>();
    options->ReadMainCfg(ini);
    locator.SetCustomEntries(options->customGeoIPEntries);
  }

  std::string line;
  qvx::IPGeoInfo info;
  while (std::getline(std::cin, line)) {
    const std::string text = qvx::TrimCopy(line);
    const uint32_t address = qvx::ParseIPv4(text, false);
    if (address == 0 && text != "0.0.0.0") {
      std::cerr << "geolookup: not an IPv4 address: " << text << "\n";
    }
    locator.Lookup(address, info);
    std::cout << info.Country << '\t' << info.State << '\t' << info.City << '\t' << info.Org
              << '\n';
  }
  return qvx::tools::OutputWritten("geolookup") ? 0 : 1;
}

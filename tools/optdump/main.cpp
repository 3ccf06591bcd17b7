// optdump                                  one line per part in load order: part<TAB>entries
// optdump --tables                         GUID<TAB>Enabled<TAB>Title per table, in list order
// optdump --ignored host|referrer TEXT...  1 (ignored) or 0 per text, one per line
// optdump --save                           saves the options; exit 1 and the error on failure
// optdump --geoip                          city<TAB>PATH and org<TAB>PATH: the geolocation
//                                          databases the options name ("%Default%" resolved;
//                                          empty PATH for none)
//
// Loads the program options from the data root ($QUORVEX_DATA) exactly as the program does at
// start-up. Exit 2 for a wrong command line.
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <string>

#include "app/core/program/ProgramOptions.h"
#include "foundation/options/IgnoreLists.h"
#include "foundation/options/OptionFunctions.h"

namespace {

int Usage() {
  std::cerr << "usage: optdump [--tables | --ignored host|referrer TEXT... | --save | --geoip]\n";
  return 2;
}

template <class Node>
std::size_t CountNodes(const Node* node) {
  std::size_t count = 0;
  for (; node != nullptr; node = node->next) ++count;
  return count;
}

void PrintParts(const qvx::CProgramOptions& po) {
  const qvx::COptions& o = po.options;
  const std::pair<const char*, std::size_t> parts[] = {
      {"domains", CountNodes(o.domains.GetDomainTable().Head())},
      {"tables", po.tableDefinitions.tables.size()},
      {"report-contents", po.reportContents.Items().size()},
      {"dashboard", po.dashboardItems.items.size()},
      {"dns-cache", po.dnsCache.Size()},
      {"download-cache", po.downloadCache.GetCount()},
      {"ignore-hosts", o.ignoreLists.hostEntries.size()},
      {"ignore-referrers", o.ignoreLists.referrerEntries.size()},
      {"os", o.osTable.GetRuleCount()},
      {"devices", o.deviceTable.GetRuleCount()},
      {"browsers", o.browserTable.GetRuleCount()},
      {"spiders", o.spiderTable.GetRuleCount()},
      {"search-engines", CountNodes(o.searchEngines.Head())},
  };
  for (const auto& [name, count] : parts) std::cout << name << '\t' << count << '\n';
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "--ignored") {
    if (argc < 3 || (std::strcmp(argv[2], "host") != 0 && std::strcmp(argv[2], "referrer") != 0)) {
      return Usage();
    }
  } else if (!mode.empty() &&
             (argc != 2 || (mode != "--tables" && mode != "--save" && mode != "--geoip"))) {
    return Usage();
  }
  try {
    qvx::CProgramOptions po;
    po.LoadAll();
    if (mode.empty()) {
      PrintParts(po);
    } else if (mode == "--tables") {
      for (const qvx::CCustomReportTable& table : po.tableDefinitions.tables) {
        std::cout << table.Id << '\t' << (table.Enabled ? 1 : 0) << '\t' << table.Title << '\n';
      }
    } else if (mode == "--ignored") {
      const bool host = std::strcmp(argv[2], "host") == 0;
      for (int i = 3; i < argc; ++i) {
        const bool ignored = host ? qvx::IsHostInIgnoreList(po.options.ignoreLists, argv[i])
                                  : qvx::IsReferrerInIgnoreList(po.options.ignoreLists, argv[i]);
        std::cout << (ignored ? 1 : 0) << '\n';
      }
    } else if (mode == "--geoip") {
      std::cout << "city\t" << qvx::GetGeoIPCityDatabasePath(po.options.GeoIPCityDatabasePath)
                << "\norg\t" << qvx::GetGeoIPOrgDatabasePath(po.options.GeoIPOrgDatabasePath)
                << '\n';
    } else if (!po.SaveAll()) {
      std::cerr << po.GetLastError() << '\n';
      return 1;
    }
    std::cout.flush();
    return std::cout ? 0 : 1;
  } catch (const std::exception& e) {
    std::cerr << "optdump: " << e.what() << '\n';
    return 1;
  }
}

// classify: reads one user-agent text per line on standard input and prints
//   browser<TAB>operating system<TAB>device type<TAB>spider
// (the version marker shown as a blank, an empty field where no rule names the text), using the
// rule files of data/Config/ or of --config FOLDER. With --no-versions the names are cut at the
// version marker, as tables without versions show them. With --referrers it reads referrer
// addresses and prints
//   search engine<TAB>search phrase
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "../common/OutputCheck.h"
#include "foundation/rules/AgentTable.h"
#include "foundation/rules/SearchEngines.h"

namespace {

void PrintUsage() {
  std::fprintf(stderr,
               "usage: classify [--config FOLDER] [--referrers] [--no-versions] < input\n"
               "  user agents (default): browser, system, device, spider per line\n"
               "  --no-versions: names without their versions\n"
               "  --referrers: search engine and search phrase per referrer line\n");
}

bool g_versions = true;

std::string Shown(const char* name) {
  if (name == nullptr) return std::string();
  std::string text(name);
  qvx::FindVersionSeparator(text, g_versions);
  return text;
}

void StripLineEnd(std::string& line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
}

bool LoadTable(qvx::CAgentTable& table, const std::string& folder, const char* file) {
  if (!table.Load(folder + file)) {
    std::fprintf(stderr, "classify: no rules read from %s%s\n", folder.c_str(), file);
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string folder = QVX_DEFAULT_CONFIG_DIR;
  bool referrers = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--config") == 0 && i + 1 < argc) {
      folder = argv[++i];
      if (!folder.empty() && folder.back() != '/') folder.push_back('/');
    } else if (std::strcmp(argv[i], "--referrers") == 0) {
      referrers = true;
    } else if (std::strcmp(argv[i], "--no-versions") == 0) {
      g_versions = false;
    } else {
      PrintUsage();
      return 2;
    }
  }

  std::ios::sync_with_stdio(false);
  std::string line;
  if (referrers) {
    qvx::CSearchEngines engines;
    if (!engines.Load(folder + "SearchEngines.cfg")) {
      std::fprintf(stderr, "classify: cannot read %sSearchEngines.cfg\n", folder.c_str());
      return 1;
    }
    std::string phrase;
    while (std::getline(std::cin, line)) {
      StripLineEnd(line);
      const qvx::CSearchEngineNode* engine = nullptr;
      const bool ok = qvx::GetSearchPhrase(engines, line, &engine, nullptr, phrase);
      std::cout << (engine ? engine->name : std::string()) << '\t' << (ok ? phrase : "") << '\n';
    }
    return qvx::tools::OutputWritten("classify") ? 0 : 1;
  }

  qvx::CAgentTable os, device, browser, spider;
  // Same order as the program loads them.
  bool ok = LoadTable(os, folder, "OperatingSystems.cfg");
  ok = LoadTable(device, folder, "DeviceTypes.cfg") && ok;
  ok = LoadTable(browser, folder, "Browsers.cfg") && ok;
  ok = LoadTable(spider, folder, "Spiders.cfg") && ok;
  if (!ok) return 1;
  while (std::getline(std::cin, line)) {
    StripLineEnd(line);
    std::cout << Shown(browser.Lookup(line)) << '\t' << Shown(os.Lookup(line)) << '\t'
              << Shown(device.Lookup(line)) << '\t' << Shown(spider.Lookup(line)) << '\n';
  }
  return qvx::tools::OutputWritten("classify") ? 0 : 1;
}

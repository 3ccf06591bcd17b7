// Entry point of the quorvex program.
#include <cstdio>
#include <cstring>
#include <exception>

#include "app/core/ProgramOptions.h"

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    // Until the command-line batch mode reads its arguments, an argument it would take must not
    // start the program as if none had been given.
    if (std::strcmp(argv[i], "--version") != 0) {
      std::fputs("usage: quorvex [--version]\n", stderr);
      return 2;
    }
  }
  if (argc > 1) {
    std::printf("Quorvex %s\n", QVX_VERSION);
    return 0;
  }
  try {
    // The one options object of the program, with the caches, the geolocation locator, the
    // table definitions, report contents and dashboard it owns. Building it prepares the data root
    // (on the first start it is populated from the program folder's default data); LoadAll reads
    // the option, rule and cache files; leaving this block saves the caches the run changed.
    // Everything that reads options gets this object (or its COptions) by reference.
    qvx::CProgramOptions programOptions;
    programOptions.LoadAll();
    std::printf("Quorvex %s\n", QVX_VERSION);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quorvex: %s\n", e.what());
    return 1;
  }
}

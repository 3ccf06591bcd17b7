// Entry point of the quorvex program.
#include <cstdio>
#include <cstring>
#include <exception>

#include "app/core/ProgramOptions.h"

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("Quorvex %s\n", QVX_VERSION);
      return 0;
    }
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

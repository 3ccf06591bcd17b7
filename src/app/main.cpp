// Entry point of the quorvex program.
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("Quorvex %s\n", QVX_VERSION);
      return 0;
    }
  }
  std::printf("Quorvex %s\n", QVX_VERSION);
  return 0;
}

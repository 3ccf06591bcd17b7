// dbdump: prints what an analysis database holds, opened read-only.
//   dbdump FILE.db                      logical path, stream, bytes, records, SHA-1 of the bytes
//   dbdump --records PATH/STREAM FILE.db  length and first 32 payload bytes (hex) per record
//   dbdump --log-states FILE.db         every field of every log file state
// Fields are tab-separated. Exit 1 with the database's error when it cannot be opened or a
// read meets damage.

#include <cstdio>
#include <string>
#include <vector>

#include "DbDump.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  std::string out, err;
  const int status = qvx::tools::RunDbDump(args, out, err);
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fputs(err.c_str(), stderr);
  return std::fflush(stdout) == 0 ? status : 1;
}

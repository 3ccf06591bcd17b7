// The developer tools' last step: making sure everything they printed reached standard output.
// Called once, from main, at the end.
#pragma once

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

namespace qvx::tools {

// Flushes std::cout and stdout. False, with "<tool>: cannot write output: <reason>" on standard
// error, when either could not be written (a full disk, a closed pipe), so a script never takes
// a cut-off output for a whole one.
inline bool OutputWritten(const char* tool) {
  errno = 0;
  std::cout.flush();
  const bool failed = !std::cout || std::fflush(stdout) != 0 || std::ferror(stdout) != 0;
  if (!failed) return true;
  const int error = errno;
  std::fprintf(stderr, "%s: cannot write output: %s\n", tool,
               error != 0 ? std::strerror(error) : "write error");
  return false;
}

}  // namespace qvx::tools

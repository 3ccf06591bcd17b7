// Test helper: runs code in a child process whose files may not grow past a size, so a write
// fails even when the tests run as root (folder permissions don't stop root).
#pragma once

#include <sys/resource.h>

#include <functional>

namespace qvx::test {

// Runs fn in a forked child whose files may grow to at most maxBytes; writes beyond that fail
// with EFBIG (SIGXFSZ is ignored) instead of killing the child. Returns fn's result as the
// child's exit code, 90 when the limit could not be set, 99 when the child did not exit.
int RunWithFileSizeLimit(rlim_t maxBytes, const std::function<int()>& fn);

}  // namespace qvx::test

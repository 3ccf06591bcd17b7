// dbdump's work, callable from tests: reads an analysis database read-only and renders what the
// command line asks for. Thread-safe (no shared state).
#pragma once

#include <string>
#include <vector>

namespace qvx::tools {

// args are the command-line arguments without the program name. Returns the exit status: 0 with
// the whole listing in out, 1 with the database's last error in err (the database cannot be
// opened or a read met damage; out is then empty), 2 with the usage in err.
int RunDbDump(const std::vector<std::string>& args, std::string& out, std::string& err);

}  // namespace qvx::tools

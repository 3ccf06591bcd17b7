// The machine's own network addresses (getifaddrs). Any thread.
#pragma once

#include <string>
#include <vector>

namespace qvx::platform {

// The dotted IPv4 addresses of the interfaces that are up, in the system's order, possibly with
// repeats; empty when the list cannot be read.
std::vector<std::string> LocalIPv4Addresses();

}  // namespace qvx::platform

// The proxy settings of the program options as the network layer takes them. Plain function,
// any thread.
#pragma once

#include "platform/net/NetTransfer.h"

namespace qvx {

class COptions;

// UseProxy, ProxyAddress, ProxyPort, ProxyUserName and ProxyPassword of options.
platform::NetProxy ProxyOfOptions(const COptions& options);

}  // namespace qvx

/*
 * Copies the five proxy options into the network layer's structure, field by field, without
 * checking that they fit together.
 */
#include "loginput/NetProxyOptions.h"

#include "foundation/options/Options.h"

namespace qvx {

platform::NetProxy ProxyOfOptions(const COptions& options) {
  platform::NetProxy proxy;
  proxy.use = options.UseProxy;
  proxy.address = options.ProxyAddress;
  proxy.port = options.ProxyPort;
  proxy.userName = options.ProxyUserName;
  proxy.password = options.ProxyPassword;
  return proxy;
}

}  // namespace qvx

// The system resolver: 127.0.0.1 gets the name the name-service switch gives (the hosts file, no
// network needed).
#include <gtest/gtest.h>

#include <string>

#include "../common/Shell.h"
#include "platform/Resolver.h"

namespace qvx {
namespace {

TEST(Resolver, LoopbackGetsTheNameGetentGives) {
  const auto [status, out] = test::RunShell("getent hosts 127.0.0.1");
  if (status != 0) GTEST_SKIP() << "getent knows no name for 127.0.0.1";
  // "127.0.0.1       localhost ..." : the first name.
  const std::size_t start = out.find_first_not_of(" \t", out.find_first_of(" \t"));
  const std::string expected = out.substr(start, out.find_first_of(" \t\n", start) - start);
  std::string name = "x";
  ASSERT_TRUE(platform::SystemHostResolver().ReverseLookup(0x0100007Fu, name));
  EXPECT_EQ(name, expected);
}

}  // namespace
}  // namespace qvx

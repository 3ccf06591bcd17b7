// Test helper: a data root made once per test program by the real analysis of small logs, and
// each test's own copy of it. Profiles: "Shop" (published, user anna), "Staff" (published, no
// users listed), "Draft" (without a web-server destination, never published), "Site" (published: 1,
// 2 and 5 March 2024, a tracked file /files/setup.zip and a goal "Order") and "Hostile" (published,
// no raw data kept: a log with markup, quotes and script addresses in every text). WebServer.cfg
// users: anna (slow hash of "annapw"), boss (all profiles, slow hash of "bosspw"), the Windows
// pattern "OFFICE\*".
#pragma once

#include <string>

#include "../common/TempDir.h"

namespace qvx::test {

// Analyses the profile of temp's data root ("data/") with quorvex under TZ=UTC; throws when
// the analysis fails.
void AnalyseFixtureProfile(const TempDir& temp, const std::string& name);
// Writes WebServer.cfg of temp's data root with the users anna, boss and "OFFICE\*" above.
void WriteFixtureWebUsers(const TempDir& temp);

// The fixture data root (ending in '/'), made on first use.
const std::string& WebFixtureRoot();

// A test with its own copy of the fixture data root as QUORVEX_DATA.
class WebFixtureTest : public TempDirTest {
 protected:
  void SetUp() override;
};

}  // namespace qvx::test

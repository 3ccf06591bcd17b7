/*
 * Checks IsSampleDomain against spellings built from the two entries of kSampleDomains, so the
 * table of cases follows that list when its names change.
 */
#include <gtest/gtest.h>

#include <string>

#include "profile/sources/SampleDomains.h"

namespace qvx {
namespace {

TEST(SampleDomains, MatchesBothDomainsInEveryUsualSpelling) {
  struct Case {
    std::string domain;
    bool sample;
  };
  const std::string first(kSampleDomains[0]);
  const std::string second(kSampleDomains[1]);
  const Case cases[] = {
      {first, true},
      {second, true},
      {"www." + second, true},
      {"  http://WWW." + first + "//  ", true},
      {"http://http://" + first, true},
      {"https://" + first, false},  // only "http://" is removed
      {"www.www." + first, false},
      {"shop." + first, false},
      {first + ".net", false},
      {"", false},
      {"www.", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsSampleDomain(c.domain), c.sample) << c.domain;
}

}  // namespace
}  // namespace qvx

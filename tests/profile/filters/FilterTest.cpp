/*
 * Exercises CFilter on its own: saving to and loading from ini text, cleaning country masks,
 * building description strings, and copying. Single and Group make filters in memory and LoadFrom
 * makes one from hand-written ini text, after which the tests compare fields, ini values or whole
 * strings. Ini keys are built from a prefix, a criterion part, a key name and a numeric suffix, so
 * hand-written text must follow the layout that Save produces. The tests share no state and can
 * run in any order.
 */
#include <gtest/gtest.h>

#include <set>

#include "../../common/TempDir.h"
#include "foundation/files/IniFile.h"
#include "foundation/rules/Domains.h"
#include "profile/filters/Filter.h"

namespace qvx {
namespace {

// FilterType keeps its default of 0, which the description test shows as Include; tests that need
// an exclude filter set it to 1 afterwards.
CFilter Single(int32_t field, std::string mask, bool enabled = true) {
  CFilter f;
  f.Filter = field;
  f.Mask = std::move(mask);
  f.Enabled = enabled;
  return f;
}

// A non-zero FilterCriteria is what makes a filter a group; its own Filter and Mask stay at their
// defaults and the conditions live in Criteria.
CFilter Group(int32_t mode, std::vector<CFilter> criteria) {
  CFilter f;
  f.FilterCriteria = mode;
  f.Criteria = std::move(criteria);
  return f;
}

// Loads with suffix 0 and an empty prefix, so the text must use keys such as Mask0 or
// Criteria0-Mask0 under [Filters].
CFilter LoadFrom(const std::string& text, const CountryCodeLookup* codes = nullptr) {
  CIniFile ini;
  ini.ParseText(text);
  CFilter f;
  f.Load(ini, "Filters", "0", "", codes);
  return f;
}

TEST(Filter, GroupRoundTripsThroughIniWithAllKeys) {
  CFilter g = Group(kFilterVisitGroup, {Single(kFilterVisitorEntryPage, "/index.htm"),
                                        Single(kFilterVisitorSearchEngine, "google", false)});
  g.FilterType = 1;
  g.FilterName = "Organic entries";
  g.Criteria[1].SearchResultType = 2;
  g.Criteria[1].IncludeQuery = true;
  CIniFile ini;
  // With true as the last argument every criterion is written at its own index, disabled ones
  // included, together with a count. The mask of the second criterion lands under prefix Filters-,
  // then Criteria1-, then Mask, then suffix 3.
  g.Save(ini, "T", "3", "Filters-", true);
  EXPECT_EQ(ini.GetValue("T", "Filters-Criteria1-Mask3", ""), "google");
  EXPECT_EQ(ini.GetValue("T", "Filters-CriteriaCount3", ""), "2");

  CFilter back;
  back.Load(ini, "T", "3", "Filters-", nullptr);
  EXPECT_EQ(back.FilterType, 1);
  EXPECT_EQ(back.FilterCriteria, kFilterVisitGroup);
  EXPECT_EQ(back.FilterName, "Organic entries");
  ASSERT_EQ(back.Criteria.size(), 2u);
  EXPECT_EQ(back.Criteria[0].Mask, "/index.htm");
  EXPECT_FALSE(back.Criteria[1].Enabled);
  EXPECT_EQ(back.Criteria[1].SearchResultType, 2);
  EXPECT_TRUE(back.Criteria[1].IncludeQuery);
  // A missing key would load as true, so false also proves that Save wrote the key.
  EXPECT_FALSE(back.Criteria[0].CaseSensitive);  // written as 0, read back as 0

  // Saving the loaded filter again and comparing the full text covers the keys that are not
  // checked one by one above.
  CIniFile again;
  back.Save(again, "T", "3", "Filters-", true);
  EXPECT_EQ(again.GetText(), ini.GetText());
}

TEST(Filter, SnapshotFormWritesEnabledCriteriaWithoutGapsAndNoCount) {
  CFilter g = Group(kFilterHitGroup, {Single(kFilterFile, "a"), Single(kFilterFile, "b", false),
                                      Single(kFilterFile, "c")});
  CIniFile ini;
  // With false the disabled "b" is skipped and the indexes close up: "c" sits at position 2 in the
  // group but is written as Criteria1.
  g.Save(ini, "Filters", "0", "", false);
  EXPECT_EQ(ini.GetValue("Filters", "Criteria0-Mask0", ""), "a");
  EXPECT_EQ(ini.GetValue("Filters", "Criteria1-Mask0", ""), "c");
  EXPECT_EQ(ini.FindValue(ini.FindSection("Filters"), "Criteria2-Mask0"), -1);
  EXPECT_EQ(ini.FindValue(ini.FindSection("Filters"), "CriteriaCount0"), -1);
  // Without a count the group loads empty.
  CFilter back;
  back.Load(ini, "Filters", "0", "", nullptr);
  EXPECT_TRUE(back.Criteria.empty());
}

TEST(Filter, OutOfRangeCriteriaCountLoadsNoCriteria) {
  // A bad count is not clamped: one valid criterion is present each time, yet none is loaded.
  for (const char* count : {"10001", "-1", "2147483647"}) {
    CFilter f = LoadFrom(std::string("[Filters]\nFilterCriteria0=1\nCriteriaCount0=") + count +
                         "\nCriteria0-Filter0=1\nCriteria0-Mask0=x\n");
    EXPECT_TRUE(f.Criteria.empty()) << count;
  }
}

TEST(Filter, LoadDropsCriteriaOfTheWrongLevelAndNestedGroups) {
  // Four criteria are declared and two survive. Field 8 and the nested group are dropped, and the
  // rest close up, so Criteria[1] comes from Criteria3 in the text.
  CFilter f = LoadFrom(
      "[Filters]\nFilterCriteria0=1\nCriteriaCount0=4\n"
      "Criteria0-Filter0=1\nCriteria0-Mask0=keep1\n"
      "Criteria1-Filter0=8\nCriteria1-Mask0=visitor\n"
      "Criteria2-FilterCriteria0=1\nCriteria2-Mask0=nested\n"
      "Criteria3-Filter0=22\nCriteria3-Mask0=keep2\n");
  ASSERT_EQ(f.Criteria.size(), 2u);
  EXPECT_EQ(f.Criteria[0].Mask, "keep1");
  EXPECT_EQ(f.Criteria[1].Mask, "keep2");

  CFilter v = LoadFrom(
      "[Filters]\nFilterCriteria0=2\nCriteriaCount0=2\n"
      "Criteria0-Filter0=0\nCriteria0-Mask0=host\n"
      "Criteria1-Filter0=24\nCriteria1-Mask0=phrase\n");
  ASSERT_EQ(v.Criteria.size(), 1u);
  EXPECT_EQ(v.Criteria[0].Mask, "phrase");
}

TEST(Filter, MissingKeysTakeTheirDefaults) {
  CFilter fresh;
  EXPECT_FALSE(fresh.CaseSensitive);
  EXPECT_TRUE(fresh.Enabled);
  CFilter loaded = LoadFrom("[Filters]\nMask0=x\n");
  EXPECT_TRUE(loaded.CaseSensitive);  // files without the key were case-sensitive
  EXPECT_TRUE(loaded.Enabled);
  EXPECT_EQ(loaded.Filter, 0);
  EXPECT_EQ(loaded.FilterType, 0);
}

TEST(Filter, CountryMasksKeepKnownPrimaryCodesOnce) {
  // gb and uk name one country; uk is the primary code here.
  const std::set<std::string, std::less<>> known = {"uk", "gb", "us", "de"};
  // The first function tells whether a code is known, the second maps it to its primary code. The
  // first holds a reference to known, so that set must outlive the lookup.
  CountryCodeLookup codes{
      [&known](std::string_view c) { return known.contains(c); },
      [](std::string_view c) { return c == "gb" ? std::string("uk") : std::string(c); }};
  struct Case {
    const char* mask;
    const char* expected;
  } cases[] = {
      {"%Empty%", "%Empty%"},   {"%EMPTY%", "%EMPTY%"}, {"us zz", "US"},
      {"  de   us  ", "DE US"}, {"US us", "US"},        {"gb UK", "UK"},
      {"usa xx 1", ""},         {"de\tus", ""},  // a tab does not separate codes
  };
  for (const Case& c : cases) {
    CFilter f = Single(kFilterCountry, c.mask);
    f.ExpandCountryCodes(&codes);
    EXPECT_EQ(f.Mask, c.expected) << c.mask;
    // The first pass leaves upper-case codes while the known set holds lower-case ones, so a
    // stable second pass also shows that codes are lowered before the lookup.
    f.ExpandCountryCodes(&codes);
    EXPECT_EQ(f.Mask, c.expected) << "second pass of " << c.mask;
  }
  CFilter other = Single(kFilterHost, "us zz");
  other.ExpandCountryCodes(&codes);
  EXPECT_EQ(other.Mask, "us zz");
  // Loading runs the normalisation.
  CFilter loaded = LoadFrom("[Filters]\nFilter0=17\nMask0=gb de\n", &codes);
  EXPECT_EQ(loaded.Mask, "UK DE");
}

TEST(Filter, CountryMasksUseTheDomainTable) {
  test::TempDir dir;
  const auto path = dir.WriteFile("Domains.cfg",
                                  "uk=United Kingdom\ngb=United Kingdom\n"
                                  "de=Germany\ncom=Commercial\n");
  CDomains domains;
  ASSERT_TRUE(domains.LoadDomainDefinitions(path.string()));
  const CountryCodeLookup codes = CountryCodesOf(domains);
  // GB becomes UK, com is dropped although the table lists it, de becomes DE, and the final UK is
  // a repeat of the first.
  CFilter f = Single(kFilterCountry, "GB com de UK");
  f.ExpandCountryCodes(&codes);
  EXPECT_EQ(f.Mask, "UK DE");
}

// A custom name replaces the whole text, even when the kind is asked for, but a name of blanks
// counts as no name. In a visit group only the first criterion carries "Visitors by", and disabled
// criteria are left out.
TEST(Filter, Descriptions) {
  CFilter entry = Single(kFilterVisitorEntryPage, "/a");
  CFilter engine = Single(kFilterVisitorSearchEngine, "g*");
  CFilter group = Group(kFilterVisitGroup, {entry, engine});
  CFilter disabledMember =
      Group(kFilterHitGroup, {Single(kFilterFile, "x", false), Single(kFilterStatusCode, "404")});
  disabledMember.FilterType = 1;
  CFilter blankName = group;
  blankName.FilterName = "  ";
  CFilter named = group;
  named.FilterName = "Mine";
  // Field 99 has no label, so only the separator and the mask remain.
  CFilter badType = Single(99, "m");
  struct Case {
    const CFilter* filter;
    bool withKind;
    const char* expected;
  } cases[] = {
      {&entry, true, "Include - Visitors by Entry Page: /a"},
      {&entry, false, "Entry Page: /a"},
      {&group, true, "Include - Visitors by Entry Page: /a AND Search Engine: g*"},
      {&blankName, false, "Visitors by Entry Page: /a AND Search Engine: g*"},
      {&named, true, "Mine"},
      {&disabledMember, true, "Exclude - Status Code: 404"},
      {&badType, false, ": m"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.filter->GetDescription(c.withKind), c.expected);
}

TEST(Filter, AssignCopiesStoredFieldsButNotCaches) {
  CFilter src = Group(kFilterHitGroup, {Single(kFilterBrowser, "Firefox")});
  src.cachedAgent = "agent A";
  CFilter dst;
  dst.cachedAgent = "agent B";
  // Assign leaves the target's cached values alone, so the old "agent B" survives next to the new
  // criteria.
  dst.Assign(src);
  EXPECT_EQ(dst.cachedAgent, "agent B");
  ASSERT_EQ(dst.Criteria.size(), 1u);
  EXPECT_EQ(dst.Criteria[0].Mask, "Firefox");
  dst.Criteria[0].cachedAddress = 7;
  // The reset must reach into the criteria as well, since each of them keeps its own cache.
  dst.ResetMatchCache();
  EXPECT_EQ(dst.Criteria[0].cachedAddress, 0u);
  EXPECT_TRUE(dst.cachedAgent.empty());
  CFilter copy(src);
  EXPECT_TRUE(copy.cachedAgent.empty());
}

}  // namespace
}  // namespace qvx

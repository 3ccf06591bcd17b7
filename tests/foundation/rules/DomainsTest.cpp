/*
 * Checks the domain table: loading "code=name" lines, finding names, mapping alias codes to a
 * primary code, and telling country codes from other domains. Most tests write their own small
 * Domains.cfg into the fixture's directory and load it first, while the last one loads the shipped
 * file. The table of US states needs no file.
 */
#include <gtest/gtest.h>

#include <string>

#include "../../common/TempDir.h"
#include "foundation/rules/Domains.h"

namespace qvx {
namespace {

class DomainsTest : public test::TempDirTest {
 protected:
  // A failed assertion here leaves only this helper, and the calling test goes on with whatever
  // was loaded.
  void Load(const std::string& text) {
    const auto path = m_temp.WriteFile("Domains.cfg", text);
    ASSERT_TRUE(m_domains.LoadDomainDefinitions(path.string()));
  }
  CDomains m_domains;
};

TEST_F(DomainsTest, LaterCodeWithSameNameBecomesAlias) {
  // The first code with a name becomes the primary one, so "uk" turns into an alias of "gb" here.
  // Swapping the first two lines would reverse that.
  Load("gb=United Kingdom\r\nuk=United Kingdom\r\ncom=Commercial\r\nGE=Georgia\n");
  EXPECT_EQ(m_domains.GetDomainName("uk"), "United Kingdom");
  EXPECT_EQ(m_domains.GetDomainName("gb"), "United Kingdom");
  EXPECT_EQ(m_domains.GetDomainName("ge"), "Georgia");  // codes are stored in lower case
  EXPECT_EQ(m_domains.GetDomainName("com"), "Commercial");
  EXPECT_EQ(m_domains.GetDomainName("xx"), "");
  std::string code = "uk";
  m_domains.TranslateDomainCode(code);
  EXPECT_EQ(code, "gb");
  code = "gb";
  m_domains.TranslateDomainCode(code);
  EXPECT_EQ(code, "gb");
  // The overload for a char buffer rewrites it in place; two letters and the ending zero fill it
  // exactly.
  char buffer[3] = "uk";
  m_domains.TranslateDomainCode(buffer);
  EXPECT_STREQ(buffer, "gb");
  EXPECT_EQ(m_domains.GetAliasCount(), 1);
  EXPECT_TRUE(m_domains.IsCountryCode("uk"));
  EXPECT_TRUE(m_domains.IsCountryCode("gb"));
  // The question is case sensitive, and codes are stored in lower case, so callers must convert
  // first.
  EXPECT_FALSE(m_domains.IsCountryCode("GB"));
  EXPECT_FALSE(m_domains.IsCountryCode("com"));
}

TEST_F(DomainsTest, EuAndSuNeverTakePartInAliases) {
  // All three lines share one name, yet no alias arises: "eu" and "su" are left out, so "ev" stays
  // a code of its own. Both still have names that can be looked up.
  Load("eu=European Union\nev=European Union\nsu=European Union\n");
  EXPECT_FALSE(m_domains.IsCountryCode("eu"));
  EXPECT_TRUE(m_domains.IsCountryCode("ev"));
  EXPECT_EQ(m_domains.GetAliasCount(), 0);
  EXPECT_EQ(m_domains.GetDomainName("su"), "European Union");
}

TEST_F(DomainsTest, BlanksAroundEqualsSignBelongToCodeAndName) {
  // Nothing is trimmed, so the first line defines the three-character code "us " and no country. A
  // line splits at its first '=', which makes "a=b" the name of "x".
  Load("us = United States\n=Nothing\nno equals sign\nx=a=b\n");
  EXPECT_EQ(m_domains.GetDomainName("us"), "");
  EXPECT_EQ(m_domains.GetDomainName("us "), " United States");
  EXPECT_FALSE(m_domains.IsCountryCode("us"));
  EXPECT_EQ(m_domains.GetDomainName("x"), "a=b");
}

TEST_F(DomainsTest, MissingFileLeavesTablesEmpty) {
  // A failed load is reported, and later lookups still work and find nothing.
  EXPECT_FALSE(m_domains.LoadDomainDefinitions((m_temp.Path() / "missing.cfg").string()));
  EXPECT_EQ(m_domains.GetDomainName("de"), "");
  EXPECT_FALSE(m_domains.IsCountryCode("de"));
}

TEST(Domains, StateTableHoldsStatesOnly) {
  CDomains domains;
  EXPECT_STREQ(domains.GetStateName("NY"), "New York");
  EXPECT_STREQ(domains.GetStateName("DC"), "District of Columbia");
  // PR and AE give null instead of a name, and so does a lower-case code, so callers must check
  // for null.
  EXPECT_EQ(domains.GetStateName("PR"), nullptr);
  EXPECT_EQ(domains.GetStateName("AE"), nullptr);
  EXPECT_EQ(domains.GetStateName("ny"), nullptr);
}

// The shipped Domains.cfg names the United Kingdom "uk" and maps the ISO code to it.
TEST(Domains, ShippedDefinitions) {
  CDomains domains;
  ASSERT_TRUE(domains.LoadDomainDefinitions(QVX_SOURCE_DATA_DIR "/Config/Domains.cfg"));
  std::string code = "gb";
  domains.TranslateDomainCode(code);
  EXPECT_EQ(code, "uk");
  EXPECT_EQ(domains.GetDomainName("gb"), "United Kingdom");
  EXPECT_EQ(domains.GetDomainName("de"), "Germany");
  EXPECT_EQ(domains.GetDomainName("com"), "Commercial");
  EXPECT_TRUE(domains.IsCountryCode("us"));
  EXPECT_FALSE(domains.IsCountryCode("eu"));
  // Every two-letter code is a country, and no comment line became an entry.
  for (const CStrToStrNode* n = domains.GetDomainTable().Head(); n != nullptr; n = n->next) {
    // A comment line that happened to hold an '=' would show up as a key with blanks or
    // punctuation, which the next check catches.
    const std::string key = n->KeyText();
    EXPECT_EQ(key.find_first_of(" -."), std::string::npos) << key;
    if (key.size() == 2 && key != "eu" && key != "su") {
      EXPECT_TRUE(domains.IsCountryCode(key)) << key;
    }
  }
}

}  // namespace
}  // namespace qvx

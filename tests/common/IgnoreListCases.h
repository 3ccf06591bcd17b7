// The ignore-list cases of the fixture data root tests/data/options/full (its IgnoreLists.cfg),
// shared by the list tests and the tests of the optdump tool, so both answer alike.
#pragma once

#include <string>

namespace qvx::test {

// The fixture data root: a complete, small set of option files.
inline std::string FullOptionsRoot() { return std::string(QVX_TEST_DATA_DIR) + "/options/full/"; }

struct IgnoreListCase {
  bool host;  // false: a referrer
  const char* text;
  bool ignored;
};

// Host entries 192.168.1.1, 10.0.*, *robot* (given twice, once in capitals), WWW.Example.COM;
// referrer entries mysite/*, *spam*, MySite/Home; entries before the first section and in a
// section [hit.host] are not entries.
inline constexpr IgnoreListCase kIgnoreListCases[] = {
    {true, "192.168.1.1", true},              // exact
    {true, "192.168.1.10", false},            // exact entries are not prefixes
    {true, "10.0.3.4", true},                 // mask
    {true, "10.1.0.4", false},                //
    {true, "crawl.GoodRobot.example", true},  // mask, whatever the case
    {true, "www.example.com", true},          // an entry typed in capitals
    {true, "WWW.EXAMPLE.COM", true},          //
    {true, "before.example", false},          // before the first section
    {true, "other-case.example", false},      // in [hit.host]
    {true, "", false},                        // empty texts are never ignored
    {false, "mysite/page", true},             // prefix entry
    {false, "MYSITE/", true},                 // the prefix itself
    {false, "mysite", false},                 // shorter than the prefix
    {false, "mysite/home", true},             // exact, typed with capitals
    {false, "http://spam.example/", true},    // mask
    {false, "http://SPAMMY.example/x", true},
    {false, "http://example.com/", false},
    {false, "", false},
};

}  // namespace qvx::test

/*
 * Checks a store of page titles keyed by URL, both in memory and through its file on disk. Some
 * tests fill the store with SetTitle, others write the binary file by hand so that old, future and
 * damaged records can be loaded. The maximum count and the expiry days are set before Load, which
 * applies them to what it reads. What a Save has written is judged by loading it into a second
 * object on the same folder.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "../common/TempDir.h"
#include "loginput/PageTitleCache.h"
#include "profile/sources/SampleDomains.h"

namespace qvx {
namespace {

class PageTitleCacheTest : public test::TempDirTest {
 protected:
  std::string Folder() const { return m_temp.Str() + "cache/"; }

  // A cache file holding the given (url, title, time) records.
  struct Record {
    std::string url;
    std::string title;
    int32_t time;
  };
  // Each record is a 16-bit size, the URL and the title, each behind its own 16-bit length, and a
  // 32-bit time, low bytes first. The size leaves out its own two bytes: an 18-byte URL with a
  // one-byte title gives 8 + 18 + 1 = 27, where 8 is the two lengths and the time.
  void WriteCacheFile(std::initializer_list<Record> records) const {
    // The explicit length keeps the zero byte, at which a plain C string would end.
    std::string out("\x01\x00", 2);
    auto put16 = [&out](std::size_t v) {
      out += static_cast<char>(v & 0xFF);
      out += static_cast<char>((v >> 8) & 0xFF);
    };
    for (const Record& r : records) {
      put16(8 + r.url.size() + r.title.size());
      put16(r.url.size());
      out += r.url;
      put16(r.title.size());
      out += r.title;
      const auto t = static_cast<uint32_t>(r.time);
      for (int i = 0; i < 4; ++i) out += static_cast<char>((t >> (8 * i)) & 0xFF);
    }
    m_temp.WriteFile("cache/PageTitleCache.dat", out);
  }
  // A negative count gives a time in the future. The product is formed in 64 bits, so only the
  // final result has to fit 32.
  static int32_t DaysAgo(int days) {
    return static_cast<int32_t>(std::time(nullptr) - static_cast<int64_t>(days) * 86400);
  }
};

TEST_F(PageTitleCacheTest, StoresOneEntryPerUrlWithItsLatestTitle) {
  CPageTitleCache cache(Folder());
  std::string title = "stale";
  EXPECT_FALSE(cache.GetTitle("http://site.example/none.html", false, false, title));
  EXPECT_EQ(title, "");
  EXPECT_FALSE(cache.GetTitle("", false, false, title));

  cache.SetTitle("http://site.example/a.html", "First");
  cache.SetTitle("http://site.example/a.html", "Second");
  EXPECT_EQ(cache.GetCount(), 1);
  ASSERT_TRUE(cache.GetTitle("http://site.example/a.html", false, false, title));
  EXPECT_EQ(title, "Second");
  // URLs are compared exactly.
  EXPECT_FALSE(cache.HasTitle("http://site.example/A.html"));
  // Starting with a stored URL is not enough for a match.
  EXPECT_FALSE(cache.HasTitle("http://site.example/a.html" + std::string(4090, 'x')));
}

TEST_F(PageTitleCacheTest, CutsLongTitlesAtACharacterBoundary) {
  CPageTitleCache cache(Folder());
  cache.SetTitle("http://s.example/long", std::string(2000, 'x'));
  // 1,022 ASCII bytes, then a two-byte character that would straddle the limit.
  cache.SetTitle("http://s.example/utf8", std::string(1022, 'y') + "\xC3\xA9" + "z");
  std::string title;
  ASSERT_TRUE(cache.GetTitle("http://s.example/long", false, false, title));
  EXPECT_EQ(title, std::string(1023, 'x'));
  ASSERT_TRUE(cache.GetTitle("http://s.example/utf8", false, false, title));
  // A cut at 1,023 bytes would leave the lone lead byte C3, so the whole character goes and the
  // title ends at 1,022 bytes.
  EXPECT_EQ(title, std::string(1022, 'y'));
}

TEST_F(PageTitleCacheTest, ExpiredTitlesAreOnlyHiddenFromExpiryChecks) {
  WriteCacheFile({{"http://s.example/old", "Old", DaysAgo(31)},
                  {"http://s.example/new", "New", DaysAgo(1)},
                  {"http://s.example/future", "Clock", DaysAgo(-31)}});
  {
    // Without expiry a title fetched years ago is still loaded, answered and saved.
    CPageTitleCache cache(Folder());
    cache.SetExpiryDays(0);
    WriteCacheFile({{"http://s.example/ancient", "Ancient", DaysAgo(3000)}});
    cache.Load();
    EXPECT_TRUE(cache.HasTitle("http://s.example/ancient"));
    ASSERT_TRUE(cache.Save());
    CPageTitleCache again(Folder());
    again.SetExpiryDays(0);
    again.Load();
    EXPECT_EQ(again.GetCount(), 1);
  }
  WriteCacheFile({{"http://s.example/old", "Old", DaysAgo(31)},
                  {"http://s.example/new", "New", DaysAgo(1)},
                  {"http://s.example/future", "Clock", DaysAgo(-31)}});
  CPageTitleCache cache(Folder());
  cache.SetExpiryDays(0);  // load everything, then switch expiry on
  cache.Load();
  ASSERT_EQ(cache.GetCount(), 3);
  cache.SetExpiryDays(30);
  std::string title;
  // The order of these checks matters: GetTitle still answers the 31-day-old title under a 30-day
  // limit, but HasTitle drops it, after which GetTitle finds nothing either.
  EXPECT_TRUE(cache.GetTitle("http://s.example/old", false, false, title));
  EXPECT_EQ(title, "Old");
  EXPECT_FALSE(cache.HasTitle("http://s.example/old"));     // removes it
  EXPECT_FALSE(cache.HasTitle("http://s.example/future"));  // either direction
  EXPECT_FALSE(cache.GetTitle("http://s.example/old", false, false, title));
  EXPECT_TRUE(cache.HasTitle("http://s.example/new"));
  EXPECT_EQ(cache.GetCount(), 1);

  // A reload with expiry on skips expired records; a save leaves them out.
  CPageTitleCache other(Folder());
  // Loading with expiry off takes in the expired records too, so the single record found at the
  // end shows that Save did the filtering.
  other.SetExpiryDays(0);
  other.Load();
  other.SetExpiryDays(30);
  ASSERT_TRUE(other.Save());
  CPageTitleCache check(Folder());
  check.SetExpiryDays(0);
  check.Load();
  EXPECT_EQ(check.GetCount(), 1);
}

TEST_F(PageTitleCacheTest, SampleSiteIsAnsweredFromBuiltInTitles) {
  CPageTitleCache cache(Folder());
  const std::string host(kSampleDomains[0]);
  const std::string other(kSampleDomains[1]);
  std::string home;
  ASSERT_TRUE(cache.GetTitle("http://" + host + "/", false, false, home));
  EXPECT_FALSE(home.empty());
  for (const std::string& url :
       {"http://WWW." + host + "/", "https://" + host + "/?utm=1", "http://" + other + "/"}) {
    std::string title;
    EXPECT_TRUE(cache.GetTitle(url, true, false, title)) << url;
    EXPECT_EQ(title, home) << url;
  }
  std::string about, aboutUpper;
  ASSERT_TRUE(cache.GetTitle("http://www." + host + "/about.html", false, false, about));
  ASSERT_TRUE(cache.GetTitle("http://" + host + "/ABOUT.HTML?x=1", false, false, aboutUpper));
  EXPECT_FALSE(about.empty());
  EXPECT_EQ(about, aboutUpper);
  std::string unknown = "x";
  // A page of the sample site that has no built-in title still counts as answered, and the
  // caller's old text is replaced by an empty one.
  EXPECT_TRUE(cache.GetTitle("http://" + host + "/no-such-page.html", false, false, unknown));
  EXPECT_EQ(unknown, "");
  EXPECT_EQ(cache.GetCount(), 0);
}

TEST_F(PageTitleCacheTest, RoundTripKeepsRecencyAndDropsOldestBeyondMaximum) {
  CPageTitleCache cache(Folder());
  cache.SetMaxItemCount(3);
  for (int i = 1; i <= 4; ++i) {
    cache.SetTitle("http://s.example/" + std::to_string(i), "T" + std::to_string(i));
  }
  EXPECT_EQ(cache.GetCount(), 3);
  EXPECT_FALSE(cache.HasTitle("http://s.example/1"));
  std::string title;
  // The order from oldest to newest changes from 2, 3, 4 to 3, 4, 2. The reload with room for two
  // therefore drops 3; had the lookup not counted as use, or the file lost the order, 2 would be
  // missing instead.
  ASSERT_TRUE(cache.GetTitle("http://s.example/2", false, false, title));  // becomes newest
  ASSERT_TRUE(cache.Save());
  EXPECT_FALSE(cache.IsChanged());

  CPageTitleCache reloaded(Folder());
  reloaded.SetMaxItemCount(2);
  reloaded.Load();
  EXPECT_EQ(reloaded.GetCount(), 2);
  EXPECT_FALSE(reloaded.HasTitle("http://s.example/3"));
  EXPECT_TRUE(reloaded.GetTitle("http://s.example/2", false, false, title));
  EXPECT_EQ(title, "T2");
  EXPECT_TRUE(reloaded.HasTitle("http://s.example/4"));
}

TEST_F(PageTitleCacheTest, DamagedFilesLoadWhatComesBeforeTheDamage) {
  const int32_t now = DaysAgo(0);
  WriteCacheFile({{"http://s.example/1", "A", now}, {"http://s.example/2", "B", now}});
  const std::string good = test::TempDir::ReadFile(Folder() + "PageTitleCache.dat");
  std::string longTitle = good;
  // The offset skips the version, the record size, the URL length and the 18-byte URL, which leads
  // to byte 24. The bytes 00 04 there read as 0x0400 = 1,024, one more than the longest title
  // kept.
  longTitle[2 + 2 + 2 + 18] = '\x00';  // first title length 1,024 (over the limit)
  longTitle[2 + 2 + 2 + 18 + 1] = '\x04';
  std::string version2 = good;
  version2[0] = '\x02';
  struct Case {
    const char* name;
    std::string content;
    int32_t expectedCount;
  };
  const Case cases[] = {
      {"whole", good, 2},
      {"cut", good.substr(0, good.size() - 1), 1},
      {"title over limit", longTitle, 0},
      {"version 2", version2, 0},
      {"empty", "", 0},
  };
  for (const Case& c : cases) {
    m_temp.WriteFile("cache/PageTitleCache.dat", c.content);
    CPageTitleCache cache(Folder());
    cache.Load();
    EXPECT_EQ(cache.GetCount(), c.expectedCount) << c.name;
    // A damaged or empty file still counts as loaded.
    EXPECT_TRUE(cache.IsLoaded());
  }
}

// A plain file stands where the cache folder should be, so the save cannot succeed. The changed
// mark has to survive that, since it tells that the title is not yet on disk.
TEST_F(PageTitleCacheTest, FailedSaveStaysChanged) {
  m_temp.WriteFile("blocked", "x");
  CPageTitleCache cache(m_temp.Str() + "blocked");
  cache.SetTitle("http://s.example/", "Home");
  EXPECT_FALSE(cache.Save());
  EXPECT_TRUE(cache.IsChanged());
}

}  // namespace
}  // namespace qvx

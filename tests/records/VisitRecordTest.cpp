/*
 * Builds visits from hits and checks what the visit keeps: its time range, visitor key, address,
 * byte count and the linked list of packed hits. NewVisitFromHit starts a visit, AppendHitToVisit
 * and AppendPackedHit extend it, and FreeHitList empties it for further use. Hits are copied into
 * chunks owned by the visit, so the caller's record or block may go away after the call. Tracking
 * hits take a separate path that updates the times and the visit agent but stores no hit.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "records/VisitRecord.h"

namespace qvx {
namespace {

// Host and address are separate arguments and neither is derived from the other, so a test that
// checks both has to pass both.
std::unique_ptr<HitRecord> MakeHit(int32_t time, const char* path, const char* host = "203.0.113.9",
                                   uint32_t address = 0x0971CBu) {
  auto hit = std::make_unique<HitRecord>();
  hit->Clear();
  hit->time = time;
  SetField(hit->clientHost, host);
  SetField(hit->uriStem, path);
  SetField(hit->userAgent, "Mozilla/5.0");
  hit->clientAddress = address;
  hit->status = 200;
  hit->port = 80;
  return hit;
}

// The data size of the packed form of a hit.
int32_t PackedSize(const HitRecord& hit) { return PackHitRecord(hit)->Size(); }

// Walks the links from the head, so the result shows the order of the chain as well as its
// contents.
std::vector<std::string> Paths(const VisitRecord& visit) {
  std::vector<std::string> paths;
  for (const PackedHit* h = visit.hitList.head; h != nullptr; h = h->next)
    paths.push_back(h->Path());
  return paths;
}

TEST(VisitRecord, NewVisitFromHitHoldsTheHitAsFirst) {
  auto hit = MakeHit(1000, "/index.html", "198.51.100.4", 0x04643300u);
  auto visit = NewVisitFromHit(*hit);
  ASSERT_NE(visit, nullptr);
  EXPECT_EQ(visit->firstTime, 1000);
  EXPECT_EQ(visit->lastTime, 1000);
  EXPECT_STREQ(visit->visitorKey, "198.51.100.4");
  EXPECT_EQ(visit->numericAddress, 0x04643300u);
  // An ordinary hit leaves the visit's referrer and agent empty, even though the hit has an agent.
  // SetVisitReferrer and the tracking functions fill them.
  EXPECT_STREQ(visit->visitReferrer, "");
  EXPECT_STREQ(visit->visitAgent, "");
  EXPECT_FALSE(visit->spiderVisit);
  EXPECT_EQ(visit->hitCount, 1);
  EXPECT_NE(visit->hitList.chunks, nullptr);
  ASSERT_NE(visit->hitList.head, nullptr);
  EXPECT_EQ(visit->hitList.head, visit->hitList.tail);
  EXPECT_EQ(visit->hitList.head->next, nullptr);
  EXPECT_STREQ(visit->hitList.head->Path(), "/index.html");
  // An empty visit counts as 2852 bytes and each hit adds its packed size plus 8 for its link. The
  // plain numbers make a change to either constant show up here.
  EXPECT_EQ(visit->bytes, 2852 + PackedSize(*hit) + 8);
}

TEST(VisitRecord, TimesWidenAndBytesAddUpInArrivalOrder) {
  struct Case {
    std::vector<int32_t> times;
    int32_t first, last;
  };
  // Hits may arrive out of time order. For 100, 50, 300, 200 the range widens to 50 and then to
  // 300, while the list stays in order of arrival.
  const Case cases[] = {
      {{100}, 100, 100},           {{100, 200, 300}, 100, 300}, {{100, 50, 300, 200}, 50, 300},
      {{500, 400, 300}, 300, 500}, {{7, 7, 7}, 7, 7},
  };
  for (const Case& c : cases) {
    std::unique_ptr<VisitRecord> visit;
    int32_t bytes = kVisitRecordBytes;
    std::vector<std::string> expectedPaths;
    for (std::size_t i = 0; i < c.times.size(); ++i) {
      // Each path is three characters longer than the last, so the hits differ in size and the
      // byte total is right only if each one's own size was added.
      const std::string path = "/page" + std::string(i * 3, 'x') + ".html";
      auto hit = MakeHit(c.times[i], path.c_str());
      if (i == 0) {
        visit = NewVisitFromHit(*hit);
      } else {
        // The last argument tells whether the hit is the visit's first. With false, the times only
        // widen and the key and address stay as they are.
        AppendHitToVisit(*hit, *visit, false);
      }
      bytes += PackedSize(*hit) + 8;
      expectedPaths.push_back(path);
    }
    EXPECT_EQ(visit->firstTime, c.first);
    EXPECT_EQ(visit->lastTime, c.last);
    EXPECT_EQ(visit->hitCount, static_cast<int32_t>(c.times.size()));
    EXPECT_EQ(visit->bytes, bytes);
    EXPECT_EQ(Paths(*visit), expectedPaths);
    std::vector<int32_t> times;
    for (const PackedHit* h = visit->hitList.head; h != nullptr; h = h->next) {
      times.push_back(h->Time());
    }
    EXPECT_EQ(times, c.times);
  }
}

TEST(VisitRecord, KeyAndAddressComeFromTheFirstHitOnly) {
  auto first = MakeHit(10, "/a", "host-one", 1u);
  auto visit = NewVisitFromHit(*first);
  auto other = MakeHit(20, "/b", "host-two", 2u);
  AppendHitToVisit(*other, *visit, false);
  EXPECT_STREQ(visit->visitorKey, "host-one");
  EXPECT_EQ(visit->numericAddress, 1u);

  // A visit that so far has only times (from tracking hits) takes key, address and times from a
  // hit appended as its first.
  VisitRecord tracked;
  tracked.firstTime = 5;
  tracked.lastTime = 9;
  AppendHitToVisit(*other, tracked, true);
  // The earlier times are replaced, not widened: the range from 5 to 9 becomes 20 to 20.
  EXPECT_EQ(tracked.firstTime, 20);
  EXPECT_EQ(tracked.lastTime, 20);
  EXPECT_STREQ(tracked.visitorKey, "host-two");
  EXPECT_EQ(tracked.numericAddress, 2u);
  EXPECT_EQ(tracked.hitCount, 1);
}

TEST(VisitRecord, AppendPackedHitCopiesTheBlockIntoTheVisit) {
  auto hit = MakeHit(300, "/x");
  VisitRecord visit;
  PackedHitPtr packed = PackHitRecord(*hit);
  const int32_t size = packed->Size();
  AppendPackedHit(*packed, visit, true);
  packed.reset();  // the visit keeps a copy of its own
  ASSERT_NE(visit.hitList.head, nullptr);
  EXPECT_EQ(visit.hitList.head, visit.hitList.tail);
  EXPECT_STREQ(visit.hitList.head->Path(), "/x");
  EXPECT_EQ(visit.hitList.head->Size(), size);
  EXPECT_EQ(visit.hitCount, 1);
  EXPECT_EQ(visit.bytes, kVisitRecordBytes + size + kPackedHitLinkBytes);
  EXPECT_EQ(visit.firstTime, 300);
  EXPECT_STREQ(visit.visitorKey, "203.0.113.9");
}

TEST(VisitRecord, LongClientHostIsCutToTheKeyWidth) {
  const std::string host(5000, 'k');
  PackedHitValues v;
  v.clientHost = host;
  v.time = 1;
  VisitRecord visit;
  AppendPackedHit(PackHitValues(v), visit, true);
  EXPECT_EQ(std::strlen(visit.visitorKey), kVisitorKeyWidth - 1);
  EXPECT_EQ(std::string(visit.visitorKey), host.substr(0, 255));
  // Only the visitor key is cut. The packed hit keeps the host's 5000 characters, and they count
  // towards the visit's bytes.
  EXPECT_EQ(visit.bytes, kVisitRecordBytes + 99 + 5000 + 8);
}

// The visit referrer is the hit's own text, or a copy cut to the referrer width when longer.
TEST(VisitRecord, VisitReferrerIsTheHitsTextWithinItsWidth) {
  for (const std::size_t length : {std::size_t{20}, kVisitReferrerWidth - 1, std::size_t{5000}}) {
    SCOPED_TRACE(length);
    std::string referrer = "http://r.example/";
    // The address before it has 17 characters, so each length in the loop must be at least 17 or
    // the unsigned subtraction would wrap round.
    referrer.append(length - referrer.size(), 'r');
    PackedHitValues v;
    v.referrer = referrer;
    v.time = 1;
    VisitRecord visit;
    AppendPackedHit(PackHitValues(v), visit, true);
    SetVisitReferrer(visit, visit.hitList.head->Referrer());
    const std::size_t kept = std::min(length, kVisitReferrerWidth - 1);
    EXPECT_EQ(std::string(visit.visitReferrer), referrer.substr(0, kept));
    // This compares pointers, not characters. A referrer that fits is shared with the hit's block
    // and is valid only as long as that hit; a longer one has to live elsewhere because it is cut.
    EXPECT_EQ(visit.visitReferrer == visit.hitList.head->Referrer(), length == kept);
  }
}

TEST(VisitRecord, FreeHitListEmptiesTheVisit) {
  auto hit = MakeHit(100, "/a");
  auto visit = NewVisitFromHit(*hit);
  // The temporary hit is gone at the end of the statement, which is fine because the visit has its
  // own packed copy.
  for (int i = 1; i < 50; ++i) AppendHitToVisit(*MakeHit(100 + i, "/b"), *visit, false);
  EXPECT_EQ(visit->hitCount, 50);
  FreeHitList(*visit);
  EXPECT_EQ(visit->hitCount, 0);
  EXPECT_EQ(visit->hitList.head, nullptr);
  EXPECT_EQ(visit->hitList.tail, nullptr);
  EXPECT_EQ(visit->bytes, kVisitRecordBytes);
  // Freeing the hits leaves the times alone, so the hit at 200 appended below widens the old range
  // instead of starting a new one.
  EXPECT_EQ(visit->firstTime, 100);
  EXPECT_EQ(visit->lastTime, 149);
  // The emptied visit takes new hits again.
  AppendHitToVisit(*MakeHit(200, "/c"), *visit, false);
  EXPECT_EQ(Paths(*visit), std::vector<std::string>{"/c"});
  EXPECT_EQ(visit->lastTime, 200);
}

TEST(VisitRecord, ManyHitsAreCountedAndFreedWithTheVisit) {
  // Destroying the visit frees every block (the sanitizer build reports any leak).
  auto visit = NewVisitFromHit(*MakeHit(0, "/0"));
  int32_t bytes = visit->bytes;
  for (int i = 1; i < 2000; ++i) {
    const std::string path = "/" + std::to_string(i);
    auto hit = MakeHit(i, path.c_str());
    AppendHitToVisit(*hit, *visit, false);
    bytes += PackedSize(*hit) + 8;
  }
  EXPECT_EQ(visit->hitCount, 2000);
  EXPECT_EQ(visit->bytes, bytes);
  EXPECT_STREQ(visit->hitList.tail->Path(), "/1999");
  visit.reset();
}

// Hits are laid into the visit's chunks whatever their size: small ones share a chunk, one larger
// than any chunk gets one of its own, and every hit reads back whole, in order and aligned.
TEST(VisitRecord, HitsOfEverySizeLieInTheVisitsChunks) {
  // Small hits come both before and after the very large ones, to show that a chunk made for one
  // hit does not disturb the order of later ones.
  const std::vector<std::size_t> referrerSizes = {0, 10, 900, 3000, 40000, 5, 20000, 0, 60000, 7};
  VisitRecord visit;
  for (std::size_t i = 0; i < referrerSizes.size(); ++i) {
    PackedHitValues v;
    v.time = static_cast<int32_t>(i);
    // Each hit gets its own letter, so text from a neighbouring hit would be noticed even where
    // the lengths agree.
    const std::string referrer(referrerSizes[i], static_cast<char>('a' + i));
    v.referrer = referrer;
    AppendPackedHit(PackHitValues(v), visit, i == 0);
  }
  std::size_t i = 0;
  for (const PackedHit* h = visit.hitList.head; h != nullptr; h = h->next, ++i) {
    ASSERT_LT(i, referrerSizes.size());
    // Packed sizes such as 99 and 109 are odd, so the start of the next hit has to be rounded up
    // for its head to be aligned.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(h) % alignof(PackedHit), 0u);
    EXPECT_EQ(h->Time(), static_cast<int32_t>(i));
    EXPECT_EQ(std::string(h->Referrer()),
              std::string(referrerSizes[i], static_cast<char>('a' + i)));
  }
  // Catches a chain that ends early; the check inside the loop catches one that is too long before
  // the table is read past its end.
  EXPECT_EQ(i, referrerSizes.size());
  EXPECT_EQ(visit.hitCount, static_cast<int32_t>(referrerSizes.size()));
}

// Tracking-image hits widen the times and set the visit agent once: the first non-human agent
// stays unless the human mark comes, and the human mark is never replaced.
TEST(VisitRecord, TrackingHitsSetTimesAndVisitAgent) {
  struct Step {
    int32_t time;
    const char* agent;
    bool human;
  };
  // An empty agent does not count as set: after "" at 500, "Later/3" at 600 is still taken.
  // "Bot/1", once set, is not replaced by "Other/2".
  struct Case {
    std::vector<Step> steps;
    int32_t first, last;
    std::string agent;
  } cases[] = {
      {{{500, "Bot/1", false}}, 500, 500, "Bot/1"},
      {{{500, "Bot/1", false}, {400, "Other/2", false}}, 400, 500, "Bot/1"},
      {{{500, "Bot/1", false}, {700, "Bot/1", true}}, 500, 700, kHumanVisitAgent},
      {{{500, "A", true}, {600, "Bot/1", false}}, 500, 600, kHumanVisitAgent},
      {{{500, "", false}, {600, "Later/3", false}}, 500, 600, "Later/3"},
  };
  for (const Case& c : cases) {
    std::unique_ptr<VisitRecord> visit;
    for (const Step& s : c.steps) {
      auto hit = MakeHit(s.time, "/track.gif", "192.0.2.7", 0x0702C0u);
      SetField(hit->userAgent, s.agent);
      if (!visit) {
        visit = NewVisitFromTrackingHit(*hit, s.human);
      } else {
        UpdateVisitFromTrackingHit(*visit, *hit, s.human, false);
      }
    }
    EXPECT_EQ(visit->firstTime, c.first);
    EXPECT_EQ(visit->lastTime, c.last);
    EXPECT_EQ(std::string(visit->visitAgent), c.agent);
    EXPECT_STREQ(visit->visitorKey, "192.0.2.7");
    EXPECT_EQ(visit->numericAddress, 0x0702C0u);
    // A tracking hit is never added to the list, so the count stays 0 and the bytes remain those
    // of an empty visit.
    EXPECT_EQ(visit->hitCount, 0);
    EXPECT_EQ(visit->hitList.head, nullptr);
    EXPECT_EQ(visit->bytes, kVisitRecordBytes);
    // The human mark is recognized by the visit agent, so it must be reported exactly when the
    // agent is kHumanVisitAgent.
    EXPECT_EQ(HasHumanMark(*visit), c.agent == kHumanVisitAgent);
  }
}

}  // namespace
}  // namespace qvx

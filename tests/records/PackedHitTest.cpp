/*
 * Packs hits into single blocks and reads them back, checking values, layout, size limits and
 * reuse of freed blocks. A block's data starts with a table of two-byte offsets, followed by the
 * fields in a fixed order with zero-terminated texts among the numbers. PackHitRecord and
 * AppendPackedHitRecord start from a HitRecord, while PackHitValues takes loose values and so can
 * be given texts longer than a record holds. Because the fields lie end to end, one wrong text
 * length would shift all that follow, which is why many tests also read the port, the last field.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "records/PackedHit.h"

namespace qvx {
namespace {

using F = PackedHitField;

// Gives nearly every field a value of its own other than zero or empty, so that a field lost or
// swapped in packing shows up. The byte count needs more than 32 bits and the time taken more than
// 31. Tests that need a flag in another state change it on the returned record.
std::unique_ptr<HitRecord> FullHit() {
  auto hit = std::make_unique<HitRecord>();
  hit->Clear();
  hit->time = 1700000123;
  SetField(hit->clientHost, "192.0.2.17");
  SetField(hit->uriStem, "/shop/cart.php");
  SetField(hit->user, "alice");
  SetField(hit->referrer, "https://example.org/start?x=1");
  SetField(hit->userAgent, "Mozilla/5.0 (X11; Linux x86_64)");
  SetField(hit->method, "POST");
  SetField(hit->virtualHost, "www.example.com");
  SetField(hit->query, "item=42&qty=3");
  SetField(hit->server, "web-07");
  hit->status = 404;
  hit->fileKind = 1;
  hit->win32Status = 64;
  hit->port = 8443;
  hit->clientAddress = 0x110200C0u;
  hit->bytes = 5'000'000'000LL;
  hit->timeTaken = 3'000'000'123LL;
  hit->isSpider = 1;
  hit->reservedFlag = 0;
  return hit;
}

TEST(PackedHit, RoundTripOfEveryField) {
  auto hit = FullHit();
  PackedHitPtr packed = PackHitRecord(*hit);
  ASSERT_NE(packed, nullptr);
  const PackedHit& p = *packed;
  EXPECT_EQ(p.next, nullptr);
  // The data begins directly behind the head in the same block, not in a buffer of its own.
  EXPECT_EQ(p.data, reinterpret_cast<const unsigned char*>(&p) + sizeof(PackedHit));
  EXPECT_EQ(p.Time(), 1700000123);
  EXPECT_STREQ(p.ClientHost(), "192.0.2.17");
  EXPECT_STREQ(p.Path(), "/shop/cart.php");
  EXPECT_STREQ(p.User(), "alice");
  EXPECT_STREQ(p.Referrer(), "https://example.org/start?x=1");
  EXPECT_STREQ(p.UserAgent(), "Mozilla/5.0 (X11; Linux x86_64)");
  EXPECT_STREQ(p.Method(), "POST");
  EXPECT_EQ(p.Status(), 404);
  EXPECT_EQ(p.Bytes(), 5'000'000'000LL);
  EXPECT_STREQ(p.VirtualHost(), "www.example.com");
  EXPECT_EQ(p.NumericAddress(), 0x110200C0u);
  EXPECT_STREQ(p.Query(), "item=42&qty=3");
  EXPECT_EQ(p.FileKind(), 1);
  // A HitRecord supplies no view duration; it starts at 0 and is filled in later through
  // SetViewDuration.
  EXPECT_EQ(p.ViewDuration(), 0);
  EXPECT_EQ(p.TimeTaken(), 3'000'000'123LL);
  EXPECT_TRUE(p.IsSpider());
  EXPECT_STREQ(p.Server(), "web-07");
  EXPECT_FALSE(p.IsRobotByTracking());
  EXPECT_EQ(p.WindowsStatus(), 64);
  EXPECT_EQ(p.Port(), 8443);
}

// Records packed one after another into a buffer lie there as PackHitRecord's blocks, and each
// unpacks to the record it was made of.
TEST(PackedHit, RecordsPackedIntoABufferUnpackToThemselves) {
  auto full = FullHit();
  auto brim = FullHit();
  std::memset(brim->userAgent, 'a', sizeof brim->userAgent);  // unterminated: cut to 511
  brim->isSpider = 0;
  brim->reservedFlag = 1;
  std::vector<unsigned char> buffer;
  // Offsets are kept instead of pointers because the second append may reallocate the vector.
  // Braced initializers run from left to right, so the full record is appended first.
  const std::size_t at[] = {AppendPackedHitRecord(*full, buffer),
                            AppendPackedHitRecord(*brim, buffer)};
  EXPECT_EQ(at[0], 0u);
  EXPECT_GT(at[1], 0u);
  for (const auto* record : {full.get(), brim.get()}) {
    // The comparison yields 0 for the first record and 1 for the second and so picks its offset.
    // The view only borrows the buffer's bytes, which must stay in place while it is used.
    const PackedHit view{nullptr, buffer.data() + at[record == brim.get()]};
    PackedHitPtr block = PackHitRecord(*record);
    ASSERT_EQ(view.Size(), block->Size());
    EXPECT_EQ(std::memcmp(view.data, block->data, view.Size()), 0);

    // Every field of a record is packed, so packing the record unpacked gives the same block.
    auto back = std::make_unique<HitRecord>();
    std::memset(back.get(), 0x5A, sizeof(HitRecord));  // nothing left from before
    UnpackHitRecord(view, *back);
    PackedHitPtr again = PackHitRecord(*back);
    ASSERT_EQ(again->Size(), block->Size());
    EXPECT_EQ(std::memcmp(again->data, block->data, again->Size()), 0);
  }
}

TEST(PackedHit, ExtremeNumbersRoundTrip) {
  struct Case {
    int32_t time, status, fileKind, winStatus, port;
    uint32_t address;
    int64_t bytes, timeTaken;
  };
  // The last row checks that negative numbers keep their sign through packing; the middle row
  // checks that the highest address stays unsigned.
  const Case cases[] = {
      {0, 0, 0, 0, 0, 0, 0, 0},
      {std::numeric_limits<int32_t>::max(), 999, 3, std::numeric_limits<int32_t>::max(), 65535,
       0xFFFFFFFFu, std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::max()},
      {-1, -1, 2, -7, -1, 1u, -1, std::numeric_limits<int64_t>::min()},
  };
  for (const Case& c : cases) {
    PackedHitValues v;
    v.time = c.time;
    v.status = c.status;
    v.fileKind = c.fileKind;
    v.windowsStatus = c.winStatus;
    v.port = c.port;
    v.numericAddress = c.address;
    v.bytes = c.bytes;
    v.timeTaken = c.timeTaken;
    PackedHitPtr p = PackHitValues(v);
    EXPECT_EQ(p->Time(), c.time);
    EXPECT_EQ(p->Status(), c.status);
    EXPECT_EQ(p->FileKind(), c.fileKind);
    EXPECT_EQ(p->WindowsStatus(), c.winStatus);
    EXPECT_EQ(p->Port(), c.port);
    EXPECT_EQ(p->NumericAddress(), c.address);
    EXPECT_EQ(p->Bytes(), c.bytes);
    EXPECT_EQ(p->TimeTaken(), c.timeTaken);
    // No text is set, so only the fixed part remains, which already counts the nine terminators.
    EXPECT_EQ(p->Size(), kPackedHitFixedBytes);
  }
}

TEST(PackedHit, OffsetTableFollowsTheFieldOrder) {
  auto hit = FullHit();
  PackedHitPtr p = PackHitRecord(*hit);
  // The table has 21 entries of two bytes, so the first field, the size, starts at 21 x 2 = 42.
  // Its two bytes put the time at 44, and the time's four bytes put the client host at 48.
  EXPECT_EQ(p->Offset(F::kSize), 42);
  EXPECT_EQ(p->Offset(F::kTime), 44);
  EXPECT_EQ(p->Offset(F::kClientHost), 48);
  // Each field starts where the one before it ends.
  const std::size_t widths[] = {
      2,
      4,
      std::strlen(hit->clientHost) + 1,
      std::strlen(hit->uriStem) + 1,
      std::strlen(hit->user) + 1,
      std::strlen(hit->referrer) + 1,
      std::strlen(hit->userAgent) + 1,
      std::strlen(hit->method) + 1,
      4,
      8,
      std::strlen(hit->virtualHost) + 1,
      4,
      std::strlen(hit->query) + 1,
      4,
      4,
      8,
      1,
      std::strlen(hit->server) + 1,
      1,
      4,
      4,
  };
  // A field added to the enumeration stops the build here until its width is entered above, at the
  // same position as in the field order.
  static_assert(std::size(widths) == kPackedHitFieldCount);
  for (std::size_t i = 1; i < kPackedHitFieldCount; ++i) {
    EXPECT_EQ(p->Offset(static_cast<F>(i)), p->Offset(static_cast<F>(i - 1)) + widths[i - 1])
        << "entry " << i;
  }
  EXPECT_EQ(p->Offset(F::kPort) + 4u, p->Size());
}

TEST(PackedHit, SizeIsFixedPartPlusTextLengths) {
  struct Case {
    const char* host;
    const char* path;
    const char* referrer;
    const char* agent;
    const char* server;
    std::size_t size;
  };
  const Case cases[] = {
      {"", "", "", "", "", 99},
      {"h", "", "", "", "", 100},
      {"10.0.0.1", "/", "", "", "", 108},
      {"10.0.0.1", "/index.html", "http://a.example/", "curl/8.5", "s1", 99 + 8 + 11 + 17 + 8 + 2},
  };
  auto hit = std::make_unique<HitRecord>();
  for (const Case& c : cases) {
    hit->Clear();
    SetField(hit->clientHost, c.host);
    SetField(hit->uriStem, c.path);
    SetField(hit->referrer, c.referrer);
    SetField(hit->userAgent, c.agent);
    SetField(hit->server, c.server);
    PackedHitPtr p = PackHitRecord(*hit);
    EXPECT_EQ(p->Size(), c.size) << c.path;
    EXPECT_STREQ(p->Server(), c.server);
  }
}

TEST(PackedHit, UnterminatedRecordFieldsAreReadUpToTheirWidth) {
  // A record whose text arrays are full to the brim with no terminator packs each text cut to its
  // width less one, as a terminated record would hold it.
  auto hit = std::make_unique<HitRecord>();
  hit->Clear();
  std::memset(hit->clientHost, 'h', sizeof hit->clientHost);
  std::memset(hit->uriStem, 'p', sizeof hit->uriStem);
  std::memset(hit->user, 'u', sizeof hit->user);
  std::memset(hit->referrer, 'r', sizeof hit->referrer);
  std::memset(hit->userAgent, 'a', sizeof hit->userAgent);
  std::memset(hit->method, 'm', sizeof hit->method);
  std::memset(hit->virtualHost, 'v', sizeof hit->virtualHost);
  std::memset(hit->query, 'q', sizeof hit->query);
  std::memset(hit->server, 's', sizeof hit->server);
  hit->port = 80;
  PackedHitPtr p = PackHitRecord(*hit);
  // After the fixed part come the nine texts in field order, each with its array width less one.
  // Reading on past the end of an array would make the sum larger.
  EXPECT_EQ(p->Size(), 99u + 255 + 2047 + 255 + 2047 + 511 + 31 + 255 + 2047 + 255);
  EXPECT_EQ(std::string(p->ClientHost()), std::string(255, 'h'));
  EXPECT_EQ(std::string(p->Path()), std::string(2047, 'p'));
  EXPECT_EQ(std::string(p->Method()), std::string(31, 'm'));
  EXPECT_EQ(std::string(p->Query()), std::string(2047, 'q'));
  EXPECT_EQ(std::string(p->Server()), std::string(255, 's'));
  EXPECT_EQ(p->Port(), 80);
}

TEST(PackedHit, LongTextsAreCutSoTheBlockFitsItsSixteenBitOffsets) {
  // The largest block is 65,535 bytes, the highest value a 16-bit offset can hold. Less the 99
  // fixed bytes, all texts together may have 65,436 characters.
  constexpr std::size_t kRoom = kPackedHitMaxBytes - kPackedHitFixedBytes;  // 65,436
  struct Case {
    const char* name;
    std::size_t host, path, referrer, agent, query;
    // Expected stored lengths.
    std::size_t outHost, outPath, outReferrer, outAgent, outQuery;
  };
  // Short texts stay whole and the longest are cut to a common length. In the third case the short
  // ones take 12 + 30 + 40 = 82, which leaves 65,354 of the 100,000 characters. In the fourth,
  // 65,430 remain after the host, 32,715 for each of the two long texts.
  const Case cases[] = {
      {"fits exactly", 10, 20, kRoom - 40, 5, 5, 10, 20, kRoom - 40, 5, 5},
      {"one byte over, longest gives way", 10, 20, kRoom - 39, 5, 5, 10, 20, kRoom - 40, 5, 5},
      {"one huge text", 12, 30, 100'000, 0, 40, 12, 30, kRoom - 82, 0, 40},
      {"two huge texts share the room", 6, 70'000, 70'000, 0, 0, 6, (kRoom - 6 + 1) / 2,
       (kRoom - 6) / 2, 0, 0},
      // 5 x 13,087 leaves one byte, which goes to the first text in field order.
      {"five long texts", 20'000, 20'000, 20'000, 20'000, 20'000, kRoom / 5 + 1, kRoom / 5,
       kRoom / 5, kRoom / 5, kRoom / 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string host(c.host, 'h'), path(c.path, 'p'), referrer(c.referrer, 'r'),
        agent(c.agent, 'a'), query(c.query, 'q');
    PackedHitValues v;
    v.time = 42;
    v.clientHost = host;
    v.path = path;
    v.referrer = referrer;
    v.userAgent = agent;
    v.query = query;
    v.status = 200;
    v.port = 443;
    v.windowsStatus = 5;
    PackedHitPtr p = PackHitValues(v);
    const std::size_t stored = c.outHost + c.outPath + c.outReferrer + c.outAgent + c.outQuery;
    ASSERT_LE(stored, kRoom);
    EXPECT_EQ(p->Size(), kPackedHitFixedBytes + stored);
    EXPECT_EQ(std::strlen(p->ClientHost()), c.outHost);
    EXPECT_EQ(std::strlen(p->Path()), c.outPath);
    EXPECT_EQ(std::strlen(p->Referrer()), c.outReferrer);
    EXPECT_EQ(std::strlen(p->UserAgent()), c.outAgent);
    EXPECT_EQ(std::strlen(p->Query()), c.outQuery);
    // The cut takes characters from the end, so the stored text is the beginning of the original.
    EXPECT_EQ(std::string_view(p->Referrer()), std::string_view(referrer).substr(0, c.outReferrer));
    // The numbers behind the texts are intact, and the last one ends the block.
    EXPECT_EQ(p->Time(), 42);
    EXPECT_EQ(p->Status(), 200);
    EXPECT_EQ(p->WindowsStatus(), 5);
    EXPECT_EQ(p->Port(), 443);
    EXPECT_EQ(p->Offset(F::kPort) + 4u, p->Size());
  }
}

TEST(PackedHit, AllNineTextsAtMaximumStillFit) {
  const std::string big(200'000, 'x');
  PackedHitValues v;
  v.clientHost = v.path = v.user = v.referrer = v.userAgent = v.method = v.virtualHost = v.query =
      v.server = big;
  v.port = 81;
  PackedHitPtr p = PackHitValues(v);
  EXPECT_EQ(p->Size(), kPackedHitMaxBytes);
  EXPECT_EQ(p->Port(), 81);
  EXPECT_EQ(p->Offset(F::kPort) + 4u, kPackedHitMaxBytes);
  // The room of 65,436 divided by nine is 7,270 with 6 left over. With each length at 7,270 or
  // 7,271, the total can only be right if exactly six texts get the extra character.
  std::size_t total = 0;
  for (const char* t : {p->ClientHost(), p->Path(), p->User(), p->Referrer(), p->UserAgent(),
                        p->Method(), p->VirtualHost(), p->Query(), p->Server()}) {
    const std::size_t n = std::strlen(t);
    EXPECT_GE(n, 7270u);
    EXPECT_LE(n, 7271u);
    total += n;
  }
  EXPECT_EQ(total, kPackedHitMaxBytes - kPackedHitFixedBytes);
}

TEST(PackedHit, TextStopsAtAnEmbeddedNul) {
  using namespace std::string_literals;
  // The s suffix builds a string of all ten characters, the NUL included. Without it the string
  // would end at "Bot" and the case would test nothing.
  const std::string agent = "Bot\0hidden"s;
  PackedHitValues v;
  v.userAgent = agent;
  v.server = "srv";
  PackedHitPtr p = PackHitValues(v);
  EXPECT_STREQ(p->UserAgent(), "Bot");
  EXPECT_STREQ(p->Server(), "srv");
  // Only the three characters before the NUL are counted and stored. Keeping the rest would make
  // the size disagree with what a reader of the zero-terminated text sees.
  EXPECT_EQ(p->Size(), 99u + 3 + 3);
}

// Freed blocks are reused for later hits of their size class: a reused block holds nothing of
// its former hit (view duration and robot mark set, longer or shorter texts).
TEST(PackedHit, FreedBlocksServeLaterHitsWithNothingLeftOver) {
  std::vector<PackedHitPtr> blocks;
  // The first round uses referrer lengths in steps of 37, the second in steps of 41, so a reused
  // block mostly gets a text of another length than it held before.
  for (std::size_t n = 0; n < 3000; n += 37) {
    PackedHitValues v;
    const std::string referrer(n, 'r');
    v.referrer = referrer;
    v.userAgent = "old agent";
    v.status = 500;
    blocks.push_back(PackHitValues(v));
    blocks.back()->SetViewDuration(77);
    blocks.back()->SetRobotByTracking(true);
  }
  // All old blocks must be released before the second round starts, or there would be nothing for
  // it to reuse.
  blocks.clear();
  // The test compares before it decrements, so the body sees 2999 down to 0 and the unsigned
  // counter cannot keep the loop running below zero. The first length used is 2993, which is 73 x
  // 41.
  for (std::size_t n = 3000; n-- > 0;) {
    if (n % 41 != 0) continue;
    PackedHitValues v;
    const std::string referrer(n, 'n');
    v.referrer = referrer;
    v.status = 200;
    PackedHitPtr p = PackHitValues(v);
    ASSERT_EQ(p->Size(), 99u + n);
    EXPECT_EQ(std::string(p->Referrer()), referrer);
    EXPECT_STREQ(p->UserAgent(), "");
    EXPECT_EQ(p->Status(), 200);
    EXPECT_EQ(p->ViewDuration(), 0);
    EXPECT_FALSE(p->IsRobotByTracking());
    // Holding on to the new block keeps it from being handed out again, so the next hit has to
    // take another one.
    blocks.push_back(std::move(p));
  }
}

TEST(PackedHit, VisitCloseSettersChangeOnlyTheirField) {
  auto hit = FullHit();
  hit->isSpider = 0;
  PackedHitPtr p = PackHitRecord(*hit);
  p->SetViewDuration(125);
  p->SetSpider(true);
  p->SetRobotByTracking(true);
  EXPECT_EQ(p->ViewDuration(), 125);
  EXPECT_TRUE(p->IsSpider());
  EXPECT_TRUE(p->IsRobotByTracking());
  // The file kind and the time taken lie on either side of the view duration, and the server text
  // lies between the two one-byte marks. A setter writing at the wrong offset or with too great a
  // width would change one of them.
  EXPECT_EQ(p->FileKind(), 1);
  EXPECT_EQ(p->TimeTaken(), 3'000'000'123LL);
  EXPECT_STREQ(p->Server(), "web-07");
  EXPECT_EQ(p->WindowsStatus(), 64);
  p->SetSpider(false);
  p->SetRobotByTracking(false);
  EXPECT_FALSE(p->IsSpider());
  EXPECT_FALSE(p->IsRobotByTracking());
  EXPECT_EQ(p->ViewDuration(), 125);
}

TEST(PackedHit, RecordFlagsBecomeZeroOrOne) {
  auto hit = FullHit();
  hit->isSpider = 7;
  hit->reservedFlag = 1;
  PackedHitPtr p = PackHitRecord(*hit);
  // The bytes are read directly from the data because a bool accessor could not tell a stored 7
  // from a 1. The record's reservedFlag ends up as the block's robot mark.
  EXPECT_EQ(p->data[p->Offset(F::kSpider)], 1);
  EXPECT_EQ(p->data[p->Offset(F::kRobotByTracking)], 1);
}

}  // namespace
}  // namespace qvx

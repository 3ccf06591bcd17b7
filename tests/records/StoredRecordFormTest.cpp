/*
 * Decodes a stored visit and a stored hit from hex fixtures, compares the fields with known values
 * and encodes the result again, expecting the fixture's bytes back. Stored records hold numbers in
 * place of texts, and the caller passes in the function that translates them. TextOf does this for
 * decoding and NumberOf for encoding, both over kTexts, so a change to the order of that table
 * needs matching fixtures.
 */
#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <string>
#include <vector>

#include "../common/TempDir.h"
#include "records/StoredRecordForm.h"

namespace qvx {
namespace {

// The hex bytes of a fixture file, comments after '#' left out.
std::vector<uint8_t> ReadHexFixture(const std::string& name) {
  const std::string text = test::TempDir::ReadFile(test::TestDataPath("records/" + name));
  std::vector<uint8_t> bytes;
  std::string digits;
  bool comment = false;
  for (char c : text) {
    if (c == '#') comment = true;
    if (c == '\n') comment = false;
    if (!comment && std::isxdigit(static_cast<unsigned char>(c))) digits += c;
  }
  // Digits are paired only after the whole file is read, so blanks and line ends may fall anywhere
  // between them. A lone last digit is left out.
  for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
    bytes.push_back(static_cast<uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

// The day's string table of the fixtures: number i holds kTexts[i].
const std::vector<std::string> kTexts = {
    "",
    "https://www.example.com/search?q=log+analyzer",
    "!Google",
    "log analyzer",
    "203.0.113.9",
    "UK",
    "London",
    "England",
    "/index.html",
    "/contact.html",
    "Mozilla/5.0 (X11; Linux x86_64) Firefox/120.0",
    "GET",
    "www.example.com",
    "a=1",
    "Firefox%VersionSep%120",
    "Linux",
    "web1",
    "Desktop",
};

// Number 0 means no text and gives null, not the empty string at entry 0. Numbers past the end
// give null as well.
const char* TextOf(uint32_t number) {
  return number > 0 && number < kTexts.size() ? kTexts[number].c_str() : nullptr;
}

// The reverse of TextOf, starting at 1 because 0 is kept for no text. An unknown text marks the
// test as failed but still returns, so encoding runs to its end. The text must not be null, since
// comparing it with a std::string would be undefined.
uint32_t NumberOf(const char* text) {
  for (uint32_t i = 1; i < kTexts.size(); ++i) {
    if (kTexts[i] == text) return i;
  }
  ADD_FAILURE() << "no number for " << text;
  return 0;
}

// Building a std::string from null is undefined, so a missing text becomes a visible word and
// fails the comparison normally.
std::string Text(const char* t) { return t != nullptr ? t : "(none)"; }

TEST(StoredRecordForm, VisitFixtureDecodesAndEncodesBack) {
  const std::vector<uint8_t> bytes = ReadHexFixture("stored-visit.hex");
  // This has to stop the test on a mismatch, because the span below takes 72 bytes for granted.
  ASSERT_EQ(bytes.size(), kStoredVisitSize);
  StoredVisitRecord v;
  ASSERT_TRUE(
      DecodeStoredVisit(std::span<const uint8_t, kStoredVisitSize>(bytes.data(), 72), TextOf, v));
  EXPECT_EQ(v.firstTime, 1700000000);
  EXPECT_EQ(v.lastTime, 1700000600);
  EXPECT_EQ(Text(v.referrer), kTexts[1]);
  EXPECT_EQ(Text(v.searchEngine), "!Google");
  EXPECT_EQ(Text(v.searchPhrase), "log analyzer");
  EXPECT_EQ(v.searchRanking, 7);
  EXPECT_EQ(Text(v.visitorKey), "203.0.113.9");
  EXPECT_EQ(Text(v.country), "UK");
  EXPECT_EQ(Text(v.city), "London");
  EXPECT_EQ(Text(v.region), "England");
  EXPECT_EQ(v.organization, nullptr);
  EXPECT_EQ(Text(v.entryPage), "/index.html");
  EXPECT_EQ(Text(v.exitPage), "/contact.html");
  EXPECT_EQ(v.clientAddress, 0x097100CBu);  // 203.0.113.9, first octet lowest
  EXPECT_EQ(v.spiderVisit, 0);
  EXPECT_EQ(v.continuation, 1);

  std::array<uint8_t, kStoredVisitSize> again{};
  // The filler makes a byte that the encoder leaves unwritten show up in the comparison; leftover
  // zeros could hide it.
  again.fill(0xEE);
  EncodeStoredVisit(v, NumberOf, again);
  EXPECT_EQ(std::vector<uint8_t>(again.begin(), again.end()), bytes);
}

TEST(StoredRecordForm, HitFixtureDecodesAndEncodesBack) {
  const std::vector<uint8_t> bytes = ReadHexFixture("stored-hit.hex");
  ASSERT_EQ(bytes.size(), kStoredHitSize);
  StoredHitRecord h;
  ASSERT_TRUE(
      DecodeStoredHit(std::span<const uint8_t, kStoredHitSize>(bytes.data(), 96), TextOf, h));
  EXPECT_EQ(h.time, 1700000123);
  EXPECT_EQ(Text(h.path), "/index.html");
  EXPECT_EQ(h.user, nullptr);
  EXPECT_EQ(Text(h.referrer), kTexts[1]);
  EXPECT_EQ(Text(h.userAgent), kTexts[10]);
  EXPECT_EQ(Text(h.method), "GET");
  EXPECT_EQ(Text(h.virtualHost), "www.example.com");
  EXPECT_EQ(Text(h.query), "a=1");
  EXPECT_EQ(Text(h.browser), "Firefox%VersionSep%120");
  EXPECT_EQ(Text(h.os), "Linux");
  EXPECT_EQ(h.spider, nullptr);
  EXPECT_EQ(Text(h.server), "web1");
  EXPECT_EQ(h.status, 200);
  EXPECT_EQ(h.fileKind, 1);
  EXPECT_EQ(h.windowsStatus, 0);
  EXPECT_EQ(h.bytes, 5000000000);
  EXPECT_EQ(h.timeTaken, 250);
  EXPECT_EQ(h.viewDuration, 30);
  EXPECT_EQ(h.spiderHit, 0);
  EXPECT_EQ(h.otherDay, 1);
  EXPECT_EQ(Text(h.deviceType), "Desktop");
  EXPECT_EQ(h.port, 443);

  std::array<uint8_t, kStoredHitSize> again{};
  again.fill(0xEE);
  EncodeStoredHit(h, NumberOf, again);
  EXPECT_EQ(std::vector<uint8_t>(again.begin(), again.end()), bytes);
}

TEST(StoredRecordForm, UnknownTextNumbersReadAsNoneAndAreReported) {
  std::vector<uint8_t> bytes = ReadHexFixture("stored-hit.hex");
  bytes[4] = 0xFF;  // path -> a number the table does not hold
  StoredHitRecord h;
  // A number without a text makes the result false but does not end the decoding: the path becomes
  // null and the status is still read.
  EXPECT_FALSE(
      DecodeStoredHit(std::span<const uint8_t, kStoredHitSize>(bytes.data(), 96), TextOf, h));
  EXPECT_EQ(h.path, nullptr);
  EXPECT_EQ(h.status, 200);
}

}  // namespace
}  // namespace qvx

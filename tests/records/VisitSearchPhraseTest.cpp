/*
 * Compares the form of ExtractSearchPhrase that takes a visit with the form that takes referrer
 * text. The fixture loads four engines into m_engines, and VisitWithReferrer builds visits of two
 * hits whose second hit comes from an engine, so a lookup that used the wrong hit would give
 * another answer. The tests run both forms on the same referrers, decode a found phrase, and look
 * at the outputs after a failed lookup and at a referrer longer than the reading limit.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "records/VisitSearchPhrase.h"

namespace qvx {
namespace {

class VisitSearchPhrase : public ::testing::Test {
 protected:
  // A line that does not parse is a fatal failure here, and GoogleTest then skips the test body,
  // so no test runs on a partial engine list.
  void SetUp() override {
    for (const char* line : {"Engine A=enginea;q", "Engine B = engineb ; P ; [Position=Start]",
                             "Engine C=enginec;search/", "Engine D=engined;[originsslreferrer]"}) {
      ASSERT_TRUE(m_engines.ParseLine(line)) << line;
    }
  }

  // A visit whose first hit has the referrer; later hits have other referrers.
  std::unique_ptr<VisitRecord> VisitWithReferrer(const std::string& referrer) {
    auto hit = std::make_unique<HitRecord>();
    hit->Clear();
    hit->time = 100;
    SetField(hit->clientHost, "192.0.2.1");
    SetField(hit->uriStem, "/");
    SetField(hit->referrer, referrer);
    auto visit = NewVisitFromHit(*hit);
    // This referrer belongs to Engine A, so a lookup that strayed to the second hit would find an
    // engine even where the first hit has none.
    SetField(hit->referrer, "https://enginea.com/search?q=later+hit");
    hit->time = 110;
    AppendHitToVisit(*hit, *visit, false);
    return visit;
  }

  CSearchEngines m_engines;
};

TEST_F(VisitSearchPhrase, AgreesWithTheReferrerFormOnTheFirstHit) {
  const char* referrers[] = {
      "http://enginea.com/search?hl=en&Q=Red+Shoes",
      "http://www.engineb.co.uk/r?p=blue%20car&start=20",
      "http://engineb.com/r?p=x&start=-5",
      "http://enginec.net/search/blue+car/page2",
      "https://engined.co.uk/",
      "http://notenginea.com/?q=nothing",
      "http://example.org/page",
      "not a url",
      "",
  };
  int found = 0;
  for (const char* referrer : referrers) {
    SCOPED_TRACE(referrer);
    auto visit = VisitWithReferrer(referrer);
    const CSearchEngineNode* fromText = nullptr;
    int32_t positionText = -1;
    std::string rawText;
    const bool okText = ExtractSearchPhrase(m_engines, referrer, &fromText, &positionText, rawText);

    // The odd pointer and the text "stale" differ from what a failed lookup leaves, so the
    // comparisons below also prove that the visit form overwrites both. The pointer is compared
    // and not dereferenced.
    const CSearchEngineNode* fromVisit = reinterpret_cast<const CSearchEngineNode*>(1);
    int32_t positionVisit = -1;
    std::string rawVisit = "stale";
    const bool okVisit =
        ExtractSearchPhrase(m_engines, &fromVisit, &positionVisit, rawVisit, *visit);

    EXPECT_EQ(okVisit, okText);
    EXPECT_EQ(fromVisit, fromText);
    EXPECT_EQ(positionVisit, positionText);
    EXPECT_EQ(rawVisit, rawText);
    found += okVisit ? 1 : 0;
  }
  // Without this count the loop would also pass if both forms found nothing at all.
  EXPECT_EQ(found, 5);  // the first five name an engine
}

TEST_F(VisitSearchPhrase, FindsEnginePhraseAndPosition) {
  auto visit = VisitWithReferrer("http://engineb.com/r?p=Blue+Car&start=20");
  const CSearchEngineNode* engine = nullptr;
  int32_t position = 0;
  std::string raw;
  ASSERT_TRUE(ExtractSearchPhrase(m_engines, &engine, &position, raw, *visit));
  ASSERT_NE(engine, nullptr);
  EXPECT_EQ(engine->name, "Engine B");
  EXPECT_EQ(position, 20);
  std::string phrase;
  ASSERT_TRUE(DecodeSearchPhrase(raw, *engine, phrase));
  // Blue+Car has become "blue car": the plus sign is a blank and the capitals are small letters.
  EXPECT_EQ(phrase, "blue car");
  // The position may be left out.
  EXPECT_TRUE(ExtractSearchPhrase(m_engines, &engine, nullptr, raw, *visit));
}

TEST_F(VisitSearchPhrase, OnlyTheFirstHitCounts) {
  // The second hit comes from an engine, the first does not.
  auto visit = VisitWithReferrer("http://example.org/links");
  const CSearchEngineNode* engine = nullptr;
  std::string raw;
  EXPECT_FALSE(ExtractSearchPhrase(m_engines, &engine, nullptr, raw, *visit));
  EXPECT_EQ(engine, nullptr);
}

TEST_F(VisitSearchPhrase, VisitWithoutHitsHasNoEngine) {
  VisitRecord visit;
  // The visit's own referrer field names an engine, yet the result must be empty: the hit list
  // decides, not this field.
  visit.visitReferrer = "http://enginea.com/?q=ignored";
  const CSearchEngineNode* engine = reinterpret_cast<const CSearchEngineNode*>(1);
  int32_t position = 9;
  std::string raw = "stale";
  EXPECT_FALSE(ExtractSearchPhrase(m_engines, &engine, &position, raw, visit));
  EXPECT_EQ(engine, nullptr);
  EXPECT_EQ(position, 0);
  EXPECT_EQ(raw, "");
}

TEST_F(VisitSearchPhrase, ReferrerIsReadUpTo2047Bytes) {
  const std::string head = "http://enginea.com/s?q=";
  const std::string referrer = head + std::string(5000, 'w');
  PackedHitValues v;
  v.time = 1;
  v.clientHost = "h";
  v.referrer = referrer;
  VisitRecord visit;
  AppendPackedHit(PackHitValues(v), visit, true);
  // The record must hold all 5023 bytes first, so that the cut seen below comes from the lookup
  // and not from packing.
  ASSERT_EQ(std::string(visit.hitList.head->Referrer()), referrer);

  const CSearchEngineNode* engine = nullptr;
  std::string raw;
  ASSERT_TRUE(ExtractSearchPhrase(m_engines, &engine, nullptr, raw, visit));
  // The head has 23 bytes, so of the 2047 bytes read 2024 are left for the phrase.
  EXPECT_EQ(raw.size(), kVisitSearchReferrerChars - head.size());

  const CSearchEngineNode* fromText = nullptr;
  std::string rawText;
  ASSERT_TRUE(ExtractSearchPhrase(m_engines, std::string_view(referrer).substr(0, 2047), &fromText,
                                  nullptr, rawText));
  EXPECT_EQ(engine, fromText);
  EXPECT_EQ(raw, rawText);
}

}  // namespace
}  // namespace qvx

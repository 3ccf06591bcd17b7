#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

#include "foundation/rules/AgentTable.h"
#include "records/HitClassifier.h"

namespace qvx {
namespace {

TEST(HitClassifier, FileKindFromExtensionLists) {
  CHitClassifier classifier("gif jpg png", "htm html php", "zip exe", nullptr);
  struct Case {
    const char* uri;
    int32_t kind;
  };
  const Case cases[] = {
      {"/index.html", 1}, {"/photo.JPG", 3}, {"/setup.exe", 2},     {"/docs/", 1}, {"/readme", 0},
      {"/style.css", 0},  {"/a.ht", 0},      {"/x.php?y=a.gif", 1}, {"/gif", 0},   {"/a.", 0},
  };
  auto hit = std::make_unique<HitRecord>();
  for (const Case& c : cases) {
    hit->Clear();
    SetField(hit->uriStem, c.uri);
    classifier.ClassifyHit(*hit);
    EXPECT_EQ(hit->fileKind, c.kind) << c.uri;
    EXPECT_EQ(hit->isSpider, 0);
  }
}

// A type in several lists takes the first of image, page, download; lists and paths match
// whatever their letter case, also for types too long for the short-type path.
TEST(HitClassifier, ListPrecedenceCaseAndLongTypes) {
  const std::string longType = "averyveryveryverylongextension1234567";
  CHitClassifier classifier("  gif PDF ", "pdf HTML " + longType, "pdf ZIP", nullptr);
  const std::pair<std::string, int32_t> cases[] = {
      {"/a.pdf", 3},
      {"/a.Pdf", 3},
      {"/a.html", 1},
      {"/a.zip", 2},
      {"/a.ZIP", 2},
      {"/a.", 0},
      {"/a.AVERYVERYVERYVERYLONGEXTENSION1234567", 1},
      {"/a.x y", 0},
  };
  for (const auto& [uri, kind] : cases) EXPECT_EQ(classifier.GetFileKind(uri), kind) << uri;
}

TEST(HitClassifier, SpiderFlagFromSpiderTable) {
  CAgentTable spiders;
  ASSERT_TRUE(spiders.ParseText("googlebot=Googlebot\ncubot=\n"));
  CHitClassifier classifier("", "", "", &spiders);
  auto hit = std::make_unique<HitRecord>();
  struct Case {
    const char* agent;
    uint8_t spider;
  };
  // Recurring agents reuse their earlier answer, also between other agents; a rule with an
  // empty name is no spider.
  const Case cases[] = {{"Googlebot/2.1", 1},
                        {"Googlebot/2.1", 1},
                        {"Mozilla/5.0", 0},
                        {"Android; Cubot X30", 0},
                        {"", 0},
                        {"x googlebot", 1},
                        {"Mozilla/5.0", 0},
                        {"Googlebot/2.1", 1},
                        {"Mozilla/5.0 googlebot", 1},
                        {"Mozilla/5.0", 0}};
  for (const Case& c : cases) {
    hit->Clear();
    SetField(hit->userAgent, c.agent);
    classifier.ClassifyHit(*hit);
    EXPECT_EQ(hit->isSpider, c.spider) << c.agent;
  }
}

}  // namespace
}  // namespace qvx

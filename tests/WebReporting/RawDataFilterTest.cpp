// The ad-hoc filters of a raw-data report: what each combination of groups, levels and
// match-all lets through to the processor, visit by visit and hit by hit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "WebReporting/ViewState.h"
#include "WebReporting/rawdata/RawDataFilter.h"
#include "engine/processors/DataProcessor.h"
#include "foundation/options/Options.h"
#include "profile/settings/Profile.h"

namespace qvx {
namespace {

// Writes down the visits ("v<host>(paths)") and the single hits ("h<host><path>") it receives.
class RecordingProcessor : public CDataProcessor {
 public:
  RecordingProcessor() : CDataProcessor(nullptr, true, true) {
    // Asking for both kinds makes the filter deliver a visit with its list and then its single
    // hits, so one string shows both paths and their order.
    SetFlags(kReceivesHits | kReceivesVisits);
  }
  void ProcessStoredVisit(const StoredVisitRecord& visit, StoredHitList hits) override {
    std::string paths;
    // The list is the one left after filtering, so a path missing here was dropped from the visit
    // itself.
    for (const StoredHitRecord& hit : hits) paths += (paths.empty() ? "" : ",") + Path(hit);
    shown += "v" + Host(visit) + "(" + paths + ") ";
  }
  void ProcessStoredHit(const StoredVisitRecord& visit, const StoredHitRecord& hit) override {
    shown += "h" + Host(visit) + Path(hit) + " ";
  }
  static std::string Host(const StoredVisitRecord& v) {
    return std::string(StoredText(v.visitorKey)).substr(7);  // "10.0.0." dropped
  }
  static std::string Path(const StoredHitRecord& h) { return std::string(StoredText(h.path)); }
  std::string shown;
};

struct StoredVisit {
  std::string host;
  std::vector<std::string> paths;
  // Puts the last hit on another day than the visit's: it stays in the visit's list but isn't
  // delivered as a single hit, hence "v3(/b,/x) h3/b".
  bool lastOnOtherDay = false;
};

// A FilterType of 1 drops what the mask matches, 0 keeps it.
CFilter MakeFilter(int32_t kind, const char* mask, bool exclude = false) {
  CFilter filter;
  filter.Filter = kind;
  filter.Mask = mask;
  filter.FilterType = exclude ? 1 : 0;
  return filter;
}

TEST(RawDataFilter, WhatPassesToTheProcessor) {
  const COptions options{NoDataRootPreparation{}};
  const CProfile profile(options, nullptr);
  const std::vector<StoredVisit> visits = {
      {"10.0.0.1", {"/a", "/b"}},
      {"10.0.0.2", {"/c", "/a"}},
      {"10.0.0.3", {"/b", "/x"}, true},  // its last hit lies on the previous day
  };
  struct Case {
    const char* name;
    std::vector<CFilter> filters;
    bool matchAll;
    const char* shown;
  };
  // With entry page /c and file /a both required, visit 2 still matches by its entry page although
  // /c itself is then dropped from its list. A filter of an unknown kind restricts nothing.
  const std::vector<Case> cases = {
      {"no filters", {}, true, "v1(/a,/b) h1/a h1/b v2(/c,/a) h2/c h2/a v3(/b,/x) h3/b "},
      {"two hosts",
       {MakeFilter(kFilterHost, "10.0.0.1"), MakeFilter(kFilterHost, "10.0.0.3")},
       true,
       "v1(/a,/b) h1/a h1/b v3(/b,/x) h3/b "},
      {"host and file, match-all on",
       {MakeFilter(kFilterHost, "10.0.0.2"), MakeFilter(kFilterFile, "/a")},
       true,
       "v2(/a) h2/a "},
      {"host and file, match-all off",
       {MakeFilter(kFilterHost, "10.0.0.2"), MakeFilter(kFilterFile, "/a")},
       false,
       "v1(/a) h1/a v2(/c,/a) h2/c h2/a "},
      {"an exclude alone",
       {MakeFilter(kFilterHost, "10.0.0.2", true)},
       true,
       "v1(/a,/b) h1/a h1/b v3(/b,/x) h3/b "},
      {"an include and an exclude of one kind",
       {MakeFilter(kFilterFile, "/*"), MakeFilter(kFilterFile, "/b", true)},
       true,
       "v1(/a) h1/a v2(/c,/a) h2/c h2/a v3(/x) "},
      {"entry page and file, match-all off",
       {MakeFilter(kFilterVisitorEntryPage, "/b"), MakeFilter(kFilterFile, "/a")},
       false,
       "v1(/a) h1/a v2(/a) h2/a v3(/b,/x) h3/b "},
      {"entry page and file, match-all on",
       {MakeFilter(kFilterVisitorEntryPage, "/c"), MakeFilter(kFilterFile, "/a")},
       true,
       "v2(/a) h2/a "},
      {"an unknown kind",
       {MakeFilter(40, "nothing")},
       true,
       "v1(/a,/b) h1/a h1/b v2(/c,/a) h2/c h2/a v3(/b,/x) h3/b "},
  };
  for (const Case& c : cases) {
    CReportViewState view;
    view.filters = c.filters;
    view.matchAll = c.matchAll;
    RecordingProcessor processor;
    CStoredDataFilter filter(processor, view, profile);
    for (const StoredVisit& v : visits) {
      StoredVisitRecord visit;
      visit.visitorKey = v.host.c_str();
      visit.firstTime = 1709632800;
      // Built anew for each case, because the filter gets the records through a writable span and
      // may change them. The fields other than path are equal throughout, so differences in the
      // result come from host, path and day.
      std::vector<StoredHitRecord> hits(v.paths.size());
      for (std::size_t i = 0; i < hits.size(); ++i) {
        hits[i].path = v.paths[i].c_str();
        hits[i].status = 200;
        hits[i].fileKind = 1;
        hits[i].method = "GET";
      }
      if (v.lastOnOtherDay) hits.back().otherDay = 1;
      // The filter takes the span by reference, so it needs a named variable that it can narrow to
      // the hits it keeps.
      std::span<StoredHitRecord> list(hits);
      std::string error;
      // True is expected for a visit that is filtered out as well: the result reports success, not
      // whether anything passed.
      EXPECT_TRUE(filter.FilterStoredVisit(0, &visit, list, error));
    }
    EXPECT_EQ(processor.shown, c.shown) << c.name;
  }
}

}  // namespace
}  // namespace qvx

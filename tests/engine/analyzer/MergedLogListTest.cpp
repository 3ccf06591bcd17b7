// The merged loop's side of log discovery: the entries and estimates CollectLogFiles lists (zip
// members, packed logs, exclusions, damaged archives), the order SortLogsByFirstHit gives, and a
// log the time-range cache rules out, recorded complete without being opened.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../../common/OptionsFixture.h"
#include "../../common/Shell.h"
#include "engine/analyzer/Analyzer.h"
#include "foundation/options/Options.h"
#include "loginput/LogDownloadCache.h"
#include "loginput/TimeRangeCache.h"
#include "profile/settings/Profile.h"
#include "records/HitRecord.h"

namespace qvx {
namespace {

// Every line comes from the same client and has no field naming a server, so a server seen on a
// hit must come from the source's settings. Only the time and the path vary.
std::string Line(const std::string& time, const std::string& path) {
  return "10.0.0.1 - - [27/Mar/2024:" + time + " +0000] \"GET " + path +
         " HTTP/1.1\" 200 10 \"-\" \"Browser/1\"\n";
}

class MergedLogList : public test::OptionsFixture {
 protected:
  void SetUp() override {
    OptionsFixture::SetUp();
    m_options = std::make_unique<COptions>(Prog());
    // The range test plants its answer in this cache, so the option is switched on before the
    // analyzer is built over the options and services.
    m_options->UseTimeRangeCache = true;
    m_timeRange = std::make_unique<CTimeRangeCache>(m_temp.Str() + "cache/");
    m_profile = std::make_unique<CProfile>(*m_options, nullptr);
    m_profile->mainLogSource.Source = CLogSource::kSeveral;
    m_profile->logSources.resize(2);
    m_services.timeRangeCache = m_timeRange.get();
    m_services.downloadCache = &m_download;
    m_analyzer = std::make_unique<CAnalyzer>(*m_profile, *m_options, nullptr, &m_services);
  }
  std::string Path(const std::string& relative) const { return m_temp.Str() + relative; }

  // Declaration order matters here: members are destroyed in reverse, so the analyzer goes first,
  // before the services, profile, caches and options it was given by reference or pointer.
  std::unique_ptr<COptions> m_options;
  std::unique_ptr<CTimeRangeCache> m_timeRange;
  CLogDownloadCache m_download;
  std::unique_ptr<CProfile> m_profile;
  AnalysisServices m_services;
  std::unique_ptr<CAnalyzer> m_analyzer;
};

// Plain files are estimated at their size, packed ones at a multiple of it: 1000 bytes give 20000
// for .GZ and 35000 for .Bz2, whatever the case of the extension. The two files that are zips in
// name only add no entry and do not stop the others from being listed.
TEST_F(MergedLogList, CollectsEntriesWithTheirEstimates) {
  m_temp.WriteFile("a/p.log", std::string(1000, 'x'));
  m_temp.WriteFile("a/q.GZ", std::string(1000, 'x'));
  m_temp.WriteFile("a/r.Bz2", std::string(1000, 'x'));
  m_temp.WriteFile("a/old.log", "x");
  m_temp.WriteFile("a/tiny.zip", "PK");
  m_temp.WriteFile("a/broken.zip", std::string(100, 'x'));
  m_temp.WriteFile("b/m1", std::string(300, 'a'));
  m_temp.WriteFile("b/m2", std::string(70, 'b'));
  ASSERT_EQ(test::RunShell("cd " + test::ShellQuote(Path("b")) +
                           " && python3 -c \"import zipfile; z = zipfile.ZipFile('s.zip', 'w', "
                           "zipfile.ZIP_DEFLATED); z.write('m1'); z.write('m2'); z.close()\" && "
                           "rm m1 m2")
                .first,
            0);
  // \x01 parts the sources and \x02 stands before a source's number; ";#" leads in an exclusion.
  // The digits sit in literals of their own because a hex escape takes in every hex digit after
  // it, so "\x021" would be read as one escape.
  const std::string list = Path("a/*.*") + ";#" + Path("a/old.log") + "\x02" + "1\x01" +
                           Path("none/*.log") + "\x02" + "2\x01" + Path("b/*.zip") + "\x02" + "2";
  MergedLogGroups groups;
  bool found = false;
  m_analyzer->CollectLogFiles(list, groups, found);
  EXPECT_TRUE(found);
  ASSERT_EQ(groups.size(), 3u);
  std::vector<std::string> first;
  for (const MergedLogEntry& e : groups[0]) {
    first.push_back(e.path.substr(Path("a/").size()) + " " + std::to_string(e.estimate) + " " +
                    std::to_string(e.sourceNumber));
  }
  EXPECT_EQ(first, (std::vector<std::string>{"p.log 1000 1", "q.GZ 20000 1", "r.Bz2 35000 1"}));
  // A source whose pattern matches nothing still keeps its group, so the groups stay in step with
  // the sources in the list.
  EXPECT_TRUE(groups[1].empty());
  ASSERT_EQ(groups[2].size(), 2u);
  // Zip members are estimated at their unpacked sizes, 300 and 70, with no factor applied even
  // though they are stored deflated.
  EXPECT_EQ(groups[2][0].member + " " + std::to_string(groups[2][0].estimate), "m1 300");
  EXPECT_EQ(groups[2][1].member + " " + std::to_string(groups[2][1].estimate), "m2 70");
  EXPECT_EQ(groups[2][1].sourceNumber, 2);
}

TEST_F(MergedLogList, SortsByFirstHitKeepingTheFoundOrderOfTies) {
  m_temp.WriteFile("a/1.log", Line("10:00:05", "/1"));
  m_temp.WriteFile("a/2.log", Line("10:00:01", "/2"));
  m_temp.WriteFile("a/3.log", Line("10:00:05", "/3"));
  m_temp.WriteFile("a/4.log", "no hit here\n");
  MergedLogGroups groups(1);
  for (const char* name : {"1.log", "2.log", "3.log", "4.log"}) {
    groups[0].push_back({Path("a/") + name, {}, 10, 1, 0});
  }
  m_analyzer->SortLogsByFirstHit(groups);
  std::string order;
  for (const MergedLogEntry& e : groups[0]) order += e.path.substr(e.path.size() - 5, 1);
  // The log without a hit comes first, then 2.log at 10:00:01. 1.log and 3.log both begin at
  // 10:00:05 and keep the order in which they were pushed.
  EXPECT_EQ(order, "4213");
}

TEST_F(MergedLogList, LogOutsideTheRangeIsRecordedCompleteUnopened) {
  m_temp.WriteFile("a/1.log", Line("10:00:05", "/1"));
  const std::string log = Path("a/1.log");
  // The cache knows the log as one without hits.
  LogHeadDigest digest;
  CAnalyzer::DigestLogHead(log, digest);
  // The cached answer contradicts the file on purpose: the log does hold a hit at 10:00:05, so the
  // zero hits expected below can only come from the cache entry.
  m_analyzer->StoreLogTimeRange(log, {}, &m_profile->logSources[0].LogFormat, false, 0, 0, digest);
  MergedLogGroups groups(1);
  groups[0].push_back({log, {}, 0, 1, 0});
  m_analyzer->AnalyzeMergedLogs(groups);
  EXPECT_FALSE(m_analyzer->IsCancelled());
  EXPECT_EQ(m_analyzer->Statistics().logs, 0);
  EXPECT_EQ(m_analyzer->Statistics().hits, 0);
  // Starts at a value no line count can have; the check itself rests on the return value, where
  // false stands for a log that needs no more reading.
  int64_t lines = -1;
  bool noHitYet = false;
  EXPECT_FALSE(m_analyzer->GetLogState(log, {}, lines, noHitYet));  // complete
}

TEST_F(MergedLogList, LinesWithoutAServerTakeTheSourcesServerName) {
  m_temp.WriteFile("a/1.log", Line("10:00:01", "/a"));
  m_temp.WriteFile("b/1.log", Line("10:00:02", "/b"));
  // Only the first source gets a name. The second keeps its empty default, which is why its hit is
  // expected with nothing after the colon.
  m_profile->logSources[0].ServerName = "web1";
  std::string servers;
  // The trace is set before processing starts so that it sees both hits, in the order the merged
  // loop hands them on; the source number it gets counts from 1.
  m_analyzer->SetHitTrace([&](const HitRecord& hit, int32_t source) {
    servers += std::to_string(source) + ":" + hit.server + " ";
  });
  MergedLogGroups groups(2);
  groups[0].push_back({Path("a/1.log"), {}, 10, 1, 0});
  groups[1].push_back({Path("b/1.log"), {}, 10, 2, 0});
  m_analyzer->StartProcessing();
  m_analyzer->AnalyzeMergedLogs(groups);
  m_analyzer->FinishProcessing();
  EXPECT_FALSE(m_analyzer->IsCancelled());
  EXPECT_EQ(servers, "1:web1 2: ");
}

}  // namespace
}  // namespace qvx

// The Summary and Hosts processors over a 200,000-line generated log, spiders counted as visitors
// and no filters, against counts made without the engine: awk over the log's fields, the
// classify tool's spider names and an independent sessionizer. The same tables computed from the
// raw per-user data the run stored equal those loaded from the run's own records.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../../../tools/common/LogVisits.h"
#include "../../common/Shell.h"
#include "../../common/TempDir.h"
#include "engine/builtin/HostProcessor.h"
#include "engine/builtin/RawDataProcessor.h"
#include "engine/builtin/RawDataReader.h"
#include "engine/builtin/SummaryProcessor.h"
#include "foundation/options/Options.h"
#include "profile/settings/Profile.h"

namespace qvx {
namespace {

using test::RunShell;
using test::ShellPairs;
using test::ShellQuote;

// Runs a command whose output is one number. A failing status is recorded without stopping the
// test, and empty output becomes -1, which no count can equal. std::stoll skips leading blanks, so
// the padded output of some wc versions still parses.
int64_t Number(const std::string& command) {
  const auto [status, out] = RunShell(command);
  EXPECT_EQ(status, 0) << command;
  return std::stoll(out.empty() ? "-1" : out);
}

TEST(BuiltinProcessorsLog, SummaryAndHostsEqualIndependentCounts) {
  test::TempDir temp;
  const std::string log = temp.Str() + "access.log";
  ASSERT_EQ(RunShell("python3 " + ShellQuote(QVX_LOG_GENERATOR) + " --lines 200000 --seed 11 -o " +
                     ShellQuote(log))
                .first,
            0);
  std::filesystem::create_directories(temp.Str() + "prog");
  COptions options(temp.Str() + "prog/");
  const std::string config = QVX_SOURCE_DATA_DIR "/Config/";
  ASSERT_TRUE(options.spiderTable.Load(config + "Spiders.cfg"));
  ASSERT_TRUE(options.browserTable.Load(config + "Browsers.cfg"));
  ASSERT_TRUE(options.osTable.Load(config + "OperatingSystems.cfg"));
  ASSERT_TRUE(options.deviceTable.Load(config + "DeviceTypes.cfg"));
  options.domains.LoadDomainDefinitions(QVX_SOURCE_DATA_DIR "/Config/Domains.cfg");
  CProfile profile(options, nullptr);
  // Spiders have to count as visitors here because the awk and session counts below leave no log
  // line out.
  profile.CustomAnalysisSettings = true;
  profile.analysisSettings.iCountSpidersAsVisitors = 1;
  profile.analysisSettings.iHostsReport = 1;

  // The analysis: hits through the engine's visit building into the three processors.
  CSummaryProcessor* summary = nullptr;
  // These pointers are borrowed: the hook hands the owning list to the analyzer, which therefore
  // has to outlive the SaveData calls below.
  CHostProcessor* hosts = nullptr;
  CRawDataProcessor* raw = nullptr;
  CAnalyzer analyzer(profile, options);
  analyzer.SetHooks({[&](CAnalyzer&) {
                       CAnalyzer::ProcessorList list;
                       list.push_back(std::make_unique<CSummaryProcessor>(nullptr, false));
                       summary = static_cast<CSummaryProcessor*>(list.back().get());
                       list.push_back(std::make_unique<CHostProcessor>(nullptr, false));
                       hosts = static_cast<CHostProcessor*>(list.back().get());
                       list.push_back(
                           std::make_unique<CRawDataProcessor>(nullptr, false, &options));
                       raw = static_cast<CRawDataProcessor*>(list.back().get());
                       for (auto& p : list) {
                         p->SetOptions(&options);
                         p->SetProfile(&profile);
                         p->Configure();
                         // Cleared after Configure, so nothing it does to the flags can bring
                         // these two back. With them set, spider hits and visits would be held
                         // back from the processor and the totals would fall short of the log's.
                         p->SetFlags(p->GetFlags() & ~(kNoSpiderHits | kNoSpiderVisits));
                       }
                       return list;
                     },
                     {}});
  analyzer.StartProcessing();
  // The callback rethrows a reading error, so a log read only in part ends the test instead of
  // giving smaller counts.
  const int64_t hits = tools::FeedLogHits(analyzer, profile, options, {log},
                                          [](const CTextException& e) { throw e; });
  analyzer.FinishProcessing();
  ASSERT_FALSE(analyzer.Context().HasError()) << analyzer.GetErrorMessage();
  const std::string db = temp.Str() + "a.db";
  {
    // The block closes the database before it is opened again read-only, so the report side sees
    // only what was stored.
    CAnalysisDatabase database;
    ASSERT_TRUE(database.Open(db, CAnalysisDatabase::kModeCreate, nullptr));
    ASSERT_TRUE(summary->SaveData(database));
    ASSERT_TRUE(hosts->SaveData(database));
    ASSERT_TRUE(raw->SaveData(database));
    ASSERT_TRUE(database.Close());
  }

  // The report side: the stored days of the whole period, and the same from the raw data.
  auto configure = [&](CDataProcessor& p) {
    p.SetOptions(&options);
    p.SetProfile(&profile);
    p.Configure();
    p.SetFlags(p.GetFlags() & ~(kNoSpiderHits | kNoSpiderVisits));
  };
  CSummaryProcessor loadedSummary(nullptr, true);
  CHostProcessor loadedHosts(nullptr, true);
  CSummaryProcessor rawSummary(nullptr, true);
  CHostProcessor rawHosts(nullptr, true);
  // The list type is spelled out because the four addresses have two different pointer types, from
  // which a plain braced list could not deduce one.
  for (CDataProcessor* p : std::initializer_list<CDataProcessor*>{&loadedSummary, &loadedHosts,
                                                                  &rawSummary, &rawHosts}) {
    configure(*p);
  }
  {
    CAnalysisDatabase database;
    ASSERT_TRUE(database.Open(db, CAnalysisDatabase::kModeReadOnly, nullptr));
    bool damaged = false;
    std::string message;
    // The period runs from day 1 to the largest int32_t, so every positive day number falls within
    // it.
    ASSERT_TRUE(loadedSummary.LoadData(database, 1, 0x7FFFFFFF, damaged, message));
    ASSERT_TRUE(loadedHosts.LoadData(database, 1, 0x7FFFFFFF, damaged, message));
    std::vector<std::string> streams;
    database.ListStreams({kRawDataFolder}, streams, 0, 0);
    std::map<int32_t, RawDataDay> days;
    std::string error;
    // All streams are read into the one map before any day is fed, so a day spread over several
    // streams would still be passed on once, in ascending day order.
    for (const std::string& s : streams) ASSERT_TRUE(ReadRawDataStream(database, s, days, error));
    for (const auto& [day, data] : days) {
      FeedRawDataDay(data, rawSummary);
      FeedRawDataDay(data, rawHosts);
    }
    database.Close();
  }

  const std::string q = ShellQuote(log);
  const auto& c = loadedSummary.GetTotals().counts;
  // Equality here means that each generated line became exactly one hit; none was rejected or
  // counted twice.
  EXPECT_EQ(hits, Number("wc -l < " + q));
  EXPECT_EQ(static_cast<int64_t>(c[SummaryStats::kHits]), hits);
  // awk splits at blanks: in h - - [day +0000] "GET /a HTTP/1.1" 404 512 the host is $1, the
  // status $9 and the bytes $10. This holds only while the request has exactly three words. Above
  // 399 means that 404 counts as failed and 304 does not.
  EXPECT_EQ(static_cast<int64_t>(c[SummaryStats::kFailedRequests]),
            Number("awk '$9 > 399' " + q + " | wc -l"));
  EXPECT_EQ(static_cast<int64_t>(c[SummaryStats::kCachedRequests]),
            Number("awk '$9 == 304' " + q + " | wc -l"));
  // A "-" in the bytes field adds nothing. The %.0f format writes the sum in plain digits; from a
  // form like 1.5e+10 Number would read just 1.
  EXPECT_EQ(static_cast<int64_t>(c[SummaryStats::kBytes]),
            Number("awk '{ if ($10 != \"-\") s += $10 } END { printf \"%.0f\", s }' " + q));
  // Split at the double quotes, $2 is the request, $4 the referrer and $6 the user agent. A line
  // counts as a spider hit when the tool's fourth tab-separated column is not empty.
  EXPECT_EQ(static_cast<int64_t>(c[SummaryStats::kSpiderHits]),
            Number("awk -F'\"' '{print $6}' " + q + " | " + ShellQuote(test::ToolPath("classify")) +
                   " --config " + ShellQuote(QVX_SOURCE_DATA_DIR "/Config/") +
                   " | awk -F'\\t' '$4 != \"\"' | wc -l"));
  // The script sees only the log, and its output is kept because it is used twice: its lines give
  // the number of visits, and its first field gives the visits per host.
  const std::string sessionFile = ShellQuote(temp.Str() + "sessions.txt");
  ASSERT_EQ(
      RunShell("python3 " + ShellQuote(QVX_TEST_DATA_DIR "/../../tools/visitdump/sessions.py") +
               " " + q + " > " + sessionFile)
          .first,
      0);
  const std::string sessions = "cat " + sessionFile;
  EXPECT_EQ(static_cast<int64_t>(c[SummaryStats::kVisits]), Number(sessions + " | wc -l"));
  EXPECT_EQ(static_cast<int64_t>(loadedHosts.GetTotals().count),
            Number("awk '{print $1}' " + q + " | sort -u | wc -l"));

  // Hosts: hits, bytes and visits per host.
  const auto hitsPerHost = ShellPairs("awk '{n[$1]++} END {for (h in n) print h, n[h]}' " + q);
  // Adding 0 for "-" still creates the host's entry. Without it, a host whose every reply has no
  // size would be missing here but present with 0 bytes in the processor's list, and the maps
  // would differ.
  const auto bytesPerHost = ShellPairs(
      "awk '{ if ($10 != \"-\") b[$1] += $10; else b[$1] += 0 } END { for (h in b) "
      "printf \"%s %.0f\\n\", h, b[h] }' " +
      q);
  const auto visitsPerHost =
      ShellPairs(sessions + " | awk '{v[$1]++} END {for (h in v) print h, v[h]}'");
  std::map<std::string, long long> hostHits, hostBytes, hostVisits;
  for (const CAnalyzerStrNode* n = loadedHosts.GetTotals().Head(); n != nullptr; n = n->next) {
    const auto* h = static_cast<const CHostNode*>(n);
    hostHits[h->text] = static_cast<long long>(h->nHits);
    hostBytes[h->text] = static_cast<long long>(h->nBytes);
    hostVisits[h->text] = static_cast<long long>(h->nVisits);
  }
  // Comparing inside EXPECT_TRUE keeps a mismatch short: gtest reports the expression and not the
  // contents of both maps.
  EXPECT_TRUE(hostHits == hitsPerHost);
  EXPECT_TRUE(hostBytes == bytesPerHost);
  EXPECT_TRUE(hostVisits == visitsPerHost);

  // From the raw data: the same numbers.
  EXPECT_EQ(rawSummary.GetTotals().counts, loadedSummary.GetTotals().counts);
  std::map<std::string, std::string> loadedRows, rawRows;
  // Each host becomes one text such as "3 1 2048 fr", for hits, visits, bytes and country. The
  // country, which none of the shell counts covers, is compared only here. Two characters are
  // taken whatever they hold, so hosts without a country are compared as well.
  for (const auto& [list, rows] : {std::pair{&loadedHosts, &loadedRows}, {&rawHosts, &rawRows}}) {
    for (const CAnalyzerStrNode* n = list->GetTotals().Head(); n != nullptr; n = n->next) {
      const auto* h = static_cast<const CHostNode*>(n);
      (*rows)[h->text] = std::to_string(h->nHits) + " " + std::to_string(h->nVisits) + " " +
                         std::to_string(h->nBytes) + " " + std::string(h->szCountry, 2);
    }
  }
  EXPECT_TRUE(rawRows == loadedRows);
}

}  // namespace
}  // namespace qvx

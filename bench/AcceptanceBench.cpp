// Cost of classification and acceptance beside reading: the same generated access log read into
// hit records alone, and read, classified (index file stripped, file kind, spider flag) and put
// through a profile's acceptance test, in one run on one core. The options hold 1,000 host and
// 1,000 referrer ignore entries (mostly exact and prefix entries, a few masks); the profile has
// five hit-level filters (host, file, status, browser, country on the packaged GeoIP.dat).
// Prints both rates and what classification and acceptance add to the reading time (thread CPU
// time, the best of three alternating passes each).
//
// The log is $QVX_BENCH_LOG, or /tmp/qvx-bench/access.log made on first use by the project's
// generator (QVX_LOG_GENERATOR, set by bench/CMakeLists.txt):
//   python3 tools/loggen/gen_access_log.py --lines 1000000 --seed 1

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "BenchLog.h"
#include "foundation/options/IgnoreLists.h"
#include "foundation/options/Options.h"
#include "loginput/GeoIPLocator.h"
#include "loginput/LogReader.h"
#include "profile/settings/Profile.h"
#include "records/HitClassifier.h"
#include "records/HitRecord.h"

namespace {

namespace fs = std::filesystem;

constexpr char kCountryDb[] = "/usr/share/GeoIP/GeoIP.dat";

std::string LogPath() {
  const char* env = std::getenv("QVX_BENCH_LOG");
  return env != nullptr ? env : "/tmp/qvx-bench/access.log";
}

bool PrepareLog() {
  const std::string log = LogPath();
  if (fs::exists(log)) return true;
  fs::create_directories(fs::path(log).parent_path());
  std::fprintf(stderr, "making %s ...\n", log.c_str());
  // Written beside its place and renamed into it whole: no half log is left to reuse.
  const std::string part = log + ".part";
  const std::string command =
      "python3 '" QVX_LOG_GENERATOR "' --lines 1000000 --seed 1 -o '" + part + "'";
  if (std::system(command.c_str()) != 0) return false;
  std::error_code error;
  fs::rename(part, log, error);
  return !error;
}

struct Pass {
  double seconds = 0;
  int64_t hits = 0;
  int64_t accepted = 0;
};

// One pass over the log; with a profile each hit is classified and tested as an analysis does.
Pass ReadLog(qvx::CProfile* profile, qvx::CHitClassifier* classifier) {
  qvx::LogReaderSettings settings;
  settings.options.SystemTimeZone = false;
  auto rec = std::make_unique<qvx::HitRecord>();
  Pass pass;
  timespec cpuStart{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpuStart);
  qvx::CLogReader reader(settings, qvx::LogFormat{}, false, true, 0, 0);
  reader.OpenLogFile(LogPath());
  int64_t lines = 0;
  int32_t percent = 0;
  bool end = false;
  while (!end) {
    if (!reader.ReadNextHit(percent, lines, *rec, end)) continue;
    ++pass.hits;
    if (profile == nullptr) continue;
    profile->StripIndexFile(rec->uriStem);
    classifier->ClassifyHit(*rec);
    if (profile->IsHitAccepted(*rec)) ++pass.accepted;
  }
  timespec cpuEnd{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpuEnd);
  pass.seconds = static_cast<double>(cpuEnd.tv_sec - cpuStart.tv_sec) +
                 static_cast<double>(cpuEnd.tv_nsec - cpuStart.tv_nsec) / 1e9;
  return pass;
}

void FillIgnoreLists(qvx::IgnoreLists& lists) {
  for (int i = 0; i < 990; ++i) {
    lists.hostEntries.push_back("10." + std::to_string(i / 256) + "." + std::to_string(i % 256) +
                                ".7");
  }
  for (int i = 0; i < 10; ++i) lists.hostEntries.push_back("*.bot" + std::to_string(i) + ".net");
  for (int i = 0; i < 600; ++i) {
    lists.referrerEntries.push_back("https://spam" + std::to_string(i) + ".example.org/page");
  }
  for (int i = 0; i < 390; ++i) {
    lists.referrerEntries.push_back("http://ref" + std::to_string(i) + ".example.net/*");
  }
  for (int i = 0; i < 10; ++i) {
    lists.referrerEntries.push_back("*casino" + std::to_string(i) + "*");
  }
  qvx::BuildHostIgnoreList(lists);
  qvx::BuildReferrerIgnoreList(lists);
}

qvx::CFilter Filter(int32_t field, const char* mask, int32_t type) {
  qvx::CFilter f;
  f.Filter = field;
  f.Mask = mask;
  f.FilterType = type;
  return f;
}

}  // namespace

int main() {
  if (!PrepareLog()) {
    std::fprintf(stderr, "no log at %s and the generator failed\n", LogPath().c_str());
    return 1;
  }
  // The data root the options prepare: $QUORVEX_DATA, else one of the benchmark's own.
  const qvx::bench::CPrivateFolder temp("acceptance");
  if (!temp.Made()) {
    std::fputs("cannot make a temporary folder\n", stderr);
    return 1;
  }
  temp.UseAsDataRootUnlessSet();
  qvx::COptions options;
  const std::string config = std::string(QVX_SOURCE_DATA_DIR) + "/Config/";
  options.browserTable.Load(config + "Browsers.cfg");
  options.osTable.Load(config + "OperatingSystems.cfg");
  options.deviceTable.Load(config + "DeviceTypes.cfg");
  options.spiderTable.Load(config + "Spiders.cfg");
  options.searchEngines.Load(config + "SearchEngines.cfg");
  options.domains.LoadStateCodes();
  options.domains.LoadDomainDefinitions(config + "Domains.cfg");
  qvx::CGeoIPLocator locator;
  locator.SetDomains(&options.domains);
  locator.OpenDatabases(kCountryDb, "");
  if (!locator.IsCityDatabaseOpen()) {
    std::fprintf(stderr, "cannot open %s\n", kCountryDb);
    return 1;
  }
  options.geoIPLookup = &locator;
  FillIgnoreLists(options.ignoreLists);
  options.UseHostIgnoreList = true;
  options.UseReferrerIgnoreList = true;

  qvx::CProfile profile(options, nullptr);
  profile.IndexFile = "index.html";
  profile.filters = {Filter(qvx::kFilterHost, "192.168.* 172.16.*", 1),
                     Filter(qvx::kFilterFile, "/wp-admin/* *.php", 1),
                     Filter(qvx::kFilterBrowser, "curl* python*", 1),
                     Filter(qvx::kFilterCountry, "CN RU KP", 1),
                     Filter(qvx::kFilterStatusCode, "200 206 301 302 304", 0)};
  profile.ResetFilterCaches();
  qvx::CHitClassifier classifier(options.ImageExts, options.PageExts, options.DownloadExts,
                                 &options.spiderTable);

  // Alternating passes, the best of each kept, so a busy moment of the machine counts less.
  ReadLog(nullptr, nullptr);  // brings the file into the page cache
  Pass alone, full;
  for (int round = 0; round < 3; ++round) {
    const Pass a = ReadLog(nullptr, nullptr);
    if (round == 0 || a.seconds < alone.seconds) alone = a;
    profile.ResetFilterCaches();
    const Pass f = ReadLog(&profile, &classifier);
    if (round == 0 || f.seconds < full.seconds) full = f;
  }
  const double added = (full.seconds - alone.seconds) / alone.seconds * 100.0;
  std::printf("reading alone:                      %.0f hits/s (%.3f s, %lld hits)\n",
              static_cast<double>(alone.hits) / alone.seconds, alone.seconds,
              static_cast<long long>(alone.hits));
  std::printf("reading, classification, acceptance: %.0f hits/s (%.3f s, %lld accepted)\n",
              static_cast<double>(full.hits) / full.seconds, full.seconds,
              static_cast<long long>(full.accepted));
  std::printf("classification and acceptance add %.1f%% to the reading time (target 50%%)\n",
              added);
  return 0;
}

// Visits built by hand for the built-in processor tests, a fixed geolocation and database
// helpers. Test thread only.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../common/TempDir.h"
#include "DbTestUtil.h"
#include "engine/database/AnalysisDatabase.h"
#include "engine/processors/DataProcLink.h"
#include "engine/processors/DataProcessor.h"
#include "foundation/options/GeoIPLookup.h"
#include "foundation/options/Options.h"
#include "foundation/run/RunContext.h"
#include "profile/settings/Profile.h"
#include "records/PackedHit.h"
#include "records/VisitRecord.h"

namespace qvx::test {

// 2024-03-27 00:00:00 UTC and a day.
inline constexpr int32_t kDay = 1711497600;
inline constexpr int32_t kOneDay = 86400;

struct HitSpec {
  int32_t time = kDay + 3600;
  std::string path = "/index.html";
  int32_t status = 200;
  int64_t bytes = 1000;
  int32_t fileKind = 1;
  bool spider = false;
  std::string agent = "Mozilla/5.0";
  std::string referrer = "";
  bool robotByTracking = false;
};

// A visit of host (address: IPv4 with the first octet lowest) with the hits in order.
inline std::unique_ptr<VisitRecord> MakeVisit(const std::string& host, uint32_t address,
                                              const std::vector<HitSpec>& hits,
                                              const std::string& referrer = "",
                                              bool spiderVisit = false) {
  auto visit = std::make_unique<VisitRecord>();
  bool first = true;
  for (const HitSpec& h : hits) {
    PackedHitValues v;
    v.time = h.time;
    v.clientHost = host;
    v.path = h.path;
    v.status = h.status;
    v.bytes = h.bytes;
    v.fileKind = h.fileKind;
    v.spider = h.spider ? 1 : 0;
    v.userAgent = h.agent;
    v.referrer = h.referrer;
    v.method = "GET";
    v.numericAddress = address;
    v.robotByTracking = h.robotByTracking ? 1 : 0;
    v.port = 80;
    AppendPackedHit(PackHitValues(v), *visit, first);
    first = false;
  }
  visit->visitReferrer = CopyTextInto(referrer, visit->hitList.chunks);
  visit->spiderVisit = spiderVisit;
  return visit;
}

// Hands the visit to the processor as the analyzer does: the hits its flags take, then the
// visit when its flags take it.
inline void Feed(CDataProcessor& processor, const VisitRecord& visit) {
  const uint32_t flags = processor.GetFlags();
  for (const PackedHit* hit = visit.hitList.head; hit != nullptr; hit = hit->next) {
    if ((flags & kReceivesHits) == 0) break;
    if ((flags & kOnlySuccessfulHits) != 0 && static_cast<uint32_t>(hit->Status()) > 399) continue;
    if ((flags & kNoSpiderHits) != 0 && hit->IsSpider()) continue;
    processor.ProcessHit(*hit);
  }
  if ((flags & kReceivesVisits) == 0) return;
  if ((flags & kNoSpiderVisits) != 0 && visit.spiderVisit) return;
  processor.ProcessVisit(visit);
}

// Countries by address; everything else unknown.
class CFixedGeo : public IGeoIPLookup {
 public:
  std::map<uint32_t, std::string> countries;
  int lookups = 0;
  void Lookup(uint32_t address, IPGeoInfo& info) override {
    ++lookups;
    std::memset(&info, 0, sizeof info);
    const auto found = countries.find(address);
    if (found != countries.end()) {
      std::strncpy(info.Country, found->second.c_str(), IPGeoInfo::kTextSize - 1);
    }
    if (address != 0) std::strncpy(info.City, "Springfield", IPGeoInfo::kTextSize - 1);
  }
};

// Saves the processor into a new database at path.
inline bool SaveInto(CDataProcessor& processor, const std::string& path, bool create = true) {
  CAnalysisDatabase db;
  if (!db.Open(path, create ? CAnalysisDatabase::kModeCreate : CAnalysisDatabase::kModeOpenOrCreate,
               nullptr)) {
    return false;
  }
  const bool saved = processor.SaveData(db);
  return db.Close() && saved;
}

// Loads the period into the processor from the database at path.
inline bool LoadFrom(CDataProcessor& processor, const std::string& path, int32_t start, int32_t end,
                     bool& damaged, std::string& message) {
  CAnalysisDatabase db;
  if (!db.Open(path, CAnalysisDatabase::kModeReadOnly, nullptr)) return false;
  const bool loaded = processor.LoadData(db, start, end, damaged, message);
  db.Close();
  return loaded;
}

// Little-endian 64-bit value as 8 bytes.
inline std::string Le64(uint64_t v) { return Le32(static_cast<uint32_t>(v)) + Le32(v >> 32); }

// Options with the domain table and a fixed geolocation, a profile, a link and a run for the
// processors under test, and a database path.
class ProcessorTest : public TempDirTest {
 protected:
  ProcessorTest() : m_options(m_temp.Str() + "prog/"), m_profile(m_options, nullptr) {
    m_options.domains.LoadDomainDefinitions(QVX_SOURCE_DATA_DIR "/Config/Domains.cfg");
    m_options.geoIPLookup = &m_geo;
  }
  ~ProcessorTest() override { m_options.geoIPLookup = nullptr; }
  std::string Db() const { return m_temp.Str() + "a.db"; }
  // Sets the processor up as the processor list does.
  void Setup(CDataProcessor& p) {
    p.SetOptions(&m_options);
    p.SetProfile(&m_profile);
    p.SetLink(&m_link);
    p.SetContext(&m_run);
    p.Configure();
    p.PublishNamedValues();
  }
  CFixedGeo m_geo;
  COptions m_options;
  CProfile m_profile;
  CDataProcLink m_link;
  CRunContext m_run;
};

}  // namespace qvx::test

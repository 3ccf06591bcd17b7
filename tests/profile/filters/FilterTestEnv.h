// Test environment for filter matching: the packaged rule files, domain table and search
// engines, a geolocation stand-in answering from a map, and a profile stand-in. Single-threaded.
#pragma once

#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "../../common/OptionsFixture.h"
#include "foundation/options/Options.h"
#include "foundation/rules/AgentTable.h"
#include "foundation/rules/Domains.h"
#include "foundation/rules/SearchEngines.h"
#include "foundation/text/TextUtils.h"
#include "profile/filters/FilterContext.h"
#include "records/StoredRecords.h"

namespace qvx::test {

struct FakeGeo : IGeoIPLookup {
  struct Place {
    std::string country, state, city, org;
  };
  std::map<uint32_t, Place> places;  // keyed by the dotted text's numeric form
  int lookups = 0;
  void Lookup(uint32_t address, IPGeoInfo& info) override {
    ++lookups;
    info.Country[0] = info.State[0] = info.City[0] = info.Org[0] = '\0';
    auto it = places.find(address);
    if (it == places.end()) return;
    std::strcpy(info.Country, it->second.country.c_str());
    std::strcpy(info.State, it->second.state.c_str());
    std::strcpy(info.City, it->second.city.c_str());
    std::strcpy(info.Org, it->second.org.c_str());
  }
};

// Tracked files by exact text, a tracking image by suffix, index file "index.htm", a fixed
// landing-page answer.
struct FakeProfile : IFilterProfile {
  std::set<std::string> tracked;
  std::string trackingImage = "/qvx_tracker.gif";
  int32_t landingAnswer = 0;
  bool spidersCount = false;
  bool IsTrackedFile(std::string_view file) const override {
    return tracked.count(std::string(file)) != 0;
  }
  bool IsTrackingImage(std::string_view file) const override {
    return file.size() >= trackingImage.size() &&
           file.substr(file.size() - trackingImage.size()) == trackingImage;
  }
  void AppendIndexFile(char* path) const override {
    const std::size_t n = std::strlen(path);
    if (n > 0 && path[n - 1] == '/' && n + 10 < kPathBufferSize) std::strcat(path, "index.htm");
  }
  int32_t MatchLandingPages(const VisitRecord&, std::string_view) const override {
    return landingAnswer;
  }
  bool SpidersCountAsVisitors() const override { return spidersCount; }
};

// The packaged rule files, domains and search engines, loaded into the tables.
inline void LoadPackagedRules(CAgentTable& browsers, CAgentTable& systems, CAgentTable& devices,
                              CAgentTable& spiders, CDomains& domains, CSearchEngines& engines) {
  const std::string config = std::string(QVX_SOURCE_DATA_DIR) + "/Config/";
  browsers.Load(config + "Browsers.cfg");
  systems.Load(config + "OperatingSystems.cfg");
  devices.Load(config + "DeviceTypes.cfg");
  spiders.Load(config + "Spiders.cfg");
  domains.LoadDomainDefinitions(config + "Domains.cfg");
  engines.Load(config + "SearchEngines.cfg");
}

// The packaged rule files, domains and engines, wired into a match context.
struct FilterEnv {
  CAgentTable browsers, systems, devices, spiders;
  CDomains domains;
  CSearchEngines engines;
  FakeGeo geo;
  FakeProfile profile;
  FilterMatchContext context;
  std::set<std::string> interned;

  FilterEnv() {
    LoadPackagedRules(browsers, systems, devices, spiders, domains, engines);
    context.profile = &profile;
    context.browsers = &browsers;
    context.systems = &systems;
    context.devices = &devices;
    context.spiders = &spiders;
    context.searchEngines = &engines;
    context.domains = &domains;
    context.geo = &geo;
  }

  void Place(const char* dotted, FakeGeo::Place place) {
    geo.places[ParseIPv4(dotted, false)] = std::move(place);
  }

  TextInterner Interner() {
    return [this](std::string_view text) -> const char* {
      if (text.empty()) return nullptr;
      return interned.emplace(text).first->c_str();
    };
  }

  // The agent names the engine would store for a user agent.
  StoredAgentNames NamesOf(std::string_view agent) {
    StoredAgentNames names;
    names.spider = spiders.Lookup(agent);
    names.browser = browsers.Lookup(agent);
    names.os = systems.Lookup(agent);
    names.deviceType = devices.Lookup(agent);
    return names;
  }

  // The visitor values the engine would store for an address and host.
  StoredVisitorInfo VisitorOf(std::string_view host, uint32_t address) {
    StoredVisitorInfo info;
    info.host = host;
    info.address = address;
    auto it = geo.places.find(address);
    if (it != geo.places.end()) {
      info.country = it->second.country;
      info.region = it->second.state;
      info.city = it->second.city;
      info.organization = it->second.org;
    }
    return info;
  }
};

// Program options of a fixture data root holding the packaged rule files, domains and engines.
class PackagedOptionsTest : public OptionsFixture {
 protected:
  void SetUp() override {
    OptionsFixture::SetUp();
    m_options = std::make_unique<COptions>(Prog());
    LoadPackagedRules(m_options->browserTable, m_options->osTable, m_options->deviceTable,
                      m_options->spiderTable, m_options->domains, m_options->searchEngines);
  }
  std::unique_ptr<COptions> m_options;
};

}  // namespace qvx::test

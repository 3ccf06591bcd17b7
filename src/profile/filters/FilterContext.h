// What filter matching consults besides the hit or visit: the profile's file tests and settings,
// and the program's agent tables, search engines, domains and geolocation. The matchers only read
// it; agent and geolocation lookups lock themselves when the analysis is multithreaded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "foundation/options/GeoIPLookup.h"

namespace qvx {

class CAgentTable;
class CDomains;
class CSearchEngines;
struct VisitRecord;

// The profile services the file, visit and search-engine tests call (implemented by CProfile).
class IFilterProfile {
 public:
  // Buffer size of the in-place index-file rule.
  static constexpr std::size_t kPathBufferSize = 2048;

  // True when an enabled tracked-file mask matches the file.
  virtual bool IsTrackedFile(std::string_view file) const = 0;
  // True when the file (query and fragment ignored) is the profile's tracking image.
  virtual bool IsTrackingImage(std::string_view file) const = 0;
  // Appends the index file to a folder path held in a NUL-terminated buffer of kPathBufferSize
  // bytes, in place ("/dir/?a=1" -> "/dir/index.htm?a=1"); other paths stay.
  virtual void AppendIndexFile(char* path) const = 0;
  // 0, 1 or 2: the paid-search result of a visit from the named engine.
  virtual int32_t MatchLandingPages(const VisitRecord& visit, std::string_view engine) const = 0;
  // Whether spider visits count as visitors, by the profile's own settings or the program's.
  virtual bool SpidersCountAsVisitors() const = 0;

  virtual ~IFilterProfile() = default;
};

// Everything a match consults. The pointers must outlive the matching; a null table, engine list,
// domain table or geolocation lookup means that source gives no answer.
struct FilterMatchContext {
  const IFilterProfile* profile = nullptr;
  CAgentTable* browsers = nullptr;
  CAgentTable* systems = nullptr;
  CAgentTable* devices = nullptr;
  CAgentTable* spiders = nullptr;
  const CSearchEngines* searchEngines = nullptr;
  const CDomains* domains = nullptr;
  IGeoIPLookup* geo = nullptr;
  bool truncateReferrerAfterQuestion = false;
  bool truncateReferrerAfterSharp = false;
};

}  // namespace qvx

// The five tree matchers of CFilter: which value of a hit or visit each field type reads and how
// it is tested, with the agent-name and geolocation caches of the hit matchers.

#include <charconv>
#include <cstring>

#include "foundation/rules/AgentTable.h"
#include "foundation/rules/Domains.h"
#include "foundation/rules/SearchEngines.h"
#include "foundation/text/TextUtils.h"
#include "foundation/text/Wildcard.h"
#include "profile/filters/Filter.h"
#include "profile/filters/FilterMasks.h"
#include "records/HitRecord.h"
#include "records/PackedHit.h"
#include "records/VisitRecord.h"

namespace qvx {
namespace {

// Takes the text of a fixed-size field up to its NUL, or the whole field when it has none. The
// view points into the record and copies nothing.
template <std::size_t N>
std::string_view FieldView(const char (&field)[N]) noexcept {
  return std::string_view(field, strnlen(field, N));
}

// The values of a parsed log line.
struct HitRecordView {
  // Held by reference, so the view must not outlive the hit. The view types share their method
  // names, which lets one template read parsed, packed and stored hits without virtual calls.
  const HitRecord& hit;
  std::string_view Host() const noexcept { return FieldView(hit.clientHost); }
  uint32_t Address() const noexcept { return hit.clientAddress; }
  std::string_view File() const noexcept { return FieldView(hit.uriStem); }
  std::string_view Query() const noexcept { return FieldView(hit.query); }
  std::string_view Referrer() const noexcept { return FieldView(hit.referrer); }
  std::string_view UserAgent() const noexcept { return FieldView(hit.userAgent); }
  std::string_view VirtualHost() const noexcept { return FieldView(hit.virtualHost); }
  std::string_view Method() const noexcept { return FieldView(hit.method); }
  std::string_view User() const noexcept { return FieldView(hit.user); }
  std::string_view Server() const noexcept { return FieldView(hit.server); }
  int32_t Status() const noexcept { return hit.status; }
  int32_t Time() const noexcept { return hit.time; }
  int32_t Port() const noexcept { return hit.port; }
  int32_t FileKind() const noexcept { return hit.fileKind; }
  int64_t TimeTaken() const noexcept { return hit.timeTaken; }
  bool IsSpider() const noexcept { return hit.isSpider != 0; }
  bool IsPrefetch() const noexcept { return hit.reservedFlag != 0; }
};

// The values of a hit kept in a visit.
struct PackedHitView {
  const PackedHit& hit;
  std::string_view Host() const noexcept { return hit.ClientHost(); }
  uint32_t Address() const noexcept { return hit.NumericAddress(); }
  std::string_view File() const noexcept { return hit.Path(); }
  std::string_view Query() const noexcept { return hit.Query(); }
  std::string_view Referrer() const noexcept { return hit.Referrer(); }
  std::string_view UserAgent() const noexcept { return hit.UserAgent(); }
  std::string_view VirtualHost() const noexcept { return hit.VirtualHost(); }
  std::string_view Method() const noexcept { return hit.Method(); }
  std::string_view User() const noexcept { return hit.User(); }
  std::string_view Server() const noexcept { return hit.Server(); }
  int32_t Status() const noexcept { return hit.Status(); }
  int32_t Time() const noexcept { return hit.Time(); }
  int32_t Port() const noexcept { return hit.Port(); }
  int32_t FileKind() const noexcept { return hit.FileKind(); }
  int64_t TimeTaken() const noexcept { return hit.TimeTaken(); }
  bool IsSpider() const noexcept { return hit.IsSpider(); }
  // The packed hit keeps this flag under another name; the agent test reads it just as it reads
  // the reserved flag of a parsed hit.
  bool IsPrefetch() const noexcept { return hit.IsRobotByTracking(); }
};

// The values of a stored hit and its visitor.
struct StoredHitView {
  // This view has no IsSpider or IsPrefetch, so it can't be passed to the agent test. Stored hits
  // carry their agent names already and are tested in MatchStoredHitValues.
  const StoredVisitorInfo& visitor;
  const StoredHitRecord& hit;
  std::string_view Host() const noexcept { return visitor.host; }
  uint32_t Address() const noexcept { return visitor.address; }
  std::string_view File() const noexcept { return StoredText(hit.path); }
  std::string_view Query() const noexcept { return StoredText(hit.query); }
  std::string_view Referrer() const noexcept { return StoredText(hit.referrer); }
  std::string_view UserAgent() const noexcept { return StoredText(hit.userAgent); }
  std::string_view VirtualHost() const noexcept { return StoredText(hit.virtualHost); }
  std::string_view Method() const noexcept { return StoredText(hit.method); }
  std::string_view User() const noexcept { return StoredText(hit.user); }
  std::string_view Server() const noexcept { return StoredText(hit.server); }
  int32_t Status() const noexcept { return hit.status; }
  int32_t Time() const noexcept { return hit.time; }
  int32_t Port() const noexcept { return hit.port; }
  int32_t FileKind() const noexcept { return hit.fileKind; }
  int64_t TimeTaken() const noexcept { return hit.timeTaken; }
};

// One value tested as a list or as a single wildcard value.
bool MatchListOrValue(std::string_view mask, std::string_view value, bool caseSensitive,
                      bool exactValue) noexcept {
  // With exactValue the whole mask is one wildcard value, so it isn't split into items.
  return exactValue ? WildcardMatch(mask, value, caseSensitive)
                    : MatchMaskList(mask, value, caseSensitive);
}

bool MatchHostValue(std::string_view mask, std::string_view host, uint32_t address,
                    bool exactValue) noexcept {
  // The host is tested as recorded first; the dotted address is only a second chance, so a mask
  // such as "10.1.*" can still find a visitor whose host holds a resolved name.
  if (MatchListOrValue(mask, host, false, exactValue)) return true;
  // An address of 0 counts as none. An anonymised host stops here, so the full address behind it
  // can't match.
  if (address == 0 || IsAnonymisedHost(host)) return false;
  char dotted[kIPv4TextSize];
  IPv4ToText(address, dotted);
  const std::string_view dottedView(dotted);
  // When the host already is the dotted address, the second test would only repeat the first.
  return dottedView != host && MatchListOrValue(mask, dottedView, false, exactValue);
}

// The referrer cut by the program's URL truncation options.
std::string_view TruncatedReferrer(std::string_view referrer, const FilterMatchContext& context,
                                   CValueBuffer& buffer) {
  return TruncatedReferrer(referrer, context.truncateReferrerAfterQuestion,
                           context.truncateReferrerAfterSharp, buffer);
}

// The longest 64-bit number takes 20 characters with its sign, so 24 always suffice and the
// conversion can't fail. No NUL is written: use the returned view, and only while the buffer
// lives.
std::string_view NumberText(int64_t value, char (&buffer)[24]) noexcept {
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string_view(buffer, static_cast<std::size_t>(result.ptr - buffer));
}

// Hit times are wall-clock seconds encoded as UTC.
std::string_view WeekdayName(int32_t time) noexcept {
  int64_t days = time / 86400;
  // Division rounds toward zero, so a time before 1970 needs one day less: -1 second gives day 0
  // at first and day -1 after this step.
  if (time % 86400 < 0) --days;
  // Day 0 gives index 4, Thursday, so the name table has to start with Sunday. Day -1 gives 3,
  // Wednesday.
  int64_t weekday = (days + 4) % 7;  // 1970-01-01 was a Thursday
  // The remainder is negative for days before -4: day -5 gives -1, which becomes 6, Saturday.
  // Without this the index would fall outside the table.
  if (weekday < 0) weekday += 7;
  return kWeekdayNames[static_cast<std::size_t>(weekday)];
}

// Gives the hour as two digits, so 25200 seconds become "07" and a mask must write the hour with
// its leading zero.
std::string_view HourText(int32_t time, char (&buffer)[3]) noexcept {
  int32_t seconds = time % 86400;
  // Moves a time before 1970 into the same day range: -1 becomes 86399, which is hour 23.
  if (seconds < 0) seconds += 86400;
  const int32_t hour = seconds / 3600;
  buffer[0] = static_cast<char>('0' + hour / 10);
  buffer[1] = static_cast<char>('0' + hour % 10);
  buffer[2] = '\0';
  return std::string_view(buffer, 2);
}

// The field types whose rule is the same for parsed, packed and stored hits in list mode.
template <typename Values>
bool MatchCommonHitField(const CFilter& filter, const Values& v, const FilterMatchContext& context,
                         bool& handled) {
  // Set first and taken back only in the default branch, so a false result with handled true means
  // "tested and failed", and the caller must not try its own cases.
  handled = true;
  const std::string_view mask = filter.Mask;
  switch (filter.Filter) {
    case kFilterFile:
      return MatchFileMask(v.File(), context.profile, mask, filter.CaseSensitive,
                           filter.IncludeQuery, v.Query(), v.FileKind());
    case kFilterReferrer: {
      // The buffer is declared here because the cut referrer may be a view into it and has to last
      // until the list test is done.
      CValueBuffer buffer;
      return MatchMaskList(mask, TruncatedReferrer(v.Referrer(), context, buffer),
                           filter.CaseSensitive);
    }
    case kFilterDayOfWeek:
      // The full weekday name is searched for inside the mask, with letter case as it stands. The
      // method below is tested the same way.
      return MaskContainsValue(mask, WeekdayName(v.Time()));
    case kFilterHourOfDay: {
      char buffer[3];
      return MatchMaskList(mask, HourText(v.Time(), buffer), true);
    }
    case kFilterMethod:
      return MaskContainsValue(mask, v.Method());
    case kFilterQuery:
      return MatchQueryParamMask(mask, v.Query(), filter.CaseSensitive);
    case kFilterTimeTaken:
      return MatchNumberRange(mask, v.TimeTaken());
    default:
      handled = false;
      return false;
  }
}

// The test of an agent-derived name against a mask: one case-insensitive value.
bool MatchValueCi(std::string_view mask, std::string_view value) noexcept {
  return WildcardMatch(mask, value, false);
}

// Renews the filter's agent cache for the user agent when it changed (only the lookups this
// filter's own type needs), then tests OS, Browser, Spider or Device Type.
template <typename Values>
bool MatchAgentField(CFilter& filter, const Values& v, const FilterMatchContext& context) {
  // The cache lives in the filter object and is written while matching, so two threads must not
  // match hits with the same filter at once.
  const std::string_view agent = v.UserAgent();
  // The user agent is the cache's only key. The field type and the agent tables must therefore
  // stay the same between hits, and the tables must keep the returned names alive as long as the
  // filter may use them.
  if (agent != filter.cachedAgent) {
    filter.cachedAgent.assign(agent);
    filter.cachedSpider = context.spiders != nullptr ? context.spiders->Lookup(agent) : nullptr;
    // For a known spider the other table isn't asked, and its slot may keep the name of an earlier
    // agent. That does no harm, because the spider branch below returns before it reads the slot.
    if (filter.cachedSpider == nullptr) {
      CAgentTable* table = nullptr;
      const char** slot = nullptr;
      switch (filter.Filter) {
        case kFilterOs:
          table = context.systems;
          slot = &filter.cachedOs;
          break;
        case kFilterDeviceType:
          table = context.devices;
          slot = &filter.cachedDevice;
          break;
        default:  // Browser and Spider (a prefetcher is named after the browser)
          table = context.browsers;
          slot = &filter.cachedBrowser;
          break;
      }
      *slot = table != nullptr ? table->Lookup(agent) : nullptr;
    }
  }
  const std::string_view mask = filter.Mask;
  const int32_t type = filter.Filter;
  // The hit's own spider flag is read each time and isn't cached, since two hits with the same
  // user agent can differ in it.
  if (filter.cachedSpider != nullptr || v.IsSpider()) {
    if (type == kFilterDeviceType) return false;
    // A spider has no operating system or browser here, so the mask is tested against the empty
    // text and matches only if it accepts that.
    if (type == kFilterOs || type == kFilterBrowser) return MatchValueCi(mask, {});
    // A name from the spider table goes before the prefetch flag. A hit flagged as a spider but
    // neither named nor prefetched matches no Spider filter.
    if (filter.cachedSpider != nullptr) return MatchValueCi(mask, filter.cachedSpider);
    if (!v.IsPrefetch()) return false;
    return MatchValueCi(mask, MakePrefetcherName(filter.cachedBrowser));
  }
  switch (type) {
    case kFilterSpider:
      return false;
    case kFilterOs: {
      if (filter.cachedOs == nullptr) return MatchValueCi(mask, {});
      CValueBuffer buffer;
      // The version separator is edited in place, and the cached name must stay as it is for the
      // next hit, so a copy is cut.
      char* name = buffer.Assign(filter.cachedOs);
      FindVersionSeparator(name, filter.IncludeVersion);
      return MatchValueCi(mask, name);
    }
    case kFilterDeviceType:
      // The null test must come first, because a string view can't be built from a null pointer.
      return filter.cachedDevice != nullptr && MaskContainsValue(mask, filter.cachedDevice);
    default: {  // Browser
      // An agent the browser table doesn't know is tested by its full user-agent text, so a mask
      // can still find it.
      if (filter.cachedBrowser == nullptr) return MatchValueCi(mask, agent);
      CValueBuffer buffer;
      char* name = buffer.Assign(filter.cachedBrowser);
      FindVersionSeparator(name, filter.IncludeVersion);
      return MatchValueCi(mask, name);
    }
  }
}

// A country code as the Country masks hold it: upper case, an alias replaced by its primary code.
std::string_view PrimaryCountryCode(std::string_view raw, const CDomains* domains,
                                    char (&code)[IPGeoInfo::kTextSize]) {
  // Leaves one byte for the NUL, so an overlong code is shortened instead of running past the
  // array.
  if (raw.size() >= sizeof code) raw = raw.substr(0, sizeof code - 1);
  if (!raw.empty()) std::memcpy(code, raw.data(), raw.size());
  code[raw.size()] = '\0';
  // The alias lookup is given a lower-case code and works on the array in place; the capitals are
  // put back only afterwards. The returned view points into the caller's array.
  LowerCaseAscii(code);
  if (domains != nullptr) domains->TranslateDomainCode(code);
  for (char* p = code; *p; ++p) {
    if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
  }
  return std::string_view(code);
}

// The country code of a hit that was not located: the top-level domain of a host name (a
// generic one counting as the United States); none for an address or an unknown code.
std::string_view HostCountryCode(std::string_view host, const CDomains* domains,
                                 char (&code)[IPGeoInfo::kTextSize]) {
  // The dot is looked for from the second character on, so "localhost" and ".de" both give no
  // country.
  const std::size_t dot = host.size() > 1 ? host.find('.', 1) : std::string_view::npos;
  if (dot == std::string_view::npos) return {};
  const std::string_view tld = host.substr(host.rfind('.') + 1);
  for (char c : tld) {
    if (c >= '0' && c <= '9') return {};
  }
  if (tld.size() > 2) return PrimaryCountryCode("us", domains, code);
  // Catches a host that ends in a dot, whose last label is empty, and an anonymised one such as
  // "10.1.2.x".
  if (tld.size() < 2) return {};
  const char lower[3] = {ToLowerAscii(tld[0]), ToLowerAscii(tld[1]), '\0'};
  // Without a domain table the two letters are taken as a country code unchecked.
  if (domains != nullptr && !domains->IsCountryCode(std::string_view(lower, 2))) return {};
  return PrimaryCountryCode(tld, domains, code);
}

// Looks an address up once and keeps all four texts in the filter, so a run of hits from one
// address costs one lookup. As with the agent cache, the filter is written here and must not be
// shared between threads while hits are matched.
template <typename Values>
bool MatchGeoField(CFilter& filter, const Values& v, const FilterMatchContext& context) {
  const uint32_t address = v.Address();
  if (address != filter.cachedAddress) {
    filter.cachedAddress = address;
    IPGeoInfo info;
    // Emptied beforehand, so a missing lookup, or one that fills nothing in, leaves empty texts
    // rather than uninitialised memory.
    info.Country[0] = info.State[0] = info.City[0] = info.Org[0] = '\0';
    if (context.geo != nullptr) context.geo->Lookup(address, info);
    // Kept as the masks hold codes, so consecutive hits of one address compare at once.
    char code[IPGeoInfo::kTextSize];
    // The code is copied into the filter because the view returned here points into a local array.
    filter.cachedCountry.assign(PrimaryCountryCode(
        std::string_view(info.Country, strnlen(info.Country, IPGeoInfo::kTextSize)),
        context.domains, code));
    filter.cachedRegion.assign(info.State, strnlen(info.State, IPGeoInfo::kTextSize));
    filter.cachedCity.assign(info.City, strnlen(info.City, IPGeoInfo::kTextSize));
    filter.cachedOrganization.assign(info.Org, strnlen(info.Org, IPGeoInfo::kTextSize));
  }
  const std::string_view mask = filter.Mask;
  switch (filter.Filter) {
    case kFilterCountry: {
      if (!filter.cachedCountry.empty()) return MaskContainsValue(mask, filter.cachedCountry);
      char code[IPGeoInfo::kTextSize];
      // The fallback isn't cached: it depends on the host, while the cache is keyed by the address
      // alone.
      return MaskContainsValue(mask, HostCountryCode(v.Host(), context.domains, code));
    }
    case kFilterState:
      return MaskContainsValue(mask, filter.cachedRegion);
    case kFilterCity:
      // An address without a known city never matches, not even with the mask "*". Quoted items
      // let a mask hold names with blanks, such as "New York".
      return !filter.cachedCity.empty() && MatchQuotedMaskList(mask, filter.cachedCity, false);
    default:  // Organization
      return !filter.cachedOrganization.empty() &&
             MatchQuotedMaskList(mask, filter.cachedOrganization, false);
  }
}

// A group of the matcher's level: every enabled criterion must match; no enabled one, no match.
template <typename Criterion, typename Match>
bool MatchGroup(Criterion& criteria, Match&& match) {
  // Remembers whether an enabled criterion was seen, so that an empty or fully disabled group
  // matches nothing instead of everything.
  bool any = false;
  for (auto& criterion : criteria) {
    if (!criterion.Enabled) continue;
    any = true;
    // Stops at the first failure. The criteria after it keep their older cache entries, which is
    // harmless because each compares its own key before using them.
    if (!match(criterion)) return false;
  }
  return any;
}

// Tests a parsed or packed hit. A hit group calls this again for each enabled criterion, so groups
// can be nested; a criterion of any other group kind fails and takes the group around it down with
// it.
template <typename Values>
bool MatchHitValues(CFilter& filter, const Values& v, const FilterMatchContext& context) {
  if (filter.FilterCriteria == kFilterHitGroup) {
    return MatchGroup(filter.Criteria, [&](CFilter& c) { return MatchHitValues(c, v, context); });
  }
  if (filter.FilterCriteria != kFilterSingle) return false;
  bool handled = false;
  const bool common = MatchCommonHitField(filter, v, context, handled);
  // The handled flag has to be checked, not the result, because a common field that failed also
  // returns false.
  if (handled) return common;
  const std::string_view mask = filter.Mask;
  switch (filter.Filter) {
    case kFilterHost:
      return MatchHostValue(mask, v.Host(), v.Address(), false);
    case kFilterStatusCode: {
      char buffer[24];
      // A status of 0 means none and is tested as an empty text, so the mask "0" doesn't find it.
      // The port below has no such rule, and port 0 is tested as "0".
      return MatchMaskList(mask, v.Status() != 0 ? NumberText(v.Status(), buffer) : "", true);
    }
    case kFilterOs:
    case kFilterBrowser:
    case kFilterSpider:
    case kFilterDeviceType:
      return MatchAgentField(filter, v, context);
    case kFilterVirtualDomain:
      return MatchMaskList(mask, v.VirtualHost(), false);
    case kFilterAuthenticatedUser:
      // A hit without a user name never matches, whatever the mask, so "*" selects exactly the
      // hits that have one.
      return !v.User().empty() && MatchQuotedMaskList(mask, v.User(), filter.CaseSensitive);
    case kFilterCountry:
    case kFilterState:
    case kFilterCity:
    case kFilterOrganization:
      return MatchGeoField(filter, v, context);
    case kFilterUserAgent:
      // The whole mask is one wildcard value here, not a list, since user agents hold blanks
      // themselves.
      return MatchValueCi(mask, v.UserAgent());
    case kFilterPort: {
      char buffer[24];
      return MatchMaskList(mask, NumberText(v.Port(), buffer), true);
    }
    case kFilterServer:
      return MatchMaskList(mask, v.Server(), false);
    default:
      return false;
  }
}

// A stored browser or operating-system name as the exact-value test sees it (the key of a row,
// with or without versions): cut at the version marker, then, on a miss, whole with the marker
// as a blank.
bool MatchStoredVersionedNameExact(std::string_view mask, const char* stored) {
  CValueBuffer buffer;
  char* name = buffer.Assign(stored);
  FindVersionSeparator(name, false);
  if (MatchMaskOrEmpty(name, mask)) return true;
  // The first pass cut the copy, so it is filled again from the stored name before the version is
  // tested.
  name = buffer.Assign(stored);
  FindVersionSeparator(name, true);
  return MatchMaskOrEmpty(name, mask);
}

// A stored browser or operating-system name tested as a filter's mask: the version kept (as a
// blank and the number) only when the filter includes it.
bool MatchStoredVersionedName(const CFilter& filter, const char* stored) {
  CValueBuffer buffer;
  char* name = buffer.Assign(stored);
  FindVersionSeparator(name, filter.IncludeVersion);
  return MatchValueCi(filter.Mask, name);
}

// Tests a stored hit from the names and places saved with it, so no agent or geolocation lookup
// takes place and the filter can stay const. With exact set, most masks count as one value, such
// as the key of a report row, instead of a list.
bool MatchStoredHitValues(const CFilter& filter, const StoredVisitorInfo& visitor,
                          const StoredHitRecord& hit, const FilterMatchContext& context,
                          bool exact) {
  if (filter.FilterCriteria == kFilterHitGroup) {
    return MatchGroup(filter.Criteria, [&](const CFilter& c) {
      return MatchStoredHitValues(c, visitor, hit, context, exact);
    });
  }
  if (filter.FilterCriteria != kFilterSingle) return false;
  const StoredHitView v{visitor, hit};
  const std::string_view mask = filter.Mask;
  switch (filter.Filter) {
    case kFilterFile:
      // Must come before the shared rules, which know only list mode. The exact test ignores
      // letter case and looks at the path alone: no query, macro or index file takes part.
      if (exact) return WildcardMatch(mask, v.File(), false);
      break;
    case kFilterReferrer:
      if (exact) {
        CValueBuffer buffer;
        return MatchMaskOrEmpty(TruncatedReferrer(v.Referrer(), context, buffer), mask);
      }
      break;
    default:
      break;
  }
  // Weekday, hour, method, query and time taken are handled here in both modes, so exact makes no
  // difference to them.
  bool handled = false;
  const bool common = MatchCommonHitField(filter, v, context, handled);
  if (handled) return common;
  switch (filter.Filter) {
    case kFilterHost:
      return MatchHostValue(mask, v.Host(), v.Address(), exact);
    case kFilterStatusCode: {
      char buffer[24];
      return MatchListOrValue(mask, hit.status != 0 ? NumberText(hit.status, buffer) : "", true,
                              exact);
    }
    case kFilterPort: {
      char buffer[24];
      return MatchListOrValue(mask, NumberText(hit.port, buffer), true, exact);
    }
    case kFilterOs:
      // A null and an empty name both mean an unknown system. Exact mode then also accepts
      // "%Empty%", while list mode tests the empty text as it is.
      if (hit.os != nullptr && hit.os[0] != '\0') {
        return exact ? MatchStoredVersionedNameExact(mask, hit.os)
                     : MatchStoredVersionedName(filter, hit.os);
      }
      return exact ? MatchMaskOrEmpty({}, mask) : MatchValueCi(mask, {});
    case kFilterBrowser: {
      if (hit.browser != nullptr && hit.browser[0] != '\0') {
        return exact ? MatchStoredVersionedNameExact(mask, hit.browser)
                     : MatchStoredVersionedName(filter, hit.browser);
      }
      // As for live hits, an unknown browser is tested by its user agent, but a spider hit by the
      // empty text.
      const std::string_view value = hit.spiderHit != 0 ? std::string_view() : v.UserAgent();
      return exact ? MatchMaskOrEmpty(value, mask) : MatchValueCi(mask, value);
    }
    case kFilterVirtualDomain:
      return MatchListOrValue(mask, v.VirtualHost(), false, exact);
    case kFilterServer:
      return MatchListOrValue(mask, v.Server(), false, exact);
    case kFilterAuthenticatedUser:
      if (v.User().empty()) return false;
      // Exact mode ignores letter case whatever the filter's setting says; list mode follows
      // CaseSensitive.
      return exact ? MatchValueCi(mask, v.User())
                   : MatchQuotedMaskList(mask, v.User(), filter.CaseSensitive);
    case kFilterSpider:
      return hit.spider != nullptr && hit.spider[0] != '\0' && MatchValueCi(mask, hit.spider);
    case kFilterCountry:
      // The search in the line below refuses an empty value, so a row for visitors without a
      // country needs this test of its own. Unlike live hits, a stored visitor gets no country
      // from the host name.
      if (exact && visitor.country.empty() && StrICmpAscii(mask, "%Empty%") == 0) return true;
      return MaskContainsValue(mask, visitor.country);
    case kFilterState:
      return MaskContainsValue(mask, visitor.region);
    case kFilterCity:
    case kFilterOrganization: {
      const std::string_view value =
          filter.Filter == kFilterCity ? visitor.city : visitor.organization;
      // Comes before both modes, so here even "%Empty%" can't select visitors without a city or
      // organization.
      if (value.empty()) return false;
      return exact ? MatchValueCi(mask, value) : MatchQuotedMaskList(mask, value, false);
    }
    case kFilterUserAgent:
      return exact ? MatchMaskOrEmpty(v.UserAgent(), mask) : MatchValueCi(mask, v.UserAgent());
    case kFilterDeviceType:
      return MaskContainsValue(mask, StoredText(hit.deviceType));
    default:
      return false;
  }
}

// A hit's place in a visit for the entry and exit pages: a page answered without error.
bool IsEntryCandidate(int32_t status, int32_t fileKind) noexcept {
  // The cast turns a negative status into a very large number, so one comparison keeps 0 to 399:
  // 304 passes, while 404 and -1 fail.
  return fileKind == 1 && static_cast<uint32_t>(status) <= 399;
}

bool SpiderVisitFails(bool spiderVisit, const FilterMatchContext& context) {
  if (!spiderVisit) return false;
  // Without a profile nobody can say that spiders count, so a spider visit is refused.
  return context.profile == nullptr || !context.profile->SpidersCountAsVisitors();
}

// The file and query of a visit's entry or exit page; empty when the visit has none.
struct PageOfVisit {
  std::string_view file;
  std::string_view query;
};

// Tests a live visit. Visit groups call this again for each enabled criterion, while hit groups
// and hit field types give no match. Nothing is written to the filter, so the referrer is searched
// for its engine anew for each search criterion.
bool MatchVisitValues(const CFilter& filter, const VisitRecord& visit,
                      const FilterMatchContext& context) {
  if (filter.FilterCriteria == kFilterVisitGroup) {
    return MatchGroup(filter.Criteria,
                      [&](const CFilter& c) { return MatchVisitValues(c, visit, context); });
  }
  if (filter.FilterCriteria != kFilterSingle) return false;
  const std::string_view mask = filter.Mask;
  switch (filter.Filter) {
    case kFilterVisitorReferrer: {
      CValueBuffer buffer;
      return MatchMaskList(mask, TruncatedReferrer(std::string_view(visit.visitReferrer), context, buffer),
                           filter.CaseSensitive);
    }
    case kFilterVisitorSearchEngine:
    case kFilterVisitorSearchEngineName:
    case kFilterVisitorSearchPhrase: {
      if (context.searchEngines == nullptr) return false;
      const CSearchEngineNode* engine = nullptr;
      std::string phrase;
      if (!GetSearchPhrase(*context.searchEngines, std::string_view(visit.visitReferrer), &engine, nullptr,
                           phrase)) {
        // A referrer that yields no search fails all three types, and the code below may use the
        // engine only because of this return.
        return false;
      }
      if (filter.Filter == kFilterVisitorSearchEngineName) return MatchValueCi(mask, engine->name);
      if (filter.Filter == kFilterVisitorSearchPhrase) return MatchValueCi(mask, phrase);
      if (filter.SearchResultType != 0) {
        // Only the result 2 counts as paid; 0 and 1 both count as unpaid. Without a profile
        // nothing is paid, so type 2 then never matches.
        const bool paid = context.profile != nullptr &&
                          context.profile->MatchLandingPages(visit, engine->name) == 2;
        // Type 1 keeps unpaid searches and type 2 paid ones. With type 0 the landing pages aren't
        // consulted at all.
        if ((filter.SearchResultType == 1 && paid) || (filter.SearchResultType == 2 && !paid)) {
          return false;
        }
      }
      return MatchPairMask(mask, engine->name, phrase);
    }
    case kFilterVisitorFile:
      // One matching hit is enough, whatever its status; the entry and exit pages below are more
      // selective.
      for (const PackedHit* hit = visit.hitList.head; hit != nullptr; hit = hit->next) {
        if (MatchFileMask(hit->Path(), context.profile, mask, filter.CaseSensitive,
                          filter.IncludeQuery, hit->Query(), hit->FileKind())) {
          return true;
        }
      }
      return false;
    case kFilterVisitorEntryPage:
    case kFilterVisitorExitPage: {
      PageOfVisit page;
      for (const PackedHit* hit = visit.hitList.head; hit != nullptr; hit = hit->next) {
        if (!IsEntryCandidate(hit->Status(), hit->FileKind())) continue;
        // Each candidate replaces the one before. The entry page stops at the first and the exit
        // page runs on to the last, so the order of the list decides. With pages A, B and C, entry
        // gives A and exit gives C.
        page = {hit->Path(), hit->Query()};
        if (filter.Filter == kFilterVisitorEntryPage) break;
      }
      // A visit without a candidate is tested with an empty file. The file kind is passed as
      // unknown, so the kind macros are off for entry and exit pages.
      return MatchFileMask(page.file, context.profile, mask, filter.CaseSensitive,
                           filter.IncludeQuery, page.query, kFileKindUnknown);
    }
    default:
      return false;
  }
}

// The stored counterpart of MatchVisitValues: engine, phrase and paid result come from the record,
// so neither the search engines nor the landing pages are consulted.
bool MatchStoredVisitValues(const CFilter& filter, const StoredVisitRecord& visit,
                            StoredHitList hits, const FilterMatchContext& context, bool exact) {
  if (filter.FilterCriteria == kFilterVisitGroup) {
    return MatchGroup(filter.Criteria, [&](const CFilter& c) {
      return MatchStoredVisitValues(c, visit, hits, context, exact);
    });
  }
  if (filter.FilterCriteria != kFilterSingle) return false;
  const std::string_view mask = filter.Mask;
  const std::string_view engineText = StoredText(visit.searchEngine);
  switch (filter.Filter) {
    case kFilterVisitorReferrer: {
      CValueBuffer buffer;
      const std::string_view referrer =
          TruncatedReferrer(StoredText(visit.referrer), context, buffer);
      return exact ? MatchMaskOrEmpty(referrer, mask)
                   : MatchMaskList(mask, referrer, filter.CaseSensitive);
    }
    case kFilterVisitorSearchEngine: {
      // Needed before front and substr(1) below, since an empty text has no first character to
      // read or skip.
      if (engineText.empty()) return false;
      // The first character of the stored engine is a marker, not part of the name. A blank plus 2
      // is the character '"' and means a paid search; the name starts at index 1.
      const bool paid = engineText.front() == static_cast<char>(' ' + 2);
      if ((filter.SearchResultType == 1 && paid) || (filter.SearchResultType == 2 && !paid)) {
        return false;
      }
      return MatchPairMask(mask, engineText.substr(1), StoredText(visit.searchPhrase));
    }
    case kFilterVisitorSearchEngineName:
      return !engineText.empty() && MatchValueCi(mask, engineText.substr(1));
    case kFilterVisitorSearchPhrase:
      // A visit without an engine never matches, but a known engine with an empty phrase can be
      // found with "%Empty%", in either mode.
      return !engineText.empty() && MatchMaskOrEmpty(StoredText(visit.searchPhrase), mask);
    case kFilterVisitorFile:
      for (const StoredHitRecord& hit : hits) {
        if (MatchFileMask(StoredText(hit.path), context.profile, mask, filter.CaseSensitive,
                          filter.IncludeQuery, StoredText(hit.query), hit.fileKind)) {
          return true;
        }
      }
      return false;
    case kFilterVisitorEntryPage:
    case kFilterVisitorExitPage: {
      PageOfVisit page;
      for (const StoredHitRecord& hit : hits) {
        if (!IsEntryCandidate(hit.status, hit.fileKind)) continue;
        page = {StoredText(hit.path), StoredText(hit.query)};
        if (filter.Filter == kFilterVisitorEntryPage) break;
      }
      // Exact mode compares the path alone, ignoring letter case, and leaves out the query and the
      // index-file rule.
      if (exact) return MatchValueCi(mask, page.file);
      return MatchFileMask(page.file, context.profile, mask, filter.CaseSensitive,
                           filter.IncludeQuery, page.query, kFileKindUnknown);
    }
    default:
      return false;
  }
}

}  // namespace

// Not const, because the agent and geolocation caches of this filter and its criteria are renewed
// on the way. MatchPackedHit shares the same path and caches, so parsed and packed hits may be
// mixed freely.
bool CFilter::MatchHit(const HitRecord& hit, const FilterMatchContext& context) {
  return MatchHitValues(*this, HitRecordView{hit}, context);
}

bool CFilter::MatchPackedHit(const PackedHit& hit, const FilterMatchContext& context) {
  return MatchHitValues(*this, PackedHitView{hit}, context);
}

// Const and free of cache writes, unlike the two matchers above.
bool CFilter::MatchStoredHit(const StoredVisitorInfo& visitor, const StoredHitRecord& hit,
                             const FilterMatchContext& context, bool exactValue) const {
  return MatchStoredHitValues(*this, visitor, hit, context, exactValue);
}

bool CFilter::MatchVisit(const VisitRecord& visit, const FilterMatchContext& context) const {
  // Asked once for the visit, before any criterion, so a refused spider visit matches no filter at
  // all and the criteria of a group don't repeat the question.
  if (SpiderVisitFails(visit.spiderVisit, context)) return false;
  return MatchVisitValues(*this, visit, context);
}

bool CFilter::MatchStoredVisit(const StoredVisitRecord& visit, StoredHitList hits,
                               const FilterMatchContext& context, bool exactValue) const {
  // The same check comes first for stored visits, so exact mode can't bring back a spider visit
  // that the settings leave out.
  if (SpiderVisitFails(visit.spiderVisit != 0, context)) return false;
  return MatchStoredVisitValues(*this, visit, hits, context, exactValue);
}

}  // namespace qvx

/*
 * Stores filters in INI keys, reads them back, normalises Country masks and builds display text. A
 * group keeps its tests as child filters in Criteria, so Save, Load, Assign and ResetMatchCache
 * call themselves on the children, with Save and Load lengthening the key prefix at each level.
 * Load enforces the group rules after the children are read and normalises the mask last, once the
 * fields that decide on it are known.
 */
#include "profile/filters/Filter.h"

#include <array>

#include "foundation/files/IniFile.h"
#include "foundation/rules/Domains.h"
#include "foundation/text/TextUtils.h"

namespace qvx {
namespace {

// The two names differ only for the visitor-level types, whose long form starts with "Visitors
// by".
struct FilterTypeName {
  const char* longName;
  const char* shortName;
};

// Indexed by FILTER_TYPE, so the order must follow the enum: entry 10 is the entry page. A missing
// row would still compile but leave null names, which GetFilterTypeName cannot turn into a string.
constexpr std::array<FilterTypeName, kFilterTypeCount> kTypeNames = {{
    {"Host", "Host"},
    {"File", "File"},
    {"Referrer", "Referrer"},
    {"Status Code", "Status Code"},
    {"OS", "OS"},
    {"Browser", "Browser"},
    {"Day of Week", "Day of Week"},
    {"Hour of Day", "Hour of Day"},
    {"Visitors by File", "File"},
    {"Visitors by Referrer", "Referrer"},
    {"Visitors by Entry Page", "Entry Page"},
    {"Visitors by Exit Page", "Exit Page"},
    {"Virtual Domain", "Virtual Domain"},
    {"Method", "Method"},
    {"Authenticated User", "Authenticated User"},
    {"Spider", "Spider"},
    {"Query", "Query"},
    {"Country", "Country"},
    {"Visitors by Search Engine", "Search Engine"},
    {"State", "State"},
    {"City", "City"},
    {"Organization", "Organization"},
    {"User Agent", "User Agent"},
    {"Visitors by Search Engine Name", "Search Engine Name"},
    {"Visitors by Search Phrase", "Search Phrase"},
    {"Device Type", "Device Type"},
    {"Port", "Port"},
    {"Time Taken", "Time Taken"},
    {"Server", "Server"},
}};

std::string Key(std::string_view prefix, std::string_view base, std::string_view suffix) {
  std::string key;
  key.reserve(prefix.size() + base.size() + suffix.size());
  key.append(prefix).append(base).append(suffix);
  return key;
}

// Criterion 0 of a top-level filter with an empty prefix gets "Criteria0-", so with suffix "3" its
// mask is stored under "Criteria0-Mask3".
std::string CriterionPrefix(std::string_view prefix, size_t n) {
  return Key(prefix, "Criteria", std::to_string(n)) + "-";
}

std::string LowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ToLowerAscii(c);
  return out;
}

std::string UpperAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// Keeps a hostile criteria count from allocating without bound.
constexpr int32_t kMaxCriteria = 10000;

}  // namespace

bool IsVisitorLevelFilterType(int32_t fieldType) {
  switch (fieldType) {
    case kFilterVisitorFile:
    case kFilterVisitorReferrer:
    case kFilterVisitorEntryPage:
    case kFilterVisitorExitPage:
    case kFilterVisitorSearchEngine:
    case kFilterVisitorSearchEngineName:
    case kFilterVisitorSearchPhrase:
      return true;
    default:
      return false;
  }
}

// The range test is needed because IsVisitorLevelFilterType also says false for unknown numbers;
// -1 or 29 belongs to neither level.
bool IsHitLevelFilterType(int32_t fieldType) {
  return fieldType >= 0 && fieldType < kFilterTypeCount && !IsVisitorLevelFilterType(fieldType);
}

std::string GetFilterTypeName(int32_t fieldType, bool longName) {
  // The bounds check guards the table index, as a loaded type can be any number. GetDescription
  // then shows an empty name before the colon.
  if (fieldType < 0 || fieldType >= kFilterTypeCount) return {};
  const FilterTypeName& n = kTypeNames[static_cast<size_t>(fieldType)];
  return longName ? n.longName : n.shortName;
}

CountryCodeLookup CountryCodesOf(const CDomains& domains) {
  return CountryCodeLookup{
      [&domains](std::string_view code) { return domains.IsCountryCode(code); },
      [&domains](std::string_view code) {
        // TranslateDomainCode changes its argument in place, hence the copy.
        std::string primary(code);
        domains.TranslateDomainCode(primary);
        return primary;
      }};
}

CFilter::CFilter() = default;

CFilter::CFilter(const CFilter& other) { Assign(other); }

CFilter& CFilter::operator=(const CFilter& other) {
  Assign(other);
  return *this;
}

// Both copy operations rely on this list alone, so a new stored field must be added here or it is
// lost on copying.
void CFilter::Assign(const CFilter& other) {
  if (this == &other) return;
  Filter = other.Filter;
  FilterType = other.FilterType;
  FilterCriteria = other.FilterCriteria;
  FilterName = other.FilterName;
  Mask = other.Mask;
  Enabled = other.Enabled;
  CaseSensitive = other.CaseSensitive;
  IncludeQuery = other.IncludeQuery;
  IncludeVersion = other.IncludeVersion;
  SearchResultType = other.SearchResultType;
  // Element by element, so each criterion keeps (or starts with) its own caches.
  Criteria.resize(other.Criteria.size());
  for (size_t i = 0; i < other.Criteria.size(); ++i) Criteria[i].Assign(other.Criteria[i]);
}

void CFilter::ResetMatchCache() {
  cachedAgent.clear();
  // These point into tables the filter does not own, so they must be cleared before those tables
  // go away.
  cachedBrowser = cachedOs = cachedDevice = cachedSpider = nullptr;
  cachedCountry.clear();
  cachedRegion.clear();
  cachedCity.clear();
  cachedOrganization.clear();
  cachedAddress = 0;
  for (CFilter& c : Criteria) c.ResetMatchCache();
}

void CFilter::Save(CIniFile& ini, std::string_view section, std::string_view suffix,
                   std::string_view prefix, bool writeAll) const {
  ini.SetValueI(section, Key(prefix, "FilterType", suffix), FilterType);
  ini.SetValueI(section, Key(prefix, "FilterCriteria", suffix), FilterCriteria);
  if (FilterCriteria == kFilterSingle) {
    ini.SetValueI(section, Key(prefix, "Filter", suffix), Filter);
    ini.SetValue(section, Key(prefix, "Mask", suffix), Mask);
    ini.SetValueI(section, Key(prefix, "CaseSensitive", suffix), CaseSensitive ? 1 : 0);
    ini.SetValueI(section, Key(prefix, "IncludeQuery", suffix), IncludeQuery ? 1 : 0);
    ini.SetValueI(section, Key(prefix, "IncludeVersion", suffix), IncludeVersion ? 1 : 0);
    ini.SetValueI(section, Key(prefix, "SearchResultType", suffix), SearchResultType);
  } else {
    // Load takes a missing count as 0, so a group saved without it comes back with no criteria
    // unless the section already holds a count.
    if (writeAll) {
      ini.SetValueI(section, Key(prefix, "CriteriaCount", suffix),
                    static_cast<int32_t>(Criteria.size()));
    }
    // Numbers only what is written: with the second of three criteria disabled, the others become
    // Criteria0- and Criteria1-.
    size_t written = 0;
    for (const CFilter& c : Criteria) {
      if (!writeAll && !c.Enabled) continue;
      c.Save(ini, section, suffix, CriterionPrefix(prefix, written), writeAll);
      ++written;
    }
    ini.SetValue(section, Key(prefix, "FilterName", suffix), FilterName);
  }
  ini.SetValueI(section, Key(prefix, "Enabled", suffix), Enabled ? 1 : 0);
}

void CFilter::Load(const CIniFile& ini, std::string_view section, std::string_view suffix,
                   std::string_view prefix, const CountryCodeLookup* countryCodes) {
  FilterType = ini.GetValueI(section, Key(prefix, "FilterType", suffix), 0);
  Filter = ini.GetValueI(section, Key(prefix, "Filter", suffix), 0);
  FilterCriteria = ini.GetValueI(section, Key(prefix, "FilterCriteria", suffix), 0);
  if (FilterCriteria != kFilterSingle) {
    int32_t count = ini.GetValueI(section, Key(prefix, "CriteriaCount", suffix), 0);
    // An out-of-range count is dropped, not clipped: 10000 is read in full, 10001 gives no
    // criteria.
    if (count < 0 || count > kMaxCriteria) count = 0;
    Criteria.resize(static_cast<size_t>(count));
    for (size_t j = 0; j < Criteria.size(); ++j) {
      // Nesting in the file ends the recursion: each level looks under a longer prefix, and a
      // missing count there means no children.
      Criteria[j].Load(ini, section, suffix, CriterionPrefix(prefix, j), countryCodes);
    }
    // Groups hold single tests of their own level only and never nest.
    std::erase_if(Criteria, [this](const CFilter& c) {
      // A child that is itself a group goes with all it loaded. A visit group then keeps type 8
      // and drops type 1; a type outside 0 to 28 has no level and stays.
      if (c.FilterCriteria != kFilterSingle) return true;
      if (FilterCriteria == kFilterHitGroup) return IsVisitorLevelFilterType(c.Filter);
      if (FilterCriteria == kFilterVisitGroup) return IsHitLevelFilterType(c.Filter);
      return false;
    });
    FilterName = ini.GetValue(section, Key(prefix, "FilterName", suffix), "");
  }
  Enabled = ini.GetValueI(section, Key(prefix, "Enabled", suffix), 1) > 0;
  Mask = ini.GetValue(section, Key(prefix, "Mask", suffix), "");
  // A missing key means true here, while a newly made filter starts with false.
  CaseSensitive = ini.GetValueI(section, Key(prefix, "CaseSensitive", suffix), 1) > 0;
  IncludeQuery = ini.GetValueI(section, Key(prefix, "IncludeQuery", suffix), 0) > 0;
  IncludeVersion = ini.GetValueI(section, Key(prefix, "IncludeVersion", suffix), 0) > 0;
  SearchResultType = ini.GetValueI(section, Key(prefix, "SearchResultType", suffix), 0);
  ExpandCountryCodes(countryCodes);
}

void CFilter::ExpandCountryCodes(const CountryCodeLookup* countryCodes) {
  if (countryCodes == nullptr || !countryCodes->isCountryCode || !countryCodes->primaryCode) {
    return;
  }
  if (FilterCriteria != kFilterSingle || Filter != kFilterCountry) return;
  // Without this return the marker would be dropped as an unknown code and the mask left empty.
  if (StrICmpAscii(Mask, "%Empty%") == 0 && Mask.size() == 7) return;

  // The added blank ends the last token. Without it find would give npos, blank + 1 would wrap to
  // 0, nothing would be erased and the loop would not end. Only blanks separate codes, so "us,de"
  // is one token and is dropped.
  std::string work = LowerAscii(TrimCopy(Mask)) + " ";
  std::string mask;
  while (!work.empty()) {
    const size_t blank = work.find(' ');
    const std::string token = work.substr(0, blank);
    if (token.size() == 2 && countryCodes->isCountryCode(token)) {
      const std::string code = countryCodes->primaryCode(token);
      // Compared after translation, so an alias and its primary code count as one. If us and de
      // are known primary codes and xx is unknown, "us XX US de" ends as "US DE".
      if (mask.find(code) == std::string::npos) {
        if (!mask.empty()) mask += ' ';
        mask += code;
      }
    }
    work.erase(0, blank + 1);
    const size_t first = work.find_first_not_of(' ');
    // Skips a run of blanks; when only blanks remain, it empties work and ends the loop.
    work.erase(0, first == std::string::npos ? work.size() : first);
  }
  Mask = UpperAscii(mask);
}

std::string CFilter::GetDescription(bool withKind) const {
  const char* kind = FilterType == 0 ? "Include - " : "Exclude - ";
  if (FilterCriteria == kFilterSingle) {
    std::string text = GetFilterTypeName(Filter, withKind) + ": " + Mask;
    return withKind ? kind + text : text;
  }
  // A name of blanks counts as none. A real name is returned alone, without the include or exclude
  // prefix, whatever withKind says.
  if (!TrimCopy(FilterName).empty()) return FilterName;
  std::string text;
  for (const CFilter& c : Criteria) {
    if (!c.Enabled) continue;
    if (!text.empty()) text += " AND ";
    // Passing false gives short names without a kind, so the group states each once in front:
    // "Visitors by Entry Page: / AND File: *.pdf".
    text += c.GetDescription(false);
  }
  if (FilterCriteria == kFilterVisitGroup) text = "Visitors by " + text;
  return withKind ? kind + text : text;
}

}  // namespace qvx

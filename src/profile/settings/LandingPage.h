// CLandingPage: a paid-search landing page of a profile: a visit that enters the site there
// from the named search engine counts as paid search. A plain value; no locking.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qvx {

class IFilterProfile;

class CLandingPage {
 public:
  // Text for the settings list: FileName (or "*"), then "?" and the parameter name with "="
  // and its value when given, then "; " and the search engine when given.
  //   "/offer.htm?src=ad; Google"
  std::string GetDescription() const;
  // 0 when the visit's engine is not this page's (letter case ignored); otherwise 2 when the
  // entry file (up to its '?') matches FileName and the entry query holds the parameter (each
  // test only when set), 1 when one of them fails. A page without file name or parameter gives
  // 0. An empty parameter value accepts any value of the parameter.
  int32_t MatchVisitEntry(std::string_view entryFile, std::string_view entryQuery,
                          std::string_view engine, const IFilterProfile& profile) const;

  bool Enabled = true;
  std::string FileName;             // file mask of the page; empty: any file
  std::string QueryParameterName;   // query parameter mask; empty: no parameter test
  std::string QueryParameterValue;  // value mask of the parameter; empty: any value
  std::string SearchEngine;         // name of the engine the visit must come from
  bool FileNameCaseSensitive = false;
  bool QueryParameterCaseSensitive = false;
};

}  // namespace qvx

// CLandingPage: a paid-search landing page of a profile: a visit that enters the site there
// from the named search engine counts as paid search. A plain value; no locking.
#pragma once

#include <string>

namespace qvx {

class CLandingPage {
 public:
  // Text for the settings list: FileName (or "*"), then "?" and the parameter name with "="
  // and its value when given, then "; " and the search engine when given.
  //   "/offer.htm?src=ad; Google"
  std::string GetDescription() const;

  bool Enabled = true;
  std::string FileName;             // file mask of the page; empty: any file
  std::string QueryParameterName;   // query parameter mask; empty: no parameter test
  std::string QueryParameterValue;  // value mask of the parameter; empty: any value
  std::string SearchEngine;         // name of the engine the visit must come from
  bool FileNameCaseSensitive = false;
  bool QueryParameterCaseSensitive = false;
};

}  // namespace qvx

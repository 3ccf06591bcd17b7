/*
 * Builds the settings-list text of a landing page; a parameter value without a parameter name is
 * left out, and an empty page gives "*".
 */
#include "profile/LandingPage.h"

namespace qvx {

std::string CLandingPage::GetDescription() const {
  std::string text = FileName.empty() ? std::string("*") : FileName;
  if (!QueryParameterName.empty()) {
    text += '?';
    text += QueryParameterName;
    if (!QueryParameterValue.empty()) {
      text += '=';
      text += QueryParameterValue;
    }
  }
  if (!SearchEngine.empty()) {
    text += "; ";
    text += SearchEngine;
  }
  return text;
}

}  // namespace qvx

/*
 * Works out the desktop's decisions and texts from the values passed in, keeping no state between
 * calls. DecidePlacement and PlacementStateToStore are a pair and must agree on the number that
 * stands for a maximised window. The address functions build or check text that leaves the
 * program, so what they escape, and what they refuse, matters to whoever opens the result.
 */
#include "app/core/desktop/DesktopRules.h"

#include <string>

#include "app/core/program/CommandLine.h"
#include "foundation/files/IniFile.h"
#include "foundation/options/OptionFunctions.h"
#include "foundation/options/Options.h"
#include "foundation/text/TextUtils.h"
#include "foundation/text/UrlUtils.h"
#include "profile/settings/Profile.h"

namespace qvx {

namespace {

constexpr int32_t kCustomRangeType = 1;

// Lowers ASCII letters alone, independent of the locale, and does so before encoding so that the
// encoder's own output is left as it is.
std::string LowerEncoded(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return UrlEncodeString(lower);
}

}  // namespace

bool ShouldStartDesktop(const std::vector<std::string>& tokens, const char* display,
                        const char* waylandDisplay) {
  // A profile argument wins over an available display, so batch runs stay batch runs on a desktop.
  if (HasProfileArgument(tokens)) return false;
  const auto set = [](const char* value) { return value != nullptr && value[0] != '\0'; };
  return set(display) || set(waylandDisplay);
}

std::string ProfileTimeRangeText(const CProfile& profile) {
  if (profile.TimeRangeType == kCustomRangeType) {
    const COptions& options = profile.options();
    return FormatDateTimeText(options.SystemDateFormat, options.DateFormat, profile.StartTime,
                              false) +
           " - " +
           FormatDateTimeText(options.SystemDateFormat, options.DateFormat, profile.EndTime, false);
  }
  for (const TimeRangeName& name : TimeRangeNames()) {
    if (name.type != profile.TimeRangeType) continue;
    std::string text = name.text;
    const std::size_t at = text.find("<n>");
    // With "Last <n> full days" a count of 7 gives "Last 7 full days" and 1 gives "Last 1 full
    // day". The final "s" is dropped inside this branch, so names without a count keep theirs.
    if (at != std::string::npos) {
      text.replace(at, 3, std::to_string(profile.PeriodCount));
      if (profile.PeriodCount == 1 && text.ends_with('s')) text.pop_back();
    }
    return text;
  }
  return {};
}

PlacementDecision DecidePlacement(const StoredPlacement& stored) {
  PlacementDecision decision;
  // Set before the early returns, so a window stored as maximised opens that way even when its
  // rectangle is unusable.
  decision.maximised = stored.state == 3;
  if (!stored.left || !stored.top || !stored.right || !stored.bottom) return decision;
  const long width = *stored.right - *stored.left;
  const long height = *stored.bottom - *stored.top;
  if (width <= 0 || height <= 0) return decision;
  decision.useDefault = false;
  decision.x = *stored.left;
  decision.y = *stored.top;
  decision.width = width;
  decision.height = height;
  return decision;
}

long PlacementStateToStore(bool maximised) { return maximised ? 3 : 1; }

std::string UpdateCheckAddress(std::string_view page, std::string_view version,
                               std::string_view addonsText) {
  if (page.empty()) return {};
  std::string address(page);
  address += "?quorvex=";
  address += LowerEncoded(std::string(version) + " (" + std::string(version) + ")");
  CIniFile addons;
  // Add-ons text that is empty or cannot be parsed leaves the address with the program's version
  // alone.
  if (!addonsText.empty() && addons.ParseText(addonsText)) {
    for (int32_t i = 0; i < addons.GetSectionCount(); ++i) {
      const std::string section = addons.GetSectionName(i);
      const std::string addonVersion = addons.GetValue(section, "Version", "");
      if (section.empty() || addonVersion.empty()) continue;
      address += "&" + LowerEncoded(section) + "=" + LowerEncoded(addonVersion);
    }
  }
  return address;
}

std::string HelpTopicAddress(const std::string& helpFolder, std::string_view topic) {
  std::string_view page = topic;
  std::string_view anchor;
  if (const std::size_t hash = topic.find('#'); hash != std::string_view::npos) {
    page = topic.substr(0, hash);
    // The anchor keeps its '#' and is added unescaped at the end; as "%23" it would become part of
    // the file name.
    anchor = topic.substr(hash);
  }
  // Just the page is replaced here: "../x.htm#top" becomes "index.htm#top".
  if (page.empty() || page.find('/') != std::string_view::npos || page == "." || page == "..") {
    page = "index.htm";
  }
  const std::string path = helpFolder + std::string(page);
  std::string address = "file://";
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const char c : path) {
    // Unsigned, because a negative char would index outside kHex. A blank (0x20) gives "%20" and
    // the byte 0xE9 gives "%E9".
    const auto byte = static_cast<unsigned char>(c);
    if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
        (byte >= '0' && byte <= '9') ||
        std::string_view("/-_.~").find(c) != std::string_view::npos) {
      address += c;
    } else {
      address += '%';
      address += kHex[byte >> 4];
      address += kHex[byte & 15];
    }
  }
  return address + std::string(anchor);
}

bool IsOpenableLinkAddress(std::string_view address) {
  for (const char c : address) {
    const auto byte = static_cast<unsigned char>(c);
    // The unsigned comparison lets bytes from 0x80 up pass; as signed chars they would count as
    // control characters.
    if (byte <= ' ' || byte == 0x7F) return false;
  }
  const auto startsWith = [&](std::string_view scheme) {
    // Requires at least one character after the scheme, which also keeps the index
    // address[scheme.size()] below in range.
    if (address.size() <= scheme.size()) return false;
    for (std::size_t i = 0; i < scheme.size(); ++i) {
      char c = address[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != scheme[i]) return false;
    }
    return true;
  };
  if (startsWith("mailto:")) return true;
  for (const std::string_view scheme : {"http://", "https://"}) {
    if (startsWith(scheme)) {
      return std::string_view("/?#").find(address[scheme.size()]) == std::string_view::npos;
    }
  }
  return false;
}

}  // namespace qvx

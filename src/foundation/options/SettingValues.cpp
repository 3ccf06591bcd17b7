/*
 * Converts setting values between their in-memory and stored forms: EncodeMultiLine and
 * DecodeMultiLine for texts, ParseHours and FormatHours for hour offsets.
 */
#include "foundation/options/SettingValues.h"

#include <charconv>
#include <cmath>

#include "foundation/text/TextUtils.h"

namespace qvx {

void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
  if (from.empty()) return;
  std::size_t pos = 0;
  while ((pos = text.find(from, pos)) != std::string::npos) {
    text.replace(pos, from.size(), to);
    // Going on behind the inserted text keeps a replacement that contains from from being replaced
    // again, so "a" by "aa" ends.
    pos += to.size();
  }
}

std::string EncodeMultiLine(std::string_view text) {
  std::string out = "%$%";
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      // A CR LF pair counts as one break: "a\r\nb" becomes a%NL%b with a single mark.
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out += "%NL%";
    } else {
      out += text[i];
    }
  }
  return out + "%$%";
}

std::string DecodeMultiLine(std::string text) {
  ReplaceAll(text, "%NL%", "\r\n");
  ReplaceAll(text, "%$%", "");
  return text;
}

double ParseHours(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && IsSpaceAscii(text[i])) ++i;
  // std::from_chars accepts a minus sign but no plus, so "+5.5" would otherwise read as 0.
  if (i < text.size() && text[i] == '+') ++i;
  double value = 0;
  const auto result = std::from_chars(text.data() + i, text.data() + text.size(), value);
  if (result.ec != std::errc()) return 0;
  if (!std::isfinite(value) || std::fabs(value) > 24) return 0;
  return value;
}

std::string FormatHours(double value) {
  char buffer[64];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 3);
  if (result.ec != std::errc()) return "0.000";
  return std::string(buffer, result.ptr);
}

}  // namespace qvx

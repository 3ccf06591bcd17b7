/*
 * Turns the column names of Apache format strings and W3C field lists into LogFieldCode values by
 * scanning two constant tables. ParseApacheLogFormat cuts a format into tokens and passes them to
 * ApacheDirectiveCode, which matches the start of a token; W3CFieldCode takes one name and matches
 * it whole. What neither table knows becomes Ignored, and in a parsed format it still takes a
 * place, so a code's index remains its column's index.
 */
#include "records/LogFieldCode.h"

#include <array>
#include <cstddef>

namespace qvx {
namespace {

struct NamedCode {
  std::string_view name;
  LogFieldCode code;
};

using C = LogFieldCode;

// Tried in this order; the first row the token begins with wins, so "%>s" must not be shadowed
// by a shorter row and "%{...}" rows compare their header name without case.
constexpr std::array<NamedCode, 27> kApacheDirectives = {{
    {"%a", C::ClientAddress},
    {"%b", C::BytesSent},
    {"%B", C::BytesSent},
    {"%D", C::TimeTakenMicros},
    {"%h", C::ClientAddress},
    {"%H", C::Protocol},
    {"%m", C::Method},
    {"%p", C::ServerPort},
    {"%q", C::Query},
    {"%r", C::RequestLine},
    {"%s", C::Status},
    {"%>s", C::Status},
    {"%t", C::Time},
    {"%T", C::TimeTakenSeconds},
    {"%u", C::User},
    {"%U", C::UriStem},
    {"%v", C::VirtualHost},
    {"%V", C::VirtualHost},
    {"%A", C::ServerAddress},
    {"%{Referer}", C::Referrer},
    {"%{User-Agent}", C::UserAgent},
    {"%{X-Forwarded-For}", C::ForwardedClient},
    {"%{CF-Connecting-IP}", C::ForwardedClient},
    {"%{TimeTakenMilliseconds}", C::TimeTakenMs},
    {"%{AmazonELBTimeStamp}", C::ElbTimeStamp},
    {"%{HostWithPort}", C::ClientWithPort},
    {"%{AmazonELBFirstLineOfRequest}", C::ElbRequestLine},
}};

// Whole names are compared here, so "cs-uri" cannot catch "cs-uri-stem" and the row order does not
// affect the result.
constexpr std::array<NamedCode, 35> kW3CFields = {{
    {"date", C::Date},
    {"time", C::Time},
    {"c-ip", C::ClientAddress},
    {"Client-IP", C::ClientAddress},
    {"cs-username", C::User},
    {"cs-method", C::Method},
    {"cs-uri-stem", C::UriStem},
    {"sc-status", C::Status},
    {"sc-bytes", C::BytesSent},
    {"cs(User-Agent)", C::UserAgent},
    {"cs(Referer)", C::Referrer},
    {"cs-host", C::VirtualHost},
    {"cs-uri-query", C::Query},
    {"cs-uri", C::WholeUri},
    {"bytes", C::BytesSent},
    {"cs(Host)", C::VirtualHost},
    {"cs(Method)", C::Method},
    {"time-taken", C::TimeTakenMs},
    {"TimeTakenMS", C::TimeTakenMs},
    {"sc-win32-status", C::Win32Status},
    {"s-port", C::ServerPort},
    {"cs(x-forwarded-for)", C::ForwardedClient},
    {"x-forwarded-for", C::ForwardedClient},
    {"cs(cf-connecting-ip)", C::ForwardedClient},
    {"cf-connecting-ip", C::ForwardedClient},
    {"X-Client-IP", C::ForwardedClient},
    {"s-ip", C::ServerAddress},
    {"s-computername", C::ServerName},
    {"c-agent", C::UserAgent},
    {"s-operation", C::Method},
    {"r-host", C::VirtualHost},
    {"cs-referred", C::Referrer},
    {"cs-ip", C::ClientAddress2},
    {"x-host-header", C::HostHeader},
    {"x-edge-location", C::ServerName},
}};

constexpr char Lower(char c) noexcept { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; }

// The length test comes first because the loop indexes both texts by the length of a.
bool EqualsNoCase(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

// Quotes, brackets and backslashes count as separators, so [%t] and \"%r\" leave the bare
// directives %t and %r.
constexpr bool IsFormatSeparator(char c) noexcept {
  return c == '"' || c == '\\' || c == '[' || c == ']' || c == ' ' || c == '\t' || c == '\'';
}

}  // namespace

LogFieldCode ApacheDirectiveCode(std::string_view token) noexcept {
  for (const NamedCode& row : kApacheDirectives) {
    if (token.size() < row.name.size()) continue;
    // Only the start is compared, so "%{Referer}i" matches its row and the trailing "i" is not
    // looked at.
    std::string_view head = token.substr(0, row.name.size());
    bool braced = row.name.size() > 1 && row.name[1] == '{';
    // Directives without braces must keep their case: "%u" is the user but "%U" the path, and "%t"
    // is the time but "%T" the time taken.
    if (braced ? EqualsNoCase(head, row.name) : head == row.name) return row.code;
  }
  return LogFieldCode::Ignored;
}

std::vector<LogFieldCode> ParseApacheLogFormat(std::string_view format) {
  std::vector<LogFieldCode> codes;
  std::size_t i = 0;
  while (i < format.size()) {
    // A run of separators adds no column: %h - [%t] "%r" gives ClientAddress, Ignored, Time,
    // RequestLine.
    if (IsFormatSeparator(format[i])) {
      ++i;
      continue;
    }
    std::size_t start = i;
    while (i < format.size() && !IsFormatSeparator(format[i])) ++i;
    std::string_view token = format.substr(start, i - start);
    // An overlong token still adds a code; dropping it would shift every later column by one.
    codes.push_back(token.size() < 256 ? ApacheDirectiveCode(token) : LogFieldCode::Ignored);
  }
  return codes;
}

LogFieldCode W3CFieldCode(std::string_view name) noexcept {
  if (name.size() >= 256) return LogFieldCode::Ignored;
  for (const NamedCode& row : kW3CFields) {
    if (EqualsNoCase(name, row.name)) return row.code;
  }
  return LogFieldCode::Ignored;
}

}  // namespace qvx

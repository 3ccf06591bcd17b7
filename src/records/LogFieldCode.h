// The numbering of log columns shared by the Apache format strings, the W3C field names and the
// log reader, with the two name tables. Stateless; safe to call from any thread.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace qvx {

// What one log column holds and which HitRecord field it feeds. The numbers are stable: they
// are the codes the reader keeps per column.
enum class LogFieldCode : int32_t {
  Ignored = 0,
  ClientAddress = 1,      // clientHost, only while empty
  UriStem = 2,            // uriStem (and query)
  User = 3,               // user
  Status = 4,             // status
  BytesSent = 5,          // bytes
  Referrer = 6,           // referrer
  UserAgent = 7,          // userAgent
  Time = 8,               // time of day (W3C) or the whole time stamp (Apache)
  Date = 9,               // date (W3C), with Time
  Method = 10,            // method
  VirtualHost = 11,       // virtualHost
  Query = 12,             // query and the query part of uriStem
  WholeUri = 13,          // uriStem and query
  TimeTakenMs = 14,       // timeTaken in milliseconds
  ClientAddress2 = 15,    // clientHost, only while empty (second W3C name)
  Win32Status = 16,       // win32Status
  TimeTakenSeconds = 17,  // timeTaken from seconds with a fraction
  TimeTakenMicros = 18,   // timeTaken from microseconds
  RequestLine = 19,       // method, uriStem, query
  Protocol = 20,          // nothing
  ServerPort = 21,        // port
  ForwardedClient = 22,   // clientHost, replacing it
  HostHeader = 23,        // virtualHost, replacing it
  ElbTimeStamp = 24,      // time (ISO 8601)
  ClientWithPort = 25,    // clientHost without the port, only while empty
  ElbRequestLine = 26,    // method, uriStem, query, virtualHost from an absolute URL
  ServerAddress = 27,     // server, only while empty
  ServerName = 28,        // server, replacing it
};

// The code of one Apache format directive: "%h" -> ClientAddress, "%>s" -> Status,
// "%{Referer}i" -> Referrer (the header name in braces is compared ignoring ASCII case). A token
// matches a directive when it begins with it; unknown directives and literal text give Ignored.
LogFieldCode ApacheDirectiveCode(std::string_view token) noexcept;

// Splits an Apache format string into one code per token. A token is a maximal run of
// characters other than '"', '\\', '[', ']', blank, tab and apostrophe, so literal text between
// directives (such as "-") becomes an Ignored column. Tokens of 256 characters or more are
// Ignored.
std::vector<LogFieldCode> ParseApacheLogFormat(std::string_view format);

// The code of a W3C "#Fields:" name ("c-ip", "cs(User-Agent)", ...), compared ignoring ASCII
// case; Ignored for unknown names and names of 256 characters or more.
LogFieldCode W3CFieldCode(std::string_view name) noexcept;

}  // namespace qvx

/*
 * Gives the line layout of a log source in several forms: an Apache format string, a key, a sample
 * line and ini entries. GetApacheFormatString resolves a preset to its string, and GetSampleLine
 * runs that string through ParseApacheLogFormat and prints one made-up value per column. The
 * custom fields count only under the custom preset, so values left in them have no effect under
 * another one.
 */
#include "profile/sources/LogFormat.h"

#include "foundation/files/IniFile.h"

namespace qvx {
namespace {

// The stored text has a backslash before each quote, the way a LogFormat directive is written in
// an Apache configuration file.
constexpr char kCombined[] =
    "%h %l %u %t \\\"%r\\\" %>s %b \\\"%{Referer}i\\\" \\\"%{User-Agent}i\\\"";
constexpr char kCommon[] = "%h %l %u %t \\\"%r\\\" %>s %b";
constexpr char kDomainCombined[] =
    "%v %h %l %u %t \\\"%r\\\" %>s %b \\\"%{Referer}i\\\" \\\"%{User-Agent}i\\\"";

// The host name and both addresses are ones reserved for documentation, so a preview points at no
// real site.
constexpr char kSampleHost[] = "www.example.com";
constexpr char kSampleClient[] = "192.0.2.15";
constexpr char kSampleServer[] = "198.51.100.7";

std::string Key(std::string_view base, std::string_view suffix) {
  std::string key(base);
  key += suffix;
  return key;
}

}  // namespace

LogFormat::ApacheFormat LogFormat::GetApacheFormatString() const {
  ApacheFormat result;
  if (Format != kApache) return result;
  switch (FormatSubType) {
    case kPresetAuto:
      result.fileNameIncludesDomain = true;
      break;
    case kPresetCombined:
      result.format = kCombined;
      break;
    case kPresetCommon:
      result.format = kCommon;
      break;
    case kPresetDomainCombined:
      result.format = kDomainCombined;
      break;
    case kPresetGoDaddy:
      // The columns are those of Combined; only the domain flag differs.
      result.format = kCombined;
      result.fileNameIncludesDomain = true;
      break;
    case kPresetCustom:
      result.format = CustomFormat;
      result.fileNameIncludesDomain = FileNameIncludesDomain;
      result.fieldSeparator = FieldSeparator;
      break;
    default:
      break;
  }
  return result;
}

// The numbers of the kind and preset constants go into this key and into the ini file, so
// renumbering them would change the meaning of stored data.
std::string LogFormat::GetKey() const {
  switch (Format) {
    case kIIS:
    case kAmazonS3:
    case kAmazonELB:
      return std::to_string(Format);
    case kApache: {
      std::string key = "1;" + std::to_string(FormatSubType);
      if (FormatSubType == kPresetCustom) {
        key += FileNameIncludesDomain ? ";1" : ";0";
        // Because the format's own ';' are replaced, the number of parts shows whether a separator
        // is present: four without, five with. Domain flag set, separator 1 and format %h;%r give
        // "1;5;1;1;%h", character 1, then "%r".
        if (FieldSeparator != 0) key += ";" + std::to_string(FieldSeparator);
        key += ';';
        for (char c : CustomFormat) key += (c == ';') ? '\x01' : c;
      }
      return key;
    }
    default:
      return {};
  }
}

// Values carry the quotes or brackets they have in a log line. The path, query and request-line
// samples describe one and the same request, so change them together.
std::string GetSampleLogFieldValue(LogFieldCode code, bool fileNameIncludesDomain) {
  const std::string host = kSampleHost;
  switch (code) {
    case LogFieldCode::ClientAddress:
    case LogFieldCode::ForwardedClient:
      return kSampleClient;
    case LogFieldCode::UriStem:
      return "\"" + (fileNameIncludesDomain ? host : std::string()) + "/features.htm\"";
    case LogFieldCode::User:
      return "user";
    case LogFieldCode::Status:
      return "200";
    case LogFieldCode::BytesSent:
      return "3782";
    case LogFieldCode::Referrer:
      return "\"http://" + host + "/download.htm\"";
    case LogFieldCode::UserAgent:
      return "\"Mozilla/5.0 (Windows NT 6.1; WOW64; rv:19.0) Gecko/20100101 Firefox/19.0\"";
    case LogFieldCode::Time:
      return "[27/Mar/2013:10:18:25 -0400]";
    case LogFieldCode::Method:
      return "GET";
    case LogFieldCode::VirtualHost:
      return host;
    case LogFieldCode::Query:
      return "\"?from=help\"";
    case LogFieldCode::TimeTakenSeconds:
      return "0";
    case LogFieldCode::TimeTakenMicros:
      return "3000";
    case LogFieldCode::RequestLine:
      return "\"GET " + (fileNameIncludesDomain ? host : std::string()) +
             "/features.htm?from=help HTTP/1.1\"";
    case LogFieldCode::Protocol:
      return "HTTP/1.1";
    case LogFieldCode::ServerPort:
      return "80";
    case LogFieldCode::ServerAddress:
      return kSampleServer;
    default:
      return "-";
  }
}

std::string LogFormat::GetSampleLine() const {
  if (Format != kApache) return {};
  ApacheFormat apache = GetApacheFormatString();
  // The automatic preset has no format string, so the preview borrows Combined and clears the
  // domain flag that GetApacheFormatString set.
  if (FormatSubType == kPresetAuto) {
    apache.format = kCombined;
    apache.fileNameIncludesDomain = false;
  }
  std::string line;
  for (LogFieldCode code : ParseApacheLogFormat(apache.format)) {
    // No sample value is empty, so an empty line can only mean the first column.
    if (!line.empty()) line += ' ';
    line += GetSampleLogFieldValue(code, apache.fileNameIncludesDomain);
  }
  return line;
}

void LogFormat::Read(const CIniFile& ini, std::string_view section, std::string_view keySuffix) {
  Format = ini.GetValueI(section, Key("LogFormat-Format", keySuffix), 0);
  // Returning early can leave an old custom format in a reused object; it stays without effect
  // until the preset is custom again.
  if (Format != kApache) return;
  FormatSubType = ini.GetValueI(section, Key("LogFormat-FormatSubType", keySuffix), 1);
  if (FormatSubType != kPresetCustom) return;
  CustomFormat = ini.GetValue(section, Key("LogFormat-CustomFormat", keySuffix), "");
  FileNameIncludesDomain =
      ini.GetValueI(section, Key("LogFormat-FileNameIncludesDomain", keySuffix), 0) > 0;
  FieldSeparator = ini.GetValueI(section, Key("LogFormat-FieldSeparator", keySuffix), 0);
}

// Stops at the same points as Read, so the two must change together. Keys from an earlier kind or
// preset are not removed, but Read does not get as far as them.
void LogFormat::Write(CIniFile& ini, std::string_view section, std::string_view keySuffix) const {
  ini.SetValueI(section, Key("LogFormat-Format", keySuffix), Format);
  if (Format != kApache) return;
  ini.SetValueI(section, Key("LogFormat-FormatSubType", keySuffix), FormatSubType);
  if (FormatSubType != kPresetCustom) return;
  ini.SetValue(section, Key("LogFormat-CustomFormat", keySuffix), CustomFormat);
  ini.SetValueI(section, Key("LogFormat-FileNameIncludesDomain", keySuffix),
                FileNameIncludesDomain ? 1 : 0);
  ini.SetValueI(section, Key("LogFormat-FieldSeparator", keySuffix), FieldSeparator);
}

}  // namespace qvx

/*
 * Holds the behaviour of one log source, which is local, FTP or HTTP: cleaning its fields,
 * building full paths, describing it and storing it in an ini section. Source decides which group
 * of fields counts, and the methods branch on it. GetDescription splits the path list with
 * SplitPathList and passes the entries to GetFullPath. ReadFromIni and WriteToIni use the same
 * keys and password key, and consult the profile's LoadBalancedLogs, which must therefore be set
 * before a source is read.
 */
#include "profile/sources/LogSource.h"

#include "foundation/files/IniFile.h"
#include "foundation/options/Options.h"
#include "foundation/options/PasswordScrambler.h"
#include "foundation/text/TextUtils.h"
#include "profile/settings/Profile.h"
#include "profile/sources/SourceDestFields.h"

namespace qvx {
namespace {

void LowerAscii(std::string& text, std::size_t end) {
  for (std::size_t i = 0; i < end && i < text.size(); ++i) text[i] = ToLowerAscii(text[i]);
}

}  // namespace

// Empty entries in the middle are kept, while blank text at the end adds none: "a; b;;c;" gives a,
// b, an empty entry and c. An empty list gives no entries.
std::vector<std::string> SplitPathList(std::string_view list) {
  std::vector<std::string> entries;
  std::size_t pos = 0;
  while (pos <= list.size()) {
    if (TrimCopy(list.substr(pos)).empty()) break;
    std::size_t end = list.find(';', pos);
    if (end == std::string_view::npos) end = list.size();
    entries.push_back(TrimCopy(list.substr(pos, end - pos)));
    // After the last entry pos is size + 1, which ends the loop before substr could be called
    // beyond the end.
    pos = end + 1;
  }
  return entries;
}

// Builds a new object and copies over only what the source kind uses, so fields of other kinds
// fall back to their defaults. A field added to the class has to be copied here or Normalize loses
// it.
void CLogSource::Normalize() {
  CLogSource fresh;
  fresh.Source = Source;
  fresh.SourceEnabled = SourceEnabled;
  fresh.ServerName = TrimCopy(ServerName);
  fresh.LogFormat = LogFormat;
  // The qualified name is needed because the member LogFormat hides the type of the same name.
  qvx::LogFormat& format = fresh.LogFormat;
  if (format.Format != qvx::LogFormat::kApache) {
    format.FormatSubType = qvx::LogFormat::kPresetAuto;
    format.CustomFormat.clear();
  } else if (format.FormatSubType == qvx::LogFormat::kPresetCustom) {
    format.CustomFormat = TrimCopy(format.CustomFormat);
  } else {
    format.CustomFormat.clear();
  }
  switch (Source) {
    case kLocal:
      fresh.FilePath = TrimCopy(FilePath);
      break;
    case kFTP:
      CopyFtpFields(*this, fresh);
      break;
    case kHTTP:
      fresh.HTTPPath = TrimCopy(HTTPPath);
      fresh.HTTPUserName = TrimCopy(HTTPUserName);
      // Copied without trimming, since blanks at the ends may belong to the password.
      fresh.HTTPPassword = HTTPPassword;
      break;
    default:
      break;
  }
  *this = std::move(fresh);
}

std::string CLogSource::GetFullPath(std::string_view entry, bool lowerCase) const {
  if (Source == kFTP) {
    std::string path = "ftp://";
    std::string server = FTPServer;
    // Only the server name is lower-cased; the path keeps its letter case because servers may tell
    // paths apart by it.
    if (lowerCase) LowerAscii(server, server.size());
    path += server;
    if (entry.empty() || entry.front() != '/') path += '/';
    path += entry;
    return path;
  }
  // A local entry comes back unchanged, even with lowerCase set.
  if (Source != kHTTP) return std::string(entry);
  // The host part ends at the first '/' of an entry without a scheme, else at the third '/'.
  const std::size_t firstSlash = entry.find('/');
  const std::size_t colon = entry.find(':');
  const bool hasScheme = colon != std::string_view::npos && colon < firstSlash;
  std::size_t stop = firstSlash;
  if (hasScheme) {
    // After "http:" and two slashes, the entry Host/Logs has its slashes at 5, 6 and 11. The
    // search goes from 5 to 6 to 11, so the first 11 characters are lower-cased and Logs keeps its
    // case.
    stop = entry.find('/', firstSlash == std::string_view::npos ? entry.size() : firstSlash + 1);
    if (stop != std::string_view::npos) stop = entry.find('/', stop + 1);
  }
  if (stop == std::string_view::npos) stop = entry.size();
  std::string path(entry);
  if (lowerCase) LowerAscii(path, stop);
  return hasScheme ? path : "http://" + path;
}

std::string CLogSource::GetDescription() const {
  if (Source == kLocal) return FilePath;
  if (Source != kFTP && Source != kHTTP) return {};
  std::string text;
  for (const std::string& entry : SplitPathList(Source == kFTP ? FTPPath : HTTPPath)) {
    if (!text.empty()) text += "; ";
    if (!entry.empty() && entry.front() == '#') {
      // The '#' is taken off before the path is built and put in front again; otherwise it would
      // end up behind the scheme.
      text += '#';
      text += GetFullPath(TrimCopy(std::string_view(entry).substr(1)), false);
    } else {
      text += GetFullPath(entry, false);
    }
  }
  return text;
}

void CLogSource::ReadFromIni(const CProfile& profile, const CIniFile& ini, std::string_view section,
                             std::string_view suffix) {
  const std::string& passwordKey = profile.options().passwordKeys.profiles;
  Source = ini.GetValueI(section, SuffixedKey("Source", suffix), kLocal);
  // The source without a suffix has no such key, so its SourceEnabled stays as it was.
  if (!suffix.empty())
    SourceEnabled = ini.GetValueI(section, SuffixedKey("SourceEnabled", suffix), 1) > 0;
  if (Source == kHTTP) {
    HTTPPath = ini.GetValue(section, SuffixedKey("HTTPPath", suffix), "");
    HTTPUserName = ini.GetValue(section, SuffixedKey("HTTPUserName", suffix), "");
    HTTPPassword = UnscrambleConfigPassword(
        ini.GetValue(section, SuffixedKey("HTTPPassword", suffix), ""), passwordKey);
  } else if (Source == kFTP) {
    FTPPath = ini.GetValue(section, SuffixedKey("FTPPath", suffix), "");
    FTPServer = ini.GetValue(section, SuffixedKey("FTPServer", suffix), "");
    FTPUserName = ini.GetValue(section, SuffixedKey("FTPUserName", suffix), "");
    FTPPassword = UnscrambleConfigPassword(
        ini.GetValue(section, SuffixedKey("FTPPassword", suffix), ""), passwordKey);
    FTPPassiveMode = ini.GetValueI(section, SuffixedKey("FTPPassiveMode", suffix), 0) > 0;
    FTPPort = ini.GetValueI(section, SuffixedKey("FTPPort", suffix), 21);
  } else if (Source == kLocal) {
    // Older files kept the main source's path in [Profile] "Path".
    if (suffix.empty()) FilePath = ini.GetValue("Profile", "Path", "");
    // Reads the key only while FilePath is still empty: a path found in [Profile] wins, and a
    // suffixed source should be read into a fresh object.
    if (FilePath.empty()) FilePath = ini.GetValue(section, SuffixedKey("FilePath", suffix), "");
  }
  if (profile.LoadBalancedLogs)
    ServerName = ini.GetValue(section, SuffixedKey("ServerName", suffix), "");
  LogFormat.Read(ini, section, suffix);
}

// With full set, the section can be read back as the same source. Without it, date macros in path
// lists are replaced by their present values and the password is not written.
void CLogSource::WriteToIni(const CProfile& profile, CIniFile& ini, std::string_view section,
                            std::string_view suffix, bool full) const {
  const std::string& passwordKey = profile.options().passwordKeys.profiles;
  auto pathList = [&](const std::string& list) {
    return full ? list : profile.ExpandPathListDateMacros(list);
  };
  ini.SetValueI(section, SuffixedKey("Source", suffix), Source);
  if (!suffix.empty())
    ini.SetValueI(section, SuffixedKey("SourceEnabled", suffix), SourceEnabled ? 1 : 0);
  if (Source == kHTTP) {
    ini.SetValue(section, SuffixedKey("HTTPPath", suffix), pathList(HTTPPath));
    ini.SetValue(section, SuffixedKey("HTTPUserName", suffix), HTTPUserName);
    // Leaves out the key altogether; a password already in the section is not removed.
    if (full) {
      ini.SetValue(section, SuffixedKey("HTTPPassword", suffix),
                   ScrambleConfigPassword(HTTPPassword, passwordKey));
    }
  } else if (Source == kFTP) {
    ini.SetValue(section, SuffixedKey("FTPPath", suffix), pathList(FTPPath));
    ini.SetValue(section, SuffixedKey("FTPServer", suffix), FTPServer);
    ini.SetValue(section, SuffixedKey("FTPUserName", suffix), FTPUserName);
    if (full) {
      ini.SetValue(section, SuffixedKey("FTPPassword", suffix),
                   ScrambleConfigPassword(FTPPassword, passwordKey));
    }
    ini.SetValueI(section, SuffixedKey("FTPPassiveMode", suffix), FTPPassiveMode ? 1 : 0);
    ini.SetValueI(section, SuffixedKey("FTPPort", suffix), FTPPort);
  } else if (Source == kLocal) {
    ini.SetValue(section, SuffixedKey("FilePath", suffix), pathList(FilePath));
  }
  // ReadFromIni applies the same condition, so ServerName is stored only for profiles with
  // load-balanced logs.
  if (profile.LoadBalancedLogs)
    ini.SetValue(section, SuffixedKey("ServerName", suffix), ServerName);
  LogFormat.Write(ini, section, suffix);
}

}  // namespace qvx

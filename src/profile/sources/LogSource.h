// CLogSource: where one set of a profile's logs comes from (local files, FTP, HTTP, or several
// sources) and how its lines are laid out. A plain value; copies are independent; no locking.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "profile/sources/LogFormat.h"

namespace qvx {

class CIniFile;
class CProfile;

// Path lists (FilePath, FTPPath, HTTPPath) are entries separated by ';'; an entry starting with
// '#' is switched off and only shown; entries may hold date macros ("ex%yy%%mm%%dd%.log").
class CLogSource {
 public:
  // Values of Source.
  static constexpr int32_t kLocal = 0;
  static constexpr int32_t kFTP = 1;
  static constexpr int32_t kHTTP = 2;
  static constexpr int32_t kSeveral = 3;  // main source only: the real ones are the list

  // Rebuilds the record keeping Source, SourceEnabled, ServerName (trimmed), the format
  // (reduced to what its kind and preset use) and only the fields of its kind: local FilePath
  // (trimmed); FTP path, server, user (trimmed), password (as typed), port, passive mode; HTTP
  // path, user (trimmed), password (as typed).
  void Normalize();
  // The full location of one path entry: local the entry; FTP "ftp://" + server + ("/" unless
  // the entry starts with '/') + entry; HTTP the entry with "http://" put in front when it has
  // no scheme. With lowerCase the server (FTP) or the scheme and host (HTTP) are lower-cased.
  std::string GetFullPath(std::string_view entry, bool lowerCase) const;
  // Text for lists and messages: FilePath for local sources; for FTP and HTTP every entry of
  // the path list expanded by GetFullPath, a switched-off one keeping its "#", joined by "; ".
  std::string GetDescription() const;

  // Reads and writes the source's keys in the section, each key followed by suffix (empty for
  // the profile's main source, the list index for members). Passwords are scrambled with the
  // profile password key. full clear writes the analysis-snapshot form: no passwords, and the
  // path lists through the profile's ExpandPathListDateMacros.
  //   Source0=1  SourceEnabled0=1  FTPPath0=/logs/ex*.log  FTPServer0=ftp.example.com
  //   FTPUserName0=web  FTPPassword0=<scrambled>  FTPPassiveMode0=1  FTPPort0=21
  //   LogFormat-Format0=2
  void ReadFromIni(const CProfile& profile, const CIniFile& ini, std::string_view section,
                   std::string_view suffix);
  void WriteToIni(const CProfile& profile, CIniFile& ini, std::string_view section,
                  std::string_view suffix, bool full) const;

  int32_t Source = kLocal;
  int32_t FTPPort = 21;
  bool SourceEnabled = true;  // stored only for list members
  bool FTPPassiveMode = false;
  std::string FilePath;
  std::string FTPPath;
  std::string FTPServer;
  std::string FTPUserName;
  std::string FTPPassword;  // plain in memory; scrambled in the file
  std::string HTTPPath;
  std::string HTTPUserName;
  std::string HTTPPassword;  // plain in memory; scrambled in the file
  std::string ServerName;    // the web server that wrote these logs (load-balanced sources)
  qvx::LogFormat LogFormat;
};

// Splits a path list at ';' into its entries, each trimmed of blanks; the split ends when the
// rest of the list is blank, so a final ';' adds no entry.
std::vector<std::string> SplitPathList(std::string_view list);

}  // namespace qvx

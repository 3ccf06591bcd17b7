// What log sources and report destinations share in their stored form and their Normalize:
// keys with the member's suffix, and the FTP fields. Header-only; no state.
#pragma once

#include <string>
#include <string_view>

#include "foundation/text/TextUtils.h"

namespace qvx {

// The stored key of a list member: the name followed by its suffix ("FTPPort" + "2"); the
// profile's main source and destination have an empty suffix.
inline std::string SuffixedKey(std::string_view name, std::string_view suffix) {
  std::string key(name);
  key += suffix;
  return key;
}

// Copies path, server and user trimmed, the password as typed (blanks may belong to it), the
// port and the passive-mode flag.
template <class Record>
void CopyFtpFields(const Record& from, Record& to) {
  to.FTPPath = TrimCopy(from.FTPPath);
  to.FTPServer = TrimCopy(from.FTPServer);
  to.FTPUserName = TrimCopy(from.FTPUserName);
  to.FTPPassword = from.FTPPassword;
  to.FTPPort = from.FTPPort;
  to.FTPPassiveMode = from.FTPPassiveMode;
}

}  // namespace qvx

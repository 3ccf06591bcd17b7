// The FTP fields that log sources and report destinations share, copied the way their
// Normalize keeps them. Header-only; no state.
#pragma once

#include "foundation/TextUtils.h"

namespace qvx {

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

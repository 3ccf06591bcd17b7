// CSpooledZipWriter: writes a ZIP package of one deflated entry whose bytes arrive piece by
// piece, without holding them in memory. One object is used by one thread at a time.
#pragma once

#include <string>
#include <string_view>
#include <system_error>

#include "platform/OutputFile.h"

namespace qvx::platform {

// The bytes go to an unnamed temporary file (the spool) in the package's folder; Commit deflates
// the spool into a package written under a temporary name in the same folder and renames it over
// the target. So the package appears whole or not at all: a failed write, a full disk or a crash
// leaves neither a half package nor a stray spool file, and an older package of the same name
// stays until the new one replaces it.
class CSpooledZipWriter {
 public:
  CSpooledZipWriter() = default;
  // Abandons a package that was not committed.
  ~CSpooledZipWriter();
  CSpooledZipWriter(const CSpooledZipWriter&) = delete;
  CSpooledZipWriter& operator=(const CSpooledZipWriter&) = delete;

  // Starts a package at targetPath holding the one entry entryName. False with ec set when the
  // spool cannot be created in the target's folder (which must exist).
  bool Begin(const std::string& targetPath, const std::string& entryName, std::error_code& ec);
  // Appends bytes to the entry. After the first failure every later call returns false too and
  // Error() tells why.
  bool Write(std::string_view data);
  // Deflates the entry (level 6) into the package and puts it in place. False with ec set when
  // any write failed or the package cannot be written or renamed; nothing is left behind then.
  // The writer is closed afterwards either way.
  bool Commit(std::error_code& ec);
  // Drops the package and the spool.
  void Abandon();
  bool IsOpen() const { return m_spool.IsOpen(); }
  const std::error_code& Error() const { return m_spool.Error(); }

 private:
  COutputFile m_spool;
  std::string m_targetPath;
  std::string m_entryName;
};

}  // namespace qvx::platform

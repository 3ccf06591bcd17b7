// CZipWriter: writes a ZIP archive of several entries, each taken from a file on disk and
// deflated. One object is used by one thread at a time.
#pragma once

#include <string>
#include <system_error>
#include <vector>

namespace qvx::platform {

// The archive is written under a temporary name in the target's folder and renamed over the
// target on Commit, so it appears whole or not at all: a failed write leaves no half archive and
// no temporary file, and an older archive of the same name stays until the new one replaces it.
// The entry files are read during Commit and must stay in place until then.
class CZipWriter {
 public:
  CZipWriter() = default;
  // Abandons an archive that was not committed.
  ~CZipWriter();
  CZipWriter(const CZipWriter&) = delete;
  CZipWriter& operator=(const CZipWriter&) = delete;

  // Starts an archive at targetPath (its folder must exist). Entries added before are dropped.
  void Begin(const std::string& targetPath);
  // Adds the file at localPath as entryName (folders separated by '/'). A later entry of the
  // same name replaces the earlier one.
  void AddFile(const std::string& localPath, const std::string& entryName);
  // Gives the archive mode 0600 (before it appears at the target), for archives that hold
  // secrets. Kept until the next Begin.
  void SetOwnerOnly() { m_ownerOnly = true; }
  // Adds bytes held in memory as entryName, with the same replacing rule.
  void AddData(const std::string& entryName, std::string data);
  std::size_t EntryCount() const { return m_entries.size(); }
  // Writes the archive (every entry deflated, level 6) and puts it in place. False with ec set
  // when there is no entry, an entry file cannot be read or the archive cannot be written;
  // nothing is left behind then. The writer is empty afterwards either way.
  bool Commit(std::error_code& ec);
  // Drops the entries; nothing is written.
  void Abandon();

 private:
  struct Entry {
    std::string localPath;
    std::string name;
    bool inMemory = false;
    std::string data;  // the bytes of an entry added with AddData
  };
  std::string m_targetPath;
  std::vector<Entry> m_entries;
  bool m_ownerOnly = false;
};

}  // namespace qvx::platform

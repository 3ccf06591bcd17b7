// CDNSCache: host names found by reverse DNS for client addresses, kept across analyses in
// "DNSCache.dat". Takes no lock: callers that add from several threads hold their own lock
// around Add; lookups run while no thread adds.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace qvx {

class CDNSCache {
 public:
  // The file is "DNSCache.dat" in the data root's "Config" folder; the caller passes its path.
  explicit CDNSCache(std::string filePath = {});

  // The cached name of an IPv4 address (first octet in the lowest byte); "" for 0 or unknown.
  const std::string& GetHostName(uint32_t address) const;
  bool Contains(uint32_t address) const;
  // Adds a name found now; false (keeping the stored name) when the address is known already.
  bool Add(uint32_t address, const std::string& name);
  // Removes every entry.
  void Clear();

  // Replaces the entries with those of the file. With expires set, entries found more than
  // days × 86,400 seconds from now (either direction) are dropped. A missing or unreadable file
  // gives an empty cache; a cut-off last record is dropped.
  void Load(bool expires, int32_t days);
  // Writes every entry whose name is shorter than 190 bytes, in address order. The file is
  // replaced whole, so a failed write leaves the old file; returns false on failure.
  bool Save();
  // Load again when the file changed since the last Load or Save (another instance saved it).
  void ReloadIfMoved(bool expires, int32_t days);

  bool IsChanged() const { return m_changed; }
  std::size_t Size() const { return m_entries.size(); }
  const std::string& GetFilePath() const { return m_path; }

  // Record layout of the file, one after another, no header:
  //   offset 0, 4 bytes: address, little-endian (the octets in dotted order)
  //   offset 4, 4 bytes: time the name was found, signed seconds since 1970, little-endian
  //   offset 8, 1 byte : n, the name's length
  //   offset 9, n bytes: the name, no terminator
  static constexpr std::size_t kMaxSavedName = 189;
  static constexpr std::size_t kMaxLoadedName = 199;

 private:
  struct Entry {
    std::string name;
    int32_t time = 0;
  };

  std::string m_path;
  bool m_changed = false;
  std::string m_fileStamp;
  std::map<uint32_t, Entry> m_entries;  // ascending by address
};

}  // namespace qvx

// CZipReader: reads the entry list and single entries of a ZIP archive. One object is used by one
// thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <system_error>
#include <vector>

struct zip;  // libzip's archive handle

namespace qvx::platform {

// What the archive's central directory says of one entry.
struct ZipEntryInfo {
  std::string Name;                 // as stored (raw bytes, no translation)
  uint64_t Size = 0;                // declared uncompressed size
  uint8_t OperatingSystem = 0;      // the "made by" system (3 = Unix)
  uint32_t ExternalAttributes = 0;  // Unix mode in the upper 16 bits when made on Unix
  // The central directory's name holds a NUL byte, where libzip's Name ends early.
  bool NameHasNul = false;
};

class CZipReader {
 public:
  CZipReader() = default;
  ~CZipReader();
  CZipReader(const CZipReader&) = delete;
  CZipReader& operator=(const CZipReader&) = delete;

  // Opens the archive read-only with libzip's consistency checks. False with ec set when the
  // file cannot be read or is not a whole ZIP archive (empty, truncated, damaged directory).
  bool Open(const std::string& path, std::error_code& ec);
  void Close();
  bool IsOpen() const { return m_archive != nullptr; }

  // The entries in the archive's order; empty when not open.
  const std::vector<ZipEntryInfo>& Entries() const { return m_entries; }

  // Reads the entry at index into out, counting the bytes as they come whatever the header
  // declares. False with ec set when the entry cannot be opened or read, its CRC does not match
  // (std::errc::illegal_byte_sequence), or it holds more than maxBytes
  // (std::errc::file_too_large); out is then unspecified.
  bool Read(std::size_t index, uint64_t maxBytes, std::string& out, std::error_code& ec);

 private:
  ::zip* m_archive = nullptr;
  std::vector<ZipEntryInfo> m_entries;
};

}  // namespace qvx::platform

// CZipReader: reads the entry list and single entries of a ZIP archive. One object is used by one
// thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

struct zip;       // libzip's archive handle
struct zip_file;  // libzip's open entry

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
  // file cannot be read or is not a whole ZIP archive (empty, truncated, damaged directory):
  // std::errc::no_such_file_or_directory for a missing file, an error of ZipArchiveCategory()
  // for a file that is not a readable ZIP archive, the system's error for other file errors.
  bool Open(const std::string& path, std::error_code& ec);
  // Closes the open entry and the archive.
  void Close();
  bool IsOpen() const { return m_archive != nullptr; }

  // The entries in the archive's order; empty when not open.
  const std::vector<ZipEntryInfo>& Entries() const { return m_entries; }
  // The index of the entry named exactly name (case-sensitive, whole name), or npos.
  std::size_t Find(std::string_view name) const;
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

  // Opens the entry at index for ReadChunk, closing an entry open before. False with ec set when
  // there is no such entry or it cannot be opened (unsupported method, encryption).
  bool OpenEntry(std::size_t index, std::error_code& ec);
  // Up to size bytes of the open entry into buffer: the count read, 0 at its end; -1 with ec set
  // on a read error (damaged data; a CRC mismatch found at the end gives
  // std::errc::illegal_byte_sequence) or when no entry is open.
  int64_t ReadChunk(char* buffer, std::size_t size, std::error_code& ec);
  void CloseEntry();

  // Reads the entry at index into out, counting the bytes as they come whatever the header
  // declares. False with ec set when the entry cannot be opened or read, its CRC does not match
  // (std::errc::illegal_byte_sequence), or it holds more than maxBytes
  // (std::errc::file_too_large); out is then unspecified.
  bool Read(std::size_t index, uint64_t maxBytes, std::string& out, std::error_code& ec);

 private:
  ::zip* m_archive = nullptr;
  ::zip_file* m_entry = nullptr;
  std::vector<ZipEntryInfo> m_entries;
};

// The category of errors that say a file is not a readable ZIP archive (the value is libzip's
// error code).
const std::error_category& ZipArchiveCategory();

}  // namespace qvx::platform

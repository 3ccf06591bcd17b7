/*
 * Reads ZIP archives through libzip, reporting failures as std::error_code values. Open builds the
 * entry list and publishes archive and list together only after both succeed; entries are then
 * addressed by their position in that list, which Find looks up by name. Contents come piece by
 * piece through OpenEntry, ReadChunk and CloseEntry, or whole through Read, which drives the same
 * steps. At most one entry is open at a time, so starting another, or calling Read, ends the
 * current one.
 */
#include "platform/zip/ZipReader.h"

#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <fstream>

namespace qvx::platform {
namespace {

class ZipArchiveErrorCategory : public std::error_category {
 public:
  const char* name() const noexcept override { return "zip archive"; }
  std::string message(int code) const override {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    // The text is copied into a std::string before zip_error_fini, which may free the buffer
    // behind the returned pointer.
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
  }
};

// The error of a failed zip_open: a missing file and other file errors as the system's errors,
// everything else (not a ZIP, damaged directory, unsupported archive) as an archive error.
std::error_code OpenErrorOf(int zerr, int systemError) {
  switch (zerr) {
    case ZIP_ER_NOENT:
      return std::make_error_code(std::errc::no_such_file_or_directory);
    case ZIP_ER_OPEN:
    case ZIP_ER_READ:
    case ZIP_ER_SEEK:
    case ZIP_ER_TELL:
      if (systemError != 0) return std::error_code(systemError, std::generic_category());
      return std::make_error_code(std::errc::io_error);
    case ZIP_ER_MEMORY:
      return std::make_error_code(std::errc::not_enough_memory);
    default:
      return std::error_code(zerr, ZipArchiveCategory());
  }
}

// A checksum mismatch is singled out as illegal_byte_sequence so callers can tell damaged contents
// from a failed read. The system code is an errno only when the type is ZIP_ET_SYS; for zlib
// errors it is a zlib code, so those end as io_error.
std::error_code ErrorOf(zip_error_t* error) {
  const int code = zip_error_code_zip(error);
  if (code == ZIP_ER_CRC) return std::make_error_code(std::errc::illegal_byte_sequence);
  const int sys = zip_error_code_system(error);
  if (zip_error_system_type(error) == ZIP_ET_SYS && sys != 0) {
    return std::error_code(sys, std::generic_category());
  }
  return std::make_error_code(std::errc::io_error);
}

// Builds the number from its highest byte down: bytes 34 12 (hex) with width 2 give 0x12, then
// 0x1234. The caller must make sure that at + width lies within bytes.
uint64_t Little(const std::string& bytes, std::size_t at, int width) {
  uint64_t value = 0;
  for (int i = width - 1; i >= 0; --i) {
    value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  }
  return value;
}

// Whether each central-directory name, in directory order, holds a NUL byte (libzip hands names
// out as C strings, so it cannot tell). Empty when the directory cannot be found or read.
std::vector<bool> NamesWithNul(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file.seekg(0, std::ios::end)) return {};
  const auto size = static_cast<uint64_t>(file.tellg());
  // Enough for the 22-byte end record, the longest possible archive comment (65535) and the
  // 20-byte ZIP64 locator before the record; a smaller file is read whole.
  const uint64_t tailSize = std::min<uint64_t>(size, 22 + 65535 + 20);
  std::string tail(tailSize, '\0');
  file.seekg(static_cast<std::streamoff>(size - tailSize));
  if (!file.read(tail.data(), static_cast<std::streamsize>(tailSize))) return {};
  const std::size_t end = tail.rfind(std::string("PK\5\6", 4));
  if (end == std::string::npos || end + 22 > tail.size()) return {};
  uint64_t count = Little(tail, end + 10, 2);
  uint64_t cdSize = Little(tail, end + 12, 4);
  uint64_t cdOffset = Little(tail, end + 16, 4);
  // A field filled with ones means that the real value did not fit and stands in the ZIP64 record.
  if (count == 0xffff || cdSize == 0xffffffff || cdOffset == 0xffffffff) {
    // ZIP64: the locator just before the end record names the ZIP64 end record.
    if (end < 20 || Little(tail, end - 20, 4) != 0x07064b50) return {};
    const uint64_t record = Little(tail, end - 20 + 8, 8);
    std::string zip64(56, '\0');
    if (record > size || !file.seekg(static_cast<std::streamoff>(record)) ||
        !file.read(zip64.data(), 56) || Little(zip64, 0, 4) != 0x06064b50) {
      return {};
    }
    count = Little(zip64, 32, 8);
    cdSize = Little(zip64, 40, 8);
    cdOffset = Little(zip64, 48, 8);
  }
  // Subtracting instead of adding keeps huge values from wrapping around, and bounds the
  // allocation below by the file size. With size 1000 and offset 900, a cdSize of 200 exceeds the
  // remaining 100 and is refused.
  if (cdOffset > size || cdSize > size - cdOffset) return {};
  std::string directory(cdSize, '\0');
  file.seekg(static_cast<std::streamoff>(cdOffset));
  if (!file.read(directory.data(), static_cast<std::streamsize>(cdSize))) return {};
  std::vector<bool> result;
  std::size_t at = 0;
  // Stops early at a wrong signature or a cut-off header; the result is then shorter than count,
  // and Open notices the mismatch.
  while (result.size() < count && at + 46 <= directory.size() &&
         Little(directory, at, 4) == 0x02014b50) {
    const std::size_t nameLength = Little(directory, at + 28, 2);
    const std::size_t rest =
        nameLength + Little(directory, at + 30, 2) + Little(directory, at + 32, 2);
    if (at + 46 + nameLength > directory.size()) return {};
    // Only a NUL inside the name counts. For a 5-byte name at 0 the range is 46 to 50, so a NUL at
    // 51 gives false, as does npos.
    result.push_back(directory.find('\0', at + 46) < at + 46 + nameLength);
    at += 46 + rest;
  }
  return result;
}

}  // namespace

// Error categories compare by address, so the codes made here must share this single instance.
const std::error_category& ZipArchiveCategory() {
  static const ZipArchiveErrorCategory category;
  return category;
}

CZipReader::~CZipReader() { Close(); }

void CZipReader::Close() {
  // The entry handle was opened from the archive, so it goes first.
  CloseEntry();
  if (m_archive != nullptr) zip_discard(m_archive);
  m_archive = nullptr;
  m_entries.clear();
}

bool CZipReader::Open(const std::string& path, std::error_code& ec) {
  Close();
  ec.clear();
  struct stat fileMode {};
  // A failed stat is not reported here; zip_open meets the same path and supplies the error.
  if (::stat(path.c_str(), &fileMode) == 0 && S_ISDIR(fileMode.st_mode)) {
    ec = std::make_error_code(std::errc::is_a_directory);
    return false;
  }
  int zerr = 0;
  // Cleared so that a leftover value, such as one from the stat above, is not taken for the cause
  // of a failed zip_open.
  errno = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &zerr);
  if (archive == nullptr) {
    // libzip leaves the system's error of a failed file operation in errno.
    ec = OpenErrorOf(zerr, errno);
    return false;
  }
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  std::vector<ZipEntryInfo> entries;
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t facts;
    zip_stat_init(&facts);
    if (zip_stat_index(archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW, &facts) != 0 ||
        (facts.valid & ZIP_STAT_NAME) == 0 || (facts.valid & ZIP_STAT_SIZE) == 0) {
      // The error object belongs to the archive, so it is read before zip_discard.
      ec = ErrorOf(zip_get_error(archive));
      zip_discard(archive);
      return false;
    }
    ZipEntryInfo info;
    info.Name = facts.name;
    info.Size = facts.size;
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, static_cast<zip_uint64_t>(i), 0, &system,
                                         &attributes) != 0) {
      ec = ErrorOf(zip_get_error(archive));
      zip_discard(archive);
      return false;
    }
    info.OperatingSystem = system;
    info.ExternalAttributes = attributes;
    entries.push_back(std::move(info));
  }
  // libzip has checked the directory; names are matched to its entries by position.
  const std::vector<bool> withNul = NamesWithNul(path);
  // Flags can be assigned by position only if both readings agree on the count; otherwise the
  // archive is refused as inconsistent.
  if (withNul.size() != entries.size()) {
    zip_discard(archive);
    ec = std::error_code(ZIP_ER_INCONS, ZipArchiveCategory());
    return false;
  }
  for (std::size_t i = 0; i < entries.size(); ++i) entries[i].NameHasNul = withNul[i];
  m_archive = archive;
  m_entries = std::move(entries);
  return true;
}

// Compares exact bytes; of duplicate names the first in directory order wins.
std::size_t CZipReader::Find(std::string_view name) const {
  for (std::size_t i = 0; i < m_entries.size(); ++i) {
    // A name holding a NUL byte is never the whole name asked for.
    if (!m_entries[i].NameHasNul && m_entries[i].Name == name) return i;
  }
  return npos;
}

bool CZipReader::OpenEntry(std::size_t index, std::error_code& ec) {
  CloseEntry();
  ec.clear();
  if (m_archive == nullptr || index >= m_entries.size()) {
    ec = std::make_error_code(std::errc::invalid_argument);
    return false;
  }
  m_entry = zip_fopen_index(m_archive, index, 0);
  if (m_entry == nullptr) {
    ec = ErrorOf(zip_get_error(m_archive));
    return false;
  }
  return true;
}

// Returns the number of bytes read, 0 at the end of the entry, or -1 with ec set. A failure leaves
// the entry open for the caller to close.
int64_t CZipReader::ReadChunk(char* buffer, std::size_t size, std::error_code& ec) {
  ec.clear();
  if (m_entry == nullptr) {
    ec = std::make_error_code(std::errc::invalid_argument);
    return -1;
  }
  const zip_int64_t got = zip_fread(m_entry, buffer, size);
  if (got < 0) {
    ec = ErrorOf(zip_file_get_error(m_entry));
    return -1;
  }
  return got;
}

void CZipReader::CloseEntry() {
  if (m_entry != nullptr) zip_fclose(m_entry);
  m_entry = nullptr;
}

bool CZipReader::Read(std::size_t index, uint64_t maxBytes, std::string& out, std::error_code& ec) {
  out.clear();
  if (!OpenEntry(index, ec)) return false;
  char buffer[65536];
  for (;;) {
    const int64_t got = ReadChunk(buffer, sizeof buffer, ec);
    if (got < 0) {
      CloseEntry();
      return false;
    }
    if (got == 0) break;
    // Counts the bytes actually unpacked, not the size the directory declares. With maxBytes
    // 100000, a second full piece would make 131072 and fails; out then keeps the first 65536
    // bytes. Exactly maxBytes is accepted.
    if (out.size() + static_cast<uint64_t>(got) > maxBytes) {
      ec = std::make_error_code(std::errc::file_too_large);
      CloseEntry();
      return false;
    }
    out.append(buffer, static_cast<std::size_t>(got));
  }
  // Closed directly rather than through CloseEntry, which drops the result: an error reported only
  // at closing must still fail the read.
  const int closed = zip_fclose(m_entry);
  m_entry = nullptr;
  if (closed != 0) {
    zip_error_t error;
    zip_error_init_with_code(&error, closed);
    ec = ErrorOf(&error);
    zip_error_fini(&error);
    return false;
  }
  return true;
}

}  // namespace qvx::platform

// Little-endian field encoding, length-prefixed strings and records, and whole-file reading and
// writing shared by the cache files. Pure functions: safe on any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qvx::cachefile {

inline void PutU16(std::string& out, uint16_t value) {
  out.push_back(static_cast<char>(value & 0xFF));
  out.push_back(static_cast<char>(value >> 8));
}

inline void PutI32(std::string& out, int32_t value) {
  const auto u = static_cast<uint32_t>(value);
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((u >> shift) & 0xFF));
}

// A u16 length, then the text's bytes; the caller has checked that the length fits.
inline void PutString(std::string& out, std::string_view text) {
  PutU16(out, static_cast<uint16_t>(text.size()));
  out += text;
}

// Reads from bytes at offset; the caller has checked that the bytes are there.
inline uint16_t GetU16(std::string_view bytes, std::size_t offset) {
  return static_cast<uint16_t>(static_cast<uint8_t>(bytes[offset]) |
                               (static_cast<uint8_t>(bytes[offset + 1]) << 8));
}

inline int32_t GetI32(std::string_view bytes, std::size_t offset) {
  uint32_t u = 0;
  for (int i = 3; i >= 0; --i) u = (u << 8) | static_cast<uint8_t>(bytes[offset + i]);
  return static_cast<int32_t>(u);
}

// The string PutString wrote at pos, moving pos past it. Nothing, and pos unchanged, when the
// length is above maxLength or the string and minBytesAfter more bytes do not fit in bytes, so
// a damaged length never reaches past the data.
inline std::optional<std::string_view> TakeString(std::string_view bytes, std::size_t& pos,
                                                  std::size_t maxLength,
                                                  std::size_t minBytesAfter) {
  if (pos + 2 > bytes.size()) return std::nullopt;
  const std::size_t length = GetU16(bytes, pos);
  if (length > maxLength || pos + 2 + length + minBytesAfter > bytes.size()) return std::nullopt;
  const std::string_view text = bytes.substr(pos + 2, length);
  pos += 2 + length;
  return text;
}

// A folder path ending with '/' ("" gives "/").
std::string WithSlash(std::string_view folder);
// The data root's "LogCache/" folder, where the caches live unless told otherwise.
std::string DefaultFolder();

// The whole file, or nothing when it cannot be opened or read.
std::optional<std::string> ReadWholeFile(const std::string& path);

// Replaces the file whole, so a failed write leaves the old one; false then. On success stamp
// gets the new file's validity stamp.
bool WriteWholeFile(const std::string& path, std::string_view data, std::string& stamp);

// Reads a file made of a u16 version and records, each stored as by PutString, and calls
// parse(record) for each record in file order. A missing file or another version gives no
// records; a length of 0 or above maxRecord, a record running past the end, or parse returning
// false ends the reading.
template <class Parse>
void ReadRecords(const std::string& path, uint16_t version, std::size_t maxRecord, Parse parse) {
  const std::optional<std::string> file = ReadWholeFile(path);
  if (!file || file->size() < 2 || GetU16(*file, 0) != version) return;
  std::size_t pos = 2;
  while (const std::optional<std::string_view> record = TakeString(*file, pos, maxRecord, 0)) {
    if (record->empty() || !parse(*record)) return;
  }
}

}  // namespace qvx::cachefile

// The fixed record of one parsed access-log line, handed from the log reader to the engine.
// Plain data: no allocation, no locking; each thread uses its own record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace qvx {

// One log line. Texts are NUL-terminated within their arrays (a field of width N holds at most
// N-1 bytes). `time` counts seconds since 1970 in the profile's wall-clock time, encoded as if it
// were UTC: break it down with the UTC calendar functions.
struct HitRecord {
  int32_t time;
  char clientHost[256];
  char uriStem[2048];
  char user[256];
  char referrer[2048];
  char userAgent[512];
  char method[32];
  char virtualHost[256];
  char query[2048];
  char server[256];
  int32_t status;
  int32_t fileKind;  // 0 other, 1 page, 2 download, 3 image; set by the engine
  int32_t win32Status;
  int32_t port;
  uint32_t clientAddress;  // IPv4 with the first octet in the lowest byte; 0 when not IPv4
  int64_t bytes;
  int64_t timeTaken;  // milliseconds
  uint8_t isSpider;
  uint8_t reservedFlag;

  // Empties every text and zeroes every number. Only the first byte of each text array is
  // written (the record is about 10 KB and is cleared for every log line); bytes behind a text's
  // terminator are left unspecified, so copy texts, never whole arrays.
  void Clear() noexcept {
    time = 0;
    clientHost[0] = uriStem[0] = user[0] = referrer[0] = userAgent[0] = method[0] = virtualHost[0] =
        query[0] = server[0] = '\0';
    status = fileKind = win32Status = port = 0;
    clientAddress = 0;
    bytes = timeTaken = 0;
    isSpider = reservedFlag = 0;
  }
};

// Copies text into a fixed field, cut to the field's width minus one, and terminates it.
// Returns the number of bytes copied.
template <std::size_t N>
inline std::size_t SetField(char (&field)[N], std::string_view text) noexcept {
  std::size_t n = text.size() < N - 1 ? text.size() : N - 1;
  if (n > 0) std::memcpy(field, text.data(), n);
  field[n] = '\0';
  return n;
}

// SetField for a field given by pointer and size (size at least 1).
inline std::size_t SetFieldN(char* field, std::size_t size, std::string_view text) noexcept {
  std::size_t n = text.size() < size - 1 ? text.size() : size - 1;
  if (n > 0) std::memcpy(field, text.data(), n);
  field[n] = '\0';
  return n;
}

// Lower-cases the letters A to Z of a NUL-terminated text in place; other bytes stay.
inline void LowerCaseAscii(char* text) noexcept {
  for (; *text; ++text) {
    if (*text >= 'A' && *text <= 'Z') *text = static_cast<char>(*text + ('a' - 'A'));
  }
}

}  // namespace qvx

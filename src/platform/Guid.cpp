/*
 * Draws bytes from getrandom and stamps the version and variant bits of a GUID over them, which
 * leaves 122 of the 128 bits random.
 */
#include "platform/Guid.h"

#include <sys/random.h>

#include <cerrno>
#include <cstddef>

namespace qvx::platform {

bool FillRandomBytes(void* data, std::size_t size) {
  auto* bytes = static_cast<unsigned char*>(data);
  std::size_t got = 0;
  while (got < size) {
    // A call may return fewer bytes than asked for, so each pass requests only the rest.
    const ssize_t n = getrandom(bytes + got, size - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    got += static_cast<std::size_t>(n);
  }
  return true;
}

bool NewRandomGuid(std::array<uint8_t, 16>& guid) {
  if (!FillRandomBytes(guid.data(), guid.size())) return false;
  guid[6] = static_cast<uint8_t>((guid[6] & 0x0F) | 0x40);  // version 4: random
  guid[8] = static_cast<uint8_t>((guid[8] & 0x3F) | 0x80);  // RFC 4122 variant
  return true;
}

}  // namespace qvx::platform

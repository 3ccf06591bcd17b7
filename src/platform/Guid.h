// Random identifiers from the kernel's generator. Safe to call from any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace qvx::platform {

// Fills guid with a new random (version 4, RFC 4122 variant) GUID. False when the kernel's
// generator cannot be read; guid is then unspecified.
bool NewRandomGuid(std::array<uint8_t, 16>& guid);

// Fills size bytes at data with random bytes. False when the kernel's generator cannot be read;
// the bytes are then unspecified.
bool FillRandomBytes(void* data, std::size_t size);

}  // namespace qvx::platform

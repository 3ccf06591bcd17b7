#include "engine/database/StorageRecord.h"

#include <bit>

namespace qvx {

// Values are the processors' 8-byte items copied as they are; the stored form is little-endian.
static_assert(std::endian::native == std::endian::little,
              "storage record values are copied in their little-endian form");

}  // namespace qvx

/*
 * Finds a compiled-in resource by a linear search for its exact name, stopping at the null-name
 * end entry.
 */
#include "foundation/files/BuiltinResources.h"

namespace qvx {

std::optional<std::string_view> GetBuiltinResource(std::string_view name) {
  for (const auto* e = detail::kBuiltinResources; e->name != nullptr; ++e) {
    if (name == e->name) {
      return std::string_view(reinterpret_cast<const char*>(e->data), e->size);
    }
  }
  return std::nullopt;
}

}  // namespace qvx

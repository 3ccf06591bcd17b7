// Built-in resources: data files compiled into the program from data/builtin/.
// Read-only after start-up; safe to call from any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace qvx {

namespace detail {
struct BuiltinResourceEntry {
  const char* name;
  const unsigned char* data;
  std::size_t size;
};
// Generated at build time; ends with an entry whose name is null.
extern const BuiltinResourceEntry kBuiltinResources[];
}  // namespace detail

// The bytes of the built-in resource with this file name (exact, case-sensitive),
// or nothing when the program holds no such resource. The view stays valid for
// the life of the process.
std::optional<std::string_view> GetBuiltinResource(std::string_view name);

}  // namespace qvx

// Wildcard masks ('*' any run, '?' one byte) and blank-separated mask lists. Stateless,
// allocation-free and safe to call from any thread.
#pragma once

#include <cstddef>
#include <string_view>

namespace qvx {

// True when the whole text matches the mask: '*' matches any run of bytes (the empty run too),
// '?' exactly one byte, every other byte itself. Without caseSensitive only 'A' to 'Z' are folded.
// One pass with a single backtrack point: time is at most mask length x text length, even for
// masks like "*a*a*a*a*b". The pointer form needs NUL-terminated texts; null counts as empty.
bool WildcardMatch(const char* mask, const char* text, bool caseSensitive) noexcept;
bool WildcardMatch(std::string_view mask, std::string_view text, bool caseSensitive) noexcept;

// As WildcardMatch with a mask that is not NUL-terminated: it ends after maskLength bytes.
bool WildcardMatchN(const char* mask, std::size_t maskLength, const char* text,
                    bool caseSensitive) noexcept;

// True when the text matches at least one mask of the list. Masks are the runs of bytes between
// blanks (several blanks separate like one; tabs are part of a mask). An empty list, or one of
// blanks only, matches nothing.
bool MatchMaskList(std::string_view masks, std::string_view text, bool caseSensitive) noexcept;

}  // namespace qvx

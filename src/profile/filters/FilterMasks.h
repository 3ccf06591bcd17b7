// The mask language of filters: quoted mask lists, file lists with macros, query-parameter
// masks, "first;second" pair masks, "%Empty%" values and number ranges. Stateless; safe from any
// thread as long as the profile's file tests are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace qvx {

class IFilterProfile;

// A blank-separated list whose items may be quoted to hold blanks ("New York" Boston); an empty
// quoted item matches only the empty text; an unclosed quote runs to the end of the list. True
// when one item matches the whole text by the wildcard rule. Allocates nothing.
bool MatchQuotedMaskList(std::string_view maskList, std::string_view text,
                         bool caseSensitive) noexcept;

// File kinds as the engine sets them; kFileKindUnknown switches the three kind macros off.
inline constexpr int32_t kFileKindUnknown = -1;

// A file list: items as in MatchQuotedMaskList. An item that starts a macro name ("%TrackedFiles%",
// "%TrackingImage%", "%PageFiles%", "%DownloadFiles%", "%ImageFiles%"; letter case ignored, a
// beginning of a name counts) asks the profile or the file kind; any other item is a wildcard
// mask, matched against the file without its leading '/' unless the item starts with '/', '*' or
// '?'. profile may be null (the file-test macros then never match).
bool MatchFileMaskList(std::string_view maskList, std::string_view file,
                       const IFilterProfile* profile, bool caseSensitive, int32_t fileKind);

// The file test of a filter: the list against the file (with "?" and the query when includeQuery
// is set and the query is not empty, at most 4095 bytes), then once more with the profile's index
// file appended to a folder path.
bool MatchFileMask(std::string_view file, const IFilterProfile* profile, std::string_view mask,
                   bool caseSensitive, bool includeQuery, std::string_view query, int32_t fileKind);

// "name=value" masks (wildcards on both sides; no '=' means an empty value) against the
// parameters of a query split at '&' and '?'. An empty query never matches. Allocates nothing.
bool MatchQueryParamMask(std::string_view mask, std::string_view query,
                         bool caseSensitive) noexcept;

// "first;second" masks, case-insensitive: an empty first part tests only the second value, an
// empty second part only the first. Allocates nothing.
bool MatchPairMask(std::string_view mask, std::string_view first, std::string_view second) noexcept;

// One case-insensitive wildcard value; "%Empty%" (any letter case) also matches the empty text.
bool MatchMaskOrEmpty(std::string_view text, std::string_view mask) noexcept;

// "a-b" (both ends included), "a-", "-b" (0 to b) or "a" (exactly a) against a value. A mask
// without digits reads as 0.
bool MatchNumberRange(std::string_view mask, int64_t value) noexcept;

// True when the value is not empty and occurs in the mask (bytes compared as they are).
bool MaskContainsValue(std::string_view mask, std::string_view value) noexcept;

// True for a host shown as an anonymised address ("10.1.2.x"), which is never retried with the
// dotted form of its numeric address.
bool IsAnonymisedHost(std::string_view host) noexcept;

class CValueBuffer;

// The referrer cut by the program's URL truncation options (a copy in buffer when one applies).
std::string_view TruncatedReferrer(std::string_view referrer, bool truncateAfterQuestion,
                                   bool truncateAfterSharp, CValueBuffer& buffer);

// A NUL-terminated copy of a value for in-place rules: on the stack up to 8 KB, on the heap
// beyond, so no value ever runs past a buffer.
class CValueBuffer {
 public:
  static constexpr std::size_t kStackSize = 8192;

  CValueBuffer() = default;
  CValueBuffer(const CValueBuffer&) = delete;
  CValueBuffer& operator=(const CValueBuffer&) = delete;

  // Copies the text; the result is valid until the next Assign.
  char* Assign(std::string_view text);
  char* Data() noexcept { return m_data; }

 private:
  char m_stack[kStackSize];
  std::unique_ptr<char[]> m_heap;
  char* m_data = m_stack;
};

}  // namespace qvx

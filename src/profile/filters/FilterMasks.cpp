/*
 * Decides whether one value satisfies the text of a filter mask. The list matchers cut the mask
 * into items and stop at the first one that matches; the file test runs such a list on the file
 * itself and then on the path with its index file appended. Query, pair and number masks are taken
 * apart by functions of their own, and all but the number range end in a wildcard comparison. No
 * state is kept between calls; the cut referrer is a view of the caller's text or of the caller's
 * buffer, so both must outlive it.
 */
#include "profile/filters/FilterMasks.h"

#include <cstring>
#include <limits>

#include "foundation/options/OptionFunctions.h"
#include "foundation/text/TextUtils.h"
#include "foundation/text/Wildcard.h"
#include "profile/filters/FilterContext.h"

namespace qvx {
namespace {

std::string_view TrimBlanks(std::string_view text) noexcept {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  // Only blanks are removed; a tab or other white space stays part of the text.
  return text;
}

// Walks the items of a quoted list: calls visit(item) for each until it returns true.
template <typename Visit>
bool ForEachQuotedItem(std::string_view list, Visit&& visit) {
  std::size_t pos = 0;
  const std::size_t n = list.size();
  while (pos < n) {
    while (pos < n && list[pos] == ' ') ++pos;
    // Without this test, blanks at the end of the list would lead to a read past its last
    // character.
    if (pos == n) break;
    std::string_view item;
    if (list[pos] == '"') {
      const std::size_t close = list.find('"', pos + 1);
      const std::size_t end = close == std::string_view::npos ? n : close;
      item = list.substr(pos + 1, end - pos - 1);
      // The closing quote ends the item even when no blank follows, so "a"b yields the two items a
      // and b.
      pos = close == std::string_view::npos ? n : close + 1;
    } else {
      std::size_t end = pos;
      while (end < n && list[end] != ' ') ++end;
      item = list.substr(pos, end - pos);
      pos = end;
    }
    if (visit(item)) return true;
  }
  return false;
}

// True when the item, letter case ignored, is the macro name or a beginning of it.
bool StartsMacro(std::string_view item, std::string_view macro) noexcept {
  // A short item can begin several names: "%track" fits both "%TrackedFiles%" and
  // "%TrackingImage%", so the order in which the caller tries the names decides.
  return item.size() <= macro.size() && StrNICmpAscii(item, macro, item.size()) == 0;
}

// Reads blanks, an optional sign and digits; saturates instead of overflowing.
int64_t ReadNumber(std::string_view text) noexcept {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
    negative = text[i] == '-';
    ++i;
  }
  uint64_t value = 0;
  constexpr uint64_t kLimit = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + static_cast<uint64_t>(text[i] - '0');
    if (value > kLimit) value = kLimit;
  }
  const int64_t signedValue = static_cast<int64_t>(value);
  return negative ? -signedValue : signedValue;
}

}  // namespace

char* CValueBuffer::Assign(std::string_view text) {
  // A text of exactly 8192 bytes already goes to the heap, because the closing NUL needs a byte
  // too.
  if (text.size() < kStackSize) {
    m_data = m_stack;
  } else {
    // This frees the former heap block, so the text must not point into this same buffer.
    m_heap = std::make_unique<char[]>(text.size() + 1);
    m_data = m_heap.get();
  }
  if (!text.empty()) std::memcpy(m_data, text.data(), text.size());
  m_data[text.size()] = '\0';
  return m_data;
}

bool MatchQuotedMaskList(std::string_view maskList, std::string_view text,
                         bool caseSensitive) noexcept {
  return ForEachQuotedItem(
      maskList, [&](std::string_view item) { return WildcardMatch(item, text, caseSensitive); });
}

bool MatchFileMaskList(std::string_view maskList, std::string_view file,
                       const IFilterProfile* profile, bool caseSensitive, int32_t fileKind) {
  const std::string_view rootless = file.size() > 1 && file.front() == '/' ? file.substr(1) : file;
  return ForEachQuotedItem(maskList, [&](std::string_view item) {
    if (!item.empty() && item.front() == '%') {
      if (StartsMacro(item, "%TrackedFiles%")) {
        return profile != nullptr && profile->IsTrackedFile(file);
      }
      if (StartsMacro(item, "%TrackingImage%")) {
        return profile != nullptr && profile->IsTrackingImage(file);
      }
      // With an unknown kind, an item such as "%PageFiles%" falls through and is compared as an
      // ordinary wildcard mask.
      if (fileKind != kFileKindUnknown) {
        if (StartsMacro(item, "%PageFiles%")) return fileKind == 1;
        if (StartsMacro(item, "%DownloadFiles%")) return fileKind == 2;
        if (StartsMacro(item, "%ImageFiles%")) return fileKind == 3;
      }
    }
    const bool fromRoot =
        !item.empty() && (item.front() == '/' || item.front() == '*' || item.front() == '?');
    return WildcardMatch(item, fromRoot ? file : rootless, caseSensitive);
  });
}

bool MatchFileMask(std::string_view file, const IFilterProfile* profile, std::string_view mask,
                   bool caseSensitive, bool includeQuery, std::string_view query,
                   int32_t fileKind) {
  // File, '?' and query never exceed this many bytes together.
  constexpr std::size_t kMaxFileWithQuery = 4095;
  char joined[kMaxFileWithQuery + 1];
  std::string_view text = file;
  if (includeQuery && !query.empty()) {
    const std::size_t question = file.find('?');
    // A query already attached to the file is dropped before the separate one is added, so it
    // can't appear twice.
    const std::string_view stem =
        question == std::string_view::npos ? file : file.substr(0, question);
    std::size_t n = std::min(stem.size(), kMaxFileWithQuery);
    if (n > 0) std::memcpy(joined, stem.data(), n);
    if (n < kMaxFileWithQuery) joined[n++] = '?';
    const std::size_t q = std::min(query.size(), kMaxFileWithQuery - n);
    std::memcpy(joined + n, query.data(), q);
    n += q;
    text = std::string_view(joined, n);
  }
  if (MatchFileMaskList(mask, text, profile, caseSensitive, fileKind)) return true;
  // A folder request also matches the masks of its index file.
  if (profile == nullptr || text.size() >= IFilterProfile::kPathBufferSize) return false;
  // Texts of 2048 bytes or more were turned away above, so the text and its NUL always fit.
  char path[IFilterProfile::kPathBufferSize];
  if (!text.empty()) std::memcpy(path, text.data(), text.size());
  path[text.size()] = '\0';
  profile->AppendIndexFile(path);
  const std::size_t appended = std::strlen(path);
  if (appended == text.size()) return false;  // appending only ever lengthens the path
  return MatchFileMaskList(mask, std::string_view(path, appended), profile, caseSensitive,
                           fileKind);
}

bool MatchQueryParamMask(std::string_view mask, std::string_view query,
                         bool caseSensitive) noexcept {
  // Without this return, an empty query would still pass through the loop once as one nameless
  // parameter.
  if (query.empty()) return false;
  const std::size_t equals = mask.find('=');
  const std::string_view nameMask = mask.substr(0, equals);
  const std::string_view valueMask =
      equals == std::string_view::npos ? std::string_view() : mask.substr(equals + 1);
  std::size_t pos = 0;
  while (pos <= query.size()) {
    std::size_t end = query.find_first_of("&?", pos);
    if (end == std::string_view::npos) end = query.size();
    const std::string_view parameter = query.substr(pos, end - pos);
    const std::size_t eq = parameter.find('=');
    const std::string_view name = TrimBlanks(parameter.substr(0, eq));
    const std::string_view value =
        eq == std::string_view::npos ? std::string_view() : TrimBlanks(parameter.substr(eq + 1));
    // For the mask "id=4*" and the query "a=1&id=42", the first parameter fails on its name and
    // the second passes on both parts.
    if (!name.empty() && WildcardMatch(nameMask, name, caseSensitive) &&
        WildcardMatch(valueMask, value, caseSensitive)) {
      return true;
    }
    // After the last parameter end is the query's size, so pos becomes size + 1 and the loop
    // stops. A trailing '&' only adds a nameless parameter, which is skipped.
    pos = end + 1;
  }
  return false;
}

bool MatchPairMask(std::string_view mask, std::string_view first,
                   std::string_view second) noexcept {
  const std::size_t semicolon = mask.find(';');
  const std::string_view firstMask = TrimBlanks(mask.substr(0, semicolon));
  const std::string_view secondMask = semicolon == std::string_view::npos
                                          ? std::string_view()
                                          : TrimBlanks(mask.substr(semicolon + 1));
  // The mask ";shoes*" comes here and ignores the first value. When both parts are empty, the
  // second value is tested against an empty mask.
  if (firstMask.empty()) return WildcardMatch(secondMask, second, false);
  if (!WildcardMatch(firstMask, first, false)) return false;
  return secondMask.empty() || WildcardMatch(secondMask, second, false);
}

bool MatchMaskOrEmpty(std::string_view text, std::string_view mask) noexcept {
  if (text.empty() && StrICmpAscii(mask, "%Empty%") == 0) return true;
  return WildcardMatch(mask, text, false);
}

bool MatchNumberRange(std::string_view mask, int64_t value) noexcept {
  const int64_t lower = ReadNumber(mask);
  // "-20" reads as -20 and so accepts values up to 20. This must come before the search for a
  // dash, which would find the sign.
  if (lower < 0) return value <= -lower;
  const std::size_t dash = mask.find('-');
  if (dash == std::string_view::npos) return value == lower;
  const std::string_view rest = mask.substr(dash + 1);
  int64_t upper = ReadNumber(rest);
  if (upper < 0) upper = -upper;
  // The blank test tells "100-", which has no upper end, from "100-0", which matches nothing.
  if (upper == 0 && TrimBlanks(rest).empty()) upper = std::numeric_limits<int64_t>::max();
  return lower <= value && value <= upper;
}

bool IsAnonymisedHost(std::string_view host) noexcept {
  return host.size() > 4 && host.substr(host.size() - 2) == ".x";
}

std::string_view TruncatedReferrer(std::string_view referrer, bool truncateAfterQuestion,
                                   bool truncateAfterSharp, CValueBuffer& buffer) {
  if (!truncateAfterQuestion && !truncateAfterSharp) return referrer;
  char* copy = buffer.Assign(referrer);
  TruncateUrl(copy, truncateAfterQuestion, truncateAfterSharp);
  // The length is measured again because the cut is made in place and may have shortened the copy.
  return std::string_view(copy);
}

bool MaskContainsValue(std::string_view mask, std::string_view value) noexcept {
  // An empty value is refused first, since a search for an empty text succeeds in any mask.
  return !value.empty() && mask.find(value) != std::string_view::npos;
}

}  // namespace qvx

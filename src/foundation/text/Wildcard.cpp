#include "foundation/text/Wildcard.h"

#include <cstring>

namespace qvx {
namespace {

inline char FoldIf(char c, bool fold) noexcept {
  return (fold && c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool IsWildcardByte(char c) noexcept { return c == '*' || c == '?'; }

bool HasAsciiLetter(const char* p, const char* end) noexcept {
  for (; p != end; ++p) {
    if ((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z')) return true;
  }
  return false;
}

// The two common mask endings answered without backtracking: '*' and a plain text ("*.net": the
// text must end with it) and '*', a plain text and '*' ("*casino*": the text must hold it, found
// by one substring search; letters folded by case are left to the general rule). m points at
// the '*'. Returns false when the mask has another form, leaving answer untouched.
bool MatchStarLiteral(const char* m, const char* mEnd, const char* t, const char* tEnd, bool fold,
                      bool& answer) noexcept {
  const char* literal = m + 1;
  const char* literalEnd = literal;
  while (literalEnd != mEnd && !IsWildcardByte(*literalEnd)) ++literalEnd;
  const auto length = static_cast<std::size_t>(literalEnd - literal);
  if (length == 0) return false;
  const auto textLength = static_cast<std::size_t>(tEnd - t);
  if (literalEnd == mEnd) {
    if (textLength < length) {
      answer = false;
      return true;
    }
    const char* tail = tEnd - length;
    for (std::size_t i = 0; i < length; ++i) {
      if (FoldIf(literal[i], fold) != FoldIf(tail[i], fold)) {
        answer = false;
        return true;
      }
    }
    answer = true;
    return true;
  }
  if (*literalEnd != '*' || literalEnd + 1 != mEnd) return false;
  if (fold && HasAsciiLetter(literal, literalEnd)) return false;
  answer = std::string_view(t, textLength).find(std::string_view(literal, length)) !=
           std::string_view::npos;
  return true;
}

// Greedy match with one backtrack point: each '*' replaces the previous backtrack point, since
// a later '*' can absorb anything an earlier one could. That keeps the work bounded by
// mask length x text length whatever the mask holds.
bool MatchRange(const char* m, const char* mEnd, const char* t, const char* tEnd,
                bool caseSensitive) noexcept {
  const bool fold = !caseSensitive;
  // Up to the first '*' every byte must match in place.
  while (t != tEnd && m != mEnd && *m != '*') {
    if (*m != '?' && FoldIf(*m, fold) != FoldIf(*t, fold)) return false;
    ++m;
    ++t;
  }
  if (t != tEnd && m == mEnd) return false;
  if (m != mEnd && *m == '*') {
    bool answer = false;
    if (MatchStarLiteral(m, mEnd, t, tEnd, fold, answer)) return answer;
  }

  const char* backMask = nullptr;
  const char* backText = nullptr;
  while (t != tEnd) {
    if (m != mEnd && *m == '*') {
      ++m;
      if (m == mEnd) return true;
      backMask = m;
      backText = t + 1;
    } else if (m != mEnd && (*m == '?' || FoldIf(*m, fold) == FoldIf(*t, fold))) {
      ++m;
      ++t;
    } else {
      // Let the last '*' absorb one more byte and retry from just after it. (The first loop
      // consumed everything before the first '*', so a backtrack point exists here.)
      if (backMask == nullptr) return false;
      m = backMask;
      t = backText;
      // Text bytes that cannot match the byte after the '*' are absorbed at once, so a mask
      // like "*casino*" scans a text once instead of restarting the comparison at every byte.
      if (*m != '?' && *m != '*') {
        const char wanted = FoldIf(*m, fold);
        if (!fold || wanted < 'a' || wanted > 'z') {
          t = static_cast<const char*>(std::memchr(t, wanted, static_cast<std::size_t>(tEnd - t)));
          if (t == nullptr) return false;
        } else {
          while (t != tEnd && FoldIf(*t, fold) != wanted) ++t;
          if (t == tEnd) return false;
        }
      }
      backText = t + 1;
    }
  }
  while (m != mEnd && *m == '*') ++m;
  return m == mEnd;
}

}  // namespace

bool WildcardMatch(const char* mask, const char* text, bool caseSensitive) noexcept {
  if (mask == nullptr) mask = "";
  if (text == nullptr) text = "";
  return MatchRange(mask, mask + std::strlen(mask), text, text + std::strlen(text), caseSensitive);
}

bool WildcardMatch(std::string_view mask, std::string_view text, bool caseSensitive) noexcept {
  return MatchRange(mask.data(), mask.data() + mask.size(), text.data(), text.data() + text.size(),
                    caseSensitive);
}

bool WildcardMatchN(const char* mask, std::size_t maskLength, const char* text,
                    bool caseSensitive) noexcept {
  if (mask == nullptr) maskLength = 0;
  if (text == nullptr) text = "";
  return MatchRange(mask, mask + maskLength, text, text + std::strlen(text), caseSensitive);
}

bool MatchMaskList(std::string_view masks, std::string_view text, bool caseSensitive) noexcept {
  std::size_t pos = 0;
  const std::size_t n = masks.size();
  while (pos < n) {
    while (pos < n && masks[pos] == ' ') ++pos;
    if (pos == n) break;
    std::size_t end = pos;
    while (end < n && masks[end] != ' ') ++end;
    if (MatchRange(masks.data() + pos, masks.data() + end, text.data(), text.data() + text.size(),
                   caseSensitive)) {
      return true;
    }
    pos = end;
  }
  return false;
}

}  // namespace qvx

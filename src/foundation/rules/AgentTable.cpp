/*
 * Parses lines made of a pattern, optional markers, '=' and a name into rules, and finds the name
 * those rules give to a text. ParseLine appends each rule to m_rules and, at the same index, the
 * byte pairs its match needs to m_rulePairs. Lookup tries the last text, then the cache, and only
 * then ComputeLocked, which drops rules by their pairs and hands the rest to MatchAgentRule.
 * Result texts live in m_names; the cache, the memo and the callers hold bare pointers to them,
 * which end with ClearCache. Adding rules takes no lock, so it belongs before concurrent lookups.
 */
#include "foundation/rules/AgentTable.h"

#include <algorithm>
#include <array>
#include <boost/regex.hpp>
#include <cstring>
#include <fstream>
#include <sstream>

#include "foundation/files/IniFile.h"
#include "foundation/text/TextUtils.h"
#include "foundation/text/Wildcard.h"
#include "platform/WholeFile.h"

namespace qvx {

namespace {

// The copy has one byte more than the text for the terminating zero, because keys and values are
// read back as C strings.
std::unique_ptr<char[]> CopyText(std::string_view text) {
  auto copy = std::make_unique<char[]>(text.size() + 1);
  // An empty view may have a null data pointer, which memcpy must not be given even for zero
  // bytes.
  if (!text.empty()) std::memcpy(copy.get(), text.data(), text.size());
  copy[text.size()] = '\0';
  return copy;
}

std::string LowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ToLowerAscii(c);
  return out;
}

// The result is a view into the caller's characters and lives no longer than they do.
std::string_view TrimView(std::string_view text) {
  while (!text.empty() && IsSpaceAscii(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsSpaceAscii(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// CStrToStrNode

CStrToStrNode::CStrToStrNode(std::string_view keyText, std::string_view valueText)
    : key(CopyText(keyText)), value(CopyText(valueText)) {}

CStrToStrNode::~CStrToStrNode() = default;

// A null pointer leaves the node without a key, which differs from an empty one. The new copy is
// made before the old buffer is freed, so the node's own text may be passed in; pointers to the
// old text end here.
void CStrToStrNode::SetKey(const char* text) { key = text ? CopyText(text) : nullptr; }
void CStrToStrNode::SetKey(std::string_view text) { key = CopyText(text); }
void CStrToStrNode::SetValue(const char* text) { value = text ? CopyText(text) : nullptr; }
void CStrToStrNode::SetValue(std::string_view text) { value = CopyText(text); }

// strcmp orders by unsigned byte value, so upper-case ASCII letters sort before lower-case ones.
int CStrToStrNode::CompareKey(const CStrToStrNode& other) const {
  return std::strcmp(KeyText(), other.KeyText());
}

// ---------------------------------------------------------------------------------------------
// COptionsAgentNode

struct COptionsAgentNode::CompiledRegex {
  // Compiled from the pattern as written and run on the original text; the two literal filters
  // below are tested against the lower-cased text instead.
  boost::regex expression;
  // Lower-case text every match must contain, or "": a text without it cannot match, so the
  // expression is not run (most rules begin with a product token such as "\\bEdg/").
  std::string requiredLiteral;
  // Lower-case words of which a match must contain at least one (the alternatives of a group
  // every match passes through, such as "(bot|crawler|spider)"), or empty.
  std::vector<std::string> anyOfLiterals;
};

namespace {

// The groups of a pattern (outside character classes and escapes), in the order they open.
struct PatternGroups {
  // One pair of parentheses, as the indexes of '(' and ')' in the pattern; close stays npos until
  // its ')' is read.
  struct Group {
    std::size_t open = 0;
    std::size_t close = std::string_view::npos;
    bool hasBar = false;  // an alternative at the group's own level
  };
  std::vector<Group> groups;
  bool topBar = false;  // an alternative outside every group
};

// False when the parentheses do not balance.
bool ScanGroups(std::string_view pattern, PatternGroups& out) {
  // Indexes into out.groups of the groups still open, innermost last. A ')' closes the last one
  // and a '|' belongs to it. In "a(b|(c))" the bar marks group 0 and leaves group 1 without one.
  std::vector<std::size_t> stack;
  bool inClass = false;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (c == '\\') {
      // The escaped character is stepped over, so "\\(" opens no group and "\\]" does not end a
      // class.
      ++i;
    } else if (inClass) {
      if (c == ']') inClass = false;
    } else if (c == '[') {
      inClass = true;
    } else if (c == '(') {
      stack.push_back(out.groups.size());
      out.groups.push_back(PatternGroups::Group{i});
    } else if (c == ')') {
      if (stack.empty()) return false;
      out.groups[stack.back()].close = i;
      stack.pop_back();
    } else if (c == '|') {
      if (stack.empty()) {
        out.topBar = true;
      } else {
        out.groups[stack.back()].hasBar = true;
      }
    }
  }
  // A group left open makes the pattern unbalanced, and both callers then go without a filter.
  return stack.empty();
}

// The literal run a pattern starts with (after '^', an opening "(?>.*?" or "(?>.*" and "\\b"),
// lower-cased, when the pattern has no alternative at its top level; "" when there is no such run
// of at least two characters. "^(?>.*?\\bFirst)" is how rules with gaps are written: the
// expression is tried from the start only and never rescans the text from later starts.
std::string RequiredLiteral(std::string_view pattern) {
  PatternGroups groups;
  // With a bar at the top level, as in "foo|bar", a match may contain either side, so no single
  // text is required.
  if (!ScanGroups(pattern, groups) || groups.topBar) return std::string();
  std::size_t i = 0;
  if (i < pattern.size() && pattern[i] == '^') {
    ++i;
    // The longer prefix is tried first; otherwise "(?>.*" would also fit "(?>.*?" and leave the
    // '?' in front, ending the run at once.
    for (const std::string_view gap : {std::string_view("(?>.*?"), std::string_view("(?>.*")}) {
      if (pattern.substr(i, gap.size()) == gap) {
        i += gap.size();
        break;
      }
    }
  }
  // A leading lookbehind only tests the character before the match.
  if (pattern.substr(i, 4) == "(?<=" || pattern.substr(i, 4) == "(?<!") {
    const std::size_t close = pattern.find(')', i);
    if (close == std::string_view::npos) return std::string();
    i = close + 1;
  }
  // A word boundary takes up no characters, so the literal may start right behind it.
  if (pattern.substr(i, 2) == "\\b") i += 2;
  std::string literal;
  while (i < pattern.size()) {
    const char c = pattern[i];
    if (c == '\\') {
      if (i + 1 >= pattern.size()) break;
      const char e = pattern[i + 1];
      const bool alnum = (e >= 'a' && e <= 'z') || (e >= 'A' && e <= 'Z') || (e >= '0' && e <= '9');
      if (alnum) break;  // \\d, \\w, \\b, ... are not literal
      // Escaped punctuation stands for itself: "\\." adds a plain dot to the run.
      literal.push_back(e);
      i += 2;
      continue;
    }
    if (std::string_view(".[]()|^$*+?{}").find(c) != std::string_view::npos) {
      // A quantifier makes the character before it optional or repeated.
      if ((c == '?' || c == '*' || c == '{') && !literal.empty()) literal.pop_back();
      // Any of these characters ends the run. "bots?" gives "bot", since the 's' may be missing,
      // while "bots+" keeps "bots", since '+' asks for at least one.
      break;
    }
    literal.push_back(ToLowerAscii(c));
    ++i;
  }
  // For "\\bEdg/(\\d+)" this is "edg/". A run of one character is returned too: MatchAgentRule can
  // search for it, though ParseLine gets no byte pair from it.
  return literal;
}

// The alternatives of the first plain group a match must pass through: "(a|b|c)" or
// "(?:a|b|c)" made only of letters, digits, '-', '_', '/' and a final optional character
// ("robots?"), lower-cased. Empty when the pattern has no such group, or when the group or one
// around it may be skipped (an alternative beside it, a quantifier after it, a lookaround).
std::vector<std::string> AnyOfLiterals(std::string_view pattern) {
  PatternGroups scanned;
  if (!ScanGroups(pattern, scanned) || scanned.topBar) return {};
  const std::vector<PatternGroups::Group>& groups = scanned.groups;
  // True when a match can get by without the group's text. A '+' behind the group is no reason,
  // since it still demands one pass. The "(?<" test also covers named groups, which merely lose
  // the shortcut.
  auto skippable = [&](const PatternGroups::Group& g) {
    const std::size_t after = g.close + 1;
    if (after < pattern.size() &&
        std::string_view("?*{").find(pattern[after]) != std::string_view::npos) {
      return true;
    }
    const std::string_view head = pattern.substr(g.open, 3);
    return head == "(?=" || head == "(?!" || head == "(?<";
  };
  for (const PatternGroups::Group& g : groups) {
    std::size_t i = g.open + 1;
    if (pattern.substr(i, 2) == "?:") i += 2;
    // Starts with one empty word, and each '|' opens the next. "(bot|robots?|spider)" gives bot,
    // robot and spider: the '?' takes the optional 's' off again, leaving the part that must
    // occur.
    std::vector<std::string> words(1);
    bool plainGroup = true;
    for (; i < g.close && plainGroup; ++i) {
      const char c = pattern[i];
      const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                         (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '/';
      if (plain) {
        words.back().push_back(ToLowerAscii(c));
      } else if (c == '?' && !words.back().empty() &&
                 (pattern[i + 1] == '|' || pattern[i + 1] == ')')) {
        words.back().pop_back();
      } else if (c == '|') {
        words.emplace_back();
      } else {
        // Another character, such as a nested '(', rules this group out, but the inner group comes
        // later in the list and is tested by itself.
        plainGroup = false;
      }
    }
    if (!plainGroup || skippable(g)) continue;
    // An empty alternative, as in "(bot|)", lets a match pass without any of the words.
    if (std::any_of(words.begin(), words.end(), [](const std::string& w) { return w.empty(); })) {
      continue;
    }
    // Every group around this one must be passed through as well.
    const bool mandatory =
        std::none_of(groups.begin(), groups.end(), [&](const PatternGroups::Group& outer) {
          // In "(x|(bot|spider))" a match may take the x and never reach the inner group, so a bar
          // in an enclosing group counts against it.
          return outer.open < g.open && outer.close > g.close && (outer.hasBar || skippable(outer));
        });
    // The first suitable group is enough, as each match must contain one of its words.
    if (mandatory) return words;
  }
  return {};
}

}  // namespace

// The constructor and destructor are defined here because CompiledRegex is a complete type only
// after its definition above, and std::unique_ptr needs that to destroy one.
COptionsAgentNode::COptionsAgentNode() = default;
COptionsAgentNode::~COptionsAgentNode() = default;

// ---------------------------------------------------------------------------------------------
// Matching

std::string ExpandGroupReferences(std::string_view name,
                                  const std::vector<std::string_view>& groups) {
  // Copies the name and fills in the groups: "Edge \\1" with groups "Edg/12" and "12" gives "Edge
  // 12". Only one digit is read, so "\\12" is group 1 followed by a 2.
  std::string out;
  out.reserve(name.size() + 16);
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (c == '\\' && i + 1 < name.size()) {
      const char n = name[i + 1];
      if (n >= '0' && n <= '9') {
        const auto g = static_cast<std::size_t>(n - '0');
        // A number beyond the last group adds nothing, and the reference itself disappears.
        if (g < groups.size()) out.append(groups[g]);
        ++i;
        continue;
      }
      if (n == '\\') {
        out.push_back('\\');
        ++i;
        continue;
      }
    }
    // A backslash before any other character, or at the end of the name, is kept as it stands.
    out.push_back(c);
  }
  return out;
}

// lowered must be the lower-cased form of text: the literal filters, wildcards and substrings are
// tested on it, the expression on text itself. name is overwritten even when the rule does not
// match, so it counts only after true.
bool MatchAgentRule(std::string_view text, const COptionsAgentNode& rule, std::string_view lowered,
                    std::string& name) {
  name = rule.ValueText();
  if (rule.kind == COptionsAgentNode::kRegex) {
    if (!rule.regex) return rule.negate;
    const std::string& literal = rule.regex->requiredLiteral;
    // Without its required literal the expression cannot match, so the answer is known without
    // running it: no for a plain rule, yes for a negated one.
    if (!literal.empty() && lowered.find(literal) == std::string_view::npos) return rule.negate;
    if (!rule.regex->anyOfLiterals.empty() &&
        std::none_of(rule.regex->anyOfLiterals.begin(), rule.regex->anyOfLiterals.end(),
                     [&](const std::string& word) {
                       return lowered.find(word) != std::string_view::npos;
                     })) {
      return rule.negate;
    }
    boost::match_results<std::string_view::const_iterator> match;
    bool found = false;
    try {
      found = boost::regex_search(text.begin(), text.end(), match, rule.regex->expression);
    } catch (const std::exception&) {
      // Matching that exceeds the library's complexity limit counts as not found.
      found = false;
    }
    // A negated rule that matches this way has no groups to insert, so its name goes out exactly
    // as written.
    if (!found) return rule.negate;
    if (rule.negate) return false;
    if (name.find('\\') != std::string::npos) {
      std::vector<std::string_view> groups;
      groups.reserve(match.size());
      for (std::size_t g = 0; g < match.size(); ++g) {
        if (match[g].matched) {
          const auto length = static_cast<std::size_t>(match[g].length());
          // The views point into text and are cut to kMaxGroupLength; ExpandGroupReferences copies
          // them before they go.
          groups.emplace_back(&*match[g].first, std::min(length, CAgentTable::kMaxGroupLength));
        } else {
          // A group that took no part in the match still needs its place, or the numbers of the
          // later groups would shift.
          groups.emplace_back();
        }
      }
      name = ExpandGroupReferences(name, groups);
    }
    return true;
  }
  // An empty key never matches, not even when the rule is negated.
  if (!rule.key || rule.key[0] == '\0') return false;
  bool hit;
  if (rule.kind == COptionsAgentNode::kWildcard) {
    hit = WildcardMatch(std::string_view(rule.key.get()), lowered, true);
  } else {
    hit = lowered.find(rule.key.get()) != std::string_view::npos;
  }
  // Negation flips the result: a hit counts for a plain rule, a miss for a negated one.
  return hit != rule.negate;
}

// ---------------------------------------------------------------------------------------------
// CAgentTable

CAgentTable::CAgentTable() { m_cache.reserve(4001); }

CAgentTable::~CAgentTable() { ClearCache(); }

// Capacity 0 turns the memo off. Otherwise Lookup remembers only texts shorter than the capacity,
// so they fit the buffer reserved here.
void CAgentTable::SetMemoCapacity(std::size_t capacity) {
  m_memoCapacity = capacity;
  m_memoFilled = false;
  m_memoText.clear();
  if (capacity > 0) m_memoText.reserve(capacity);
}

// Adds to the rules already present; only the cached results are dropped. An unreadable file
// therefore leaves the rules as they were, and true means that the table holds rules, not that
// this file gave any.
bool CAgentTable::Load(const std::string& path) {
  ClearCache();
  std::string text;
  std::error_code ec;
  if (!platform::ReadWholeFile(path, text, ec)) return false;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) ParseLine(line);
  return !m_rules.empty();
}

// Cached results stay, so texts looked up earlier keep their old answers; add the rules before the
// first Lookup.
bool CAgentTable::ParseText(std::string_view text) {
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view part = TrimView(text.substr(start, end - start));
    if (!part.empty()) ParseLine(part);
    // Without a further '\n' end is text.size(), so start moves one past it and the loop stops.
    start = end + 1;
  }
  return !m_rules.empty();
}

// Reads the markers backwards from '=': '~' or '$' for the kind, then '!' for negation, then '#'
// for stop. In "bot#~=Robot" p is 5, '~' gives k = 1, index 3 holds no '!' but a '#', so s = 1 and
// the pattern is the first 5 - 1 - 0 - 1 = 3 characters, "bot". Returns false and adds nothing
// when there is no '=', no pattern or no valid expression.
bool CAgentTable::ParseLine(std::string_view rawLine) {
  const std::string_view line = TrimView(rawLine);
  std::size_t split = line.find('=');
  if (split == std::string_view::npos || split == 0) return false;
  // With several '=' in the line, "= " marks where the name starts, so patterns may hold '='.
  if (line.find('=', split + 1) != std::string_view::npos) {
    const std::size_t spaced = line.find("= ");
    // "a=b= Name" splits at the second '=', giving the pattern "a=b". Without any "= " the first
    // '=' stays the split.
    if (spaced != std::string_view::npos && spaced > 0) split = spaced;
  }
  const std::size_t p = split;
  const bool isRegex = line[p - 1] == '~';
  const bool isWildcard = line[p - 1] == '$';
  const std::size_t k = (isRegex || isWildcard) ? 1 : 0;
  // The test of p comes first because the index is unsigned and would wrap below zero for a very
  // short line.
  const bool negate = p >= 1 + k && line[p - 1 - k] == '!';
  const std::size_t n = negate ? 1 : 0;
  const bool stop = p >= 1 + k + n && line[p - 1 - k - n] == '#';
  const std::size_t s = stop ? 1 : 0;
  if (p < k + n + s) return false;
  std::string_view pattern = line.substr(0, p - k - n - s);
  while (!pattern.empty() && IsSpaceAscii(pattern.back())) pattern.remove_suffix(1);
  if (pattern.empty()) return false;
  std::string_view name = line.substr(p + 1);
  while (!name.empty() && IsSpaceAscii(name.front())) name.remove_prefix(1);

  auto node = std::make_unique<COptionsAgentNode>();
  if (isRegex) {
    try {
      auto compiled = std::make_unique<COptionsAgentNode::CompiledRegex>();
      // The pattern is used in its own case, since lower-casing would turn "\\D" into "\\d" and
      // change its meaning; icase makes the match ignore case.
      compiled->expression.assign(pattern.begin(), pattern.end(),
                                  boost::regex::perl | boost::regex::icase);
      compiled->requiredLiteral = RequiredLiteral(pattern);
      // The word list is worked out only as a substitute when no single literal is known.
      if (compiled->requiredLiteral.empty()) compiled->anyOfLiterals = AnyOfLiterals(pattern);
      node->regex = std::move(compiled);
    } catch (const std::exception&) {
      return false;
    }
    node->kind = COptionsAgentNode::kRegex;
  } else {
    node->kind = isWildcard ? COptionsAgentNode::kWildcard : COptionsAgentNode::kSubstring;
  }
  // Lower-cased because MatchAgentRule compares wildcard and substring keys with the lower-cased
  // text.
  node->SetKey(std::string_view(LowerAscii(pattern)));
  node->SetValue(name);
  node->negate = negate;
  node->stop = stop;
  // Negated rules match when their text is missing, so only the others can be skipped early.
  RulePairs rulePairs;
  // -1 marks an unused place and ends the list for MayMatch. Negated rules and wildcards keep only
  // -1 and are tried on every text.
  rulePairs.fill(-1);
  if (!node->negate) {
    const std::string_view needed =
        node->kind == COptionsAgentNode::kSubstring ? std::string_view(node->KeyText())
        : node->kind == COptionsAgentNode::kRegex   ? std::string_view(node->regex->requiredLiteral)
                                                    : std::string_view();
    // Byte pairs spread over the text the rule needs, the first one always.
    const std::size_t pairCount = needed.size() < 2 ? 0 : needed.size() - 1;
    const std::size_t kept = std::min(pairCount, rulePairs.size());
    for (std::size_t j = 0; j < kept; ++j) {
      // Spaces the kept pairs evenly from the first to the last: with 6 pairs and 4 places the
      // offsets are 0, 1, 3 and 5. The test for fewer than two avoids dividing by zero.
      const std::size_t at = kept < 2 ? 0 : j * (pairCount - 1) / (kept - 1);
      rulePairs[j] = static_cast<int32_t>(static_cast<unsigned char>(needed[at]) << 8 |
                                          static_cast<unsigned char>(needed[at + 1]));
    }
  }
  // Both vectors grow together, as MayMatch finds a rule's pairs by the rule's index.
  m_rulePairs.push_back(rulePairs);
  m_rules.push_back(std::move(node));
  return true;
}

const char* CAgentTable::Lookup(const char* text) {
  if (text == nullptr) return nullptr;
  return Lookup(std::string_view(text));
}

// The pointer returned is null or belongs to the table, and holds until ClearCache. Without m_lock
// the caller must keep lookups from overlapping, because even a repeated text writes to the memo.
const char* CAgentTable::Lookup(std::string_view text) {
  std::unique_lock<std::mutex> guard;
  if (m_lock != nullptr) guard = std::unique_lock<std::mutex>(*m_lock);

  if (m_memoCapacity > 0) {
    if (m_memoFilled && text == m_memoText) return m_memoResult;
    // The text is stored before its result is known; both ways out below set m_memoResult to go
    // with it.
    if (text.size() < m_memoCapacity) {
      m_memoText.assign(text);
      m_memoFilled = true;
    } else {
      m_memoFilled = false;  // too long to remember
    }
  }
  if (auto it = m_cache.find(text); it != m_cache.end()) {
    m_memoResult = it->second;
    return it->second;
  }
  const char* result = ComputeLocked(text);
  // Emptied as a whole once it is over the limit, so it holds at most kCacheLimit + 1 entries.
  // Pointers given out earlier stay good, because their texts are in m_names.
  if (m_cache.size() > kCacheLimit) m_cache.clear();
  // A null result is stored as well, so a text without a name is not run through the rules again.
  m_cache.emplace(std::string(text), result);
  m_memoResult = result;
  return result;
}

// False proves that the rule cannot match, since a pair it needs is absent. True only means it is
// worth trying, as neither the order nor the position of the pairs is checked.
bool CAgentTable::MayMatch(std::size_t index, const uint64_t* pairs) const {
  for (const int32_t pair : m_rulePairs[index]) {
    if (pair < 0) break;
    if ((pairs[pair >> 6] >> (pair & 63) & 1) == 0) return false;
  }
  return true;
}

// Called with the lock held, if there is one, because InternName changes m_names.
const char* CAgentTable::ComputeLocked(std::string_view text) {
  const std::string lowered = LowerAscii(text);
  // Which byte pairs occur in the lower-cased text (one bit per pair).
  std::array<uint64_t, 1024> pairs{};
  for (std::size_t i = 0; i + 1 < lowered.size(); ++i) {
    const uint32_t pair =
        static_cast<unsigned char>(lowered[i]) << 8 | static_cast<unsigned char>(lowered[i + 1]);
    // The 1024 words of 64 bits give each of the 65,536 pairs a bit. "ed" is 0x6564 or 25956,
    // which is bit 36 of word 405.
    pairs[pair >> 6] |= uint64_t{1} << (pair & 63);
  }
  std::string name;
  bool matched = false;
  std::string accumulated;
  // First match wins in this mode, so the order of the rules decides.
  if (!collectAll) {
    for (std::size_t i = 0; i < m_rules.size(); ++i) {
      if (!MayMatch(i, pairs.data())) continue;
      if (MatchAgentRule(text, *m_rules[i], lowered, name)) {
        matched = true;
        accumulated = std::move(name);
        break;
      }
    }
  } else {
    const char sep = separator;
    // A separator inside a name would split it in the joined list, so it becomes the next byte
    // value: with '|' it turns into '}'.
    const char replacement = static_cast<char>(sep + 1);
    for (std::size_t i = 0; i < m_rules.size(); ++i) {
      const COptionsAgentNode* rule = m_rules[i].get();
      if (!MayMatch(i, pairs.data()) || !MatchAgentRule(text, *rule, lowered, name)) continue;
      matched = true;
      for (char& c : name) {
        if (c == sep) c = replacement;
      }
      std::string wrapped;
      wrapped.reserve(name.size() + 2);
      wrapped.push_back(sep);
      wrapped.append(name);
      wrapped.push_back(sep);
      // Comparing with separators on both sides keeps "Fire" from being taken for a repeat of
      // "Firefox". With '|', the names A, B, A build "|A|", then "|A|B|", and the third adds
      // nothing.
      if (accumulated.find(wrapped) == std::string::npos) {
        if (accumulated.empty()) {
          accumulated = std::move(wrapped);
        } else {
          accumulated.append(name);
          accumulated.push_back(sep);
        }
      }
      // A matching stop rule ends the collection even when its name was a repeat.
      if (rule->stop) break;
    }
    std::size_t first = accumulated.find_first_not_of(sep);
    if (first == std::string::npos) {
      accumulated.clear();
    } else {
      // Takes off the outer separators that the comparison needed: "|A|B|" becomes "A|B".
      const std::size_t last = accumulated.find_last_not_of(sep);
      accumulated = accumulated.substr(first, last - first + 1);
    }
  }
  if (!accumulated.empty()) return InternName(accumulated);
  // Only a text that no rule matched is returned as itself; a match whose name is empty gives
  // null.
  if (!matched && keepUnmatched) return InternName(text);
  return nullptr;
}

// Equal names share one stored text, however many looked-up texts lead to it.
const char* CAgentTable::InternName(std::string_view name) {
  auto it = m_names.find(name);
  if (it == m_names.end()) it = m_names.emplace(name).first;
  return it->c_str();
}

// Ends every pointer that Lookup has returned. Cache and memo must go along with m_names, since
// they point to its texts. Takes no lock, so no lookup may run meanwhile.
void CAgentTable::ClearCache() {
  m_cache.clear();
  m_names.clear();
  m_memoFilled = false;
  m_memoText.clear();
}

std::size_t CAgentTable::GetCacheSize() const {
  std::unique_lock<std::mutex> guard;
  if (m_lock != nullptr) guard = std::unique_lock<std::mutex>(*m_lock);
  return m_cache.size();
}

// Counts distinct result texts; emptying a full cache in Lookup does not lower it.
std::size_t CAgentTable::GetStoredTextCount() const {
  std::unique_lock<std::mutex> guard;
  if (m_lock != nullptr) guard = std::unique_lock<std::mutex>(*m_lock);
  return m_names.size();
}

// Writes one entry per rule, Agent0, Agent1 and so on in matching order. The fields key, name,
// stop, negate and kind are joined by U+0001, and kind must stay below 10 to fit its single digit.
void CAgentTable::WriteToIni(CIniFile& ini, std::string_view section) const {
  const char sep = '\x01';
  for (std::size_t i = 0; i < m_rules.size(); ++i) {
    const COptionsAgentNode& rule = *m_rules[i];
    std::string value = rule.KeyText();
    value.push_back(sep);
    value.append(rule.ValueText());
    value.push_back(sep);
    value.push_back(rule.stop ? '1' : '0');
    value.push_back(sep);
    value.push_back(rule.negate ? '1' : '0');
    value.push_back(sep);
    value.push_back(static_cast<char>('0' + rule.kind));
    ini.SetValue(section, "Agent" + std::to_string(i), value);
  }
}

// ---------------------------------------------------------------------------------------------
// Version marker

void FindVersionSeparator(std::string& name, bool keepVersion) {
  // Only the first marker counts. With Firefox, the marker and 12, keepVersion gives "Firefox 12",
  // otherwise "Firefox"; a name without the marker is unchanged.
  const std::size_t pos = name.find(kVersionSep);
  if (pos == std::string::npos) return;
  if (keepVersion) {
    name.replace(pos, kVersionSepLength, " ");
  } else {
    name.resize(pos);
  }
}

// Does the same in the caller's buffer, which must be writable and end in a zero.
void FindVersionSeparator(char* name, bool keepVersion) {
  if (name == nullptr) return;
  char* pos = std::strstr(name, kVersionSep);
  if (pos == nullptr) return;
  if (keepVersion) {
    *pos = ' ';
    // The two ranges overlap, which memmove allows and memcpy does not; the + 1 brings the
    // terminating zero along.
    std::memmove(pos + 1, pos + kVersionSepLength, std::strlen(pos + kVersionSepLength) + 1);
  } else {
    *pos = '\0';
  }
}

std::string MakePrefetcherName(const char* name) {
  // The length is checked before the version is cut off, so a long version alone can lead to the
  // plain "Prefetcher".
  if (name == nullptr || name[0] == '\0' || std::strlen(name) > 497) return "Prefetcher";
  std::string out(name);
  FindVersionSeparator(out, false);
  out.append(" Prefetcher");
  return out;
}

}  // namespace qvx

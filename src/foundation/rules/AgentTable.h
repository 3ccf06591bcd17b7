// User-agent rule tables (browsers, operating systems, device types, spiders and the custom
// tables' modification rules): ordered rules, a bounded result cache and an optional memo.
// Lookup is safe from several threads only when the table has a lock (SetLock).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "foundation/lists/HList.h"
#include "foundation/text/KeyedHash.h"

namespace qvx {

class CIniFile;

// The marker between a browser or system name and its version in rule names:
// "Google Chrome%VersionSep%122".
inline constexpr char kVersionSep[] = "%VersionSep%";
inline constexpr std::size_t kVersionSepLength = sizeof(kVersionSep) - 1;

// List node with an owned key text and an owned value text (either may be null). Node of the
// agent rules, the domain and alias tables, the translation tables and the ignore-list masks.
// In an HList the key orders the nodes, byte by byte as unsigned characters (null sorts as "").
struct CStrToStrNode : HListSimpleNode<CStrToStrNode> {
  CStrToStrNode() = default;
  CStrToStrNode(std::string_view keyText, std::string_view valueText);
  CStrToStrNode(const CStrToStrNode&) = delete;
  CStrToStrNode& operator=(const CStrToStrNode&) = delete;
  virtual ~CStrToStrNode();

  // Replace the text with a fresh copy; a null pointer leaves the field null.
  void SetKey(const char* text);
  void SetKey(std::string_view text);
  void SetValue(const char* text);
  void SetValue(std::string_view text);

  // The texts, "" when null.
  const char* KeyText() const { return key ? key.get() : ""; }
  const char* ValueText() const { return value ? value.get() : ""; }

  int CompareKey(const CStrToStrNode& other) const;

  std::unique_ptr<char[]> key;
  std::unique_ptr<char[]> value;
};

// One rule of an agent table. `key` holds the pattern lower-cased, `value` the name the rule
// yields (it may hold group references and the version marker).
struct COptionsAgentNode : CStrToStrNode {
  enum Kind : int32_t { kSubstring = 0, kWildcard = 1, kRegex = 2 };

  COptionsAgentNode();
  ~COptionsAgentNode() override;

  struct CompiledRegex;                  // the compiled expression; defined where it is matched
  std::unique_ptr<CompiledRegex> regex;  // present only for kRegex
  bool negate = false;                   // the rule matches when its pattern does not
  bool stop = false;                     // in collect-all mode a match ends the scan
  int32_t kind = kSubstring;
};

// An ordered list of rules read from a rule file (one "pattern [#][!][~|$] = name" per line)
// or from typed modification rules, with a result cache per looked-up text.
//
// Results are texts owned by the table, stored once per distinct text, and stay valid until
// ClearCache() is called (between analyses), locked or not. When the cache passes its limit
// during a lookup only the index is emptied: the result texts stay, so a name another thread
// still holds is never freed under it, and looking the same texts up again adds nothing. A
// group reference in a rule's name takes at most kMaxGroupLength bytes of its group, so
// invented version numbers cannot make long names.
class CAgentTable {
 public:
  // The cache is emptied as a whole when a new result is stored while it holds more than this.
  static constexpr std::size_t kCacheLimit = 16004;
  // Most bytes a group reference (a captured version) puts into a result name.
  static constexpr std::size_t kMaxGroupLength = 32;

  CAgentTable();
  ~CAgentTable();
  CAgentTable(const CAgentTable&) = delete;
  CAgentTable& operator=(const CAgentTable&) = delete;

  // Character between joined names in collect-all mode (1; custom-table rules use 2).
  char separator = 1;
  // False: the first matching rule decides. True: the names of all matching rules are joined.
  bool collectAll = false;
  // When no rule matches, the result is the looked-up text itself instead of null.
  bool keepUnmatched = false;

  // Serialises every lookup on this mutex (must outlive the table); null for no locking. The
  // owner sets it while analyses run on several threads and may clear it otherwise; it must not
  // be changed while a lookup can run.
  void SetLock(std::mutex* lock) { m_lock = lock; }
  std::mutex* GetLock() const { return m_lock; }
  // Remembers the last looked-up text (at most capacity - 1 bytes; longer texts are not
  // remembered) so that runs of equal texts skip the cache. 0 switches the memo off.
  void SetMemoCapacity(std::size_t capacity);

  // Empties the cache, then appends the rules of the file after those already present. Lines
  // that are not rules are skipped. False when the file cannot be opened (no rule changes) or
  // when the table holds no rule afterwards.
  bool Load(const std::string& path);
  // Appends the rules of typed text (lines split at CR LF or LF, trimmed, empty ones skipped).
  // True when the table holds at least one rule afterwards. The cache is not touched.
  bool ParseText(std::string_view text);
  // Parses one rule line and appends it; false (nothing added) for a line without '=', one
  // starting with '=', an empty pattern or a regular expression that does not compile.
  bool ParseLine(std::string_view line);

  // The name for the text, or null when no rule names it. The text is owned by the table (see
  // the class comment); callers must not free it and copy it to keep it past ClearCache.
  const char* Lookup(const char* text);
  const char* Lookup(std::string_view text);

  // Frees every cached result and empties the memo. Must not run while another thread looks
  // up (the owner calls it between analyses).
  void ClearCache();

  // Writes the rules as "Agent<index>=pattern<U+0001>name<U+0001>stop<U+0001>negate<U+0001>kind"
  // into the section, pattern as stored (lower case), flags 0 or 1, kind 0, 1 or 2.
  void WriteToIni(CIniFile& ini, std::string_view section) const;

  std::size_t GetRuleCount() const { return m_rules.size(); }
  const COptionsAgentNode& GetRule(std::size_t index) const { return *m_rules[index]; }
  // Number of texts the cache holds now.
  std::size_t GetCacheSize() const;
  // Number of distinct result texts stored (rule names and kept unmatched texts).
  std::size_t GetStoredTextCount() const;

 private:
  const char* ComputeLocked(std::string_view text);
  bool MayMatch(std::size_t index, const uint64_t* pairs) const;
  const char* InternName(std::string_view name);

  std::vector<std::unique_ptr<COptionsAgentNode>> m_rules;
  // Per rule: up to six byte pairs (lower case) of the text the rule needs to find, as
  // b0 * 256 + b1, the unused ones -1. A text without one of them cannot match, so the rule is
  // skipped cheaply.
  using RulePairs = std::array<int32_t, 6>;
  std::vector<RulePairs> m_rulePairs;
  std::mutex* m_lock = nullptr;

  // Looked-up text -> result (null: no name). Keys are the map's own copies.
  std::unordered_map<std::string, const char*, LogTextHash, std::equal_to<>> m_cache;
  // Result texts (rule names and kept unmatched texts), each kept once until ClearCache;
  // node-based, so a text never moves.
  std::unordered_set<std::string, LogTextHash, std::equal_to<>> m_names;

  std::size_t m_memoCapacity = 0;
  bool m_memoFilled = false;
  std::string m_memoText;
  const char* m_memoResult = nullptr;
};

// Tests one rule against the text (regular expressions) and its lower-cased copy (other kinds).
// On true, name holds the rule's name with group references expanded.
bool MatchAgentRule(std::string_view text, const COptionsAgentNode& rule, std::string_view lowered,
                    std::string& name);

// Replaces "\0".."\9" in name by the groups (a missing group gives ""); "\\" gives one
// backslash; a backslash before anything else stays.
std::string ExpandGroupReferences(std::string_view name,
                                  const std::vector<std::string_view>& groups);

// In place: with keepVersion the marker "%VersionSep%" becomes one blank ("Name 1.5"), without
// it the name is cut at the marker ("Name"). A name without the marker stays.
void FindVersionSeparator(std::string& name, bool keepVersion);
void FindVersionSeparator(char* name, bool keepVersion);

// The name cut at the version marker followed by " Prefetcher"; "Prefetcher" alone for a null or
// empty name or one longer than 497 bytes.
std::string MakePrefetcherName(const char* name);

}  // namespace qvx

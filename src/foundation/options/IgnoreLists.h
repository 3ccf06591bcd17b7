// The program-wide host and referrer ignore lists (IgnoreLists.cfg) with the lookup structures
// built from them. Loaded, built and saved on the UI thread while no analysis runs; the two tests
// write their result caches, so they run on one thread (the analysis thread).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "foundation/lists/SimpleList.h"
#include "foundation/rules/AgentTable.h"
#include "foundation/text/KeyedHash.h"

namespace qvx {

class CIniFile;

inline constexpr char kIgnoreListsFileName[] = "IgnoreLists.cfg";

// The entries as typed and, built from them, lower-cased (ASCII letters only):
//  - entries without '*' or '?' are exact entries (hash sets);
//  - a referrer entry whose only wildcard is one '*' at its end is a prefix entry: the text
//    before the '*' goes into referrerPrefixes, its length into referrerPrefixLengths;
//  - any other entry with a wildcard is a mask, matched against the whole text; a mask given
//    twice is kept once.
struct IgnoreLists {
  // Keyed like every table that holds log texts; a lookup needs no copy of the tested text.
  using TextSet = std::unordered_set<std::string, LogTextHash, std::equal_to<>>;

  // The result cache is emptied when a new host arrives while it holds more than this.
  static constexpr std::size_t kHostCacheLimit = 4006;
  static constexpr std::size_t kReferrerCacheLimit = 4006;

  IgnoreLists();
  IgnoreLists(const IgnoreLists&) = delete;
  IgnoreLists& operator=(const IgnoreLists&) = delete;

  std::vector<std::string> hostEntries;      // [Hit.Host] in file order, case kept
  std::vector<std::string> referrerEntries;  // [Hit.Referrer]
  TextSet hostExact;
  TextSet referrerExact;
  SimpleList<CStrToStrNode> hostMasks;         // keys: the masks in entry order
  SimpleList<CStrToStrNode> referrerMasks;     // the masks that are not prefix entries
  std::vector<int32_t> referrerPrefixLengths;  // distinct, in order of first occurrence
  TextSet referrerPrefixes;
  // Host results are remembered only when there is more than one host mask to try.
  bool hostCacheOn = false;
  std::unordered_map<std::string, bool, LogTextHash, std::equal_to<>> hostResultCache;
  // Referrer results (keyed by the lower-cased text tested) are remembered when there is a prefix
  // entry or a mask, whose tests cost more than one lookup.
  bool referrerCacheOn = false;
  std::unordered_map<std::string, bool, LogTextHash, std::equal_to<>> referrerResultCache;
  // The last text each test answered (lower-cased) and its answer: consecutive hits of one
  // visitor usually repeat both. Forgotten when the list is rebuilt.
  bool hasLastHost = false;
  bool lastHostIgnored = false;
  std::string lastHost;
  bool hasLastReferrer = false;
  bool lastReferrerIgnored = false;
  std::string lastReferrer;
};

// The file's path: "IgnoreLists.cfg" in the data root's Config folder.
std::string GetIgnoreListsPath();

// Empties both lists, then reads IgnoreLists.cfg and builds both lookups; the host result cache
// is emptied. A missing or unreadable file leaves both lists empty, without a message.
//
// IgnoreLists.cfg, lines ending in CR LF:
//   [Hit.Host]
//   192.168.1.1
//   *robot*
//   (empty line)
//   [Hit.Referrer]
//   mysite/*
// Reading trims every line; a line starting with '[' and holding ']' names a section, and only
// the exact names Hit.Host and Hit.Referrer collect entries (other sections are skipped); empty
// lines, '[' lines without ']' and lines before the first section are ignored.
void LoadIgnoreLists(IgnoreLists& lists);
// Writes both lists to IgnoreLists.cfg (replacing the file whole: a failed write leaves the old
// file). Line breaks inside an entry are written as blanks, so an entry stays one line. Returns
// false, with error (when given) set to "Cannot write file <path>: <reason>", when the file
// cannot be written; the lists in memory are unchanged either way.
bool SaveIgnoreLists(const IgnoreLists& lists, std::string* error = nullptr);

// Rebuild the lookups of one list from its entries (after the entries changed). The host
// builders also empty their result caches, whose answers belong to the old entries.
void BuildHostIgnoreList(IgnoreLists& lists);
void BuildReferrerIgnoreList(IgnoreLists& lists);

// The lists as stored in an analysis snapshot: section "IgnoreList.Hit.Host" key "Hosts" (when
// host is set) and section "IgnoreList.Hit.Referrer" key "Referrers" (when referrer is set),
// each value the entries in order, each followed by U+0001.
void WriteIgnoreListSettings(const IgnoreLists& lists, CIniFile& ini, bool host, bool referrer);

// True when the host text (its first 255 bytes, lower-cased) is an exact entry or matches a
// host mask. An empty text is never ignored. Writes the result cache when it is on.
bool IsHostInIgnoreList(IgnoreLists& lists, std::string_view text);
// True when the referrer (its first 2,047 bytes, lower-cased) is an exact entry, begins with a
// prefix entry or matches a referrer mask. An empty text is never ignored. Writes the result
// cache when it is on.
bool IsReferrerInIgnoreList(IgnoreLists& lists, std::string_view text);

}  // namespace qvx

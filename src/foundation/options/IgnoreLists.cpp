/*
 * Decides whether a host or referrer is on a user-editable ignore list, and loads and saves those
 * lists. The entries as typed are the source; the build functions derive lower-cased lookup
 * structures from them, split into exact texts, masks and, for referrers, plain prefixes. A query
 * lower-cases its text, tries the last answer, then a result cache when that is switched on, and
 * then the structures. Whoever changes the entries must run the matching build function
 * afterwards, since it also drops remembered answers. Queries write to the lists too, so threads
 * sharing one object need a lock.
 */
#include "foundation/options/IgnoreLists.h"

#include <algorithm>
#include <array>
#include <sstream>
#include <system_error>

#include "foundation/files/FileUtils.h"
#include "foundation/files/IniFile.h"
#include "foundation/options/OptionsPreparer.h"
#include "foundation/text/TextUtils.h"
#include "foundation/text/Wildcard.h"
#include "platform/AtomicFile.h"
#include "platform/WholeFile.h"

namespace qvx {

namespace {

constexpr char kHostSection[] = "Hit.Host";
constexpr char kReferrerSection[] = "Hit.Referrer";
constexpr std::size_t kBuckets = 2003;
// Query text beyond these two limits is cut off before matching and takes no part in it.
constexpr std::size_t kMaxHostText = 255;
constexpr std::size_t kMaxReferrerText = 2047;

std::string LowerAscii(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered) c = ToLowerAscii(c);
  return lowered;
}

bool HasWildcard(std::string_view text) {
  return text.find_first_of("*?") != std::string_view::npos;
}

// Tries the masks one by one, so the cost grows with their number. Masks were lower-cased when
// built and the text by the query, which is why a case-sensitive match is enough here.
bool MatchesMask(const SimpleList<CStrToStrNode>& masks, std::string_view text) {
  for (const CStrToStrNode* node = masks.head; node != nullptr; node = node->next) {
    if (WildcardMatch(std::string_view(node->KeyText()), text, /*caseSensitive=*/true)) {
      return true;
    }
  }
  return false;
}

// The first N bytes of text, lower-cased, in buffer.
template <std::size_t N>
std::string_view LowerPrefix(std::string_view text, std::array<char, N>& buffer) {
  // The result views the caller's buffer, which therefore has to outlive it. Bytes past the
  // returned length stay unwritten.
  const std::size_t length = std::min(text.size(), N);
  for (std::size_t i = 0; i < length; ++i) buffer[i] = ToLowerAscii(text[i]);
  return std::string_view(buffer.data(), length);
}

// An entry is one line of the file: a line break inside it would split it (or start a section).
void AppendEntry(std::string& out, const std::string& entry) {
  for (char c : entry) out += (c == '\r' || c == '\n') ? ' ' : c;
  out += "\r\n";
}

}  // namespace

IgnoreLists::IgnoreLists()
    : hostExact(kBuckets),
      referrerExact(kBuckets),
      referrerPrefixes(kBuckets),
      hostResultCache(kBuckets),
      referrerResultCache(kBuckets) {}

std::string GetIgnoreListsPath() { return GetDataPath("Config") + kIgnoreListsFileName; }

// Empties the lookup structures along with the entries before the file is touched; the second pair
// of builds fills them from what was read.
void LoadIgnoreLists(IgnoreLists& lists) {
  lists.hostEntries.clear();
  lists.referrerEntries.clear();
  BuildHostIgnoreList(lists);
  BuildReferrerIgnoreList(lists);

  // A missing or unreadable file leaves both lists empty.
  std::string data;
  std::error_code ec;
  if (platform::ReadWholeFile(GetIgnoreListsPath(), data, ec)) {
    std::istringstream in(data);
    std::vector<std::string>* target = nullptr;  // null: outside a known section
    std::string raw;
    while (std::getline(in, raw)) {
      const std::string line = TrimCopy(raw);
      if (line.empty()) continue;
      if (line.front() == '[') {
        const std::size_t close = line.find(']');
        // A line opening with a bracket that is never closed is skipped and leaves the current
        // section in force. Otherwise the name is what stands between the brackets: for
        // "[Hit.Host]" close is 9, so 8 characters are taken from position 1.
        if (close == std::string::npos) continue;
        const std::string_view name = std::string_view(line).substr(1, close - 1);
        if (name == kHostSection) {
          target = &lists.hostEntries;
        } else if (name == kReferrerSection) {
          target = &lists.referrerEntries;
        } else {
          // Lines of an unknown section are dropped, and so are lines before the first header.
          target = nullptr;
        }
        continue;
      }
      if (target != nullptr) target->push_back(line);
    }
  }
  BuildHostIgnoreList(lists);
  BuildReferrerIgnoreList(lists);
}

bool SaveIgnoreLists(const IgnoreLists& lists, std::string* error) {
  // The bracketed names here and below must stay equal to kHostSection and kReferrerSection, or
  // loading would not recognise the saved sections.
  std::string text = "[Hit.Host]\r\n";
  for (const std::string& entry : lists.hostEntries) AppendEntry(text, entry);
  text += "\r\n[Hit.Referrer]\r\n";
  for (const std::string& entry : lists.referrerEntries) AppendEntry(text, entry);

  const std::string path = GetIgnoreListsPath();
  CreateFolderPath(GetDataPath("Config"));  // a failure shows in the write
  std::error_code ec;
  if (platform::WriteFileAtomically(path, text, ec)) return true;
  if (error != nullptr) *error = "Cannot write file " + path + ": " + ec.message();
  return false;
}

// Sorts each entry into the exact set or the mask list. Entries that differ only in case collapse
// into one, because both are lower-cased before the duplicate check.
void BuildHostIgnoreList(IgnoreLists& lists) {
  lists.hostExact.clear();
  lists.hostMasks.RemoveAll();
  std::unordered_set<std::string> masks;
  for (const std::string& entry : lists.hostEntries) {
    std::string lowered = LowerAscii(entry);
    if (!HasWildcard(lowered)) {
      lists.hostExact.insert(std::move(lowered));
    } else if (masks.insert(lowered).second) {
      lists.hostMasks.AddTail(new CStrToStrNode(lowered, {}));
    }
  }
  // With at most one distinct mask a query costs one hash probe and one mask match, so caching
  // starts at two. "*.a.com" and "*.A.com" count as one and leave it off.
  lists.hostCacheOn = masks.size() > 1;
  // Cached and last answers were computed from the previous entries and would outlive them without
  // these resets.
  lists.hostResultCache.clear();
  lists.hasLastHost = false;
}

// Works like the host build, but takes masks whose only wildcard is a final star out of the mask
// list, so that they can be answered by hashing instead of matching one after another.
void BuildReferrerIgnoreList(IgnoreLists& lists) {
  lists.referrerExact.clear();
  lists.referrerMasks.RemoveAll();
  lists.referrerPrefixLengths.clear();
  lists.referrerPrefixes.clear();
  std::unordered_set<std::string> seen;
  for (const std::string& entry : lists.referrerEntries) {
    std::string lowered = LowerAscii(entry);
    if (!HasWildcard(lowered)) {
      lists.referrerExact.insert(std::move(lowered));
      continue;
    }
    if (!seen.insert(lowered).second) continue;
    const std::size_t first = lowered.find_first_of("*?");
    if (first == lowered.size() - 1 && lowered[first] == '*') {
      lowered.pop_back();
      const auto length = static_cast<int32_t>(lowered.size());
      auto& lengths = lists.referrerPrefixLengths;
      // Each length is kept once, since a query makes one hash probe per length: "abc*" and "xyz*"
      // share length 3 and cost a single probe.
      if (std::find(lengths.begin(), lengths.end(), length) == lengths.end()) {
        lengths.push_back(length);
      }
      lists.referrerPrefixes.insert(std::move(lowered));
    } else {
      lists.referrerMasks.AddTail(new CStrToStrNode(lowered, {}));
    }
  }
  // Unlike for hosts, a single prefix or mask already turns the cache on; with exact entries alone
  // the set lookup does the whole job.
  lists.referrerCacheOn = !lists.referrerPrefixLengths.empty() || !lists.referrerMasks.IsEmpty();
  lists.referrerResultCache.clear();
  lists.hasLastReferrer = false;
}

void WriteIgnoreListSettings(const IgnoreLists& lists, CIniFile& ini, bool host, bool referrer) {
  // Every entry is followed by the separator, the last one included: "a" and "b" give a, \x01, b,
  // \x01, and no entries give an empty value.
  const auto joined = [](const std::vector<std::string>& entries) {
    std::string value;
    for (const std::string& entry : entries) {
      value += entry;
      value += '\x01';
    }
    return value;
  };
  if (host) ini.SetValue("IgnoreList.Hit.Host", "Hosts", joined(lists.hostEntries));
  if (referrer) {
    ini.SetValue("IgnoreList.Hit.Referrer", "Referrers", joined(lists.referrerEntries));
  }
}

namespace {

// Expects text already lowered and cut by the caller.
bool IsLoweredHostInIgnoreList(IgnoreLists& lists, std::string_view host) {
  if (lists.hostCacheOn) {
    const auto found = lists.hostResultCache.find(host);
    if (found != lists.hostResultCache.end()) return found->second;
    // The check runs before the insertion, so the cache can reach one entry above the limit; the
    // next new host then empties it completely instead of evicting single entries.
    if (lists.hostResultCache.size() > IgnoreLists::kHostCacheLimit) {
      lists.hostResultCache.clear();
    }
  }
  const bool ignored =
      lists.hostExact.find(host) != lists.hostExact.end() || MatchesMask(lists.hostMasks, host);
  // The key has to be a copy, because host views a buffer that lives only for the duration of the
  // query.
  if (lists.hostCacheOn) lists.hostResultCache.emplace(std::string(host), ignored);
  return ignored;
}

// Goes from cheap to costly: one probe for the whole text, one per prefix length, then the masks
// in turn.
bool MatchesReferrerEntries(const IgnoreLists& lists, std::string_view referrer) {
  if (lists.referrerExact.find(referrer) != lists.referrerExact.end()) return true;
  for (const int32_t length : lists.referrerPrefixLengths) {
    const auto size = static_cast<std::size_t>(length);
    // A referrer shorter than the prefix cannot start with it; one of equal length still can, the
    // star then standing for nothing.
    if (size > referrer.size()) continue;
    const std::string_view prefix = referrer.substr(0, size);
    if (lists.referrerPrefixes.find(prefix) != lists.referrerPrefixes.end()) return true;
  }
  return MatchesMask(lists.referrerMasks, referrer);
}

bool IsLoweredReferrerInIgnoreList(IgnoreLists& lists, std::string_view referrer) {
  if (!lists.referrerCacheOn) return MatchesReferrerEntries(lists, referrer);
  const auto found = lists.referrerResultCache.find(referrer);
  if (found != lists.referrerResultCache.end()) return found->second;
  if (lists.referrerResultCache.size() > IgnoreLists::kReferrerCacheLimit) {
    lists.referrerResultCache.clear();
  }
  const bool ignored = MatchesReferrerEntries(lists, referrer);
  lists.referrerResultCache.emplace(std::string(referrer), ignored);
  return ignored;
}

// The last answer when the text repeats; otherwise the test's answer, then remembered.
template <typename Test>
bool AnswerRemembered(std::string_view text, bool& hasLast, std::string& last, bool& lastIgnored,
                      Test&& test) {
  // Repeated texts in a row are answered by one string comparison, even while the result cache is
  // off. The text is compared after lowering, so a change of case alone still counts as a repeat.
  if (hasLast && text == last) return lastIgnored;
  lastIgnored = test(text);
  last.assign(text);
  hasLast = true;
  return lastIgnored;
}

}  // namespace

bool IsHostInIgnoreList(IgnoreLists& lists, std::string_view text) {
  // Empty text is never ignored, whatever the entries say; for referrers this holds even against a
  // lone "*".
  if (text.empty()) return false;
  std::array<char, kMaxHostText> buffer;
  const std::string_view host = LowerPrefix(text, buffer);
  return AnswerRemembered(host, lists.hasLastHost, lists.lastHost, lists.lastHostIgnored,
                          [&](std::string_view h) { return IsLoweredHostInIgnoreList(lists, h); });
}

bool IsReferrerInIgnoreList(IgnoreLists& lists, std::string_view text) {
  if (text.empty()) return false;
  std::array<char, kMaxReferrerText> buffer;
  const std::string_view referrer = LowerPrefix(text, buffer);
  return AnswerRemembered(
      referrer, lists.hasLastReferrer, lists.lastReferrer, lists.lastReferrerIgnored,
      [&](std::string_view r) { return IsLoweredReferrerInIgnoreList(lists, r); });
}

}  // namespace qvx

// ClassifyHit: the file kind and the spider flag of each hit the log reader returns. One
// classifier per analysis thread (it remembers the previous user agent); the spider table it
// reads may be shared when it has a lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "records/HitRecord.h"

namespace qvx {

class CAgentTable;

// Sets HitRecord::fileKind from the requested file's type and the extension lists, and
// HitRecord::isSpider from the spider table.
class CHitClassifier {
 public:
  // The lists are the options ImageExts, PageExts and DownloadExts (file types separated by
  // blanks, compared without regard to ASCII case). spiderTable must outlive the classifier; null
  // means no hit is a spider.
  CHitClassifier(std::string_view imageExts, std::string_view pageExts,
                 std::string_view downloadExts, CAgentTable* spiderTable);

  // fileKind: 0 when the requested file has no type, 1 for a folder ("/"), else 3, 1 or 2 when
  // the type is in the image, page or download list (tested in that order), else 0. isSpider: 1
  // when the spider table names the user agent (recently seen agents are not looked up again).
  void ClassifyHit(HitRecord& hit);

  // The spider flag alone (as ClassifyHit sets it).
  void ClassifyAgent(HitRecord& hit);

  // The file kind of a requested path alone (as ClassifyHit sets it).
  int32_t GetFileKind(std::string_view uriStem) const;

 private:
  struct TypeHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept {
      return std::hash<std::string_view>()(text);
    }
  };
  // Each listed type in lower case with its kind; a type in several lists has the kind of the
  // first of image, page, download.
  std::unordered_map<std::string, int32_t, TypeHash, std::equal_to<>> m_kinds;
  // The types of m_kinds of up to 7 bytes as ShortTypeKey numbers with their kinds, sorted by
  // key: every real type is short, so the per-hit lookup neither hashes nor copies a string.
  std::vector<std::pair<uint64_t, int32_t>> m_shortKinds;
  // The spider answers for recently seen user agents, one slot per hash of the text. Visitors'
  // hits interleave, so a handful of agents recur from hit to hit, and a memo slot answers far
  // faster than the spider table; a slot holding another agent is simply replaced.
  struct AgentMemo {
    std::string agent;
    bool used = false;
    bool isSpider = false;
  };
  static constexpr std::size_t kAgentMemoSlots = 256;  // 2^8: the top 8 bits of the hash
  static std::size_t AgentMemoSlot(std::string_view agent) noexcept;

  CAgentTable* m_spiders;
  std::vector<AgentMemo> m_agentMemo;
};

}  // namespace qvx

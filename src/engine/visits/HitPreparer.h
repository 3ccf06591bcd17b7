// CHitPreparer: the per-hit work that depends on nothing but the hit and the run's settings:
// the index file stripped from the requested path, the file kind and the spider flag. It keeps
// memos of recently seen paths and agents, so each thread that prepares hits has its own (the
// analysis thread, or the parser threads of a log read ahead). Thread rule: one thread per
// object; the spider table it reads has its own lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "records/HitClassifier.h"
#include "records/HitRecord.h"

namespace qvx {

class COptions;
class CProfile;

class CHitPreparer {
 public:
  // Both must outlive the preparer and keep their settings while it runs, except the profile's
  // index file, whose change takes effect at the next hit.
  CHitPreparer(const CProfile& profile, COptions& options);

  // Strips the index file from hit.uriStem and sets hit.fileKind and hit.isSpider.
  void Prepare(HitRecord& hit) {
    ClassifyPath(hit);
    m_classifier.ClassifyAgent(hit);
  }

 private:
  // Strips the index file and sets the file kind, from the path memo when the path was seen
  // lately.
  void ClassifyPath(HitRecord& hit);

  const CProfile& m_profile;
  CHitClassifier m_classifier;
  // What ClassifyPath made of recently seen paths, one slot per hash of the path: a log asks for
  // a few thousand paths over and over, and a slot answers several times faster than the
  // stripping and the type lookup; a slot holding another path is simply replaced. The slots are
  // small and their texts lie together in one buffer, so the memo stays in the cache while the
  // log streams past it.
  struct PathMemo {
    uint32_t tag = 0;          // the low half of the path's hash
    uint32_t offset = 0;       // of the path in m_pathMemoText; a changed result follows it
    uint16_t pathBytes = 0;    // the path as the log gave it
    uint16_t resultBytes = 0;  // after stripping
    uint8_t fileKind = 0;
    bool used = false;
    bool changed = false;  // by the stripping
  };
  static constexpr std::size_t kPathMemoSlots = 4096;  // 2^12: the top 12 bits of the hash
  static constexpr std::size_t kPathMemoBytes = 256;   // longer paths are not remembered
  // Replaced slots leave their texts behind; the memo starts afresh when they fill this much.
  static constexpr std::size_t kPathMemoTextBytes = std::size_t{1} << 20;
  std::vector<PathMemo> m_pathMemo;
  std::string m_pathMemoText;
  std::string m_pathMemoIndexFile;  // the index file the memo's answers were made with
};

}  // namespace qvx

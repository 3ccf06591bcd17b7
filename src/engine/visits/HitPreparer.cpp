/*
 * Strips the index file from a hit's path and classifies the result, with a memo table that lets a
 * repeated path skip both steps. Slots point into one shared text buffer, which holds the original
 * path and, if stripping changed it, the new path right behind.
 */
#include "engine/visits/HitPreparer.h"

#include <cstring>
#include <string_view>

#include "foundation/options/Options.h"
#include "foundation/text/TextUtils.h"
#include "profile/settings/Profile.h"

namespace qvx {

CHitPreparer::CHitPreparer(const CProfile& profile, COptions& options)
    : m_profile(profile),
      m_classifier(options.ImageExts, options.PageExts, options.DownloadExts,
                   &options.spiderTable) {}

void CHitPreparer::ClassifyPath(HitRecord& hit) {
  const std::string_view path(hit.uriStem, strnlen(hit.uriStem, sizeof hit.uriStem));
  auto classify = [this, &hit] {
    m_profile.StripIndexFile(hit.uriStem);
    hit.fileKind = m_classifier.GetFileKind(hit.uriStem);
  };
  if (path.size() > kPathMemoBytes) return classify();
  // Slots hold offsets into the text, so both are emptied together. Results depend on IndexFile,
  // and an overwritten slot leaves its text behind until this reset.
  if (m_pathMemo.empty() || m_profile.IndexFile != m_pathMemoIndexFile ||
      m_pathMemoText.size() > kPathMemoTextBytes) {
    m_pathMemo.assign(kPathMemoSlots, PathMemo{});
    m_pathMemoText.clear();
    m_pathMemoIndexFile = m_profile.IndexFile;
  }
  const uint64_t hash = QuickTextHash(path);
  PathMemo& memo = m_pathMemo[static_cast<std::size_t>(hash >> 52) % kPathMemoSlots];
  const auto tag = static_cast<uint32_t>(hash);
  // The byte comparison keeps apart different paths whose hashes agree.
  if (memo.used && memo.tag == tag && memo.pathBytes == path.size() &&
      std::memcmp(m_pathMemoText.data() + memo.offset, path.data(), path.size()) == 0) {
    if (memo.changed) {
      std::memcpy(hit.uriStem, m_pathMemoText.data() + memo.offset + memo.pathBytes,
                  memo.resultBytes);
      hit.uriStem[memo.resultBytes] = '\0';
    }
    hit.fileKind = memo.fileKind;
    return;
  }
  const std::size_t offset = m_pathMemoText.size();
  // Copied before classify() rewrites the buffer that path views. A 16-byte path cut to 6 bytes
  // adds 22 bytes, its result starting at offset + 16.
  m_pathMemoText.append(path);
  classify();
  const std::string_view result(hit.uriStem, std::strlen(hit.uriStem));
  const bool changed = result != std::string_view(m_pathMemoText).substr(offset);
  if (changed) m_pathMemoText.append(result);
  memo = PathMemo{tag,
                  static_cast<uint32_t>(offset),
                  static_cast<uint16_t>(path.size()),
                  static_cast<uint16_t>(result.size()),
                  static_cast<uint8_t>(hit.fileKind),
                  true,
                  changed};
}

}  // namespace qvx

/*
 * Strips the index file from a hit's path and sets its file kind, remembering results for short
 * paths in a fixed table of slots. A new path overwrites whatever its slot held.
 */
#include "engine/HitPreparer.h"

#include <cstring>
#include <string_view>

#include "foundation/Options.h"
#include "foundation/TextUtils.h"
#include "profile/Profile.h"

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
  // Remembered results depend on the index file setting, so a change empties the whole table.
  if (m_pathMemo.empty() || m_profile.IndexFile != m_pathMemoIndexFile) {
    m_pathMemo.assign(kPathMemoSlots, PathMemo{});
    m_pathMemoIndexFile = m_profile.IndexFile;
  }
  // The shift keeps the hash's top 12 bits, 0 to 4095, before the modulo.
  PathMemo& memo = m_pathMemo[static_cast<std::size_t>(QuickTextHash(path) >> 52) % kPathMemoSlots];
  if (memo.used && memo.path == path) {
    if (memo.changed) std::memcpy(hit.uriStem, memo.result.c_str(), memo.result.size() + 1);
    hit.fileKind = memo.fileKind;
    return;
  }
  // The path is copied first because classify edits the buffer that path views.
  memo.path.assign(path);
  classify();
  memo.changed = memo.path != hit.uriStem;
  if (memo.changed) memo.result.assign(hit.uriStem);
  memo.fileKind = hit.fileKind;
  memo.used = true;
}

}  // namespace qvx

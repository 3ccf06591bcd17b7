/*
 * Turns path text into calls of the platform layer and its answers into plain values. The file
 * queries take one snapshot of facts per call, so the folder test and the size or time returned
 * belong to the same moment. Nothing is cached between calls. The tree operations do no walking
 * here: they only prepare the paths and guard against empty ones where files would be deleted.
 */
#include "foundation/files/FileUtils.h"

#include <climits>

#include "foundation/text/Wildcard.h"
#include "platform/FileFacts.h"
#include "platform/FolderTree.h"

namespace qvx {
namespace {

// 100-nanosecond units between 1601-01-01 and 1970-01-01.
constexpr int64_t kSecondsFrom1601To1970 = 11644473600LL;

// The path as the system calls want it: one trailing '/' removed, but the root stays "/".
std::string SysPath(std::string_view path) {
  // The size test keeps "/" from becoming an empty path. Only one slash goes: "dir//" becomes
  // "dir/".
  if (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return std::string(path);
}

}  // namespace

bool FileExists(std::string_view path) {
  const auto facts = platform::GetFileFacts(SysPath(path));
  return facts && !facts->isFolder;
}

bool FolderExists(std::string_view path) {
  const auto facts = platform::GetFileFacts(SysPath(path));
  return facts && facts->isFolder;
}

bool PathExists(std::string_view path) { return platform::EntryExists(SysPath(path)); }

int64_t GetFileSize64(std::string_view path) {
  const auto facts = platform::GetFileFacts(SysPath(path));
  // -1 rather than 0, because an empty file has the valid size 0.
  return facts && !facts->isFolder ? facts->size : -1;
}

uint64_t GetFileWriteTime(std::string_view path) {
  const auto facts = platform::GetFileFacts(SysPath(path));
  if (!facts || facts->isFolder) return 0;
  const int64_t seconds = facts->writeSeconds + kSecondsFrom1601To1970;
  // The result is unsigned, so a time before 1601 must be caught before the cast.
  if (seconds < 0) return 0;
  // Second 0 of 1970 gives 11644473600 * 10000000 = 116444736000000000; what is left below 100 ns
  // is dropped.
  return static_cast<uint64_t>(seconds) * 10000000ULL +
         static_cast<uint64_t>(facts->writeNanoseconds / 100);
}

int32_t GetFileWriteTimeT(std::string_view path) {
  const auto facts = platform::GetFileFacts(SysPath(path));
  if (!facts || facts->isFolder) return 0;
  const int64_t seconds = facts->writeSeconds;
  // A plain cast would wrap: 2147483648, one second past the 32-bit limit, gives 0 here.
  if (seconds < 0 || seconds > INT32_MAX) return 0;
  return static_cast<int32_t>(seconds);
}

std::string FileStampText(std::string_view path) {
  const auto facts = platform::GetFileFacts(SysPath(path));
  // A file last written before 1970 also has no stamp.
  if (!facts || facts->isFolder || facts->writeSeconds < 0) return {};
  return std::to_string(facts->size) + " " + std::to_string(facts->writeSeconds);
}

std::string GetStoredFileName(std::string_view path) {
  const std::string sys = SysPath(path);
  // The name is cut from the path text itself, so the file must first be known to exist.
  if (!FileExists(sys)) return {};
  const std::size_t slash = sys.rfind('/');
  return slash == std::string::npos ? sys : sys.substr(slash + 1);
}

void DeleteFilesByMask(std::string_view maskPath) {
  const std::size_t slash = maskPath.rfind('/');
  const std::string folder(slash == std::string_view::npos ? std::string_view()
                                                           : maskPath.substr(0, slash + 1));
  const std::string_view mask =
      slash == std::string_view::npos ? maskPath : maskPath.substr(slash + 1);
  // A mask without a folder would work on the current folder: an empty setting must never
  // delete files there.
  if (mask.empty() || folder.empty()) return;
  // The lambda holds a view into maskPath, so that text must live until this call returns.
  platform::DeleteMatchingFiles(
      folder, [mask](std::string_view name) { return WildcardMatch(mask, name, true); });
}

void DeleteFolderTree(std::string_view folder, bool recursive) {
  if (folder.empty()) return;  // never the current folder because a setting was empty
  platform::EmptyFolder(SysPath(folder), recursive);
}

bool CopyFolderTree(std::string_view source, std::string_view target, bool recursive,
                    bool failIfExists) {
  return platform::CopyFolderContents(SysPath(source), SysPath(target), recursive, failIfExists);
}

bool MoveFolderTree(std::string_view source, std::string_view target) {
  return platform::MoveFolderContents(SysPath(source), SysPath(target));
}

bool CreateFolderPath(std::string_view path) {
  // The path goes on untrimmed; a trailing '/' and the "" and "/" cases are settled by the
  // platform call.
  return platform::CreateFolderWithParents(std::string(path));
}

}  // namespace qvx

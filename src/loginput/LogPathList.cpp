/*
 * Takes apart and matches lists of log paths held in one string. TakeSourceGroup and
 * TakeLogPathEntry each cut one piece off the front and shorten the caller's view, so they are
 * called in a loop until they return false. Expansion and file-name matching are built on
 * TakeLogPathEntry. The group and rest views point into the caller's text, which must outlive
 * them.
 */
#include "loginput/LogPathList.h"

#include <cstdlib>
#include <string>

#include "foundation/files/PathUtils.h"
#include "foundation/text/TextUtils.h"
#include "foundation/text/Wildcard.h"
#include "loginput/RemoteLogDownload.h"
#include "profile/settings/Profile.h"

namespace qvx {

namespace {

std::string_view TrimView(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  // For " a b " the first kept index is 1 and the last 3, so the length is 3 - 1 + 1 = 3.
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

std::string LowerAscii(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = ToLowerAscii(c);
  return result;
}

}  // namespace

bool TakeSourceGroup(std::string_view& rest, std::string_view& group, int32_t& sourceNumber) {
  const std::string_view trimmed = TrimView(rest);
  if (trimmed.empty()) return false;
  const std::size_t cut = trimmed.find(kSourceGroupSeparator);
  // An empty group between two separators is still returned, unlike an empty entry in
  // TakeLogPathEntry.
  group = TrimView(trimmed.substr(0, cut));
  rest = cut == std::string_view::npos ? std::string_view() : trimmed.substr(cut + 1);
  sourceNumber = 0;
  if (const std::size_t mark = group.find(kSourceNumberMark); mark != std::string_view::npos) {
    // atoi needs a terminated string, hence the copy. Text without leading digits gives 0, the
    // same as no mark.
    sourceNumber = static_cast<int32_t>(std::atoi(std::string(group.substr(mark + 1)).c_str()));
    group = group.substr(0, mark);
  }
  return true;
}

bool TakeLogPathEntry(std::string_view& rest, std::string& entry) {
  while (true) {
    if (TrimCopy(rest).empty()) return false;
    std::size_t semicolon = rest.find(';');
    entry = TrimCopy(rest.substr(0, semicolon));
    rest = semicolon == std::string_view::npos ? std::string_view() : rest.substr(semicolon + 1);
    // Blank entries are skipped: "a; ;b" yields "a", then "b".
    if (!entry.empty()) return true;
  }
}

std::string ExpandLogPathList(
    std::string_view list, const std::function<std::string(std::string_view)>& expandDateMacros) {
  std::string result;
  std::string entry;
  while (TakeLogPathEntry(list, entry)) {
    std::string expanded = expandDateMacros(entry);
    // An entry that expands to nothing leaves no stray semicolon behind.
    if (expanded.empty()) continue;
    if (!result.empty()) result += ';';
    result += expanded;
  }
  return result;
}

std::string ExpandLogPathList(const CProfile& profile, std::string_view list) {
  return ExpandLogPathList(
      list, [&profile](std::string_view entry) { return profile.ExpandDateMacros(entry); });
}

bool MatchLogFileName(std::string_view list, std::string_view path) {
  const std::string fileName = GetFileNamePart(path);
  const std::string folder = LowerAscii(GetFolderPart(path));
  std::string entry;
  while (TakeLogPathEntry(list, entry)) {
    // Reading entry[0] is valid because TakeLogPathEntry returns true only with a non-empty entry.
    if (entry[0] != '#') continue;
    std::string mask = TrimCopy(std::string_view(entry).substr(1));
    bool subfolders = !mask.empty() && mask[0] == '@';
    if (subfolders) mask = TrimCopy(std::string_view(mask).substr(1));
    if (!WildcardMatch(GetFileNamePart(mask), fileName, false)) continue;
    const std::string maskFolder = LowerAscii(GetFolderPart(mask));
    if (subfolders ? folder.starts_with(maskFolder) : folder == maskFolder) return true;
  }
  return false;
}

}  // namespace qvx

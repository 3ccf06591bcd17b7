#include "loginput/LogPathList.h"

#include "foundation/PathUtils.h"
#include "foundation/TextUtils.h"
#include "foundation/Wildcard.h"
#include "profile/Profile.h"

namespace qvx {

namespace {

std::string LowerAscii(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = ToLowerAscii(c);
  return result;
}

}  // namespace

bool TakeLogPathEntry(std::string_view& rest, std::string& entry) {
  while (true) {
    if (TrimCopy(rest).empty()) return false;
    std::size_t semicolon = rest.find(';');
    entry = TrimCopy(rest.substr(0, semicolon));
    rest = semicolon == std::string_view::npos ? std::string_view() : rest.substr(semicolon + 1);
    if (!entry.empty()) return true;
  }
}

std::string ExpandLogPathList(
    std::string_view list, const std::function<std::string(std::string_view)>& expandDateMacros) {
  std::string result;
  std::string entry;
  while (TakeLogPathEntry(list, entry)) {
    std::string expanded = expandDateMacros(entry);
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

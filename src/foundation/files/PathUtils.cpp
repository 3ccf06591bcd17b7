/*
 * Splits and joins path texts and works out where the program's default data and the user's own
 * data live. The program-folder functions build on ProgramFolder; the data-folder functions build
 * on DataRoot, which itself falls back to ProgramFolder when no home folder is known. Both are
 * worked out afresh on each call, so a result follows folders that appear or vanish during a run.
 * Nothing here creates a folder.
 */
#include "foundation/files/PathUtils.h"

#include <utility>

#include "foundation/files/FileUtils.h"
#include "platform/DataFolders.h"

namespace qvx {
namespace {

inline bool IsSeparator(char c) noexcept { return c == '/' || c == '\\'; }

std::size_t LastSeparator(std::string_view path) noexcept { return path.find_last_of("/\\"); }

// Splits at '/' only, unlike GetFolderPart: a '\' in the executable's path stays part of a name.
std::string FolderOf(const std::string& file) {
  const std::size_t slash = file.rfind('/');
  return slash == std::string::npos ? std::string() : file.substr(0, slash + 1);
}

// The folder holding the default data, ending with '/'. Looked up on every call: it is cheap
// and keeps the function free of state.
std::string ProgramFolder() {
  const std::string exeFolder = FolderOf(platform::GetExecutablePath());
  if (!exeFolder.empty()) {
    // Installed: <prefix>/bin/quorvex with the data in <prefix>/share/quorvex/.
    const std::string installed = exeFolder + "../share/quorvex/";
    // The ".." is left in the result: "/opt/bin/quorvex" gives "/opt/bin/../share/quorvex/". The
    // existence test decides between the layouts, so the installed data wins over the source tree.
    if (FolderExists(installed)) return installed;
  }
#ifdef QVX_SOURCE_DATA_DIR
  // Run from a build tree: the data files are still in the source tree.
  const std::string sourceData = AddBackslash(QVX_SOURCE_DATA_DIR);
  if (FolderExists(sourceData)) return sourceData;
#endif
  // Empty when the executable's path is unknown; paths built on it are then relative to the
  // current folder.
  return exeFolder;
}

// Changes only A to Z, whatever the locale, so the bytes of UTF-8 names pass through intact.
std::string LowerAscii(std::string_view text) {
  std::string result(text);
  for (char& c : result) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return result;
}

std::string DataRoot(std::string_view productFolderName) {
  const std::string overridden = platform::GetDataRootOverride();
  // An override is the complete root: the product name is not appended, so all product names share
  // that folder.
  if (!overridden.empty()) return AddBackslash(overridden);
  std::string common;
  if (!GetCommonAppDataPath(common)) return ProgramFolder();
  std::string root = AddBackslash(common);
  if (!productFolderName.empty()) root += AddBackslash(LowerAscii(productFolderName));
  return root;
}

}  // namespace

std::string GetFolderPart(std::string_view path) {
  const std::size_t pos = LastSeparator(path);
  return pos == std::string_view::npos ? std::string() : std::string(path.substr(0, pos + 1));
}

std::string GetFileNamePart(std::string_view path) {
  const std::size_t pos = LastSeparator(path);
  return std::string(pos == std::string_view::npos ? path : path.substr(pos + 1));
}

std::string GetFileExtension(std::string_view path) {
  const std::size_t pos = path.rfind('.');
  return pos == std::string_view::npos ? std::string() : std::string(path.substr(pos));
}

std::string GetFileTitle(std::string_view path) {
  std::string name = GetFileNamePart(path);
  // The folder is cut off first, so dots in folder names do not count. A name that starts with a
  // dot, such as ".profile", gives "".
  const std::size_t dot = name.find('.');
  if (dot != std::string::npos) name.resize(dot);
  return name;
}

std::string AddBackslash(std::string_view path) {
  std::string result(path);
  if (!result.empty() && !IsSeparator(result.back())) result.push_back('/');
  return result;
}

std::string RemoveBackslash(std::string_view path) {
  // The root "/" becomes "", and "a//" becomes "a/".
  if (!path.empty() && IsSeparator(path.back())) path.remove_suffix(1);
  return std::string(path);
}

std::string AddSlash(std::string_view text) {
  std::string result(text);
  // A trailing '\' does not count here: "a\" becomes "a\/", where AddBackslash would leave it
  // alone.
  if (!result.empty() && result.back() != '/') result.push_back('/');
  return result;
}

std::string RemoveSlash(std::string_view text) {
  if (!text.empty() && text.back() == '/') text.remove_suffix(1);
  return std::string(text);
}

std::string GetProgramSubfolder(std::string_view folderName) {
  std::string result = ProgramFolder();
  if (!folderName.empty()) {
    result += folderName;
    result = AddBackslash(result);
  }
  return result;
}

std::string GetProgramFolderPath(std::string_view relativePath) {
  // ProgramFolder already ends with '/' unless it is empty, so relativePath should not start with
  // one.
  return ProgramFolder() + std::string(relativePath);
}

bool GetCommonAppDataPath(std::string& path) {
  // Relative values are ignored, so a stray setting cannot move the data under the current
  // folder.
  if (std::string xdg = platform::GetUserDataHome(); !xdg.empty()) {
    path = std::move(xdg);
    return true;
  }
  const std::string home = platform::GetHomeFolder();
  if (home.empty()) return false;
  // A home of "/" is dropped first, giving "/.local/share" and not "//.local/share".
  path = (home == "/" ? std::string() : home) + "/.local/share";
  return true;
}

std::string GetAppDataFolder(std::string_view productFolderName, std::string_view folderName) {
  std::string result = DataRoot(productFolderName);
  if (!folderName.empty()) {
    result += folderName;
    result = AddBackslash(result);
  }
  return result;
}

std::string GetAppDataFile(std::string_view productFolderName, std::string_view fileName) {
  return DataRoot(productFolderName) + std::string(fileName);
}

bool IsCompressedLog(std::string_view fileName) {
  // Only the last extension counts, so "ex.log.GZ" matches through ".gz". For "/a.gz/b" the
  // extension is ".gz/b", which does not match.
  const std::string ext = LowerAscii(GetFileExtension(fileName));
  return ext == ".zip" || ext == ".gz" || ext == ".bz2";
}

bool IsZipFile(std::string_view fileName) {
  return LowerAscii(GetFileExtension(fileName)) == ".zip";
}

}  // namespace qvx

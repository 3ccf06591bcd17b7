// Path texts: taking paths apart, folder separators, the program and data folders, log-file
// kinds. Stateless; safe to call from any thread.
//
// '/' is the folder separator; folder paths built here end with '/', file paths do not. When a
// path is taken apart, '\' counts as a separator too, so paths typed the Windows way still split.
#pragma once

#include <string>
#include <string_view>

namespace qvx {

// The text up to and including the last '/' or '\'; "" when there is none.
std::string GetFolderPart(std::string_view path);

// The text after the last '/' or '\'; the whole text when there is none.
std::string GetFileNamePart(std::string_view path);

// The text from the last '.' to the end, dot included; "" without a dot. The search does not
// stop at separators: "/a.b/c" gives ".b/c".
std::string GetFileExtension(std::string_view path);

// The file name part cut before its first dot: "/logs/ex.log.gz" gives "ex".
std::string GetFileTitle(std::string_view path);

// Appends the folder separator '/' unless the text is empty or already ends with a separator
// ('/' or '\'). "" stays "".
std::string AddBackslash(std::string_view path);

// Removes one trailing folder separator ('/' or '\'), if there is one.
std::string RemoveBackslash(std::string_view path);

// Appends '/' unless the text is empty or already ends with '/' (URLs and remote paths).
std::string AddSlash(std::string_view text);

// Removes one trailing '/', if there is one.
std::string RemoveSlash(std::string_view text);

// The program folder holding the default data, ending with '/': <prefix>/share/quorvex/ beside
// an installed program's bin/ folder, the source tree's data/ folder when the program runs from
// a build tree, else the running program's own folder. The name, and '/', is appended for a
// non-empty name: GetProgramSubfolder("Config") gives ".../Config/".
std::string GetProgramSubfolder(std::string_view folderName);

// The program folder followed by the relative path (existence is not checked).
std::string GetProgramFolderPath(std::string_view relativePath);

// The folder under which programs keep per-user data: $XDG_DATA_HOME when it is an absolute path,
// else ~/.local/share. Writes it without trailing '/' into path; false (path unchanged) when no
// home folder can be found.
bool GetCommonAppDataPath(std::string& path);

// A folder under the data root, ending with '/': the data root, and for a non-empty folder name
// that name and '/'. The data root is $QUORVEX_DATA when that is set and not empty, otherwise
// GetCommonAppDataPath, '/', the product folder name in lower case and '/'
// ("Quorvex" -> ~/.local/share/quorvex/). Without any home folder: the program folder.
std::string GetAppDataFolder(std::string_view productFolderName, std::string_view folderName);

// A file directly under the data root (as GetAppDataFolder with an empty folder name), without a
// trailing '/'.
std::string GetAppDataFile(std::string_view productFolderName, std::string_view fileName);

// True when the extension (GetFileExtension, ASCII case ignored) is ".zip", ".gz" or ".bz2".
bool IsCompressedLog(std::string_view fileName);

// True when the extension (ASCII case ignored) is ".zip".
bool IsZipFile(std::string_view fileName);

}  // namespace qvx

// Folder trees on disk: deleting, copying and moving a folder's entries, and creating a folder
// with its parents. Stateless; safe from any thread. Failures give false, never exceptions.
//
// Walks use open folder handles and never follow a symbolic link into a folder: a link is
// handled as a link, so no operation reaches outside the folders it was given. Paths are
// passed without a trailing '/'; an empty path is the current folder (callers guard against it).
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace qvx::platform {

// Deletes the files (and links) directly in folder for which matches(name) is true; sub-folders
// and files that cannot be deleted are skipped.
void DeleteMatchingFiles(const std::string& folder,
                         const std::function<bool(std::string_view)>& matches);

// Deletes every file and link in the folder; with recursive set, also empties and removes every
// sub-folder. The folder itself stays. Entries that cannot be deleted are skipped.
void EmptyFolder(const std::string& folder, bool recursive);

// Copies the files of source into target (created with its parents when missing). With
// failIfExists an existing target file stays; otherwise it is replaced whole (written beside it
// and renamed over it). Links to files are copied as their contents; links to folders are not
// followed; a folder copied into its own sub-folder is not entered again. False when source
// cannot be listed, target cannot be made, or (recursive) a sub-folder fails.
bool CopyFolderContents(const std::string& source, const std::string& target, bool recursive,
                        bool failIfExists);

// Moves every entry of source into target (created when missing), replacing existing files and
// copying across file systems when needed; then removes source, which stays when an entry could
// not be moved. False as for CopyFolderContents.
bool MoveFolderContents(const std::string& source, const std::string& target);

// Creates the folder and every missing parent (mode 0777 less the umask). True when the folder
// exists afterwards; "" and "/" count as existing.
bool CreateFolderWithParents(const std::string& path);

}  // namespace qvx::platform

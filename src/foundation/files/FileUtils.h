// File and folder tests, file times and stamps, and folder-tree copy, move, delete and create.
// Stateless; safe to call from any thread. Failures give "", 0, -1 or false, never exceptions.
//
// Every function first removes one trailing '/' from the path, so "dir/" and "dir" are the same
// folder. Only '/' separates folders here: on this file system '\' is an ordinary name byte.
// Names are compared case-sensitively, as the file system stores them. Tree walks
// never follow a symbolic link into a folder: a link is handled as a link, so no operation
// reaches outside the folders it was given.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qvx {

// True for an existing file (anything but a folder; a link counts by what it points to).
bool FileExists(std::string_view path);

// True for an existing folder (a link to a folder counts).
bool FolderExists(std::string_view path);

// True when anything exists there.
bool PathExists(std::string_view path);

// Size of the file in bytes; -1 for a folder or nothing.
int64_t GetFileSize64(std::string_view path);

// Last-write time in 100-nanosecond units since 1601-01-01 UTC; 0 for a folder or nothing.
uint64_t GetFileWriteTime(std::string_view path);

// Last-write time as a time value (seconds since 1970 UTC); 0 for a folder, nothing, or a time
// that does not fit a time value.
int32_t GetFileWriteTimeT(std::string_view path);

// "<size> <last-write seconds since 1970>", both signed decimal (the seconds 64 bits wide), e.g.
// "1024 1700000000". Callers store it to notice that a log file changed. "" for a folder or
// nothing.
std::string FileStampText(std::string_view path);

// The file's name without folder exactly as the file system stores it; "" for a folder or
// nothing.
std::string GetStoredFileName(std::string_view path);

// Deletes the files of one folder whose names match the wildcard mask in the path's last part
// (case-sensitive): "/var/tmp/rep/*.tmp". Only entries directly in that folder are touched:
// sub-folders are skipped and a link is removed itself, never what it points to. Files that
// cannot be deleted are skipped. A mask without a folder deletes nothing.
void DeleteFilesByMask(std::string_view maskPath);

// Deletes every file (and link) in the folder; with recursive set, also empties and removes
// every sub-folder. The folder itself stays. Links to folders are removed as links, never
// entered. Entries that cannot be deleted are skipped. An empty folder path deletes nothing.
void DeleteFolderTree(std::string_view folder, bool recursive);

// Copies the files of source into target, creating target when missing (false when that fails or
// source cannot be listed). With failIfExists an existing target file stays unchanged; otherwise
// it is replaced whole (written beside it and renamed over it, so a failed copy never leaves half
// a file). Files that cannot be copied are skipped. With recursive set, sub-folders are copied
// the same way; a sub-folder that fails makes the result false but the copying goes on. Links to
// files are copied as the files' contents; links to folders are not followed.
bool CopyFolderTree(std::string_view source, std::string_view target, bool recursive,
                    bool failIfExists);

// Moves every file and sub-folder of source into target (created when missing), replacing
// existing target files and copying across file systems when needed; then removes the source
// folder, which stays when an entry could not be moved. False as for CopyFolderTree.
bool MoveFolderTree(std::string_view source, std::string_view target);

// Creates the folder and every missing parent (mode 0777 less the umask). True when the folder
// exists afterwards; "" and "/" count as existing.
bool CreateFolderPath(std::string_view path);

}  // namespace qvx

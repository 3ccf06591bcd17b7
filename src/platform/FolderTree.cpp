#include "platform/FolderTree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <set>
#include <utility>
#include <vector>

namespace qvx::platform {
namespace {

// Closes a descriptor when it goes out of scope.
class Fd {
 public:
  explicit Fd(int fd = -1) noexcept : m_fd(fd) {}
  ~Fd() {
    if (m_fd >= 0) close(m_fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const noexcept { return m_fd; }
  bool ok() const noexcept { return m_fd >= 0; }
  int release() noexcept { return std::exchange(m_fd, -1); }
  void reset(int fd) noexcept {
    if (m_fd >= 0) close(m_fd);
    m_fd = fd;
  }

 private:
  int m_fd;
};

int OpenFolder(const std::string& path) {
  return open(path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// Opens a sub-folder without following a link, so a walk never leaves the tree it was given.
int OpenSubfolder(int parent, const char* name) {
  return openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Names of the folder's entries other than "." and "..". The whole list is read before the
// caller changes anything, so deleting or adding entries cannot disturb the listing.
bool ListFolder(int dirFd, std::vector<std::string>& names) {
  const int listFd = dup(dirFd);
  if (listFd < 0) return false;
  DIR* dir = fdopendir(listFd);
  if (dir == nullptr) {
    close(listFd);
    return false;
  }
  rewinddir(dir);
  while (dirent* entry = readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    names.emplace_back(name);
  }
  closedir(dir);
  return true;
}

bool StatAt(int dirFd, const std::string& name, struct stat& st, bool followLinks) {
  return fstatat(dirFd, name.c_str(), &st, followLinks ? 0 : AT_SYMLINK_NOFOLLOW) == 0;
}

using FolderId = std::pair<dev_t, ino_t>;

FolderId IdOf(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return {0, 0};
  return {st.st_dev, st.st_ino};
}

bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// A name for a temporary file beside the target that no other copy in this process or another
// one uses at the same time.
std::string TempName() {
  static std::atomic<unsigned> counter{0};
  return ".qvxcopy-" + std::to_string(getpid()) + "-" + std::to_string(counter++) + ".tmp";
}

// Puts the finished temporary file in place under name. Without replace an existing entry
// wins: a hard link fails when the name exists; file systems without hard links get a checked
// rename instead.
bool PlaceFile(int dir, const std::string& temp, const std::string& name, bool replace) {
  if (replace) return renameat(dir, temp.c_str(), dir, name.c_str()) == 0;
  if (linkat(dir, temp.c_str(), dir, name.c_str(), 0) == 0) {
    unlinkat(dir, temp.c_str(), 0);
    return true;
  }
  if (errno == EEXIST) return false;
  struct stat st {};
  if (fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return false;
  return renameat(dir, temp.c_str(), dir, name.c_str()) == 0;
}

// Copies the regular file name of srcDir to name in dstDir, keeping its times; its permission
// bits are kept too, narrowed by the umask. The data goes to a temporary file that is then put in
// place, so a failed or interrupted copy never leaves half a file under the target's name. With
// failIfExists an existing target stays as it is and the copy fails.
bool CopyFileAt(int srcDir, const std::string& name, int dstDir, bool failIfExists) {
  struct stat existing {};
  if (failIfExists && fstatat(dstDir, name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
    return false;
  }
  // O_NONBLOCK so a fifo swapped in after the caller's check cannot hang the open.
  Fd in(openat(srcDir, name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!in.ok()) return false;
  struct stat st {};
  if (fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;

  std::string temp;
  Fd out;
  for (int attempt = 0; attempt < 8 && !out.ok(); ++attempt) {
    temp = TempName();
    out.reset(openat(dstDir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                     st.st_mode & 0777));
    if (!out.ok() && errno != EEXIST) break;
  }
  if (!out.ok()) return false;

  bool good = true;
  std::vector<char> buffer(1 << 16);
  for (;;) {
    const ssize_t n = read(in.get(), buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      good = false;
      break;
    }
    if (n == 0) break;
    if (!WriteAll(out.get(), buffer.data(), static_cast<std::size_t>(n))) {
      good = false;
      break;
    }
  }
  if (good) {
    const timespec times[2] = {st.st_atim, st.st_mtim};
    futimens(out.get(), times);
  }
  // A failed close can mean the data never reached the disk.
  if (close(out.release()) != 0) good = false;
  if (good) good = PlaceFile(dstDir, temp, name, !failIfExists);
  if (!good) unlinkat(dstDir, temp.c_str(), 0);
  return good;
}

// Moves a link that cannot be renamed across file systems by creating the same link there.
bool CopyLinkAt(int srcDir, const std::string& name, int dstDir) {
  std::vector<char> target(PATH_MAX + 1);
  const ssize_t n = readlinkat(srcDir, name.c_str(), target.data(), target.size() - 1);
  if (n < 0 || static_cast<std::size_t>(n) >= target.size() - 1) return false;
  target[static_cast<std::size_t>(n)] = '\0';
  for (int attempt = 0; attempt < 8; ++attempt) {
    const std::string temp = TempName();
    if (symlinkat(target.data(), dstDir, temp.c_str()) == 0) {
      if (renameat(dstDir, temp.c_str(), dstDir, name.c_str()) == 0) return true;
      unlinkat(dstDir, temp.c_str(), 0);
      return false;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

// Opens (creating it when missing) the sub-folder name of dstDir; never through a link.
int OpenOrCreateSubfolder(int dstDir, const std::string& name) {
  if (mkdirat(dstDir, name.c_str(), 0777) != 0 && errno != EEXIST) return -1;
  return OpenSubfolder(dstDir, name.c_str());
}

void EmptyFolderAt(int dirFd, bool recursive) {
  std::vector<std::string> names;
  if (!ListFolder(dirFd, names)) return;
  for (const std::string& name : names) {
    struct stat st {};
    if (!StatAt(dirFd, name, st, false)) continue;
    if (!S_ISDIR(st.st_mode)) {
      unlinkat(dirFd, name.c_str(), 0);
    } else if (recursive) {
      Fd sub(OpenSubfolder(dirFd, name.c_str()));
      if (!sub.ok()) continue;
      EmptyFolderAt(sub.get(), true);
      unlinkat(dirFd, name.c_str(), AT_REMOVEDIR);
    }
  }
}

// Folders written to during one copy or move. A source folder found among them is the target
// tree itself (copying a folder into its own sub-folder) and is skipped, so the walk ends.
using FolderSet = std::set<FolderId>;

bool CopyTreeAt(int srcDir, int dstDir, bool recursive, bool failIfExists, FolderSet& targets) {
  std::vector<std::string> names;
  if (!ListFolder(srcDir, names)) return false;
  bool result = true;
  for (const std::string& name : names) {
    struct stat st {};
    if (!StatAt(srcDir, name, st, false)) continue;
    if (S_ISDIR(st.st_mode)) {
      if (!recursive || targets.count({st.st_dev, st.st_ino}) != 0) continue;
      Fd src(OpenSubfolder(srcDir, name.c_str()));
      Fd dst(OpenOrCreateSubfolder(dstDir, name));
      if (!src.ok() || !dst.ok()) {
        result = false;
        continue;
      }
      targets.insert(IdOf(dst.get()));
      if (!CopyTreeAt(src.get(), dst.get(), true, failIfExists, targets)) result = false;
    } else if (S_ISREG(st.st_mode) ||
               (S_ISLNK(st.st_mode) && StatAt(srcDir, name, st, true) && S_ISREG(st.st_mode))) {
      CopyFileAt(srcDir, name, dstDir, failIfExists);
    }
  }
  return result;
}

bool MoveTreeAt(int srcDir, int dstDir, FolderSet& targets) {
  std::vector<std::string> names;
  if (!ListFolder(srcDir, names)) return false;
  bool result = true;
  for (const std::string& name : names) {
    struct stat st {};
    if (!StatAt(srcDir, name, st, false)) continue;
    if (S_ISDIR(st.st_mode)) {
      if (targets.count({st.st_dev, st.st_ino}) != 0) continue;
      // A folder the target lacks (or holds only empty) moves in one step; otherwise its
      // entries are merged into the target's folder one by one.
      if (renameat(srcDir, name.c_str(), dstDir, name.c_str()) == 0) continue;
      bool moved = false;
      {
        Fd src(OpenSubfolder(srcDir, name.c_str()));
        Fd dst(OpenOrCreateSubfolder(dstDir, name));
        if (src.ok() && dst.ok()) {
          targets.insert(IdOf(dst.get()));
          moved = MoveTreeAt(src.get(), dst.get(), targets);
        }
      }
      if (!moved) result = false;
      unlinkat(srcDir, name.c_str(), AT_REMOVEDIR);  // fails quietly when something stayed
      continue;
    }
    if (renameat(srcDir, name.c_str(), dstDir, name.c_str()) == 0) continue;
    if (errno != EXDEV) continue;
    bool copied = false;
    if (S_ISREG(st.st_mode)) {
      copied = CopyFileAt(srcDir, name, dstDir, false);
    } else if (S_ISLNK(st.st_mode)) {
      copied = CopyLinkAt(srcDir, name, dstDir);
    }
    if (copied) unlinkat(srcDir, name.c_str(), 0);
  }
  return result;
}

bool IsFolder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Opens the target folder of a copy or move, creating it with its parents when missing.
int OpenTarget(const std::string& target) {
  if (!IsFolder(target) && !CreateFolderWithParents(target)) return -1;
  return OpenFolder(target);
}

}  // namespace

void DeleteMatchingFiles(const std::string& folder,
                         const std::function<bool(std::string_view)>& matches) {
  Fd dir(OpenFolder(folder));
  if (!dir.ok()) return;
  std::vector<std::string> names;
  if (!ListFolder(dir.get(), names)) return;
  for (const std::string& name : names) {
    if (!matches(name)) continue;
    struct stat st {};
    if (!StatAt(dir.get(), name, st, false) || S_ISDIR(st.st_mode)) continue;
    unlinkat(dir.get(), name.c_str(), 0);
  }
}

void EmptyFolder(const std::string& folder, bool recursive) {
  Fd dir(OpenFolder(folder));
  if (!dir.ok()) return;
  EmptyFolderAt(dir.get(), recursive);
}

bool CopyFolderContents(const std::string& source, const std::string& target, bool recursive,
                        bool failIfExists) {
  Fd src(OpenFolder(source));
  if (!src.ok()) return false;
  Fd dst(OpenTarget(target));
  if (!dst.ok()) return false;
  FolderSet targets{IdOf(dst.get())};
  return CopyTreeAt(src.get(), dst.get(), recursive, failIfExists, targets);
}

bool MoveFolderContents(const std::string& source, const std::string& target) {
  bool result = false;
  {
    Fd src(OpenFolder(source));
    if (!src.ok()) return false;
    Fd dst(OpenTarget(target));
    if (!dst.ok()) return false;
    FolderSet targets{IdOf(dst.get())};
    result = MoveTreeAt(src.get(), dst.get(), targets);
  }
  rmdir(source.c_str());  // fails quietly when an entry stayed behind
  return result;
}

bool CreateFolderWithParents(const std::string& path) {
  std::string folder(path);
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  if (folder.empty() || folder == "/") return true;
  if (IsFolder(folder)) return true;
  const std::size_t slash = folder.rfind('/');
  if (slash != std::string::npos && slash > 0) {
    if (!CreateFolderWithParents(folder.substr(0, slash))) return false;
  }
  mkdir(folder.c_str(), 0777);
  return IsFolder(folder);  // also true when another process created it meanwhile
}

}  // namespace qvx::platform

#include "platform/zip/SpooledZipWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/Guid.h"

namespace qvx::platform {
namespace {

constexpr zip_uint32_t kDeflateLevel = 6;

std::error_code Errno(int e) { return std::error_code(e, std::generic_category()); }

std::string FolderOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// An unnamed file in folder that vanishes when closed; where the file system cannot make one,
// a named file that is unlinked at once.
int OpenUnnamedFile(const std::string& folder, std::error_code& ec) {
#ifdef O_TMPFILE
  int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
    ec = Errno(errno);
    return -1;
  }
#endif
  std::string name = folder + "/.spool-XXXXXX";
  int fd2 = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd2 < 0) {
    ec = Errno(errno);
    return -1;
  }
  ::unlink(name.c_str());
  return fd2;
}

// A name beside target that no other file has, so two runs never share a temporary package.
bool TemporaryNameBeside(const std::string& target, std::string& name, std::error_code& ec) {
  std::array<uint8_t, 16> guid{};
  if (!NewRandomGuid(guid)) {
    ec = std::make_error_code(std::errc::io_error);
    return false;
  }
  static const char kHex[] = "0123456789abcdef";
  std::string suffix;
  for (int i = 0; i < 8; ++i) {
    suffix += kHex[guid[i] >> 4];
    suffix += kHex[guid[i] & 15];
  }
  const std::string folder = FolderOf(target);
  const auto slash = target.find_last_of('/');
  const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  name = (folder == "/" ? std::string() : folder) + "/." + base + "." + suffix + ".tmp";
  return true;
}

std::error_code ZipErrorOf(zip_error_t* error) {
  const int sys = zip_error_code_system(error);
  if (zip_error_system_type(error) == ZIP_ET_SYS && sys != 0) return Errno(sys);
  return std::make_error_code(std::errc::io_error);
}

}  // namespace

CSpooledZipWriter::~CSpooledZipWriter() { Abandon(); }

bool CSpooledZipWriter::Begin(const std::string& targetPath, const std::string& entryName,
                              std::error_code& ec) {
  Abandon();
  const int fd = OpenUnnamedFile(FolderOf(targetPath), ec);
  if (fd < 0) return false;
  m_spool.Adopt(fd);
  m_targetPath = targetPath;
  m_entryName = entryName;
  return true;
}

bool CSpooledZipWriter::Write(std::string_view data) { return m_spool.Write(data); }

void CSpooledZipWriter::Abandon() {
  if (m_spool.IsOpen()) m_spool.Close();  // the unnamed spool vanishes with its descriptor
}

bool CSpooledZipWriter::Commit(std::error_code& ec) {
  if (!m_spool.IsOpen()) {
    ec = std::make_error_code(std::errc::bad_file_descriptor);
    return false;
  }
  if (!m_spool.Flush()) {
    ec = m_spool.Error();
    Abandon();
    return false;
  }
  // libzip reads the spool through a stream of its own, which it closes with the archive.
  const int readFd = ::dup(m_spool.Fd());
  Abandon();
  if (readFd < 0) {
    ec = Errno(errno);
    return false;
  }
  FILE* spool = ::fdopen(readFd, "rb");
  if (spool == nullptr) {
    ec = Errno(errno);
    ::close(readFd);
    return false;
  }
  std::rewind(spool);

  std::string tempPath;
  if (!TemporaryNameBeside(m_targetPath, tempPath, ec)) {
    std::fclose(spool);
    return false;
  }
  int zerr = 0;
  zip_t* archive = zip_open(tempPath.c_str(), ZIP_CREATE | ZIP_EXCL, &zerr);
  if (archive == nullptr) {
    zip_error_t error;
    zip_error_init_with_code(&error, zerr);
    ec = ZipErrorOf(&error);
    zip_error_fini(&error);
    std::fclose(spool);
    return false;
  }
  zip_source_t* source = zip_source_filep(archive, spool, 0, -1);
  if (source == nullptr) {
    ec = ZipErrorOf(zip_get_error(archive));
    std::fclose(spool);
    zip_discard(archive);
    return false;
  }
  const zip_int64_t index =
      zip_file_add(archive, m_entryName.c_str(), source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
  if (index < 0) {
    ec = ZipErrorOf(zip_get_error(archive));
    zip_source_free(source);
    zip_discard(archive);
    return false;
  }
  if (zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE,
                               kDeflateLevel) != 0) {
    ec = ZipErrorOf(zip_get_error(archive));
    zip_discard(archive);
    return false;
  }
  // libzip writes the archive to a temporary file of its own and renames it to tempPath only
  // when everything went out; on failure it removes its file.
  if (zip_close(archive) != 0) {
    ec = ZipErrorOf(zip_get_error(archive));
    zip_discard(archive);
    ::unlink(tempPath.c_str());
    return false;
  }
  if (::rename(tempPath.c_str(), m_targetPath.c_str()) != 0) {
    ec = Errno(errno);
    ::unlink(tempPath.c_str());
    return false;
  }
  return true;
}

}  // namespace qvx::platform

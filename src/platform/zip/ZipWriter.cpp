/*
 * Queues archive entries in memory and writes them out in a single pass. Begin, AddFile and
 * AddData only fill the queue; Commit moves it into locals, hands the entries to libzip under a
 * temporary name and then renames the result over the target. libzip reads the entry bytes when
 * zip_close runs, so the queued strings and files must last until that call returns. Error paths
 * after the archive is opened release it and remove the temporary file.
 */
#include "platform/zip/ZipWriter.h"

#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstdio>

#include "platform/Guid.h"

namespace qvx::platform {
namespace {

constexpr zip_uint32_t kDeflateLevel = 6;

// Keeps the errno only where libzip marks the error as a system one; its other codes become
// io_error.
std::error_code ZipErrorOf(zip_error_t* error) {
  const int sys = zip_error_code_system(error);
  if (zip_error_system_type(error) == ZIP_ET_SYS && sys != 0) {
    return std::error_code(sys, std::generic_category());
  }
  return std::make_error_code(std::errc::io_error);
}

// A name beside target that no other writer picks: ".<name>.<random hex>.tmp".
std::string TemporaryPathFor(const std::string& target) {
  static constexpr char kHex[] = "0123456789abcdef";
  unsigned char random[8] = {};
  FillRandomBytes(random, sizeof random);
  std::string suffix;
  for (unsigned char b : random) {
    suffix += kHex[b >> 4];
    suffix += kHex[b & 15];
  }
  // Staying in the target's folder keeps the later rename on one file system. "/a/b.zip" becomes
  // "/a/.b.zip.", sixteen hex digits and ".tmp"; a bare "b.zip" has no folder part.
  const std::size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  return folder + "." + name + "." + suffix + ".tmp";
}

}  // namespace

CZipWriter::~CZipWriter() { Abandon(); }

void CZipWriter::Begin(const std::string& targetPath) {
  m_targetPath = targetPath;
  m_entries.clear();
  m_ownerOnly = false;
}

void CZipWriter::AddFile(const std::string& localPath, const std::string& entryName) {
  m_entries.push_back({localPath, entryName, false, {}});
}

void CZipWriter::AddData(const std::string& entryName, std::string data) {
  m_entries.push_back({"", entryName, true, std::move(data)});
}

void CZipWriter::Abandon() {
  m_entries.clear();
  m_targetPath.clear();
}

bool CZipWriter::Commit(std::error_code& ec) {
  ec.clear();
  const std::string target = m_targetPath;
  const std::vector<Entry> entries = std::move(m_entries);
  const bool ownerOnly = m_ownerOnly;
  Abandon();
  m_ownerOnly = false;
  if (target.empty() || entries.empty()) {
    ec = std::make_error_code(std::errc::invalid_argument);
    return false;
  }
  const std::string tempPath = TemporaryPathFor(target);
  int zerr = 0;
  zip_t* archive = zip_open(tempPath.c_str(), ZIP_CREATE | ZIP_EXCL, &zerr);
  if (archive == nullptr) {
    zip_error_t error;
    // Takes the system error from the current errno, so nothing that may change errno can stand
    // between zip_open and this call.
    zip_error_init_with_code(&error, zerr);
    ec = ZipErrorOf(&error);
    zip_error_fini(&error);
    return false;
  }
  const auto fail = [&](zip_error_t* error) {
    // The error belongs to the archive, so it is translated before zip_discard frees both.
    ec = ZipErrorOf(error);
    zip_discard(archive);
    std::remove(tempPath.c_str());
    return false;
  };
  for (const Entry& entry : entries) {
    zip_source_t* source = nullptr;
    if (entry.inMemory) {
      // With 0 as the last argument libzip neither copies nor frees the bytes; entries owns them
      // until after zip_close.
      source = zip_source_buffer(archive, entry.data.data(), entry.data.size(), 0);
    } else {
      // Only regular files are read: a link or a device in an entry's place fails the archive.
      struct stat facts {};
      const bool found = ::lstat(entry.localPath.c_str(), &facts) == 0;
      if (!found || !S_ISREG(facts.st_mode)) {
        const int err = found ? EINVAL : errno;
        zip_discard(archive);
        std::remove(tempPath.c_str());
        ec = std::error_code(err, std::generic_category());
        return false;
      }
      source = zip_source_file(archive, entry.localPath.c_str(), 0, -1);
    }
    if (source == nullptr) return fail(zip_get_error(archive));
    const zip_int64_t index =
        zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      // libzip takes over the source only when the add succeeds, so here it must still be freed.
      zip_source_free(source);
      return fail(zip_get_error(archive));
    }
    if (zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE,
                                 kDeflateLevel) != 0) {
      return fail(zip_get_error(archive));
    }
  }
  // Compressing and writing happen here. A failed close leaves the archive open, which lets fail
  // read its error and discard it.
  if (zip_close(archive) != 0) return fail(zip_get_error(archive));
  if (ownerOnly && ::chmod(tempPath.c_str(), S_IRUSR | S_IWUSR) != 0) {
    ec = std::error_code(errno, std::generic_category());
    std::remove(tempPath.c_str());
    return false;
  }
  if (std::rename(tempPath.c_str(), target.c_str()) != 0) {
    ec = std::error_code(errno, std::generic_category());
    std::remove(tempPath.c_str());
    return false;
  }
  return true;
}

}  // namespace qvx::platform

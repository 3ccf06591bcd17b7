// COutputFile: a file written once from start to end through a large buffer (report files), and
// OpenOutputFile, the open every report file goes through. One object is used by one thread at a
// time; OpenOutputFile is thread-safe.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <system_error>

namespace qvx::platform {

// Opens path for writing from its start (created with mode 0666 less the umask when missing,
// emptied when it exists), never through a symbolic link: when the last part of path is a link,
// the open fails with ELOOP and the link and its target stay as they are, so a link planted in a
// report folder cannot make a report file overwrite another file. Returns the descriptor
// (close-on-exec, owned by the caller), or -1 with ec set (ELOOP, ENOENT for a missing folder,
// EACCES, EISDIR ...).
int OpenOutputFile(const std::string& path, std::error_code& ec);

// Copies the file at source (a link there is followed) to target, written as OpenOutputFile
// opens it, so never through a link at target. False with ec set when source cannot be read or
// target cannot be written (a partly written target may stay).
bool CopyToOutputFile(const std::string& source, const std::string& target, std::error_code& ec);

class COutputFile {
 public:
  COutputFile() = default;
  // Closes the file if still open; errors are lost then (call Close to see them).
  ~COutputFile();
  COutputFile(const COutputFile&) = delete;
  COutputFile& operator=(const COutputFile&) = delete;

  // Creates the file (an existing one is emptied) for writing with OpenOutputFile, so never
  // through a link. False with ec set when it cannot be created (ELOOP for a link, ENOENT for a
  // missing folder, EACCES, EISDIR ...).
  bool Create(const std::string& path, std::error_code& ec);
  // Takes over an open descriptor (e.g. an unnamed temporary file) for writing; it is closed
  // with the object.
  void Adopt(int fd);
  // Appends bytes. After the first failure (ENOSPC, EFBIG ...) every later call returns false
  // too and Error() tells why.
  bool Write(std::string_view data);
  // Writes out the buffer; false and Error() set on a failure.
  bool Flush();
  // Flushes and closes; false when any write, the flush or the close failed.
  bool Close();
  bool IsOpen() const { return m_fd >= 0; }
  // The descriptor (still owned by this object), -1 when closed.
  int Fd() const { return m_fd; }
  const std::error_code& Error() const { return m_error; }

 private:
  bool WriteOut(const char* data, std::size_t size);

  int m_fd = -1;
  std::string m_buffer;
  std::error_code m_error;
};

}  // namespace qvx::platform

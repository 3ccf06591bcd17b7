// COutputFile: a file written once from start to end through a large buffer (report files).
// One object is used by one thread at a time.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <system_error>

namespace qvx::platform {

class COutputFile {
 public:
  COutputFile() = default;
  // Closes the file if still open; errors are lost then (call Close to see them).
  ~COutputFile();
  COutputFile(const COutputFile&) = delete;
  COutputFile& operator=(const COutputFile&) = delete;

  // Creates the file (an existing one is replaced) for writing. False with ec set when it
  // cannot be created (ENOENT for a missing folder, EACCES, EISDIR ...).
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

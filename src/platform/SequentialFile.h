// CSequentialFile: a file read once from start to end, such as a log that its server may still
// be writing. One object is used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <system_error>

namespace qvx::platform {

class CSequentialFile {
 public:
  CSequentialFile() = default;
  ~CSequentialFile();
  CSequentialFile(const CSequentialFile&) = delete;
  CSequentialFile& operator=(const CSequentialFile&) = delete;

  // Opens the file read-only (writers may go on writing it) and tells the system it will be
  // read in order. False with ec set when it cannot be opened; EISDIR for a folder.
  bool Open(const std::string& path, std::error_code& ec);
  // Reads up to size bytes: the count, 0 only at the end; nothing, with ec set, on a read error.
  std::optional<std::size_t> Read(char* buffer, std::size_t size, std::error_code& ec);
  // The file's size when it was opened.
  int64_t Size() const { return m_size; }

 private:
  int m_fd = -1;
  int64_t m_size = 0;
};

}  // namespace qvx::platform

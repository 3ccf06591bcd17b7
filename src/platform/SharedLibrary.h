// CSharedLibrary: a shared library loaded by absolute path (never through the search path) and
// the addresses of its exported functions. One thread loads; the handle may then be read from
// any thread.
#pragma once

#include <string>

namespace qvx::platform {

class CSharedLibrary {
 public:
  CSharedLibrary() = default;
  CSharedLibrary(const CSharedLibrary&) = delete;
  CSharedLibrary& operator=(const CSharedLibrary&) = delete;
  // Keeps the library loaded unless Close was called: code of a loaded library may still be in
  // use by objects it handed out.
  ~CSharedLibrary() = default;

  // Loads the library at path, which must be absolute; false with the loader's message in
  // error when it is relative or cannot be loaded.
  bool Open(const std::string& path, std::string& error);
  // The address of the exported symbol, or null (also when nothing is open).
  void* Symbol(const char* name) const;
  // Releases the library; its symbols must no longer be used.
  void Close();
  bool IsOpen() const { return m_handle != nullptr; }

 private:
  void* m_handle = nullptr;
};

// The absolute path of the shared library whose code holds the address, or "" when the address
// lies in the running program itself (or in no loaded file).
std::string GetSharedLibraryPathOf(const void* address);

}  // namespace qvx::platform

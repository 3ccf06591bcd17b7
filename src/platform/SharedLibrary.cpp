/*
 * Wraps dlopen, dlsym and dlclose around one handle, and maps a code address back to its library
 * file. Open drops the earlier library before checking the new path, so after a failure nothing is
 * open.
 */
#include "platform/SharedLibrary.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#include "platform/DataFolders.h"

namespace qvx::platform {

bool CSharedLibrary::Open(const std::string& path, std::string& error) {
  Close();
  if (path.empty() || path[0] != '/') {
    error = "not an absolute path: " + path;
    return false;
  }
  // RTLD_LOCAL keeps the library's symbols out of the global scope of the process.
  m_handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (m_handle == nullptr) {
    const char* message = dlerror();
    error = message != nullptr ? message : "cannot load " + path;
    return false;
  }
  return true;
}

void* CSharedLibrary::Symbol(const char* name) const {
  if (m_handle == nullptr) return nullptr;
  return dlsym(m_handle, name);
}

void CSharedLibrary::Close() {
  if (m_handle != nullptr) dlclose(m_handle);
  m_handle = nullptr;
}

std::string GetSharedLibraryPathOf(const void* address) {
  Dl_info info{};
  // The loader may report the main program by the name it was started with, so a name without a
  // leading '/' counts as no library.
  if (dladdr(address, &info) == 0 || info.dli_fname == nullptr || info.dli_fname[0] != '/') {
    return {};
  }
  char resolved[PATH_MAX];
  if (realpath(info.dli_fname, resolved) == nullptr) return {};
  const std::string path = resolved;
  return path == GetExecutablePath() ? std::string() : path;
}

}  // namespace qvx::platform

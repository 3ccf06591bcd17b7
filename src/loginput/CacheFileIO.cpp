/*
 * Builds the cache folder paths and moves whole files between disk and strings; failure shows only
 * in the return value, as the error code is dropped.
 */
#include "loginput/CacheFileIO.h"

#include <system_error>

#include "foundation/files/FileUtils.h"
#include "foundation/options/OptionsPreparer.h"
#include "platform/AtomicFile.h"
#include "platform/WholeFile.h"

namespace qvx::cachefile {

std::string WithSlash(std::string_view folder) {
  std::string text(folder);
  // A trailing backslash also counts as an ending, so no second separator is added.
  if (text.empty() || (text.back() != '/' && text.back() != '\\')) text += '/';
  return text;
}

std::string DefaultFolder() { return WithSlash(GetDataPath("LogCache")); }

std::optional<std::string> ReadWholeFile(const std::string& path) {
  std::string data;
  std::error_code ec;
  if (!platform::ReadWholeFile(path, data, ec)) return std::nullopt;
  return data;
}

bool WriteWholeFile(const std::string& path, std::string_view data, std::string& stamp) {
  std::error_code ec;
  if (!platform::WriteFileAtomically(path, data, ec)) return false;
  // Taken after the replacement, so it describes the new file; a failed write leaves stamp
  // untouched.
  stamp = FileStampText(path);
  return true;
}

}  // namespace qvx::cachefile

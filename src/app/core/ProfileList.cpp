/*
 * Turns a folder of profile files into a list sorted by name, setting unusable files apart with a
 * reason. Fill gathers the file names first, then has ProfileFileProblem check each one before a
 * CProfile is built and loaded from it.
 */
#include "app/core/ProfileList.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "app/core/ProgramOptions.h"
#include "foundation/files/IniFile.h"
#include "foundation/options/OptionsPreparer.h"
#include "foundation/text/TextUtils.h"
#include "platform/WholeFile.h"
#include "profile/filters/Filter.h"

namespace qvx {

void CProfileList::Fill() { Fill(GetDataPath("Profiles")); }

namespace {

// Why the file at path holds no usable profile, or empty text when it does.
std::string ProfileFileProblem(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (ec) return ec.message();
  // Catches a folder whose name ends in ".pfl".
  if (!fs::is_regular_file(status)) return "it is not a file";
  std::string text;
  if (!platform::ReadWholeFile(path, text, ec)) return ec.message();
  if (text.find_first_not_of(" \t\r\n") == std::string::npos) return "the file is empty";
  // Read as the profile itself reads it.
  CIniFile ini(path);
  if (!ini.ReadFile()) return "the file cannot be read";
  if (ini.FindValue(ini.FindSection("Profile"), "Name") < 0) {
    return "the file holds no profile settings";
  }
  return {};
}

}  // namespace

void CProfileList::Fill(const std::string& folder) {
  namespace fs = std::filesystem;
  // A refill destroys the earlier profiles, so pointers taken from Profiles() do not survive it.
  m_profiles.clear();
  m_unreadable.clear();
  m_unreadableFolder.clear();
  std::vector<std::string> files;
  std::error_code ec;
  // An error ends the loop, but the names gathered until then are still loaded.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // The length test skips a file named just ".pfl", which would leave an empty id. The ending is
    // matched by case, so "Shop.PFL" is passed over.
    if (name.size() > 4 && name.ends_with(".pfl")) files.push_back(it->path().string());
  }
  if (ec && ec != std::errc::no_such_file_or_directory) m_unreadableFolder = folder;
  // The directory's own order is arbitrary; file-name order makes equal names list the same way
  // on every run.
  std::sort(files.begin(), files.end());
  const CountryCodeLookup countryCodes = CountryCodesOf(m_program.options.domains);
  for (const std::string& path : files) {
    const std::string problem = ProfileFileProblem(path);
    if (!problem.empty()) {
      const std::string name = fs::path(path).filename().string();
      m_unreadable.push_back({path, name.substr(0, name.size() - 4), problem});
      continue;
    }
    auto profile = std::make_unique<CProfile>(m_program.options, &m_program.tableDefinitions);
    profile->LoadFromFile(path, &countryCodes);
    m_profiles.push_back(std::move(profile));
  }
  // Must be stable: if a.pfl holds "shop" and b.pfl holds "Shop", the names compare equal and only
  // the earlier file-name sort keeps a.pfl first.
  std::stable_sort(m_profiles.begin(), m_profiles.end(),
                   [](const std::unique_ptr<CProfile>& a, const std::unique_ptr<CProfile>& b) {
                     return StrICmpAscii(std::string_view(a->Name), std::string_view(b->Name)) < 0;
                   });
}

}  // namespace qvx

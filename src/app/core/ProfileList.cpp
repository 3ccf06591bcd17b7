#include "app/core/ProfileList.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "app/core/ProgramOptions.h"
#include "foundation/options/OptionsPreparer.h"
#include "foundation/text/TextUtils.h"
#include "profile/filters/Filter.h"

namespace qvx {

void CProfileList::Fill() { Fill(GetDataPath("Profiles")); }

void CProfileList::Fill(const std::string& folder) {
  namespace fs = std::filesystem;
  m_profiles.clear();
  std::vector<std::string> files;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code kindError;
    const std::string name = it->path().filename().string();
    if (name.size() > 4 && name.ends_with(".pfl") && it->is_regular_file(kindError)) {
      files.push_back(it->path().string());
    }
  }
  // The directory's own order is arbitrary; file-name order makes equal names list the same way
  // on every run.
  std::sort(files.begin(), files.end());
  const CountryCodeLookup countryCodes = CountryCodesOf(m_program.options.domains);
  for (const std::string& path : files) {
    auto profile = std::make_unique<CProfile>(m_program.options, &m_program.tableDefinitions);
    profile->LoadFromFile(path, &countryCodes);
    m_profiles.push_back(std::move(profile));
  }
  std::stable_sort(m_profiles.begin(), m_profiles.end(),
                   [](const std::unique_ptr<CProfile>& a, const std::unique_ptr<CProfile>& b) {
                     return StrICmpAscii(std::string_view(a->Name), std::string_view(b->Name)) < 0;
                   });
}

}  // namespace qvx

/*
 * Reads code=name lines into two key-ordered lists, one of all codes and one of aliases, and
 * answers name, alias and country questions from them. During a load the first two-letter code of
 * a name becomes its primary and later ones store U+0001 plus that primary, so finding a name
 * takes at most two searches. The US state map is separate: the constructor fills it from constant
 * rows and clearing the domains leaves it alone. Loading adds to the lists, so a reload needs
 * Clear first.
 */
#include "foundation/rules/Domains.h"

#include <cstring>
#include <sstream>

#include "foundation/text/TextUtils.h"
#include "platform/WholeFile.h"

namespace qvx {

namespace {

// Every US postal code with its name; the territories and mail regions of kSkippedStateCodes
// are listed so the table says what it leaves out.
constexpr UsStateRow kStateRows[] = {
    {"AA", "Armed Forces Americas"},
    {"AE", "Armed Forces Europe, Middle East, & Canada"},
    {"AK", "Alaska"},
    {"AL", "Alabama"},
    {"AP", "Armed Forces Pacific"},
    {"AR", "Arkansas"},
    {"AS", "American Samoa"},
    {"AZ", "Arizona"},
    {"CA", "California"},
    {"CO", "Colorado"},
    {"CT", "Connecticut"},
    {"DC", "District of Columbia"},
    {"DE", "Delaware"},
    {"FL", "Florida"},
    {"FM", "Federated States of Micronesia"},
    {"GA", "Georgia"},
    {"GU", "Guam"},
    {"HI", "Hawaii"},
    {"IA", "Iowa"},
    {"ID", "Idaho"},
    {"IL", "Illinois"},
    {"IN", "Indiana"},
    {"KS", "Kansas"},
    {"KY", "Kentucky"},
    {"LA", "Louisiana"},
    {"MA", "Massachusetts"},
    {"MD", "Maryland"},
    {"ME", "Maine"},
    {"MH", "Marshall Islands"},
    {"MI", "Michigan"},
    {"MN", "Minnesota"},
    {"MO", "Missouri"},
    {"MP", "Northern Mariana Islands"},
    {"MS", "Mississippi"},
    {"MT", "Montana"},
    {"NC", "North Carolina"},
    {"ND", "North Dakota"},
    {"NE", "Nebraska"},
    {"NH", "New Hampshire"},
    {"NJ", "New Jersey"},
    {"NM", "New Mexico"},
    {"NV", "Nevada"},
    {"NY", "New York"},
    {"OH", "Ohio"},
    {"OK", "Oklahoma"},
    {"OR", "Oregon"},
    {"PA", "Pennsylvania"},
    {"PR", "Puerto Rico"},
    {"PW", "Palau"},
    {"RI", "Rhode Island"},
    {"SC", "South Carolina"},
    {"SD", "South Dakota"},
    {"TN", "Tennessee"},
    {"TX", "Texas"},
    {"UT", "Utah"},
    {"VA", "Virginia"},
    {"VI", "Virgin Islands"},
    {"VT", "Vermont"},
    {"WA", "Washington"},
    {"WV", "West Virginia"},
    {"WI", "Wisconsin"},
    {"WY", "Wyoming"},
};
// 62 is the 51 rows the state map keeps plus the 11 skipped codes; a row added or lost by accident
// stops the build.
static_assert(sizeof(kStateRows) / sizeof(kStateRows[0]) == 62);

std::string_view TrimView(std::string_view text) {
  while (!text.empty() && IsSpaceAscii(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsSpaceAscii(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

std::span<const UsStateRow> GetUsStateTable() { return kStateRows; }

CDomains::CDomains() { LoadStateCodes(); }

void CDomains::LoadStateCodes() {
  m_states.clear();
  m_states.reserve(83);
  const std::string_view skipped = kSkippedStateCodes;
  for (const UsStateRow& row : kStateRows) {
    // A two-letter code holds no blank, so this substring search can hit only a whole entry of the
    // blank-separated list.
    if (skipped.find(row.code) != std::string_view::npos) continue;
    // Key and name point into the constant rows without a copy, which works because string
    // literals live as long as the program.
    m_states.emplace(row.code, row.name);
  }
}

void CDomains::Clear() {
  m_domains.RemoveAll();
  m_aliases.RemoveAll();
  m_aliasCount = 0;
  m_countryCodes.clear();
}

bool CDomains::LoadDomainDefinitions(const std::string& path) {
  std::string text;
  std::error_code ec;
  if (!platform::ReadWholeFile(path, text, ec)) return false;
  std::istringstream in(text);
  m_aliasCount = 0;
  // Maps a name to its primary code for this load only; names from an earlier load are not known
  // here.
  std::unordered_map<std::string, std::string> primaryOfName;
  std::string raw;
  while (std::getline(in, raw)) {
    const std::string_view line = TrimView(raw);
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos || eq == 0) continue;
    // Blanks next to '=' stay in the code and the name, so "uk = X" would give the three-byte code
    // "uk ", which is no country.
    std::string code(line.substr(0, eq));
    for (char& c : code) c = ToLowerAscii(c);
    const std::string_view name = line.substr(eq + 1);
    auto node = std::make_unique<CStrToStrNode>(code, name);
    // "eu" and "su" keep their names but neither count as countries nor become aliases, even when
    // they share a name with another code.
    const bool country = code.size() == 2 && code != "eu" && code != "su";
    if (country) {
      const auto it = primaryOfName.find(std::string(name));
      if (it != primaryOfName.end()) {
        node->SetValue(std::string_view("\x01" + it->second));
      } else {
        primaryOfName.emplace(std::string(name), code);
      }
      // Aliases are entered too, so IsCountryCode accepts "gb" as well as "uk".
      m_countryCodes.insert(code);
    }
    const bool alias = node->ValueText()[0] == '\x01';
    // Copied now because release() below hands the node to the list and leaves this pointer null.
    const std::string primary = alias ? std::string(node->ValueText() + 1) : std::string();
    m_domains.Insert(node.release());
    if (alias) {
      m_aliases.Insert(new CStrToStrNode(code, primary));
      ++m_aliasCount;
    }
  }
  return true;
}

const CStrToStrNode* CDomains::Find(const HList<CStrToStrNode>& list, std::string_view key) const {
  // The list compares whole nodes, so the key is wrapped in a temporary one; the value plays no
  // part in the order.
  const CStrToStrNode probe(key, std::string_view());
  return list.Find(&probe);
}

std::string CDomains::GetDomainName(std::string_view code) const {
  const CStrToStrNode* node = Find(m_domains, code);
  if (node == nullptr) return std::string();
  if (node->ValueText()[0] != '\x01') return node->ValueText();
  // Only one step is followed, and a primary that is not in the list gives an empty name.
  const CStrToStrNode* primary = Find(m_domains, node->ValueText() + 1);
  return primary ? primary->ValueText() : std::string();
}

void CDomains::TranslateDomainCode(std::string& code) const {
  if (code.empty()) return;
  const CStrToStrNode* node = Find(m_aliases, code);
  if (node != nullptr) code = node->ValueText();
}

void CDomains::TranslateDomainCode(char* code) const {
  if (code == nullptr || code[0] == '\0') return;
  const CStrToStrNode* node = Find(m_aliases, code);
  if (node == nullptr) return;
  const std::size_t n = std::strlen(node->ValueText());
  // Writes at most three bytes with the NUL, which fits the smallest buffer allowed; a longer
  // primary leaves the code as it was.
  if (n <= 2) std::memcpy(code, node->ValueText(), n + 1);
}

bool CDomains::IsCountryCode(std::string_view text) const {
  return text.size() == 2 && m_countryCodes.count(std::string(text)) > 0;
}

const char* CDomains::GetStateName(std::string_view code) const {
  // The case must match exactly, and a skipped code such as "PR" gives null.
  const auto it = m_states.find(code);
  return it == m_states.end() ? nullptr : it->second;
}

}  // namespace qvx

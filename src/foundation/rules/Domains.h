// Names of top-level domains and country codes (Domains.cfg), country-code aliases, and the US
// state table. Filled once at start-up; afterwards every lookup is read-only and thread-safe.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "foundation/lists/HList.h"
#include "foundation/rules/AgentTable.h"

namespace qvx {

// The domain table (every code of Domains.cfg, lower case, with its name; an alias holds
// U+0001 and its primary code), the alias table (alias -> primary code), the set of country
// codes and the built-in state table.
//
// Domains.cfg holds one code per line; the first two-letter code with a name is that name's
// primary code, later two-letter codes with the same name are its aliases:
//   uk=United Kingdom
//   gb=United Kingdom      (alias of uk)
//   com=Commercial
// A line without '=' (or starting with '=') is skipped, so it serves as a comment.
class CDomains {
 public:
  CDomains();
  CDomains(const CDomains&) = delete;
  CDomains& operator=(const CDomains&) = delete;

  // (Re)builds the state table from the built-in rows: the 50 states and the District of
  // Columbia (territories and armed-forces regions are left out).
  void LoadStateCodes();
  // Forgets every code and alias of Domains.cfg (the state table stays), so the file can be
  // loaded again.
  void Clear();
  // Adds the codes of the file (see the class comment). False when it cannot be opened.
  bool LoadDomainDefinitions(const std::string& path);

  // The name of a lower-case code; for an alias the name of its primary code; "" when missing.
  std::string GetDomainName(std::string_view code) const;
  // Replaces an alias code by its primary code; other codes stay.
  void TranslateDomainCode(std::string& code) const;
  // In place in a NUL-terminated buffer of at least 3 bytes (codes are two characters).
  void TranslateDomainCode(char* code) const;
  // True for a two-character lower-case code of Domains.cfg counted as a country.
  bool IsCountryCode(std::string_view text) const;
  // The name of an upper-case state code, or null. The text lives as long as the program.
  const char* GetStateName(std::string_view code) const;

  int32_t GetAliasCount() const { return m_aliasCount; }
  const HList<CStrToStrNode>& GetDomainTable() const { return m_domains; }
  const HList<CStrToStrNode>& GetAliasTable() const { return m_aliases; }

 private:
  const CStrToStrNode* Find(const HList<CStrToStrNode>& list, std::string_view key) const;

  HList<CStrToStrNode> m_domains;
  HList<CStrToStrNode> m_aliases;
  int32_t m_aliasCount = 0;
  std::unordered_map<std::string_view, const char*> m_states;
  std::unordered_set<std::string> m_countryCodes;
};

// A US postal code (two upper-case letters) and its English name.
struct UsStateRow {
  const char* code;
  const char* name;
};
// The 62 US postal codes with their names, in code order except that West Virginia comes before
// Wisconsin, as in the USPS list: the 50 states, DC, the armed-forces mail regions and the
// territories.
std::span<const UsStateRow> GetUsStateTable();

// The eleven codes of territories and armed-forces mail regions that the state table leaves out
// (and that US state maps leave out), separated by blanks.
inline constexpr char kSkippedStateCodes[] = "AA AE AP AS FM GU MH MP PR PW VI";

}  // namespace qvx

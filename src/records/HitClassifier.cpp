#include "records/HitClassifier.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "foundation/rules/AgentTable.h"
#include "foundation/text/TextUtils.h"
#include "foundation/text/UrlUtils.h"

namespace qvx {

namespace {

// The blank-separated types of a list in lower case.
std::vector<std::string> ListTypes(std::string_view list) {
  std::vector<std::string> types;
  std::string type;
  for (char c : list) {
    if (c == ' ') {
      if (!type.empty()) types.push_back(std::move(type));
      type.clear();
    } else {
      type.push_back(ToLowerAscii(c));
    }
  }
  if (!type.empty()) types.push_back(std::move(type));
  return types;
}

// Types of up to this many bytes are looked up as numbers.
constexpr std::size_t kShortTypeBytes = 7;

// A short type lowered into one number: its bytes from the lowest up, the length in the top
// byte (so "ab" and "ab\0" differ).
uint64_t ShortTypeKey(std::string_view type) noexcept {
  uint64_t key = uint64_t{type.size()} << 56;
  for (std::size_t i = 0; i < type.size(); ++i) {
    key |= uint64_t{static_cast<unsigned char>(ToLowerAscii(type[i]))} << (8 * i);
  }
  return key;
}

}  // namespace

CHitClassifier::CHitClassifier(std::string_view imageExts, std::string_view pageExts,
                               std::string_view downloadExts, CAgentTable* spiderTable)
    : m_spiders(spiderTable), m_agentMemo(kAgentMemoSlots) {
  // emplace keeps the first kind of a type, so the lists are taken in their order of precedence.
  for (const auto& [list, kind] : {std::pair{imageExts, 3}, {pageExts, 1}, {downloadExts, 2}}) {
    for (std::string& type : ListTypes(list)) m_kinds.emplace(std::move(type), kind);
  }
  for (const auto& [type, kind] : m_kinds) {
    if (type.size() <= kShortTypeBytes) m_shortKinds.emplace_back(ShortTypeKey(type), kind);
  }
  std::sort(m_shortKinds.begin(), m_shortKinds.end());
}

int32_t CHitClassifier::GetFileKind(std::string_view uriStem) const {
  const std::string_view type = GetUrlFileType(uriStem);
  if (type.empty()) return 0;
  if (type == "/") return 1;
  if (type.size() <= kShortTypeBytes) {
    // A short type missing here is in no list.
    const uint64_t key = ShortTypeKey(type);
    const auto found =
        std::lower_bound(m_shortKinds.begin(), m_shortKinds.end(), key,
                         [](const auto& entry, uint64_t k) { return entry.first < k; });
    return found != m_shortKinds.end() && found->first == key ? found->second : 0;
  }
  // Types are compared without case, so "photo.JPG" is an image like "photo.jpg". Longer types
  // up to 32 bytes are lowered on the stack.
  char buffer[32];
  std::string longType;
  std::string_view lower;
  if (type.size() <= sizeof buffer) {
    for (std::size_t i = 0; i < type.size(); ++i) buffer[i] = ToLowerAscii(type[i]);
    lower = std::string_view(buffer, type.size());
  } else {
    longType.assign(type);
    for (char& c : longType) c = ToLowerAscii(c);
    lower = longType;
  }
  const auto found = m_kinds.find(lower);
  return found != m_kinds.end() ? found->second : 0;
}

void CHitClassifier::ClassifyHit(HitRecord& hit) {
  hit.fileKind = GetFileKind(hit.uriStem);
  ClassifyAgent(hit);
}

void CHitClassifier::ClassifyAgent(HitRecord& hit) {
  if (m_spiders == nullptr) {
    hit.isSpider = 0;
    return;
  }
  const std::string_view agent(hit.userAgent);
  AgentMemo& memo = m_agentMemo[AgentMemoSlot(agent)];
  if (!memo.used || agent != memo.agent) {
    memo.agent.assign(agent);
    memo.isSpider = m_spiders->Lookup(agent) != nullptr;
    memo.used = true;
  }
  hit.isSpider = memo.isSpider ? 1 : 0;
}

std::size_t CHitClassifier::AgentMemoSlot(std::string_view agent) noexcept {
  return static_cast<std::size_t>(QuickTextHash(agent) >> 56) % kAgentMemoSlots;
}

}  // namespace qvx

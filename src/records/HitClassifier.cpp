#include "records/HitClassifier.h"

#include <utility>
#include <vector>

#include "foundation/AgentTable.h"
#include "foundation/TextUtils.h"
#include "foundation/UrlUtils.h"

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

}  // namespace

CHitClassifier::CHitClassifier(std::string_view imageExts, std::string_view pageExts,
                               std::string_view downloadExts, CAgentTable* spiderTable)
    : m_spiders(spiderTable) {
  // emplace keeps the first kind of a type, so the lists are taken in their order of precedence.
  for (const auto& [list, kind] : {std::pair{imageExts, 3}, {pageExts, 1}, {downloadExts, 2}}) {
    for (std::string& type : ListTypes(list)) m_kinds.emplace(std::move(type), kind);
  }
}

int32_t CHitClassifier::GetFileKind(std::string_view uriStem) const {
  const std::string_view type = GetUrlFileType(uriStem);
  if (type.empty()) return 0;
  if (type == "/") return 1;
  // Types are compared without case, so "photo.JPG" is an image like "photo.jpg". Short types
  // (all real ones) are lowered on the stack, as this runs for every hit.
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
  if (m_spiders == nullptr) {
    hit.isSpider = 0;
    return;
  }
  const std::string_view agent(hit.userAgent);
  if (!m_hasPrevious || agent != m_previousAgent) {
    m_previousAgent.assign(agent);
    m_previousIsSpider = m_spiders->Lookup(agent) != nullptr;
    m_hasPrevious = true;
  }
  hit.isSpider = m_previousIsSpider ? 1 : 0;
}

}  // namespace qvx

#include "records/HitClassifier.h"

#include "foundation/AgentTable.h"
#include "foundation/TextUtils.h"
#include "foundation/UrlUtils.h"

namespace qvx {

namespace {

// " a b c " in lower case, so a type is found as " type ".
std::string PadList(std::string_view list) {
  std::string out = " ";
  for (char c : list) out.push_back(ToLowerAscii(c));
  out.push_back(' ');
  return out;
}

bool InList(const std::string& list, std::string_view lowerType) {
  std::string probe;
  probe.reserve(lowerType.size() + 2);
  probe.push_back(' ');
  probe.append(lowerType);
  probe.push_back(' ');
  return list.find(probe) != std::string::npos;
}

}  // namespace

CHitClassifier::CHitClassifier(std::string_view imageExts, std::string_view pageExts,
                               std::string_view downloadExts, CAgentTable* spiderTable)
    : m_imageExts(PadList(imageExts)),
      m_pageExts(PadList(pageExts)),
      m_downloadExts(PadList(downloadExts)),
      m_spiders(spiderTable) {}

int32_t CHitClassifier::GetFileKind(std::string_view uriStem) const {
  const std::string_view type = GetUrlFileType(uriStem);
  if (type.empty()) return 0;
  if (type == "/") return 1;
  // Types are compared without case, so "photo.JPG" is an image like "photo.jpg".
  std::string lower(type);
  for (char& c : lower) c = ToLowerAscii(c);
  if (lower.find(' ') != std::string::npos) return 0;
  if (InList(m_imageExts, lower)) return 3;
  if (InList(m_pageExts, lower)) return 1;
  if (InList(m_downloadExts, lower)) return 2;
  return 0;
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

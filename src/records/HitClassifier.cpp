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

// True when the list holds " type " (the list starts and ends with a blank); no copy is made.
bool InList(std::string_view list, std::string_view lowerType) {
  for (std::size_t pos = list.find(lowerType, 1); pos != std::string_view::npos;
       pos = list.find(lowerType, pos + 1)) {
    const std::size_t end = pos + lowerType.size();
    if (list[pos - 1] == ' ' && end < list.size() && list[end] == ' ') return true;
  }
  return false;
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
  if (type.find(' ') != std::string_view::npos) return 0;
  char small[64];
  std::string large;
  char* data = small;
  if (type.size() > sizeof small) {
    large.resize(type.size());
    data = large.data();
  }
  for (std::size_t i = 0; i < type.size(); ++i) data[i] = ToLowerAscii(type[i]);
  const std::string_view lower(data, type.size());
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

/*
 * Maps each name to the processor that publishes it, without owning it, and asks that processor
 * for the value anew at each read.
 */
#include "engine/processors/DataProcLink.h"

#include <iterator>

#include "engine/processors/DataProcessor.h"
#include "foundation/text/TextUtils.h"

namespace qvx {

void CDataProcLink::Register(const std::string& name, CDataProcessor* processor) {
  m_publishers[name] = processor;
}

bool CDataProcLink::Unregister(const CDataProcessor* processor) {
  // A processor may hold several names, so the map is searched by its values.
  return std::erase_if(m_publishers,
                       [processor](const auto& entry) { return entry.second == processor; }) > 0;
}

bool CDataProcLink::GetValue(const std::string& name, int64_t& value) const {
  const auto it = m_publishers.find(name);
  if (it == m_publishers.end()) return false;
  value = FastAtoi64(it->second->GetNamedValue(name));
  return true;
}

}  // namespace qvx

// CDataProcLink: named values that the processors of one run publish and read ("Unique IPs"
// of the hosts processor). Filled while the run is configured, read while reports are written;
// one thread at a time, no lock.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace qvx {

class CDataProcessor;

class CDataProcLink {
 public:
  CDataProcLink() = default;
  CDataProcLink(const CDataProcLink&) = delete;
  CDataProcLink& operator=(const CDataProcLink&) = delete;
  ~CDataProcLink() = default;  // the processors are not touched

  // The processor publishes name (a later registration of the name replaces it); it must stay
  // registered no longer than it lives (its destructor unregisters it).
  void Register(const std::string& name, CDataProcessor* processor);
  // Removes every name of the processor; true when there was one.
  bool Unregister(const CDataProcessor* processor);
  // Removes every name, before the processors are deleted on several threads at once (their
  // destructors then find nothing to remove and only read the empty list).
  void Clear() { m_publishers.clear(); }
  // The publisher's GetNamedValue(name) read as a signed decimal (its leading digits; 0 when
  // none). False, value untouched, when nobody published the name.
  bool GetValue(const std::string& name, int64_t& value) const;

 private:
  std::map<std::string, CDataProcessor*> m_publishers;
};

}  // namespace qvx

/*
 * Keeps host names by address in memory and mirrors them to a file of packed records. Load fills
 * the map, Add puts in new names and raises the changed flag, and Save writes the map out and
 * lowers it. Load and Save both note the file's stamp; ReloadIfMoved compares it and, on a
 * difference, loads again, which discards unsaved additions.
 */
#include "loginput/DNSCache.h"

#include <ctime>
#include <optional>
#include <string_view>
#include <system_error>

#include "foundation/files/FileUtils.h"
#include "loginput/CacheFileIO.h"
#include "platform/AtomicFile.h"

namespace qvx {
namespace {

const std::string kEmpty;

}  // namespace

CDNSCache::CDNSCache(std::string filePath) : m_path(std::move(filePath)) {}

const std::string& CDNSCache::GetHostName(uint32_t address) const {
  if (address == 0) return kEmpty;
  auto it = m_entries.find(address);
  return it == m_entries.end() ? kEmpty : it->second.name;
}

// An address stored with an empty name counts as known here, though GetHostName answers it like an
// unknown one.
bool CDNSCache::Contains(uint32_t address) const {
  return address != 0 && m_entries.count(address) > 0;
}

bool CDNSCache::Add(uint32_t address, const std::string& name) {
  auto [it, inserted] =
      m_entries.try_emplace(address, Entry{name, static_cast<int32_t>(std::time(nullptr))});
  (void)it;
  if (inserted) m_changed = true;
  return inserted;
}

void CDNSCache::Clear() {
  m_entries.clear();
  m_changed = true;
}

void CDNSCache::Load(bool expires, int32_t days) {
  m_entries.clear();
  m_changed = false;
  const std::optional<std::string> data =
      m_path.empty() ? std::nullopt : cachefile::ReadWholeFile(m_path);
  m_fileStamp = m_path.empty() ? std::string() : FileStampText(m_path);
  if (!data) return;
  const int64_t now = std::time(nullptr);
  // Multiplied in 64 bits: 30000 days make 2,592,000,000 seconds, more than an int32_t holds.
  const int64_t maxAge = int64_t{days} * 86400;
  const std::string_view bytes = *data;
  std::size_t pos = 0;
  while (pos + 9 <= bytes.size()) {
    const std::size_t n = static_cast<uint8_t>(bytes[pos + 8]);
    if (pos + 9 + n > bytes.size()) break;  // a cut-off last record
    const uint32_t address = static_cast<uint32_t>(cachefile::GetI32(bytes, pos));
    const int32_t time = cachefile::GetI32(bytes, pos + 4);
    const std::string_view name = bytes.substr(pos + 9, n);
    pos += 9 + n;
    // pos is already past this record, so skipping it leaves the next one aligned.
    if (n > kMaxLoadedName) continue;
    if (expires) {
      const int64_t age = now - time;
      if (age > maxAge || age < -maxAge) continue;
    }
    // When an address occurs twice, the first record kept wins.
    m_entries.try_emplace(address, Entry{std::string(name), time});
  }
}

bool CDNSCache::Save() {
  std::string data;
  for (const auto& [address, entry] : m_entries) {
    if (entry.name.size() > kMaxSavedName) continue;
    cachefile::PutI32(data, static_cast<int32_t>(address));
    cachefile::PutI32(data, entry.time);
    data += static_cast<char>(entry.name.size());
    data += entry.name;
  }
  std::error_code ec;
  if (m_path.empty() || !platform::WriteFileAtomically(m_path, data, ec)) return false;
  // Reached only after a successful write, so a failed save keeps the entries marked as unsaved.
  m_changed = false;
  m_fileStamp = FileStampText(m_path);
  return true;
}

void CDNSCache::ReloadIfMoved(bool expires, int32_t days) {
  if (FileStampText(m_path) != m_fileStamp) Load(expires, days);
}

}  // namespace qvx

// Test helper: writes small legacy GeoIP ".dat" databases (country, city and organisation
// editions), which Debian does not package except for the country edition. Single-threaded.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace qvx::test {

// The legacy layout: a binary search tree over the address bits, first bit at the root. Each
// node holds two pointers (left: bit 0, right: bit 1) of recordLength little-endian bytes. A
// pointer below the segment count is a node index; country editions store 0xFFFF00 + country
// index in leaves; city and organisation editions store segment count + offset of the record in
// the data area that follows the tree (offset 0, a padding byte, is never used, so the segment
// count itself means "not found"). The file ends with FF FF FF, the edition and, for city and
// organisation editions, the segment count in 3 bytes.
class LegacyGeoDbBuilder {
 public:
  static constexpr int kCountry = 1;
  static constexpr int kCityRev1 = 2;
  static constexpr int kOrg = 5;

  explicit LegacyGeoDbBuilder(int edition) : m_edition(edition) { m_nodes.push_back(Empty()); }

  // numeric: first octet in the most significant byte; prefix 1 to 32. Networks must not nest.
  void AddCountry(uint32_t numeric, int prefix, uint32_t countryIndex) {
    Insert(numeric, prefix, kLeaf | countryIndex);
  }
  void AddRecord(uint32_t numeric, int prefix, const std::string& record) {
    m_records.push_back(record);
    Insert(numeric, prefix, kLeaf | static_cast<uint32_t>(m_records.size() - 1));
  }
  // A city record: country index, region, city, postal code, then latitude and longitude.
  static std::string CityRecord(uint8_t countryIndex, const std::string& region,
                                const std::string& city) {
    std::string r(1, static_cast<char>(countryIndex));
    r += region + '\0' + city + '\0' + "12345" + '\0';
    return r + std::string(6, '\x10');
  }

  std::string Build() const {
    const bool country = m_edition == kCountry;
    const int recordLength = m_edition == kOrg ? 4 : 3;
    const auto segments = country ? 0xFFFF00u : static_cast<uint32_t>(m_nodes.size());
    std::vector<uint32_t> offsets;
    std::string data(1, '\0');
    for (const std::string& r : m_records) {
      offsets.push_back(static_cast<uint32_t>(data.size()));
      data += r;
    }
    std::string out;
    for (const auto& node : m_nodes) {
      for (uint32_t child : node) {
        uint32_t value = child;
        if (child == kNone) {
          value = country ? 0xFFFF00u : segments;
        } else if ((child & kLeaf) != 0) {
          const uint32_t payload = child & ~kLeaf;
          value = country ? 0xFFFF00u + payload : segments + offsets[payload];
        }
        for (int i = 0; i < recordLength; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
      }
    }
    if (!country) out += data;
    out += "\xFF\xFF\xFF";
    out += static_cast<char>(m_edition);
    if (!country) {
      for (int i = 0; i < 3; ++i) out += static_cast<char>((segments >> (8 * i)) & 0xFF);
    }
    return out;
  }

 private:
  static constexpr uint32_t kNone = 0xFFFFFFFFu;
  static constexpr uint32_t kLeaf = 0x80000000u;
  static std::array<uint32_t, 2> Empty() { return {kNone, kNone}; }

  void Insert(uint32_t numeric, int prefix, uint32_t leaf) {
    std::size_t node = 0;
    for (int depth = 31; depth >= 32 - prefix; --depth) {
      const int bit = static_cast<int>((numeric >> depth) & 1);
      if (depth == 32 - prefix) {
        m_nodes[node][static_cast<std::size_t>(bit)] = leaf;
        return;
      }
      uint32_t child = m_nodes[node][static_cast<std::size_t>(bit)];
      if (child == kNone) {
        child = static_cast<uint32_t>(m_nodes.size());
        m_nodes[node][static_cast<std::size_t>(bit)] = child;
        m_nodes.push_back(Empty());
      }
      node = child;
    }
  }

  int m_edition;
  std::vector<std::array<uint32_t, 2>> m_nodes;
  std::vector<std::string> m_records;
};

}  // namespace qvx::test

// CTextSlots: a small open-addressing hash table from texts to values, for the table processors'
// own lookups (key texts, file-filter answers, agent names). The texts are the caller's lasting
// copies; the table keeps only their address and size. Used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/text/KeyedHash.h"

namespace qvx {

template <typename Value>
class CTextSlots {
 public:
  // The value of text (hash: HashLogText of it), or null. Valid until the next Add.
  Value* Find(std::string_view text, uint64_t hash) {
    if (m_slots.empty()) return nullptr;
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t i = hash & mask; m_slots[i].text != nullptr; i = (i + 1) & mask) {
      Slot& slot = m_slots[i];
      if (slot.hash == hash && slot.size == text.size() &&
          std::memcmp(slot.text, text.data(), text.size()) == 0) {
        return &slot.value;
      }
    }
    return nullptr;
  }
  // Adds a text that is not there yet; stored is the caller's lasting copy of it.
  Value& Add(std::string_view stored, uint64_t hash, Value value) {
    if ((m_count + 1) * 2 > m_slots.size()) Grow();
    ++m_count;
    Slot& slot = FreeSlot(hash);
    slot = Slot{hash, stored.data(), static_cast<uint32_t>(stored.size()), std::move(value)};
    return slot.value;
  }
  std::size_t Size() const { return m_count; }
  void Clear() {
    m_slots.clear();
    m_count = 0;
  }

 private:
  struct Slot {
    uint64_t hash = 0;
    const char* text = nullptr;  // null: a free slot
    uint32_t size = 0;
    Value value{};
  };
  Slot& FreeSlot(uint64_t hash) {
    const std::size_t mask = m_slots.size() - 1;
    std::size_t i = hash & mask;
    while (m_slots[i].text != nullptr) i = (i + 1) & mask;
    return m_slots[i];
  }
  void Grow() {
    std::vector<Slot> old = std::move(m_slots);
    m_slots.assign(old.empty() ? 256 : old.size() * 2, Slot{});
    for (Slot& slot : old) {
      if (slot.text != nullptr) FreeSlot(slot.hash) = std::move(slot);
    }
  }

  std::vector<Slot> m_slots;
  std::size_t m_count = 0;
};

}  // namespace qvx

// CCachedLines: the rendered lines of one report item, kept in order in blocks of memory of
// their own, so that a report of millions of lines costs little more than its bytes. Used by
// the one thread that writes the report.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace qvx {

class CCachedLines {
 public:
  CCachedLines() = default;
  CCachedLines(CCachedLines&&) noexcept = default;
  CCachedLines& operator=(CCachedLines&&) noexcept = default;

  // Appends a copy of the line (any bytes, zero bytes included). Throws std::bad_alloc when
  // memory runs out; the lines appended before stay.
  void Append(std::string_view line);
  bool IsEmpty() const { return m_count == 0; }
  std::size_t GetCount() const { return m_count; }
  // Bytes held in blocks (lines, their length fields and the unused end of the last block).
  std::size_t GetCapacity() const;

  // Removes the lines from the front, passing each to write(std::string_view) in append order;
  // the memory of a block is freed as soon as its lines are written. The view is valid during
  // the call only. When write throws, the lines after the one it was given stay.
  template <class Write>
  void Drain(Write&& write) {
    while (m_first < m_blocks.size()) {
      Block& block = m_blocks[m_first];
      while (block.read < block.used) {
        const std::string_view line = ReadLine(block);
        --m_count;
        write(line);
      }
      block.data.reset();
      ++m_first;
    }
    m_blocks.clear();
    m_first = 0;
  }

 private:
  struct Block {
    std::unique_ptr<char[]> data;
    std::size_t capacity = 0;
    std::size_t used = 0;
    std::size_t read = 0;
  };
  // Reads the line at block.read (its length, then its bytes) and moves past it.
  static std::string_view ReadLine(Block& block);

  std::vector<Block> m_blocks;
  std::size_t m_first = 0;  // blocks before it are written and freed
  std::size_t m_count = 0;
};

}  // namespace qvx

// Small readers for the date and time fields of log lines. Stateless; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qvx {

// Whether a field may start with a sign: Apache and load-balancer times allow one; W3C times
// read digits only, so a field starting with '-' counts as 0 there.
enum class FieldSign { Allowed, NotAllowed };

// Walks a date-time text field by field. A field runs from the current position to its
// terminator (or the end); its value is its leading decimal digits, negative when the field
// starts with '-' ('+' is allowed too) unless signs are not allowed.
class TimeFieldReader {
 public:
  TimeFieldReader(std::string_view text, std::size_t position,
                  FieldSign sign = FieldSign::Allowed) noexcept
      : m_text(text), m_pos(position), m_sign(sign) {}

  // Reads the field ending at terminator into value (0 when the field was not reached).
  // Returns true when the terminator was found, so a following field is reached.
  bool Next(char terminator, int32_t& value) noexcept {
    value = LeadingNumber(NextText(terminator), m_sign);
    return Reached();
  }
  // The text of the field ending at terminator (empty when the field was not reached).
  std::string_view NextText(char terminator) noexcept {
    if (m_pos > m_text.size()) return {};
    std::size_t end = m_text.find(terminator, m_pos);
    if (end == std::string_view::npos) end = m_text.size();
    std::string_view field = m_text.substr(m_pos, end - m_pos);
    m_pos = end < m_text.size() ? end + 1 : m_text.size() + 1;
    return field;
  }
  // True while the next field starts inside the text (or right at its end).
  bool Reached() const noexcept { return m_pos <= m_text.size(); }
  std::size_t Position() const noexcept { return m_pos; }

  static int32_t LeadingNumber(std::string_view field,
                               FieldSign sign = FieldSign::Allowed) noexcept {
    std::size_t i = 0;
    bool negative = false;
    if (sign == FieldSign::Allowed && !field.empty() && (field[0] == '-' || field[0] == '+')) {
      negative = field[0] == '-';
      i = 1;
    }
    int64_t value = 0;
    for (int digits = 0; i < field.size() && field[i] >= '0' && field[i] <= '9'; ++i) {
      if (digits++ < 9) value = value * 10 + (field[i] - '0');
    }
    return static_cast<int32_t>(negative ? -value : value);
  }

 private:
  std::string_view m_text;
  std::size_t m_pos;
  FieldSign m_sign;
};

// A zone written as +hhmm / -hhmm (read as a number) in minutes with the sign of the whole:
// -700 gives -420, -30 gives -30.
constexpr int32_t ZoneToMinutes(int32_t zone) noexcept {
  const int32_t magnitude = zone < 0 ? -zone : zone;
  const int32_t minutes = (magnitude / 100) * 60 + magnitude % 100;
  return zone < 0 ? -minutes : minutes;
}

// 1 to 12 for a month name whose first three letters (any case) are "jan" to "dec"; 0 else.
inline int MonthFromText(std::string_view text) noexcept {
  if (text.size() < 3) return 0;
  static constexpr char kMonths[] = "janfebmaraprmayjunjulaugsepoctnovdec";
  char m[3];
  for (int i = 0; i < 3; ++i) {
    char c = text[static_cast<std::size_t>(i)];
    m[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
  }
  for (int k = 0; k < 12; ++k) {
    if (kMonths[k * 3] == m[0] && kMonths[k * 3 + 1] == m[1] && kMonths[k * 3 + 2] == m[2]) {
      return k + 1;
    }
  }
  return 0;
}

}  // namespace qvx

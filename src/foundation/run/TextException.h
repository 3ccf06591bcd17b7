// CTextException: an error whose text is shown to the user exactly as it stands, with its kind,
// so a caller can tell a file that cannot be opened from one that is damaged without reading the
// text. Immutable once thrown; any thread.
#pragma once

#include <stdexcept>
#include <string>

namespace qvx {

enum class TextErrorKind {
  CannotOpen,     // a file or archive cannot be opened ("Cannot open file <path>")
  CannotRead,     // reading failed part-way: a read error, cut-off or damaged packed data
  InvalidFormat,  // the data is not in the form expected (a missing or unsupported entry)
  Other,
};

class CTextException : public std::runtime_error {
 public:
  CTextException(TextErrorKind kind, const std::string& text)
      : std::runtime_error(text), m_kind(kind) {}
  TextErrorKind Kind() const noexcept { return m_kind; }
  // The user-visible text (the same as what()).
  std::string Text() const { return what(); }

 private:
  TextErrorKind m_kind;
};

}  // namespace qvx

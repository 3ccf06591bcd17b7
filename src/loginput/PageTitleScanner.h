// CPageTitleScanner: finds the text of a page's title element in its bytes as they arrive, folds
// blank runs, decodes character references and entities and yields the title in UTF-8 (bytes
// that are not UTF-8 read as Latin-1). Thread rule: one object per thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qvx {

class CPageTitleScanner {
 public:
  // Starts the scan of a new page.
  void Reset();
  // Scans the next bytes of the page; nothing once the scan has ended.
  void ScanData(const unsigned char* bytes, size_t count);
  // True once "</title>" or "</head>" ended the scan.
  bool IsDone() const { return m_done; }
  // The decoded title (empty until "</title>" was seen).
  const std::string& Title() const { return m_title; }

  // The text with its references decoded ("&amp;" "&#65;" "&#x41;"), in UTF-8.
  static std::string DecodeEntities(std::string_view text);
  // One reference name (without '&' and ';'): its character in UTF-8, or "&name;" unchanged.
  static std::string DecodeEntity(std::string_view name);
  // Reads letters and digits: hex digits build the value, other letters are skipped, anything
  // else ends the number.
  static uint64_t ParseHexNumber(std::string_view text);

 private:
  void EndTag();

  bool m_inTag = false;
  bool m_done = false;
  bool m_inComment = false;
  bool m_afterLess = false;
  bool m_inTitle = false;
  std::string m_tag;
  std::string m_text;
  std::string m_title;
};

}  // namespace qvx

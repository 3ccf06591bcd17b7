// CReportTemplate: the PDF report template ("Report.frt"), an INI text of page, bands, memos and
// pictures that the PDF renderer lays the tagged report text out with (docs/PdfReportTemplate.md).
// Loaded once per report and then only read. One thread at a time.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qvx::chartpdf {

// Colours are 0xRRGGBB.
struct TemplateMemo {
  std::string name;
  std::string band;
  double left = 0;
  double top = 0;
  // 0 or less: up to the band's right edge.
  double width = 0;
  double height = 14;
  std::string font = "DejaVu Sans";
  double size = 9;
  bool bold = false;
  bool italic = false;
  uint32_t colour = 0x000000;
  std::optional<uint32_t> background;
  int align = 0;   // 0 left, 1 centre, 2 right
  int valign = 1;  // 0 top, 1 centre, 2 bottom
  double paddingX = 2;
  double paddingY = 1;
  // Which sides carry a border line: any of 'L', 'T', 'R', 'B'.
  std::string borders;
  uint32_t borderColour = 0x000000;
  double borderWidth = 0.5;
  // Text that does not fit grows the band (wrapped at words) instead of being cut.
  bool stretch = true;
  bool visible = true;
  std::string text;
};

struct TemplatePicture {
  std::string name;
  std::string band;
  double left = 0;
  double top = 0;
  double width = 0;
  double height = 0;
};

struct TemplateBand {
  std::string name;
  double height = 0;
  std::optional<uint32_t> background;
  // The band always begins a page (unless the page is still empty).
  bool startNewPage = false;
  // A header band is kept on one page with what follows it.
  bool keepWithNext = true;
  // Its objects, in template order (indexes into the template's lists).
  std::vector<int> memos;
  std::vector<int> pictures;
  bool HasObjects() const { return !memos.empty() || !pictures.empty(); }
};

// Paper sizes in points.
inline constexpr double kA4Width = 595.2756;
inline constexpr double kA4Height = 841.8898;
inline constexpr double kLetterWidth = 612;
inline constexpr double kLetterHeight = 792;

class CReportTemplate {
 public:
  // Reads the template file; false with a reason when it cannot be read or is malformed (an
  // unknown section kind, a memo or picture in a band that does not exist, a name used twice).
  bool Load(const std::string& path, std::string& error);
  // The same from text already in memory.
  bool Parse(std::string_view text, std::string& error);

  // The named object, or null when the template has none. An object of another kind under the
  // name is a broken template: these throw std::runtime_error.
  const TemplateBand* Band(std::string_view name) const;
  const TemplateMemo* Memo(std::string_view name) const;
  const TemplatePicture* Picture(std::string_view name) const;
  // The object with the name when it shows text (a memo); throws for a band or picture.
  const TemplateMemo* TextObject(std::string_view name) const { return Memo(name); }

  const std::vector<TemplateMemo>& Memos() const { return m_memos; }
  const std::vector<TemplatePicture>& Pictures() const { return m_pictures; }

  // A report variable ([Variables] section), surrounding blanks removed; empty when missing.
  std::string Variable(std::string_view name) const;

  double PageWidth = kA4Width;
  double PageHeight = kA4Height;
  double MarginLeft = 36;
  double MarginTop = 36;
  double MarginRight = 36;
  double MarginBottom = 36;

 private:
  enum class Kind { Band, Memo, Picture };
  const void* Find(std::string_view name, Kind kind) const;

  std::vector<TemplateBand> m_bands;
  std::vector<TemplateMemo> m_memos;
  std::vector<TemplatePicture> m_pictures;
  std::map<std::string, std::pair<Kind, int>, std::less<>> m_names;
  std::map<std::string, std::string, std::less<>> m_variables;
};

// "#RRGGBB" as 0xRRGGBB; nothing for "none", empty or malformed text.
std::optional<uint32_t> ParseTemplateColour(std::string_view text);

}  // namespace qvx::chartpdf

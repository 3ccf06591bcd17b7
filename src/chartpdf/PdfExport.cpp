// The export half of CQVXReportBuilder: the laid-out pages drawn on cairo's PDF surface (Flate
// streams, embedded font subsets, outline entries), then the catalog post-step, all under
// temporary names beside the target that are renamed when complete.
#include <cairo-pdf.h>
#include <pango/pangocairo.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "chartpdf/PdfPostStep.h"
#include "chartpdf/QVXReportBuilder.h"

namespace qvx::chartpdf {
namespace {

void SetColour(cairo_t* cr, uint32_t colour) {
  cairo_set_source_rgb(cr, ((colour >> 16) & 0xFF) / 255.0, ((colour >> 8) & 0xFF) / 255.0,
                       (colour & 0xFF) / 255.0);
}

// A temporary file beside path; its name, or empty when it cannot be made.
std::string MakeTemporary(const std::string& path) {
  std::string name = path + ".tmp-XXXXXX";
  const int fd = ::mkstemp(name.data());
  if (fd < 0) return {};
  ::close(fd);
  return name;
}

// Removes the temporary files that exist when it goes out of scope.
struct TemporaryFiles {
  std::string first;
  std::string second;
  ~TemporaryFiles() {
    if (!first.empty()) std::remove(first.c_str());
    if (!second.empty()) std::remove(second.c_str());
  }
};

}  // namespace

// Draws the pages of one builder; owns its PDF surface.
class CPdfPageWriter {
 public:
  CPdfPageWriter(CQVXReportBuilder& builder, const std::string& path) : m_b(builder) {
    m_surface = cairo_pdf_surface_create(path.c_str(), builder.m_pageWidth, builder.m_pageHeight);
  }
  ~CPdfPageWriter() {
    if (m_cr != nullptr) cairo_destroy(m_cr);
    cairo_surface_destroy(m_surface);
  }

  bool Ok() const { return cairo_surface_status(m_surface) == CAIRO_STATUS_SUCCESS; }

  // Writes every page; false when cairo failed. Stops early (true) on a cancel.
  bool Write() {
    const std::string title = m_b.Variable("ReportTitle");
    cairo_pdf_surface_set_metadata(m_surface, CAIRO_PDF_METADATA_TITLE, title.c_str());
    cairo_pdf_surface_set_metadata(m_surface, CAIRO_PDF_METADATA_CREATOR, "Quorvex");
    m_cr = cairo_create(m_surface);
    m_layout = pango_layout_new(m_b.m_pango);
    pango_layout_set_wrap(m_layout, PANGO_WRAP_WORD_CHAR);
    const std::size_t count = m_b.m_pages.size();
    int lastCategory = 0;
    for (std::size_t p = 0; p < count; ++p) {
      const ReportPage& page = m_b.m_pages[p];
      for (const PageItem& item : page.items) DrawItem(item);
      for (const OutlineMark& mark : page.marks) {
        char link[96];
        std::snprintf(link, sizeof(link), "page=%zu pos=[%.2f %.2f]", p + 1,
                      m_b.m_template.MarginLeft, mark.y);
        const int parent = mark.level == 2 ? lastCategory : CAIRO_PDF_OUTLINE_ROOT;
        const int id = cairo_pdf_surface_add_outline(m_surface, parent, mark.title.c_str(), link,
                                                     static_cast<cairo_pdf_outline_flags_t>(0));
        if (mark.level == 1) lastCategory = id;
      }
      cairo_show_page(m_cr);
      m_b.ReportExportProgress(static_cast<int>((p + 1) * 100 / count), false);
      if (m_b.m_cancelled) break;
    }
    g_object_unref(m_layout);
    cairo_destroy(m_cr);
    m_cr = nullptr;
    cairo_surface_finish(m_surface);
    return Ok();
  }

 private:
  void DrawItem(const PageItem& item) {
    switch (item.kind) {
      case PageItem::Kind::Fill:
        SetColour(m_cr, item.colour);
        cairo_rectangle(m_cr, item.x, item.y, item.width, item.height);
        cairo_fill(m_cr);
        break;
      case PageItem::Kind::Chart:
        if (item.chart) {
          cairo_save(m_cr);
          cairo_rectangle(m_cr, item.x, item.y, item.width, item.height);
          cairo_clip(m_cr);
          cairo_set_source_surface(m_cr, item.chart.get(), item.x, item.y);
          cairo_paint(m_cr);
          cairo_restore(m_cr);
        }
        break;
      case PageItem::Kind::Text:
        DrawText(item);
        break;
    }
  }

  void DrawText(const PageItem& item) {
    const TemplateMemo& memo = *item.memo;
    if (memo.background) {
      SetColour(m_cr, *memo.background);
      cairo_rectangle(m_cr, item.x, item.y, item.width, item.height);
      cairo_fill(m_cr);
    }
    if (!item.text.empty() && item.width > 2 * memo.paddingX) {
      PangoFontDescription*& font = m_b.m_fonts[&memo];
      if (font == nullptr) m_b.TextHeight(memo, "", 1);  // makes the font description
      pango_layout_set_font_description(m_layout, font);
      pango_layout_set_width(m_layout,
                             static_cast<int>((item.width - 2 * memo.paddingX) * PANGO_SCALE));
      pango_layout_set_alignment(m_layout, memo.align == 1   ? PANGO_ALIGN_CENTER
                                           : memo.align == 2 ? PANGO_ALIGN_RIGHT
                                                             : PANGO_ALIGN_LEFT);
      pango_layout_set_text(m_layout, item.text.c_str(), static_cast<int>(item.text.size()));
      int w = 0, h = 0;
      pango_layout_get_size(m_layout, &w, &h);
      const double textHeight = static_cast<double>(h) / PANGO_SCALE;
      const double inner = item.height - 2 * memo.paddingY;
      double y = item.y + memo.paddingY;
      if (memo.valign == 1) y += std::max(0.0, (inner - textHeight) / 2);
      if (memo.valign == 2) y += std::max(0.0, inner - textHeight);
      cairo_save(m_cr);
      cairo_rectangle(m_cr, item.x, item.y, item.width, item.height);
      cairo_clip(m_cr);
      SetColour(m_cr, memo.colour);
      cairo_move_to(m_cr, item.x + memo.paddingX, y);
      pango_cairo_show_layout(m_cr, m_layout);
      cairo_restore(m_cr);
    }
    if (!memo.borders.empty()) {
      SetColour(m_cr, memo.borderColour);
      cairo_set_line_width(m_cr, memo.borderWidth);
      const double l = item.x, t = item.y, r = item.x + item.width, b = item.y + item.height;
      for (char side : memo.borders) {
        if (side == 'L') cairo_move_to(m_cr, l, t), cairo_line_to(m_cr, l, b);
        if (side == 'T') cairo_move_to(m_cr, l, t), cairo_line_to(m_cr, r, t);
        if (side == 'R') cairo_move_to(m_cr, r, t), cairo_line_to(m_cr, r, b);
        if (side == 'B') cairo_move_to(m_cr, l, b), cairo_line_to(m_cr, r, b);
      }
      cairo_stroke(m_cr);
    }
  }

  CQVXReportBuilder& m_b;
  cairo_surface_t* m_surface = nullptr;
  cairo_t* m_cr = nullptr;
  PangoLayout* m_layout = nullptr;
};

bool CQVXReportBuilder::ExportPDF(const std::string& pdfPath) {
  m_lastPercent = -1;
  ReportExportProgress(0, true);
  if (m_cancelled) return true;
  TemporaryFiles temporary;
  temporary.first = MakeTemporary(pdfPath);
  temporary.second = MakeTemporary(pdfPath);
  if (temporary.first.empty() || temporary.second.empty()) return false;
  {
    CPdfPageWriter writer(*this, temporary.first);
    if (!writer.Ok() || !writer.Write()) return false;
  }
  if (m_cancelled) return true;
  std::string error;
  if (!RewritePdfCatalog(temporary.first, temporary.second, m_showContents, error)) return false;
  // mkstemp made the file private; the report gets the permissions of any file we create.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::chmod(temporary.second.c_str(), 0666 & ~mask);
  if (std::rename(temporary.second.c_str(), pdfPath.c_str()) != 0) return false;
  temporary.second.clear();
  ReportExportProgress(100, true);
  return true;
}

}  // namespace qvx::chartpdf

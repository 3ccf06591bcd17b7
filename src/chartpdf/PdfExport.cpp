// The export half of CQVXReportBuilder: the laid-out pages drawn on cairo's PDF surface (Flate
// streams, embedded font subsets, outline entries), then the catalog post-step, all in temporary
// files beside the target, written through their descriptors, the last renamed when complete.
#include <cairo-pdf.h>
#include <fcntl.h>
#include <pango/pangocairo.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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

// A temporary file beside path, made by mkstemp and written and read only through its
// descriptor, never opened again by name: a link put in its place meanwhile is never followed.
struct TemporaryFile {
  std::string name;  // empty when it could not be made, or once it was renamed
  int fd = -1;
  explicit TemporaryFile(const std::string& path) : name(path + ".tmp-XXXXXX") {
    fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) name.clear();
  }
  ~TemporaryFile() {
    if (fd >= 0) ::close(fd);
    if (!name.empty()) ::unlink(name.c_str());
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  // A stdio stream on a copy of the descriptor, from the start of the file; null on failure.
  std::FILE* Stream(const char* mode) const {
    if (::lseek(fd, 0, SEEK_SET) != 0) return nullptr;
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return nullptr;
    std::FILE* stream = ::fdopen(copy, mode);
    if (stream == nullptr) ::close(copy);
    return stream;
  }
};

cairo_status_t WriteToDescriptor(void* closure, const unsigned char* data, unsigned int length) {
  const int fd = *static_cast<const int*>(closure);
  while (length > 0) {
    const ssize_t n = ::write(fd, data, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return CAIRO_STATUS_WRITE_ERROR;
    data += n;
    length -= static_cast<unsigned int>(n);
  }
  return CAIRO_STATUS_SUCCESS;
}

}  // namespace

// Draws the pages of one builder; owns its PDF surface.
class CPdfPageWriter {
 public:
  // Writes to the open file fd (not owned; must outlive the writer).
  CPdfPageWriter(CQVXReportBuilder& builder, const int& fd) : m_b(builder) {
    m_surface = cairo_pdf_surface_create_for_stream(WriteToDescriptor, const_cast<int*>(&fd),
                                                    builder.m_pageWidth, builder.m_pageHeight);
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
  // The report is put in place by a rename, which replaces a link at pdfPath and never writes
  // through it.
  TemporaryFile pages(pdfPath);
  TemporaryFile finished(pdfPath);
  if (pages.name.empty() || finished.name.empty()) return false;
  {
    CPdfPageWriter writer(*this, pages.fd);
    if (!writer.Ok() || !writer.Write()) return false;
  }
  if (m_cancelled) return true;
  std::string error;
  if (!RewritePdfCatalog(pages.Stream("rb"), finished.Stream("wb"), m_showContents, error)) {
    return false;
  }
  // mkstemp made the file private; the report gets the permissions of any file we create.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(finished.fd, 0666 & ~mask);
  if (std::rename(finished.name.c_str(), pdfPath.c_str()) != 0) return false;
  finished.name.clear();
  ReportExportProgress(100, true);
  return true;
}

}  // namespace qvx::chartpdf

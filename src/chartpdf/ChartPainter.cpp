/*
 * Draws line, bar, horizontal bar and pie charts from a ChartState into a rectangle of a cairo
 * surface, with Pango for the text. Paint fills the background, then lets title and legend each
 * take a piece of the free area, and hands the rest to PaintAxisChart or PaintPie. Both measure
 * their texts before they fix the geometry, because the room for labels decides the size of the
 * plot. Later shapes cover earlier ones, so the drawing order is part of the result. Every layout
 * from MakeLayout belongs to its caller and must be released with g_object_unref on every way out.
 */
#include "chartpdf/ChartPainter.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <numeric>

#include "chartpdf/ChartText.h"

namespace qvx::chartpdf {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kLabelPx = 11;
constexpr int kTitlePx = 13;
// Space kept free between neighbouring axis labels.
constexpr double kLabelGap = 15;
// The 3-D projection: the back of the chart lies up and to the right of the front, along this
// direction, by the depth.
constexpr double kDepthX = 0.8;
// Together with 0.8 across this is a direction of length 1 (0.64 + 0.36), so the depth is the
// length of the slanted edge: a depth of 20 moves the back 16 right and 12 up.
constexpr double kDepthY = 0.6;
// Side faces of 3-D shapes are darkened by this factor, top faces by the other (unless the
// chart is low-colour).
constexpr double kSideShade = 0.65;
constexpr double kTopShade = 0.85;

// Colours the library picks itself for automatic series and points (RGB).
constexpr unsigned kLibraryPalette[] = {0x4363D8, 0xE6194B, 0x3CB44B, 0xFFC61A, 0xF58231, 0x911EB4,
                                        0x42D4F4, 0xF032E6, 0x9A6324, 0x469990, 0x800000, 0x808000,
                                        0x000075, 0xA9A9A9, 0xBFEF45, 0xFABED4};

// Red is in the high byte here: 0x4363D8 gives 67, 99 and 216, each over 255. Colours set in the
// chart have red in the low byte and are unpacked in ChartColour instead.
Rgb FromRgb(unsigned rgb) {
  return Rgb{((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0};
}

bool Finite(const ChartPoint& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// Horizontal bars are placed by y and measured by x; every other chart the other way round.
double CategoryOf(const ChartPoint& p, bool horizontal) { return horizontal ? p.y : p.x; }
double ValueOf(const ChartPoint& p, bool horizontal) { return horizontal ? p.x : p.y; }

// When lo is above hi the result is lo, a case std::clamp leaves undefined. It does occur: in an
// area 20 pixels wide the upper limit of the depth is 3.3 and the lower one 4. A label wider than
// the chart is another such case.
double Clamp(double v, double lo, double hi) { return std::max(lo, std::min(v, hi)); }

// Nice steps of 1, 2 or 5 x 10^k for an axis spanning range over lengthPx pixels; 0 when the
// input is unusable.
double NiceStep(double range, double lengthPx, double minSpacingPx) {
  // Written as negated comparisons so that NaN is refused too.
  if (!(range > 0) || !std::isfinite(range) || !(lengthPx > 0)) return 0;
  // The smallest step that keeps ticks minSpacingPx apart. A range of 100 over 400 pixels with 50
  // between ticks needs at least 12.5. The magnitude is then 10; 10 is too small and 20 is
  // returned.
  const double minStep = range * std::max(minSpacingPx, 1.0) / lengthPx;
  double magnitude = std::pow(10.0, std::floor(std::log10(minStep)));
  for (int guard = 0; guard < 4; ++guard) {
    for (double f : {1.0, 2.0, 5.0}) {
      const double step = f * magnitude;
      // The tolerance keeps rounding in log10 and pow from rejecting a step that fits exactly.
      if (step >= minStep * (1 - 1e-9)) return step;
    }
    // None of 1, 2 and 5 was enough, so the next power of ten is tried: for a minimum of 60 the
    // steps 10, 20 and 50 fail and 100 is taken.
    magnitude *= 10;
  }
  return 0;
}

}  // namespace

// Value axes start at 0, so the maximum is also the range.
double ValueAxisStep(double maximum, double lengthPx, double minSpacingPx) {
  return NiceStep(maximum, lengthPx, minSpacingPx);
}

// Counts how often the step must be multiplied by 10 to become whole: 0.25 goes to 2.5 and 25, so
// 2 decimals. Steps of 1 and more get none. The comparison is relative because such products are
// rarely exact in binary, and the count stops at 10.
int DecimalsForStep(double step) {
  if (!(step > 0) || step >= 1) return 0;
  int decimals = 0;
  double scaled = step;
  while (decimals < 10 && std::fabs(scaled - std::round(scaled)) > 1e-6 * scaled) {
    scaled *= 10;
    ++decimals;
  }
  return decimals;
}

// The index picks the palette entry for automatic or out-of-range colours and wraps round after
// 16. Legend and plot must pass the same index for a series, or their colours would differ.
Rgb ChartColour(int colour, std::size_t index) {
  if (colour == kAutoColour || colour < 0 || colour > 0xFFFFFF) {
    return FromRgb(kLibraryPalette[index % std::size(kLibraryPalette)]);
  }
  const unsigned c = static_cast<unsigned>(colour);
  // Red is the low byte: 0x0000FF is pure red.
  return Rgb{(c & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, ((c >> 16) & 0xFF) / 255.0};
}

CChartPainter::CChartPainter(const ChartState& state, cairo_t* cr, const ChartRect& rect,
                             GridStyle grid)
    : m_state(state), m_cr(cr), m_rect(rect), m_grid(grid) {
  // One text context per thread, kept for the life of the thread: a fresh context would look
  // the fonts up again for every chart.
  struct Context {
    PangoContext* context = nullptr;
    ~Context() {
      if (context != nullptr) g_object_unref(context);
    }
  };
  // Painters on one thread share this context, and its destructor releases it when the thread
  // ends.
  static thread_local Context shared;
  if (shared.context == nullptr) {
    shared.context = pango_cairo_create_context(cr);
    cairo_font_options_t* options = cairo_font_options_create();
    // Grey antialiasing without hinting: the same picture on every machine and surface.
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    pango_cairo_context_set_font_options(shared.context, options);
    cairo_font_options_destroy(options);
  } else {
    // The kept context still reflects the surface of the previous chart, so it is matched to this
    // one before any text is measured. The font options set at its creation stay in force.
    pango_cairo_update_context(cr, shared.context);
  }
  m_context = shared.context;
  m_font = RepairUtf8(state.fontName);
  if (m_font.empty()) m_font = "DejaVu Sans";
  // Family lists are separated by commas; keep the caller's name a single family.
  std::replace(m_font.begin(), m_font.end(), ',', ' ');
  // The second family in the list supplies the glyphs when the wanted font is not installed or
  // lacks them.
  m_font += ",DejaVu Sans";
}

// m_context is borrowed from the thread's shared context, so there is nothing to release here.
CChartPainter::~CChartPainter() = default;

// Returns a one-line layout that the caller must release. The size is in absolute pixels,
// independent of the surface's resolution. A maxWidth above 0 shortens the text with an ellipsis;
// otherwise it keeps its full width.
PangoLayout* CChartPainter::MakeLayout(std::string_view text, int px, bool bold, double maxWidth) {
  PangoLayout* layout = pango_layout_new(m_context);
  PangoFontDescription* font = pango_font_description_new();
  pango_font_description_set_family(font, m_font.c_str());
  pango_font_description_set_absolute_size(font, px * PANGO_SCALE);
  pango_font_description_set_weight(font, bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  pango_layout_set_font_description(layout, font);
  pango_font_description_free(font);
  // Line breaks inside a text must not start a new line, since the callers reckon with labels of
  // one line.
  pango_layout_set_single_paragraph_mode(layout, TRUE);
  // Repaired first: Pango needs valid UTF-8, and the cuts below find character boundaries by the
  // byte patterns of valid text.
  std::string valid = RepairUtf8(text);
  // Too long for its place: cut where the label would be shortened, keeping the end of paths
  // and URLs (and of labels already cut at their start) unless the chart says otherwise.
  const bool keepEnd = KeepsLabelEnd(valid, m_state.truncationType) ||
                       (m_state.truncationType == 0 && valid.rfind("...", 0) == 0);
  // No chart shows more than a few hundred characters of one text: longer ones are cut first,
  // on a character boundary, so laying them out stays cheap.
  constexpr std::size_t kMaxTextBytes = 1024;
  if (valid.size() > kMaxTextBytes) {
    if (keepEnd) {
      // Moves forward over continuation bytes (10xxxxxx), so the kept end begins with a whole
      // character and stays within the limit. A text of 1030 bytes is cut at byte 6 or just after
      // it.
      std::size_t from = valid.size() - kMaxTextBytes;
      while ((static_cast<unsigned char>(valid[from]) & 0xC0) == 0x80) ++from;
      valid = valid.substr(from);
    } else {
      // Moves back instead, so the last character is not split. Reading the byte at this index is
      // valid because the text is longer than the limit.
      std::size_t to = kMaxTextBytes;
      while ((static_cast<unsigned char>(valid[to]) & 0xC0) == 0x80) --to;
      valid.resize(to);
    }
  }
  pango_layout_set_text(layout, valid.c_str(), static_cast<int>(valid.size()));
  if (maxWidth > 0) {
    // Ellipsizing takes effect only when a width is set. Pango counts in units of 1/PANGO_SCALE
    // pixel.
    pango_layout_set_width(layout, static_cast<int>(maxWidth * PANGO_SCALE));
    pango_layout_set_ellipsize(layout, keepEnd ? PANGO_ELLIPSIZE_START : PANGO_ELLIPSIZE_END);
  }
  return layout;
}

void CChartPainter::TextSize(PangoLayout* layout, double& width, double& height) const {
  int w = 0;
  int h = 0;
  pango_layout_get_pixel_size(layout, &w, &h);
  width = w;
  height = h;
}

// For level text x and y are the top left corner. Vertical text runs upwards from the point, so y
// is its lower end and x its left edge; callers add the text's width to y for that reason.
void CChartPainter::DrawLayout(PangoLayout* layout, double x, double y, bool vertical, Rgb colour) {
  cairo_save(m_cr);
  SetColour(colour);
  // Moved before the rotation, so the position is in chart coordinates; rotating first would turn
  // the point as well. Whole pixels keep the same label looking alike wherever it stands.
  cairo_move_to(m_cr, std::round(x), std::round(y));
  if (vertical) cairo_rotate(m_cr, -kPi / 2);
  pango_cairo_show_layout(m_cr, layout);
  cairo_restore(m_cr);
  // The text leaves a current point behind, which the next path would start from.
  cairo_new_path(m_cr);
}

// A factor below 1 darkens the colour; 3-D faces and bar edges use this.
void CChartPainter::SetColour(Rgb c, double factor) {
  cairo_set_source_rgb(m_cr, c.r * factor, c.g * factor, c.b * factor);
}

void CChartPainter::GridLine(double x1, double y1, double x2, double y2) {
  // The save and restore keep the dash pattern, antialiasing and width from reaching the shapes
  // drawn next, which count on the line width set before.
  cairo_save(m_cr);
  cairo_set_line_width(m_cr, 1);
  // One pixel on, two off. Antialiasing is switched off so that the dots stay sharp.
  if (m_grid == GridStyle::DottedGray) {
    const double dots[] = {1.0, 2.0};
    cairo_set_dash(m_cr, dots, 2, 0);
    cairo_set_source_rgb(m_cr, 128 / 255.0, 128 / 255.0, 128 / 255.0);
    cairo_set_antialias(m_cr, CAIRO_ANTIALIAS_NONE);
  } else {
    cairo_set_source_rgb(m_cr, 192 / 255.0, 192 / 255.0, 192 / 255.0);
  }
  cairo_move_to(m_cr, x1, y1);
  cairo_line_to(m_cr, x2, y2);
  cairo_stroke(m_cr);
  cairo_restore(m_cr);
}

// Only adds the outline to the path; the caller fills or strokes it. The corners must go round the
// shape in order, or the sides would cross.
void CChartPainter::Quad(double x1, double y1, double x2, double y2, double x3, double y3,
                         double x4, double y4) {
  cairo_move_to(m_cr, x1, y1);
  cairo_line_to(m_cr, x2, y2);
  cairo_line_to(m_cr, x3, y3);
  cairo_line_to(m_cr, x4, y4);
  cairo_close_path(m_cr);
}

// Uses up the current path: the fill preserves it for the outline and the stroke clears it. The
// line width is whatever the caller has set.
void CChartPainter::FillAndOutline(double gray) {
  cairo_set_source_rgb(m_cr, gray, gray, gray);
  cairo_fill_preserve(m_cr);
  cairo_set_source_rgb(m_cr, 0.55, 0.55, 0.55);
  cairo_stroke(m_cr);
}

std::string CChartPainter::NumberText(double value, int decimals) const {
  return FormatAxisNumber(value, decimals, m_state.decimalSeparator, m_state.thousandsSeparator);
}

void CChartPainter::Paint() {
  const Box whole{static_cast<double>(m_rect.left), static_cast<double>(m_rect.top),
                  static_cast<double>(m_rect.right), static_cast<double>(m_rect.bottom)};
  cairo_rectangle(m_cr, whole.left, whole.top, whole.Width(), whole.Height());
  // The clip is not undone at the end, so a caller that goes on drawing on the same context has to
  // save and restore its state around Paint.
  cairo_clip(m_cr);
  cairo_set_source_rgb(m_cr, 1, 1, 1);
  cairo_paint(m_cr);

  Box area{whole.left + 8, whole.top + 6, whole.right - 8, whole.bottom - 6};
  if (!m_state.title.empty()) {
    PangoLayout* title = MakeLayout(m_state.title, kTitlePx, true, whole.Width() - 16);
    double w;
    double h;
    TextSize(title, w, h);
    DrawLayout(title, whole.left + (whole.Width() - w) / 2, area.top, false, Rgb{0, 0, 0});
    g_object_unref(title);
    // The title's height and a gap of 6 come off the top before the legend is placed, so the
    // legend centres itself on what is left.
    area.top += h + 6;
  }
  if (m_state.showLegend && !m_state.series.empty()) area = PaintLegend(area);
  // Too little room for a plot; the title and legend already drawn remain.
  if (area.Width() < 20 || area.Height() < 20) return;
  switch (m_state.type) {
    case kLineChart:
    case kBarChart:
    case kHorizontalBarChart:
      PaintAxisChart(area);
      break;
    case kPieChart:
      PaintPie(area);
      break;
    // Any other type shows just the title and the legend.
    default:
      break;
  }
}

// Returns the area left of the legend, or the area unchanged when the legend does not fit. The
// width of the box is set by the widest name, so all names are laid out before anything is drawn.
CChartPainter::Box CChartPainter::PaintLegend(Box area) {
  const double maxText = std::max(40.0, m_rect.Width() * 0.3);
  std::vector<PangoLayout*> names;
  double textWidth = 0;
  double rowHeight = 0;
  for (const ChartSeries& s : m_state.series) {
    PangoLayout* layout = MakeLayout(s.title, kLabelPx, false, maxText);
    double w;
    double h;
    TextSize(layout, w, h);
    textWidth = std::max(textWidth, w);
    rowHeight = std::max(rowHeight, h + 3);
    names.push_back(layout);
  }
  const double symbol = 18;
  const double boxWidth = 8 + symbol + 6 + textWidth + 8;
  // The rows that fit: with a height of 110 and rows of 17 it is 100 / 17, so 5. Series beyond
  // that are left out of the legend but still drawn in the chart.
  const std::size_t fits =
      static_cast<std::size_t>(std::max(0.0, (area.Height() - 10) / std::max(rowHeight, 1.0)));
  const std::size_t rows = std::min(names.size(), fits);
  // A legend that would take 60% of the width or more is dropped in favour of the plot. The
  // layouts are released below in both cases.
  if (rows > 0 && boxWidth < area.Width() * 0.6) {
    const double boxHeight = rows * rowHeight + 8;
    // The half pixel puts the centre of the 1-pixel frame on a pixel, which keeps it sharp.
    const double left = std::round(area.right - boxWidth) + 0.5;
    const double top = std::round(area.top + (area.Height() - boxHeight) / 2) + 0.5;
    cairo_rectangle(m_cr, left, top, boxWidth, boxHeight);
    cairo_set_source_rgb(m_cr, 1, 1, 1);
    cairo_fill_preserve(m_cr);
    cairo_set_source_rgb(m_cr, 0.5, 0.5, 0.5);
    cairo_set_line_width(m_cr, 1);
    cairo_stroke(m_cr);
    for (std::size_t i = 0; i < rows; ++i) {
      const double y = top + 4 + i * rowHeight;
      const Rgb colour = ChartColour(m_state.series[i].colour, i);
      SetColour(colour);
      // The symbol follows the chart: a thick stroke for lines, otherwise a square of at most 10
      // pixels that shrinks with the row.
      if (m_state.type == kLineChart) {
        cairo_set_line_width(m_cr, 3);
        cairo_move_to(m_cr, left + 8, y + rowHeight / 2);
        cairo_line_to(m_cr, left + 8 + symbol, y + rowHeight / 2);
        cairo_stroke(m_cr);
      } else {
        const double s = std::min(10.0, rowHeight - 3);
        cairo_rectangle(m_cr, std::round(left + 8 + (symbol - s) / 2),
                        std::round(y + (rowHeight - s) / 2), s, s);
        cairo_fill(m_cr);
      }
      DrawLayout(names[i], left + 8 + symbol + 6, y + 1, false, Rgb{0, 0, 0});
    }
    area.right = left - 10;
  }
  for (PangoLayout* layout : names) g_object_unref(layout);
  return area;
}

// Names the categories in xs, which must be sorted and free of duplicates, with to above from. The
// position is a share of lengthPx; the bar charts pass 1 before the plot exists and later work out
// the place again from the label's x.
std::vector<CChartPainter::Label> CChartPainter::CategoryLabels(const std::vector<double>& xs,
                                                                double from, double to,
                                                                double lengthPx, bool reversed,
                                                                std::size_t maxLabels) const {
  std::vector<Label> labels;
  const bool dates = m_state.xAxisType == 1 || m_state.xAxisType == 3 || m_state.xAxisType == 4;
  // More categories than labels can be told apart: every stride-th one is named.
  const std::size_t stride = xs.size() / std::max<std::size_t>(maxLabels, 1) + 1;
  // With 100 categories and room for 30 the stride is 100 / 30 + 1 = 4, so 25 are named; with 10
  // categories it is 1 and each is.
  for (std::size_t index = 0; index < xs.size(); index += stride) {
    const double x = xs[index];
    std::string text;
    // The first label found in series order wins. Comparing doubles with == works because xs holds
    // copies of these very values.
    for (const ChartSeries& s : m_state.series) {
      for (const ChartPoint& p : s.points) {
        if (CategoryOf(p, m_state.type == kHorizontalBarChart) == x && !p.label.empty()) {
          text = p.label;
          break;
        }
      }
      if (!text.empty()) break;
    }
    if (text.empty()) {
      // The decimals come from the fraction alone: 2.5 leaves 0.5, which needs one decimal.
      text = dates ? FormatChartDate(x, m_state.dateFormat)
                   : NumberText(x, DecimalsForStep(std::fabs(x - std::trunc(x))));
    }
    double position = (x - from) / (to - from) * lengthPx;
    if (reversed) position = lengthPx - position;
    labels.push_back(Label{position, std::move(text), x});
  }
  return labels;
}

// Places labels along the x axis of a line chart by one of three ways: the points' own texts,
// calendar steps or round numbers. The caller walks the result from left to right, so positions
// must ascend. At least one label is returned, as the fallback at the end names the middle.
// Requires to above from.
std::vector<CChartPainter::Label> CChartPainter::LineXLabels(double from, double to,
                                                             double lengthPx, double labelWidth) {
  std::vector<Label> labels;
  const double spacing = labelWidth + kLabelGap;
  const auto place = [&](double x) { return (x - from) / (to - from) * lengthPx; };
  if (m_state.labelsAsText) {
    // The labels of the first series that has any, at their points.
    for (const ChartSeries& s : m_state.series) {
      for (const ChartPoint& p : s.points) {
        if (!p.label.empty() && std::isfinite(p.x)) labels.push_back(Label{place(p.x), p.label});
      }
      if (!labels.empty()) break;
    }
    // Points may come in any order, but the caller drops a label that lies too close after the one
    // before, which works only on sorted positions.
    std::stable_sort(labels.begin(), labels.end(),
                     [](const Label& a, const Label& b) { return a.position < b.position; });
  } else if (m_state.xAxisType == 1) {
    // Whole days, then whole months, then whole years, as the space allows.
    const double perDay = lengthPx / (to - from);
    const int daySteps[] = {1, 2, 7, 14};
    const int monthSteps[] = {1, 2, 3, 6, 12, 24, 60, 120, 240, 600, 1200, 2400, 6000, 12000};
    int dayStep = 0;
    for (int step : daySteps) {
      // Takes the smallest step that leaves room. With 90 days on 450 pixels a day has 5 pixels;
      // for a spacing of 75 even 14 days (70) fall short, so months are tried, and one month
      // (about 152) fits.
      if (step * perDay >= spacing) {
        dayStep = step;
        break;
      }
    }
    if (dayStep > 0) {
      // Starts on the first whole day in the range and counts from there, so steps of 7 do not
      // favour a weekday. The limit on the count bounds the loop for extreme ranges.
      for (double x = std::ceil(from); x <= to && labels.size() < 2000; x += dayStep) {
        labels.push_back(Label{place(x), FormatChartDate(x, m_state.dateFormat)});
      }
    } else {
      int monthStep = 0;
      for (int step : monthSteps) {
        // 30.44 is the average length of a month in days.
        if (step * 30.44 * perDay >= spacing) {
          monthStep = step;
          break;
        }
      }
      if (monthStep > 0) {
        const ChartDate first = DateFromSerial(from);
        // Months are numbered from year 0 and rounded down to a multiple of the step, so quarters
        // begin in January, April and so on. May 2021 is 24256; with a step of 3 it goes back to
        // 24255, April. The double modulo also rounds negative numbers down.
        int month = first.year * 12 + (first.month - 1);
        month -= ((month % monthStep) + monthStep) % monthStep;
        for (int guard = 0; guard < 2000; ++guard, month += monthStep) {
          const double x = SerialFromDate(month / 12, month % 12 + 1, 1);
          if (x > to) break;
          // Rounding down can put the first date before the range, so it is passed over, not
          // drawn.
          if (x >= from) labels.push_back(Label{place(x), FormatChartDate(x, m_state.dateFormat)});
        }
      }
    }
  } else {
    const double step = NiceStep(to - from, lengthPx, spacing);
    if (step > 0) {
      const int decimals = DecimalsForStep(step);
      // Each tick is k times the step instead of a running sum, so rounding errors do not add up
      // along the axis.
      for (double k = std::ceil(from / step); k * step <= to && labels.size() < 2000; k += 1) {
        labels.push_back(Label{place(k * step), NumberText(k * step, decimals)});
      }
    }
  }
  if (labels.empty()) {
    // A range narrower than one step (a single x value): name its middle.
    const double middle = (from + to) / 2;
    std::string text = m_state.xAxisType == 1 ? FormatChartDate(middle, m_state.dateFormat)
                                              : NumberText(middle, 0);
    for (const ChartSeries& s : m_state.series) {
      if (!s.points.empty() && !s.points.front().label.empty()) {
        text = s.points.front().label;
        break;
      }
    }
    labels.push_back(Label{lengthPx / 2, text});
  }
  return labels;
}

// Works in a fixed sequence: value range, 3-D depth, label sizes, plot rectangle, walls and grid,
// labels, titles, series and finally the axis lines. The plot rectangle depends on the measured
// labels, and the later stages convert values to pixels through valuePixel and xPixel, which need
// that rectangle.
void CChartPainter::PaintAxisChart(Box area) {
  const bool horizontal = m_state.type == kHorizontalBarChart;
  const bool bars = m_state.type != kLineChart;
  const Rgb black{0, 0, 0};

  // Text metrics of the axis font.
  double digitWidth;
  double lineHeight;
  {
    PangoLayout* probe = MakeLayout("0", kLabelPx, false);
    TextSize(probe, digitWidth, lineHeight);
    g_object_unref(probe);
  }

  // The category (bars) or x (lines) values.
  std::vector<double> xs;
  for (const ChartSeries& s : m_state.series) {
    for (const ChartPoint& p : s.points) {
      if (Finite(p)) xs.push_back(CategoryOf(p, horizontal));
    }
  }
  std::sort(xs.begin(), xs.end());
  // Sorted before, so equal values are neighbours. The gaps measured below must not be zero.
  xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
  double from = 0;
  double to = 1;
  double slot = 1;
  if (bars) {
    if (!xs.empty()) {
      // The smallest gap between neighbours becomes the width of a slot, so bars never overlap.
      // For 1, 2 and 4 it is 1 and the axis runs from 0.5 to 4.5. The first gap replaces the
      // initial 1 even when larger: 10 and 20 give a slot of 10 and an axis from 5 to 25.
      for (std::size_t i = 1; i < xs.size(); ++i) {
        const double gap = xs[i] - xs[i - 1];
        if (gap > 0 && (i == 1 || gap < slot)) slot = gap;
      }
      from = xs.front() - slot / 2;
      to = xs.back() + slot / 2;
    }
  } else if (m_state.xRangeFixed) {
    from = m_state.xMin;
    to = m_state.xMax;
  } else if (!xs.empty()) {
    from = xs.front();
    to = xs.back();
  }
  // An empty or unusable range is widened, since to - from is a divisor later: a single x of 5
  // becomes 4 to 6.
  if (!(to > from) || !std::isfinite(to - from)) {
    from -= 1;
    to += 1;
  }

  // 3-D depth and its projection.
  double depth = 0;
  if (m_state.view3D) {
    const double base = horizontal ? area.Width() : area.Height();
    // A depthPercent of 20 in an area 400 by 300 gives 0.2 * 300 * 0.5 = 30, below the cap of 300
    // / 6 = 50; the back is then shifted by 24 and 18.
    depth = Clamp(m_state.depthPercent / 100.0 * base * 0.5, 4,
                  std::min(area.Width(), area.Height()) / 6);
  }
  const double dx = std::round(depth * kDepthX);
  const double dy = std::round(depth * kDepthY);

  const double yTitleSpace = m_state.yTitle.empty() ? 0 : lineHeight + 6;
  const double xTitleSpace = m_state.xTitle.empty() ? 0 : lineHeight + 6;
  const double rightMargin = m_state.wideRightMargin ? std::max(12.0, m_rect.Width() * 0.04) : 8;

  Box plot{};
  std::vector<Label> categories;
  std::vector<PangoLayout*> categoryLayouts;
  double valueStep = 0;
  std::vector<std::pair<double, std::string>> valueTicks;
  // Must be positive, because valuePixel divides by it; 1.1 stands in when the chart gives no
  // maximum.
  const double valueMax = m_state.valueMax > 0 ? m_state.valueMax : 1.1;
  double categoryExtent = 0;
  const bool verticalLabels = m_state.verticalLabels && !horizontal;

  // Category label texts (for bars) measured before the plot is placed.
  const auto makeCategoryLayouts = [&](double lengthPx, double maxWidth) {
    // Releases the layouts of an earlier call first, so calling this again leaks nothing.
    for (PangoLayout* l : categoryLayouts) g_object_unref(l);
    categoryLayouts.clear();
    categoryExtent = 0;
    for (const Label& label : categories) {
      PangoLayout* layout = MakeLayout(label.text, kLabelPx, false, maxWidth);
      double w;
      double h;
      TextSize(layout, w, h);
      // The room needed at right angles to the axis: the width of labels beside or turned under
      // it, the height of level ones.
      categoryExtent = std::max(categoryExtent, horizontal ? w : (verticalLabels ? w : h));
      categoryLayouts.push_back(layout);
    }
    (void)lengthPx;
  };

  if (horizontal) {
    // Allows about one label per 8 pixels of height; those that would still overlap are skipped
    // when drawn.
    categories =
        CategoryLabels(xs, from, to, 1, true, static_cast<std::size_t>(area.Height() / 8) + 1);
    makeCategoryLayouts(0, area.Width() * 0.4);
    plot.left = area.left + yTitleSpace + categoryExtent + 8;
    plot.right = area.right - dx - 12;
    plot.top = area.top + dy + 4;
    plot.bottom = area.bottom - xTitleSpace - lineHeight - 6;
    // Value labels along the bottom, spaced by the widest one.
    PangoLayout* widest = MakeLayout(NumberText(valueMax, 2), kLabelPx, false);
    double w;
    double h;
    TextSize(widest, w, h);
    g_object_unref(widest);
    valueStep = ValueAxisStep(valueMax, plot.Width(), w + kLabelGap);
  } else {
    double bottomExtent = lineHeight;
    if (bars) {
      categories =
          CategoryLabels(xs, from, to, 1, false, static_cast<std::size_t>(area.Width() / 8) + 1);
      makeCategoryLayouts(0,
                          verticalLabels
                              ? area.Height() * 0.3
                              : area.Width() / 4);  // wider ones are skipped when they would touch
      bottomExtent = categoryExtent;
    } else if (verticalLabels) {
      // Widest date or label text decides the room under the axis.
      std::string sample = FormatChartDate(std::floor(to), m_state.dateFormat);
      if (m_state.xAxisType != 1) sample = NumberText(to, 2);
      double widest = 0;
      std::vector<std::string> texts{sample};
      if (m_state.labelsAsText) {
        for (const ChartSeries& s : m_state.series) {
          for (const ChartPoint& p : s.points) texts.push_back(p.label);
        }
      }
      std::sort(texts.begin(), texts.end(),
                [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
      // Measures only the eight longest by byte count, as laying out every point's label would be
      // slow. Bytes merely approximate the width, hence several candidates and not one.
      texts.resize(std::min<std::size_t>(texts.size(), 8));
      for (const std::string& t : texts) {
        PangoLayout* l = MakeLayout(t, kLabelPx, false, area.Height() * 0.3);
        double w;
        double h;
        TextSize(l, w, h);
        widest = std::max(widest, w);
        g_object_unref(l);
      }
      bottomExtent = widest;
    }
    // Half a line stays free at the top because the highest value label is centred on its tick.
    plot.top = area.top + dy + lineHeight / 2;
    plot.bottom = area.bottom - xTitleSpace - bottomExtent - 6;
    // The step follows from the height alone. It has to be known before the left edge, which
    // depends on the width of the labels this step produces.
    valueStep = ValueAxisStep(valueMax, plot.bottom - plot.top, lineHeight + kLabelGap);
    double valueWidth = 0;
    const int decimals = DecimalsForStep(valueStep);
    // A step of 0 means there was no usable step; testing for it keeps the loop from running
    // forever. The tolerance keeps a tick that falls on the maximum itself.
    for (double k = 0; valueStep > 0 && k * valueStep <= valueMax * (1 + 1e-9); k += 1) {
      PangoLayout* l = MakeLayout(NumberText(k * valueStep, decimals), kLabelPx, false);
      double w;
      double h;
      TextSize(l, w, h);
      valueWidth = std::max(valueWidth, w);
      g_object_unref(l);
    }
    plot.left = area.left + yTitleSpace + valueWidth + 8;
    plot.right = area.right - dx - rightMargin;
  }
  // Whole pixels here let the lines drawn at an offset of 0.5 come out sharp.
  plot.left = std::round(plot.left);
  plot.right = std::round(plot.right);
  plot.top = std::round(plot.top);
  plot.bottom = std::round(plot.bottom);
  if (plot.Width() < 10 || plot.Height() < 10) {
    // The category layouts are already made and have to be released on this early way out as well.
    for (PangoLayout* l : categoryLayouts) g_object_unref(l);
    return;
  }
  if (valueStep > 0) {
    const int decimals = DecimalsForStep(valueStep);
    for (double k = 0; k * valueStep <= valueMax * (1 + 1e-9); k += 1) {
      valueTicks.emplace_back(k * valueStep, NumberText(k * valueStep, decimals));
    }
  }

  // 0 lies on the axis and valueMax at the far edge. With a maximum of 200 and a plot 300 high,
  // the value 50 lies 75 pixels above the bottom.
  const auto valuePixel = [&](double v) {
    return horizontal ? plot.left + v / valueMax * plot.Width()
                      : plot.bottom - v / valueMax * plot.Height();
  };
  const auto xPixel = [&](double x) {
    // Horizontal bars: the largest y at the top.
    return horizontal ? plot.bottom - (x - from) / (to - from) * plot.Height()
                      : plot.left + (x - from) / (to - from) * plot.Width();
  };

  // Walls (3-D) and grid.
  cairo_set_line_width(m_cr, 1);
  if (depth > 0) {
    const double l = plot.left + 0.5;
    const double b = plot.bottom + 0.5;
    const double t = plot.top + 0.5;
    const double r = plot.right + 0.5;
    cairo_set_source_rgb(m_cr, 0.55, 0.55, 0.55);
    // The back wall is the plot rectangle moved by dx to the right and dy up.
    cairo_rectangle(m_cr, l + dx, t - dy, r - l, b - t);
    cairo_stroke(m_cr);
    // Floor and left wall, outlined like the back wall.
    Quad(l, b, r, b, r + dx, b - dy, l + dx, b - dy);
    FillAndOutline(0.93);
    Quad(l, b, l, t, l + dx, t - dy, l + dx, b - dy);
    FillAndOutline(1.0);
  }
  for (const auto& [value, text] : valueTicks) {
    // The axis line drawn at the end stands for the value 0.
    if (value <= 0) continue;
    const double p = std::round(valuePixel(value)) + 0.5;
    if (horizontal) {
      // Each grid line has two parts, one along the floor or side wall into the depth and one
      // across the back wall. Without depth the first has no length and the second lies on the
      // plot itself.
      GridLine(p, plot.bottom, p + dx, plot.bottom - dy);
      GridLine(p + dx, plot.bottom - dy, p + dx, plot.top - dy);
    } else {
      GridLine(plot.left, p, plot.left + dx, p - dy);
      GridLine(plot.left + dx, p - dy, plot.right + dx, p - dy);
    }
  }

  // Category and x labels along their axis, skipping any that would touch the one before.
  std::vector<std::pair<double, PangoLayout*>> axisLabels;
  if (bars) {
    for (std::size_t i = 0; i < categories.size(); ++i) {
      // The layouts were made in step with categories, so the same index belongs to both.
      axisLabels.emplace_back(xPixel(categories[i].x), categoryLayouts[i]);
    }
    // Horizontal bars list their labels from the top down.
    if (horizontal) std::reverse(axisLabels.begin(), axisLabels.end());
  } else {
    double sampleWidth = verticalLabels ? lineHeight : 0;
    if (!verticalLabels) {
      std::string sample = m_state.xAxisType == 1
                               ? FormatChartDate(std::floor(to), m_state.dateFormat)
                               : NumberText(to, DecimalsForStep((to - from) / 10));
      PangoLayout* l = MakeLayout(sample, kLabelPx, false);
      double h;
      TextSize(l, sampleWidth, h);
      g_object_unref(l);
    }
    // Far enough to the left that the first label always passes.
    double lastPosition = -1e300;
    for (const Label& label : LineXLabels(from, to, plot.Width(), sampleWidth)) {
      // No label is narrower than a line of text: closer ones could never be shown.
      if (label.position < lastPosition + lineHeight) continue;
      lastPosition = label.position;
      PangoLayout* layout = MakeLayout(label.text, kLabelPx, false,
                                       verticalLabels ? area.Height() * 0.3 : area.Width() / 3);
      // Kept in this list too, so the one release after the label loop covers bars and lines
      // alike; axisLabels only borrows the pointers.
      categoryLayouts.push_back(layout);
      axisLabels.emplace_back(plot.left + label.position, layout);
      const double p = std::round(plot.left + label.position) + 0.5;
      // No grid line on the left axis or the right edge. The line is drawn even when the text of
      // the label is skipped further down.
      if (p > plot.left + 1 && p < plot.right) {
        GridLine(p, plot.bottom, p + dx, plot.bottom - dy);
        GridLine(p + dx, plot.bottom - dy, p + dx, plot.top - dy);
      }
    }
  }
  {
    const double minGap = bars ? 2 : kLabelGap;
    double lastEnd = -1e300;
    for (const auto& [position, layout] : axisLabels) {
      double w;
      double h;
      TextSize(layout, w, h);
      if (horizontal) {
        const double top = position - h / 2;
        // Listed top to bottom: skip a label that would overlap the previous one.
        if (top < lastEnd + minGap) continue;
        DrawLayout(layout, plot.left - 6 - w, top, false, black);
        lastEnd = top + h;
      } else if (verticalLabels) {
        const double left = position - h / 2;
        if (left < lastEnd + minGap) continue;
        // Vertical text starts at its lower end, so adding w puts its upper end 5 pixels below the
        // axis.
        DrawLayout(layout, left, plot.bottom + 5 + w, true, black);
        lastEnd = left + h;
      } else {
        double left = position - w / 2;
        // Moves the first and last labels inward when they would stick out of the chart; the
        // overlap test then uses the moved position.
        left = Clamp(left, m_rect.left + 2, m_rect.right - 2 - w);
        if (left < lastEnd + minGap) continue;
        DrawLayout(layout, left, plot.bottom + 4, false, black);
        lastEnd = left + w;
      }
    }
  }
  // Only now, as the loop above draws from these layouts through axisLabels.
  for (PangoLayout* l : categoryLayouts) g_object_unref(l);

  // Value labels.
  for (const auto& [value, text] : valueTicks) {
    PangoLayout* layout = MakeLayout(text, kLabelPx, false);
    double w;
    double h;
    TextSize(layout, w, h);
    const double p = valuePixel(value);
    if (horizontal) {
      DrawLayout(layout, Clamp(p - w / 2, m_rect.left + 2, m_rect.right - 2 - w), plot.bottom + 4,
                 false, black);
    } else {
      DrawLayout(layout, plot.left - 6 - w, p - h / 2, false, black);
    }
    g_object_unref(layout);
  }

  // Axis titles.
  if (!m_state.yTitle.empty()) {
    PangoLayout* layout = MakeLayout(m_state.yTitle, kLabelPx, false, plot.Height() + dy);
    double w;
    double h;
    TextSize(layout, w, h);
    // The start is the lower end of the turned title, so half its width is added to centre it,
    // where the level title below subtracts it.
    DrawLayout(layout, area.left, (plot.top - dy + plot.bottom) / 2 + w / 2, true, black);
    g_object_unref(layout);
  }
  if (!m_state.xTitle.empty()) {
    PangoLayout* layout = MakeLayout(m_state.xTitle, kLabelPx, false, plot.Width() + dx);
    double w;
    double h;
    TextSize(layout, w, h);
    DrawLayout(layout, (plot.left + plot.right + dx) / 2 - w / 2, area.bottom - h, false, black);
    g_object_unref(layout);
  }

  // Series, clipped to the plot and its depth.
  cairo_save(m_cr);
  // Cuts off lines that leave a fixed x range and values above the maximum, while leaving room for
  // the 3-D shift. The labels and titles were drawn before, outside this clip.
  cairo_rectangle(m_cr, plot.left, plot.top - dy, plot.Width() + dx + 1, plot.Height() + dy + 1);
  cairo_clip(m_cr);
  const std::size_t seriesCount = m_state.series.size();
  const bool shaded = !m_state.lowColour;
  if (bars) {
    // A slot's bars take 70% of its width. Ten categories on 500 pixels have 50 each, so a group
    // is 35 wide and each of two series gets 17.5.
    const double slotPx = slot / (to - from) * (horizontal ? plot.Height() : plot.Width());
    const double group = slotPx * 0.7;
    const double each = group / std::max<std::size_t>(seriesCount, 1);
    const double zero = valuePixel(0);
    struct Bar {
      double category;
      std::size_t series;
      const ChartPoint* point;
    };
    std::vector<Bar> order;
    for (std::size_t s = 0; s < seriesCount; ++s) {
      for (const ChartPoint& p : m_state.series[s].points) {
        // The pointers lead into m_state, which is not changed while painting. Points with a
        // non-finite coordinate get no bar.
        if (Finite(p)) order.push_back(Bar{CategoryOf(p, horizontal), s, &p});
      }
    }
    // Front faces hide the sides of their neighbours: draw left to right, and bottom to top.
    std::stable_sort(order.begin(), order.end(), [&](const Bar& a, const Bar& b) {
      if (a.category != b.category) return a.category < b.category;
      // Within a horizontal group series 0 is the topmost, so the series go in reverse to draw
      // from the bottom up.
      return horizontal ? a.series > b.series : a.series < b.series;
    });
    for (const Bar& bar : order) {
      const double centre = xPixel(bar.category);
      const double start = centre - group / 2 + each * static_cast<double>(bar.series);
      // Limits the pixel coordinates handed to cairo. Anything above twice the maximum is drawn as
      // twice, and the clip hides the part outside the plot.
      const double value = Clamp(ValueOf(*bar.point, horizontal), -valueMax, valueMax * 2);
      const double v = valuePixel(value);
      double x0;
      double x1;
      double y0;
      double y1;
      const double a = std::round(start);
      // At least one pixel wide, so bars do not vanish when there are many of them.
      const double b = std::max(a + 1, std::round(start + each));
      if (horizontal) {
        y0 = a;
        y1 = b;
        // Ordering the two ends lets a negative value grow to the other side of zero.
        x0 = std::round(std::min(zero, v));
        x1 = std::round(std::max(zero, v));
      } else {
        x0 = a;
        x1 = b;
        y0 = std::round(std::min(zero, v));
        y1 = std::round(std::max(zero, v));
      }
      // A colour set on the point comes before that of its series; if both are automatic, the
      // series index chooses from the palette, as in the legend.
      const Rgb colour = ChartColour(
          bar.point->colour != kAutoColour ? bar.point->colour : m_state.series[bar.series].colour,
          bar.series);
      if (depth > 0) {
        // Top face, then the right side face.
        Quad(x0, y0, x0 + dx, y0 - dy, x1 + dx, y0 - dy, x1, y0);
        SetColour(colour, shaded ? kTopShade : 1.0);
        cairo_fill(m_cr);
        Quad(x1, y0, x1 + dx, y0 - dy, x1 + dx, y1 - dy, x1, y1);
        SetColour(colour, shaded ? kSideShade : 1.0);
        cairo_fill(m_cr);
      }
      cairo_rectangle(m_cr, x0, y0, x1 - x0, y1 - y0);
      SetColour(colour);
      cairo_fill(m_cr);
      // Smaller bars have no room for an edge and keep their plain colour.
      if (x1 - x0 >= 4 && y1 - y0 >= 2) {
        // A darker edge keeps touching bars apart.
        cairo_rectangle(m_cr, x0 + 0.5, y0 + 0.5, x1 - x0 - 1, y1 - y0 - 1);
        SetColour(colour, 0.55);
        cairo_stroke(m_cr);
        cairo_rectangle(m_cr, x0 + 1, y0 + 1, x1 - x0 - 2, y1 - y0 - 2);
        SetColour(colour);
        cairo_fill(m_cr);
      }
    }
  } else {
    // Lines: each series in x order; a missing value breaks the line.
    for (std::size_t n = 0; n < seriesCount; ++n) {
      // 3-D: each series is a ribbon in its own slice of the depth, the back one first.
      const std::size_t s = depth > 0 ? seriesCount - 1 - n : n;
      const ChartSeries& series = m_state.series[s];
      std::vector<const ChartPoint*> points;
      for (const ChartPoint& p : series.points) {
        // A point without a usable x has no place in the order and is dropped; one without a
        // usable y stays, to mark the break in the line.
        if (std::isfinite(p.x)) points.push_back(&p);
      }
      std::stable_sort(points.begin(), points.end(),
                       [](const ChartPoint* a, const ChartPoint* b) { return a->x < b->x; });
      const Rgb colour = ChartColour(series.colour, s);
      const auto px = [&](const ChartPoint* p) { return xPixel(p->x); };
      const auto py = [&](const ChartPoint* p) {
        // Called only for points whose y was found finite, as the clamp is not meant to handle
        // NaN.
        return valuePixel(Clamp(p->y, -valueMax, valueMax * 2));
      };
      if (depth > 0) {
        // With a depth of 30 and three series, series 0 takes the slice from 0 to 10 and series 2
        // the one from 20 to 30.
        const double z0 = depth * static_cast<double>(s) / static_cast<double>(seriesCount);
        const double z1 = depth * static_cast<double>(s + 1) / static_cast<double>(seriesCount);
        const double ox0 = z0 * kDepthX;
        const double oy0 = -z0 * kDepthY;
        const double ox1 = z1 * kDepthX;
        const double oy1 = -z1 * kDepthY;
        for (std::size_t i = 1; i < points.size(); ++i) {
          const ChartPoint* a = points[i - 1];
          const ChartPoint* b = points[i];
          // Both ends are needed for a piece of ribbon, so one missing value leaves out the
          // segments on both sides of it.
          if (!std::isfinite(a->y) || !std::isfinite(b->y)) continue;
          Quad(px(a) + ox0, py(a) + oy0, px(b) + ox0, py(b) + oy0, px(b) + ox1, py(b) + oy1,
               px(a) + ox1, py(a) + oy1);
          // Rising segments face the viewer less: shade them darker.
          SetColour(colour, shaded ? (py(b) < py(a) ? kSideShade : kTopShade) : 1.0);
          cairo_fill_preserve(m_cr);
          SetColour(colour, shaded ? 0.5 : 1.0);
          cairo_set_line_width(m_cr, 0.7);
          cairo_stroke(m_cr);
        }
      } else {
        cairo_set_line_width(m_cr, 3);
        cairo_set_line_join(m_cr, CAIRO_LINE_JOIN_ROUND);
        cairo_set_line_cap(m_cr, CAIRO_LINE_CAP_ROUND);
        SetColour(colour);
        // Tells whether a line is under way. After a gap the next point starts a new one with
        // move_to, and the single stroke at the end draws all parts.
        bool open = false;
        for (const ChartPoint* p : points) {
          if (!std::isfinite(p->y)) {
            open = false;
            continue;
          }
          if (open) {
            cairo_line_to(m_cr, px(p), py(p));
          } else {
            cairo_move_to(m_cr, px(p), py(p));
            open = true;
          }
        }
        cairo_stroke(m_cr);
      }
    }
  }
  // Lifts the series clip, which would otherwise cut the axis lines.
  cairo_restore(m_cr);

  // Axis lines on top of everything.
  cairo_set_source_rgb(m_cr, 0, 0, 0);
  cairo_set_line_width(m_cr, 1);
  cairo_move_to(m_cr, plot.left + 0.5, plot.top);
  cairo_line_to(m_cr, plot.left + 0.5, plot.bottom + 0.5);
  cairo_line_to(m_cr, plot.right + 0.5, plot.bottom + 0.5);
  cairo_stroke(m_cr);
}

// Draws the first series only. The slices are worked out first, then the radius that leaves room
// for their labels, then the rim, the tops and the labels, each covering what came before.
void CChartPainter::PaintPie(Box area) {
  if (m_state.series.empty()) return;
  const ChartSeries& series = m_state.series[0];
  std::vector<double> values;
  double total = 0;
  for (const ChartPoint& p : series.points) {
    // Negative and non-finite values count as 0 but keep their place, so index i means the same
    // point in values, slices and series.points.
    const double v = std::isfinite(p.y) && p.y > 0 ? p.y : 0.0;
    values.push_back(v);
    total += v;
  }
  if (!(total > 0) || !std::isfinite(total)) return;

  // Marks: the label of each slice (its value when it has none), beside the pie.
  struct Mark {
    PangoLayout* layout;
    double width, height;
    double angle;  // degrees, counter-clockwise from three o'clock
    double y;      // top of the text, after spreading
    bool right;
  };
  std::vector<Mark> marks;
  const double markMax = area.Width() * 0.22;
  double markWidth = 0;
  double markHeight = 0;
  double start = m_state.pieRotation;
  std::vector<std::pair<double, double>> slices;  // start angle and sweep, degrees
  for (std::size_t i = 0; i < values.size(); ++i) {
    const double sweep = values[i] / total * 360.0;
    // Angles are in degrees and sum up from the rotation: values 1 and 3 give sweeps of 90 and
    // 270. Empty slices are recorded too, because the index also chooses the colour.
    slices.emplace_back(start, sweep);
    if (sweep > 0) {
      const ChartPoint& p = series.points[i];
      const std::string text = p.label.empty() ? NumberText(p.y, DecimalsForStep(p.y)) : p.label;
      PangoLayout* layout = MakeLayout(text, kLabelPx, false, markMax);
      double w;
      double h;
      TextSize(layout, w, h);
      markWidth = std::max(markWidth, w);
      markHeight = std::max(markHeight, h);
      // Brought into 0 to 360, since fmod keeps the sign: -30 becomes 330. The test for the right
      // half relies on it.
      double mid = std::fmod(start + sweep / 2, 360.0);
      if (mid < 0) mid += 360;
      marks.push_back(Mark{layout, w, h, mid, 0, mid < 90 || mid > 270});
    }
    start += sweep;
  }

  const double tilt = m_state.view3D ? 0.6 : 1.0;
  const double cx = std::round((area.left + area.right) / 2);
  // Room for the marks on both sides, and above and below the pie for those at its top and
  // bottom; 3-D pies are seen from above (their height is tilt times their width) and have a rim.
  double radius =
      std::min((area.Width() - 2 * (markWidth + 24)) / 2,
               (area.Height() / 2 - markHeight - 16) / (tilt + (m_state.view3D ? 0.07 : 0)));
  const bool showMarks = radius >= 20;
  // With too little room the labels are given up and the pie takes the whole area.
  if (!showMarks) radius = std::min(area.Width(), area.Height() / tilt) / 2 - 2;
  if (radius < 4) {
    for (Mark& m : marks) g_object_unref(m.layout);
    return;
  }
  const double thickness = m_state.view3D ? std::round(radius * 0.14) : 0;
  const double cy = std::round((area.top + area.bottom) / 2 - thickness / 2);
  const bool shaded = !m_state.lowColour;
  // Cairo's angles grow clockwise as y points down, so the sign is turned for counter-clockwise
  // slices.
  const auto toRad = [](double degrees) { return -degrees * kPi / 180.0; };
  const auto slicePath = [&](double centreY, double from, double sweep) {
    cairo_save(m_cr);
    cairo_translate(m_cr, cx, centreY);
    cairo_scale(m_cr, 1, tilt);
    cairo_move_to(m_cr, 0, 0);
    cairo_arc_negative(m_cr, 0, 0, radius, toRad(from), toRad(from + sweep));
    cairo_close_path(m_cr);
    // Restored before the caller strokes: the path keeps its squeezed shape, but the pen stays
    // round and the outline evenly thick.
    cairo_restore(m_cr);
  };
  const auto colourOf = [&](std::size_t i) {
    const int c = series.points[i].colour;
    return ChartColour(c != kAutoColour ? c : kAutoColour, i);
  };

  if (thickness > 0) {
    // The rim of the front half (180 to 360 degrees), slice by slice.
    for (std::size_t i = 0; i < slices.size(); ++i) {
      const auto [s, sweep] = slices[i];
      if (sweep <= 0) continue;
      double a = std::fmod(s, 360.0);
      if (a < 0) a += 360;
      // A slice starts below 360 and can end beyond it, so it may meet the front half twice. One
      // from 300 to 590 shows its rim from 300 to 360 and again from 540 to 590.
      for (double base : {0.0, 360.0}) {
        const double lo = std::max(a, base + 180);
        const double hi = std::min(a + sweep, base + 360);
        if (hi <= lo) continue;
        cairo_save(m_cr);
        cairo_translate(m_cr, cx, cy);
        cairo_scale(m_cr, 1, tilt);
        // Traces the upper edge from lo to hi and then the lower edge back, and cairo joins the
        // two arcs with straight sides. Running the second arc the same way would make the outline
        // cross itself.
        cairo_arc_negative(m_cr, 0, 0, radius, toRad(lo), toRad(hi));
        cairo_restore(m_cr);
        cairo_save(m_cr);
        cairo_translate(m_cr, cx, cy + thickness);
        cairo_scale(m_cr, 1, tilt);
        cairo_arc(m_cr, 0, 0, radius, toRad(hi), toRad(lo));
        cairo_restore(m_cr);
        cairo_close_path(m_cr);
        SetColour(colourOf(i), shaded ? kSideShade : 1.0);
        cairo_fill(m_cr);
      }
    }
  }
  // The tops come after the whole rim, so they cover its upper edge.
  for (std::size_t i = 0; i < slices.size(); ++i) {
    if (slices[i].second <= 0) continue;
    slicePath(cy, slices[i].first, slices[i].second);
    SetColour(colourOf(i));
    cairo_fill_preserve(m_cr);
    cairo_set_source_rgb(m_cr, 1, 1, 1);
    cairo_set_line_width(m_cr, 1);
    cairo_stroke(m_cr);
  }

  if (showMarks) {
    // Place the marks at their slices, then push apart those that overlap on each side.
    for (Mark& m : marks) {
      const double r = radius + 14;
      m.y = cy - std::sin(m.angle * kPi / 180) * r * tilt - m.height / 2;
    }
    for (bool right : {true, false}) {
      std::vector<Mark*> side;
      for (Mark& m : marks) {
        if (m.right == right) side.push_back(&m);
      }
      std::sort(side.begin(), side.end(), [](const Mark* a, const Mark* b) { return a->y < b->y; });
      for (std::size_t i = 1; i < side.size(); ++i) {
        // Pushes overlapping labels down from the top: heights of 14 at 100 and 105 become 100 and
        // 114.
        side[i]->y = std::max(side[i]->y, side[i - 1]->y + side[i - 1]->height);
      }
      if (!side.empty()) {
        const double overflow = side.back()->y + side.back()->height - area.bottom;
        if (overflow > 0) {
          // If the last label now passes the bottom, it moves up and a second pass pushes the
          // others up before it. With the bottom at 120 the example ends at 92 and 106.
          side.back()->y -= overflow;
          for (std::size_t i = side.size() - 1; i-- > 0;) {
            side[i]->y = std::min(side[i]->y, side[i + 1]->y - side[i]->height);
          }
        }
      }
    }
    for (Mark& m : marks) {
      const double c = std::cos(m.angle * kPi / 180);
      const double s = std::sin(m.angle * kPi / 180);
      const double ex = cx + c * radius;
      // In the lower half the line starts at the lower edge of the rim instead of at the top face,
      // which would put it across the rim.
      const double ey = cy - s * radius * tilt + (s < 0 ? thickness : 0);
      const double textX = m.right ? cx + radius + 16 : cx - radius - 16 - m.width;
      const double lineEndX = m.right ? textX - 2 : textX + m.width + 2;
      const double lineEndY = m.y + m.height / 2;
      cairo_set_source_rgb(m_cr, 0.35, 0.35, 0.35);
      cairo_set_line_width(m_cr, 1);
      cairo_move_to(m_cr, ex, ey);
      cairo_line_to(m_cr, ex + c * 6, ey - s * 6 * tilt);
      cairo_line_to(m_cr, lineEndX, lineEndY);
      cairo_stroke(m_cr);
      // The white ground hides lines of earlier labels that run behind this text.
      cairo_rectangle(m_cr, textX - 1, m.y, m.width + 2, m.height);
      cairo_set_source_rgb(m_cr, 1, 1, 1);
      cairo_fill(m_cr);
      DrawLayout(m.layout, textX, m.y, false, Rgb{0, 0, 0});
    }
  }
  // Outside the test for showMarks, because the layouts exist even when they were only measured.
  for (Mark& m : marks) g_object_unref(m.layout);
}

}  // namespace qvx::chartpdf

/*
 * Collects a chart's options, series and points in one state record, fits axes, depth and pie
 * rotation to a rectangle, and hands the record to a painter working on a cairo context. Options
 * and regional settings belong before the points they affect, because labels are cut or turned
 * into dates when a point is added. Both ways of drawing run the layout first. The layout writes
 * its results, and sometimes extra points, back into the same record, so a repeated drawing starts
 * from what the previous run left there.
 */
#include "chartpdf/QVXChart.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "chartpdf/ChartPainter.h"
#include "chartpdf/ChartText.h"

namespace qvx::chartpdf {
namespace {

// Rounds to the nearest integer, halves to the even neighbour.
double RoundHalfEven(double value) {
  // 2.5 gives 2 and 3.5 gives 4: at a difference of exactly 0.5 the even neighbour wins.
  const double floor = std::floor(value);
  const double diff = value - floor;
  if (diff > 0.5) return floor + 1;
  if (diff < 0.5) return floor;
  return std::fmod(floor, 2.0) == 0 ? floor : floor + 1;
}

}  // namespace

CQVXChart::CQVXChart(int type, bool lowColour, std::string_view title, bool view3D,
                     std::string_view fontName) {
  m_state.type = type;
  m_state.lowColour = lowColour;
  m_state.title = std::string(title);
  m_state.view3D = view3D;
  m_state.fontName = std::string(fontName);
  m_state.dateFormat = std::string(kShortDatePattern);
}

void CQVXChart::SetOptions(std::string_view xTitle, std::string_view yTitle, int xAxisType,
                           bool showLegend, bool verticalLabels, int truncationType) {
  m_state.xTitle = std::string(xTitle);
  m_state.yTitle = std::string(yTitle);
  m_state.showLegend = showLegend;
  m_state.verticalLabels = verticalLabels;
  m_state.xAxisType = xAxisType;
  // A later call with axis type 0 leaves this flag and the wide margin on: nothing in this class
  // clears them.
  if (xAxisType == 2) m_state.labelsAsText = true;
  if (xAxisType != 0 && m_state.type == kLineChart) m_state.wideRightMargin = true;
  m_state.truncationType = truncationType;
}

void CQVXChart::SetRegionalSettings(const char* dateFormat, char decimalSeparator,
                                    char thousandsSeparator) {
  if (dateFormat != nullptr) m_state.dateFormat = dateFormat;
  m_state.decimalSeparator = decimalSeparator;
  m_state.thousandsSeparator = thousandsSeparator;
}

void CQVXChart::AddSeries(std::string_view name, int colour) {
  std::string title(name);
  switch (m_state.type) {
    case kLineChart:
      // The cut at 30 yields at most 37 characters, so with its closing blank a line title passes
      // the cut at 40 below unchanged.
      title = ShortenLabel(title, 30) + " ";
      break;
    case kBarChart:
    case kPieChart:
    case kHorizontalBarChart:
      break;
    default:
      // An unknown type gets no series; currentSeries then stays -1 and AddPoint drops the points.
      return;
  }
  ChartSeries series;
  series.title = ShortenLabel(title, 40);
  series.colour = colour;
  m_state.series.push_back(std::move(series));
  m_state.currentSeries = static_cast<int>(m_state.series.size()) - 1;
}

void CQVXChart::AddPoint(std::string_view label, int colour, double x, double y) {
  std::string text(label);
  if (m_state.type == kLineChart && !text.empty()) m_state.labelsAsText = true;
  if (m_state.type == kPieChart) text = ShortenLabel(text, 40);
  if (m_state.type == kHorizontalBarChart) text = ShortenLabel(text, 50);
  // Weeks replace the given text by the date of x in the format set at this moment; a later
  // SetRegionalSettings does not change stored labels.
  if (m_state.xAxisType == 2) text = FormatChartDate(x, m_state.dateFormat);
  if (m_state.currentSeries < 0) return;
  m_state.series[static_cast<std::size_t>(m_state.currentSeries)].points.push_back(
      ChartPoint{x, y, std::move(text), colour});
}

std::string CQVXChart::ShortenLabel(std::string_view label, std::size_t maxLength) const {
  // Lengths count characters while substr counts bytes, so indexes go through this table of
  // character starts.
  const std::vector<std::size_t> starts = Utf8CharStarts(label);
  const std::size_t length = starts.size();
  if (length <= maxLength) return std::string(label);
  // Byte offset of the character at a 0-based index (the end for length).
  const auto at = [&](std::size_t index) { return index < length ? starts[index] : label.size(); };
  const bool keepEnd = KeepsLabelEnd(label, m_state.truncationType);
  if (!keepEnd) {
    // The dots count towards the limit: 60 characters with a limit of 40 become 37 and the dots.
    const std::size_t keep = maxLength >= 3 ? maxLength - 3 : 0;
    return std::string(label.substr(0, at(keep))) + "...";
  }
  // Cut at the first blank or slash from about maxLength + 3 characters before the end, so the
  // kept end starts at a word or path step.
  const long long drop = static_cast<long long>(length) - static_cast<long long>(maxLength) - 3;
  // 60 characters with a limit of 40 give a drop of 17 and a search from index 16. A blank at 20
  // keeps the text from 21 on, a slash at 20 is kept itself, and without either the text from 17
  // on stays.
  const std::size_t from = drop > 1 ? static_cast<std::size_t>(drop) - 1 : 0;  // 0-based
  std::size_t keepFrom = std::string::npos;
  for (std::size_t i = from; i < length; ++i) {
    const char c = label[starts[i]];
    if (c == ' ') {
      keepFrom = i + 1;
      break;
    }
    if (c == '/' || c == '\\') {
      keepFrom = i;
      break;
    }
  }
  if (keepFrom == std::string::npos) keepFrom = drop > 0 ? static_cast<std::size_t>(drop) : 0;
  return "..." + std::string(label.substr(at(keepFrom)));
}

void CQVXChart::SetAxisStyle() {
  double previous = m_state.valueMax;
  // 0 means no earlier run; 0.0001 lies too far from a maximum of at least 0.001 to be taken over
  // below.
  if (previous == 0) previous = 0.0001;
  double maximum = 0;
  bool any = false;
  // Horizontal bars carry their value in x and their place in y (the top bar has the largest y).
  const bool horizontal = m_state.type == kHorizontalBarChart;
  for (const ChartSeries& s : m_state.series) {
    for (const ChartPoint& p : s.points) {
      const double value = horizontal ? p.x : p.y;
      if (!std::isfinite(value)) continue;
      maximum = any ? std::max(maximum, value) : value;
      any = true;
    }
  }
  // Charts without a finite value, or with none above 0, end up here too, which keeps the division
  // below away from 0.
  if (maximum < 0.001) maximum = 1;
  // A maximum within 5 percent of the old range takes that range as its base. Values up to 100
  // give 110; a second run over them finds the two 10 percent apart and gives 110 again.
  if (std::fabs(maximum - previous) / maximum < 0.05) maximum = previous;
  m_state.valueMax = maximum * 1.1;
}

void CQVXChart::Layout(const ChartRect& rect) {
  if (!rect.IsDrawable()) return;
  const double aspect = static_cast<double>(rect.Width()) / static_cast<double>(rect.Height());
  const std::size_t firstCount = m_state.series.empty() ? 0 : m_state.series[0].points.size();
  switch (m_state.type) {
    case kLineChart: {
      double minimum = 0;
      double maximum = 0;
      bool any = false;
      for (const ChartSeries& s : m_state.series) {
        for (const ChartPoint& p : s.points) {
          if (!std::isfinite(p.x)) continue;
          minimum = any ? std::min(minimum, p.x) : p.x;
          maximum = any ? std::max(maximum, p.x) : p.x;
          any = true;
        }
      }
      // The added points stay in the series. With x at 5 throughout they sit at 5.0001 and 4.9999,
      // so the next Layout finds two different ends, adds nothing more and fixes the range
      // instead.
      if (minimum == maximum && !m_state.series.empty()) {
        // A single x: two points just beside the first one draw the line across it.
        for (ChartSeries& s : m_state.series) {
          if (s.points.empty()) continue;
          const ChartPoint first = s.points.front();
          s.points.push_back(ChartPoint{first.x + 0.0001, first.y, std::string(), kAutoColour});
          s.points.push_back(ChartPoint{first.x - 0.0001, first.y, std::string(), kAutoColour});
        }
      } else {
        m_state.xRangeFixed = true;
        m_state.xMin = minimum - 0.0000001;
        m_state.xMax = maximum + 0.0000001;
      }
      SetAxisStyle();
      m_state.depthPercent = 12;
      break;
    }
    case kBarChart:
      SetAxisStyle();
      if (firstCount > 0) {
        // A rectangle of 600 by 300 with 5 points in the first series gives 75 * 2 / 5 = 30.
        m_state.depthPercent =
            static_cast<int>(RoundHalfEven(75.0 * aspect / static_cast<double>(firstCount)));
      }
      break;
    case kHorizontalBarChart:
      SetAxisStyle();
      if (firstCount > 0) {
        // The aspect divides here: 600 by 300 with 5 points gives 7.5, rounded to 8.
        m_state.depthPercent =
            static_cast<int>(RoundHalfEven(75.0 / aspect / static_cast<double>(firstCount)));
      }
      break;
    case kPieChart: {
      if (m_state.series.empty()) break;
      std::vector<double> v;
      for (const ChartPoint& p : m_state.series[0].points) {
        // Negative and non-finite values count as 0 but keep their place, as slices are looked up
        // by position.
        v.push_back(std::isfinite(p.y) && p.y > 0 ? p.y : 0.0);
      }
      double total = 0;
      for (double x : v) total += x;
      const long long n = static_cast<long long>(v.size());
      if (!(total > 0) || !std::isfinite(total) || n == 0) break;
      // Finds the run of small slices at the pie's end, together under a tenth of the total; a
      // last slice of 5 percent or more is stepped over first.
      const bool fromLast = v[static_cast<std::size_t>(n - 1)] / total < 0.05;
      const long long start = fromLast ? n - 1 : n - 2;
      double sum = 0;
      for (long long i = start; i >= 0; --i) {
        const double value = v[static_cast<std::size_t>(i)];
        if ((value + sum) / total >= 0.1) break;
        sum += value;
      }
      if (sum > 0) {
        // The rotation is the middle of that run, measured back from the pie's end, plus half a
        // turn. With 50, 30, 12, 5, 3 the run is 3 + 5 = 8, its middle 4 percent or 14.4 degrees,
        // and the result (14 + 540) mod 360 = 194.
        const double turn = fromLast ? sum / 2 / total * 360
                                     : (v[static_cast<std::size_t>(n - 1)] + sum / 2) / total * 360;
        m_state.pieRotation = static_cast<int>(std::fmod(RoundHalfEven(turn) + 540, 360.0));
      }
      break;
    }
    default:
      break;
  }
}

void CQVXChart::Draw(cairo_t* cr, const ChartRect& rect) {
  if (cr == nullptr || !rect.IsDrawable() || cairo_status(cr) != CAIRO_STATUS_SUCCESS) return;
  Layout(rect);
  Paint(cr, rect, GridStyle::DottedGray);
}

cairo_surface_t* CQVXChart::DrawToMetafile(const ChartRect& rect) {
  if (!rect.IsDrawable()) return nullptr;
  const cairo_rectangle_t extents{static_cast<double>(rect.left), static_cast<double>(rect.top),
                                  static_cast<double>(rect.Width()),
                                  static_cast<double>(rect.Height())};
  cairo_surface_t* surface = cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, &extents);
  // On failure cairo returns an error object instead of null, and that may be destroyed like any
  // surface.
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return nullptr;
  }
  cairo_t* cr = cairo_create(surface);
  Layout(rect);
  Paint(cr, rect, GridStyle::SolidSilver);
  const bool ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
  // The context holds its own reference to the surface; the one left after this belongs to the
  // caller.
  cairo_destroy(cr);
  if (!ok) {
    cairo_surface_destroy(surface);
    return nullptr;
  }
  return surface;
}

void CQVXChart::Paint(cairo_t* cr, const ChartRect& rect, GridStyle grid) {
  cairo_save(cr);
  CChartPainter painter(m_state, cr, rect, grid);
  painter.Paint();
  cairo_restore(cr);
}

}  // namespace qvx::chartpdf

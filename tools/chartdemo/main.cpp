// chartdemo OUT: draws one PNG picture per chart type and variant through the chart library
// (libplotvane.so beside this program) into the folder OUT, and prints each file written.
// Exits 1 with the error on standard error when the library cannot be loaded or a picture
// cannot be written, 2 on a wrong command line.
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "foundation/run/TextException.h"
#include "foundation/text/DateUtils.h"
#include "report/charts/ReportDLLChart.h"
#include "report/charts/WebImageDC.h"

namespace {

using qvx::CReportDLLChart;
using qvx::kAutoChartColor;

// 1 November 2026 as a day count from 30 December 1899.
constexpr double kFirstDay = 46327;

// One entry of the demo. The entries are built by position, so the order of these fields must stay
// the order used in Pictures.
struct Picture {
  // Becomes the file name with .png added, so two entries with the same name would share one path.
  std::string name;
  int type;
  bool view3D;
  std::string title;
  int width = 600;
  // Called by Draw on a newly built chart, before the drawing. The functions capture nothing, so
  // they stay valid after Pictures returns.
  std::function<void(CReportDLLChart&)> fill;
};

// A steady, repeatable curve: visits per day with a weekly rhythm.
double Curve(int day, int series) {
  // Two days in seven drop to 55 percent. Series 0 dips on days 5 and 6, series 1 on days 3 and 4,
  // because each series shifts the week by two days.
  const double weekly = (day + 2 * series) % 7 >= 5 ? 0.55 : 1.0;
  // Each later series is lower, by 1/(series + 1), and its wave starts at another phase. Day 0
  // gives 900 for series 0 and 545 for series 1. Nothing random goes in, so every run yields the
  // same values.
  return std::round((900.0 / (series + 1)) * weekly * (1.0 + 0.25 * std::sin(day * 0.45 + series)));
}

// Shared by the line-days pictures and line-days-wide, which therefore show the same data.
void DailyLines(CReportDLLChart& chart, int xAxisType, bool verticalLabels) {
  chart.SetRegionalSettings(qvx::DateFormatToPattern("mm/dd/yyyy").c_str(), '.', ',');
  chart.SetOptions("Day", "Visits", xAxisType, true, verticalLabels, 0);
  const char* names[] = {"Visits", "Unique visitors", "Returning visitors"};
  // With blue in the high byte, 0xC06000 is a blue, 0x2020D0 a red and 0x00A000 a green.
  const int colours[] = {0xC06000, 0x2020D0, 0x00A000};  // 0x00BBGGRR
  for (int s = 0; s < 3; ++s) {
    chart.AddSeries(names[s], colours[s]);
    // AddPoint names no series, so the points follow directly after their own AddSeries. The 31
    // days run from 1 November to 1 December 2026 and so cross a month boundary.
    for (int d = 0; d < 31; ++d) chart.AddPoint(kFirstDay + d, Curve(d, s), "", kAutoChartColor);
  }
}

// Indexed by month number 0 to 11 in the two month pictures, so the list must keep twelve entries.
const char* kMonths[] = {"Jan 2026", "Feb 2026", "Mar 2026", "Apr 2026", "May 2026", "Jun 2026",
                         "Jul 2026", "Aug 2026", "Sep 2026", "Oct 2026", "Nov 2026", "Dec 2026"};

// Builds the list in the order in which main draws and prints it: the flat set, the 3D set, then
// the single cases.
std::vector<Picture> Pictures() {
  std::vector<Picture> list;
  for (bool view3D : {false, true}) {
    // Goes into the name of each entry of this loop, which keeps the flat and 3D files apart.
    const std::string variant = view3D ? "3d" : "flat";
    list.push_back({"line-days-" + variant, qvx::kChartLine, view3D, "Daily visits", 600,
                    [](CReportDLLChart& c) { DailyLines(c, 1, false); }});
    list.push_back({"bar-days-" + variant, qvx::kChartBar, view3D, "Hits per day", 600,
                    [](CReportDLLChart& c) {
                      // The two separators are swapped compared with DailyLines, to go with the
                      // dd.mm.yyyy pattern.
                      c.SetRegionalSettings(qvx::DateFormatToPattern("dd.mm.yyyy").c_str(), ',',
                                            '.');
                      c.SetOptions("Day", "Hits", 1, false, true, 0);
                      c.AddSeries("Hits", kAutoChartColor);
                      for (int d = 0; d < 31; ++d) {
                        // The factor lifts the values into the thousands, for example 900 * 12.5 =
                        // 11250 on day 0, and can leave a half.
                        c.AddPoint(kFirstDay + d, Curve(d, 0) * 12.5, "", kAutoChartColor);
                      }
                    }});
    list.push_back(
        {"pie-" + variant, qvx::kChartPie, view3D, "Browsers", 600, [](CReportDLLChart& c) {
           c.SetOptions("", "", 0, false, false, 0);
           c.AddSeries("Visits", kAutoChartColor);
           const char* names[] = {"Chrome",           "Safari", "Firefox",        "Edge",
                                  "Samsung Internet", "Opera",  "Yandex Browser", "UC Browser",
                                  "Vivaldi",          "Brave",  "Konqueror",      "Lynx"};
           // One value per name above, and the loop bound must match both lists. The shares run
           // from about 55 percent (5120 of 9253) down to 0.02 percent, so the last slices are
           // extremely thin.
           const double values[] = {5120, 2210, 830, 640, 190, 120, 60, 40, 25, 12, 4, 2};
           for (int i = 0; i < 12; ++i) {
             c.AddPoint(i, values[i], names[i], kAutoChartColor);
           }
         }});
    list.push_back({"hbar-" + variant, qvx::kChartHorizontalBar, view3D, "Top pages", 600,
                    [](CReportDLLChart& c) {
                      c.SetOptions("", "Hits", 0, false, false, 0);
                      c.AddSeries("Hits", kAutoChartColor);
                      const char* pages[] = {
                          "/index.html",
                          "/products/garden/tools/hand-tools/trowels-and-spades.html",
                          "/blog/2026/11/how-we-measure-visits-without-cookies-part-two.html",
                          "/contact",
                          "/search?q=long+handled+pruning+shears&page=2",
                          "/about/team"};
                      // Sorted downwards, so the largest value gets place 0 and the others follow
                      // at -1 to -5.
                      const double hits[] = {4210, 2875, 1990, 930, 610, 120};
                      // Value in x, place in y from 0 downwards, as the report tables feed it.
                      for (int i = 0; i < 6; ++i)
                        c.AddPoint(hits[i], -i, pages[i], kAutoChartColor);
                    }});
    list.push_back({"multiline-12-" + variant, qvx::kChartMultiLine, view3D, "Visits by country",
                    600, [](CReportDLLChart& c) {
                      c.SetRegionalSettings(qvx::DateFormatToPattern("mm/dd/yyyy").c_str(), '.',
                                            ',');
                      c.SetOptions("Day", "Visits", 1, true, false, 0);
                      const char* names[] = {"United States", "Germany", "France", "Japan",
                                             "Brazil",        "India",   "Canada", "Italy",
                                             "Spain",         "Mexico",  "Poland", "Sweden"};
                      // Twelve series without a colour of their own, 14 points each, so the chart
                      // has to pick twelve colours.
                      for (int s = 0; s < 12; ++s) {
                        c.AddSeries(names[s], kAutoChartColor);
                        for (int d = 0; d < 14; ++d) {
                          c.AddPoint(kFirstDay + d, Curve(d, s) / 2, "", kAutoChartColor);
                        }
                      }
                    }});
  }
  list.push_back(
      {"line-weeks", qvx::kChartLine, false, "Weekly visits", 600, [](CReportDLLChart& c) {
         c.SetRegionalSettings(qvx::DateFormatToPattern("dd/mm/yyyy").c_str(), '.', ',');
         c.SetOptions("Week", "Visits", 2, false, false, 0);
         c.AddSeries("Visits", kAutoChartColor);
         for (int w = 0; w < 12; ++w) {
           // Weekly steps from 9 August to 25 October 2026, the last one a week before kFirstDay.
           // The week number stands in for the day in Curve, so weeks 5 and 6 dip.
           c.AddPoint(kFirstDay - 84 + 7 * w, Curve(w, 0) * 6, "", kAutoChartColor);
         }
       }});
  list.push_back(
      {"bar-months", qvx::kChartBar, false, "Visits per month", 600, [](CReportDLLChart& c) {
         c.SetOptions("Month", "Visits", 3, false, false, 0);
         c.AddSeries("Visits", kAutoChartColor);
         for (int m = 0; m < 12; ++m) {
           // Here x is only the month's index, not a day count, and the text carries the month.
           // The values swing between 19200 and 22800 and are not rounded.
           c.AddPoint(m, 21000 + 1800 * std::sin(m * 0.7), kMonths[m], kAutoChartColor);
         }
       }});
  list.push_back({"line-months-vertical", qvx::kChartLine, false, "Visits per month", 600,
                  [](CReportDLLChart& c) {
                    // Same points as bar-months, now as a line and with vertical labels.
                    c.SetOptions("Month", "Visits", 3, false, true, 0);
                    c.AddSeries("Visits", kAutoChartColor);
                    for (int m = 0; m < 12; ++m) {
                      c.AddPoint(m, 21000 + 1800 * std::sin(m * 0.7), kMonths[m], kAutoChartColor);
                    }
                  }});
  list.push_back(
      {"bar-long-labels", qvx::kChartBar, true, "Entry pages", 600, [](CReportDLLChart& c) {
         // The last argument is 1 here and 0 in every other picture.
         c.SetOptions("Page", "Entries", 0, true, true, 1);
         c.AddSeries("Entries", kAutoChartColor);
         const char* pages[] = {
             "/catalogue/2026/autumn/outdoor-furniture/benches/oak-bench-180cm.html",
             "/help/shipping-and-returns/international-orders-and-customs.html", "/index.html",
             "/a/b/c/d/e/f/g/h/i/j/k/l/m/n/o/p/q/r/s/t/u/v/w.html"};
         const double entries[] = {840, 655, 3020, 90};
         for (int i = 0; i < 4; ++i) {
           c.AddPoint(i, entries[i], pages[i], kAutoChartColor);
         }
         c.AddSeries("Bounces", 0x0000FF);
         for (int i = 0; i < 4; ++i) {
           // Uses the same x and text as the first series, so both bars of a page belong together:
           // 840 entries go with 336 bounces.
           c.AddPoint(i, entries[i] * 0.4, pages[i], kAutoChartColor);
         }
       }});
  list.push_back({"line-days-wide", qvx::kChartLine, false, "Daily visits", 900,
                  [](CReportDLLChart& c) { DailyLines(c, 1, false); }});
  list.push_back(
      {"line-single-day", qvx::kChartLine, false, "Visits on one day", 600, [](CReportDLLChart& c) {
         c.SetRegionalSettings(qvx::DateFormatToPattern("mm/dd/yyyy").c_str(), '.', ',');
         c.SetOptions("Day", "Visits", 1, true, false, 0);
         c.AddSeries("Visits", kAutoChartColor);
         // A single point, so the first and last day on the axis are the same and the span is
         // zero.
         c.AddPoint(kFirstDay, 1234, "", kAutoChartColor);
       }});
  return list;
}

// Returns false both when the image cannot be created and when it cannot be saved, and main
// reports the two alike. Exceptions pass through to main.
bool Draw(const Picture& picture, const std::string& path) {
  CReportDLLChart chart(picture.type, false, picture.title, picture.view3D, "Arial");
  picture.fill(chart);
  qvx::CWebImageDC image;
  if (!image.Create(picture.width, 300)) return false;
  // The rectangle must match the size given to Create, so that the chart fills the whole image.
  chart.Draw(image.Context(), qvx::ChartRect{0, 0, picture.width, 300});
  return image.SaveAsPng(path);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: chartdemo OUT\n");
    return 2;
  }
  std::string folder = argv[1];
  // An empty argument stays empty; adding the slash would turn it into the root folder. The result
  // of mkdir is not checked, since it also fails for a folder that already exists. It creates only
  // the last level of the path.
  if (!folder.empty() && folder.back() != '/') folder += '/';
  ::mkdir(folder.c_str(), 0777);
  try {
    // Stops at the first picture that fails; files written before it stay in place.
    for (const Picture& picture : Pictures()) {
      const std::string path = folder + picture.name + ".png";
      if (!Draw(picture, path)) {
        std::fprintf(stderr, "chartdemo: cannot write %s\n", path.c_str());
        return 1;
      }
      // Printed only after the save succeeded, so standard output names no file that failed.
      std::printf("%s\n", path.c_str());
    }
  } catch (const qvx::CTextException& e) {
    std::fprintf(stderr, "chartdemo: %s\n", e.what());
    return 1;
  }
  return 0;
}

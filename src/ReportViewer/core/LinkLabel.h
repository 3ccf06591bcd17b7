// The click overlay's marks without a browser: the label, tooltip, colour and padding of the mark
// on one link of a page of the report's site, where the mark goes, and the HTML and style text
// that the view inserts into the page. Plain functions: any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ReportViewer/core/ReportData.h"

namespace qvx::viewer {

// The mark of one link.
struct LinkMark {
  std::string label;       // "13%", or "Ext" for a link that leaves the site
  std::string tooltip;     // the target (HTML-escaped), "\n", the figures; or "External link"
  int64_t percentage = 0;  // clicks to the target per 100 views of the page, rounded
  std::string colour;      // "#%02x%02x%02x": white for 0, #ff3737 for 20 and more
  std::string padding;     // "0px R px 0px L px" (right, then left padding)
};

// The page key of pageUrl when report is not null, has a page with that key and the key is not
// empty; else empty.
std::string CurrentReportPageKey(const CReportData* report, std::string_view pageUrl);

// The mark of the link linkUrl on the page shown at pageUrl. False (no mark) when there is no
// report, the page is not one of the report, or the link names a file of the site that is not a
// page (an image); a link off the site gets "Ext".
bool GetLinkLabel(const CReportData* report, std::string_view pageUrl, std::string_view linkUrl,
                  LinkMark& mark);

// Background colour and padding of a mark with percentage (taken between 0 and 20).
std::string MarkColour(int64_t percentage);
std::string MarkPadding(int64_t percentage);

// Where the mark of a link goes, in page pixels: 2 pixels in from the left edge of the link's
// chosen line box, at 70 % of its height; scroll is the sum of the scroll offsets of the body
// and its ancestors.
int64_t MarkLeft(double boxLeft, double scrollLeft);
int64_t MarkTop(double boxTop, double boxBottom, double scrollTop);

// The id prefix of the marks' container; every element whose id begins with it is removed
// before the marks are rebuilt.
inline constexpr char kOverlayContainerId[] = "QVXOverlayDiv";
inline constexpr char kOverlayItemClass[] = "QVXOverlayItem";

// One link of the shown page as the browser gives it: its href and the client rectangle chosen
// for its mark (the one with the greatest bottom, on equal bottoms the smallest left), with the
// summed scroll offsets of the body and its ancestors. Hidden links and links without
// rectangles are left out by the caller.
struct LinkBox {
  std::string href;
  double left = 0;
  double top = 0;
  double bottom = 0;
  double scrollLeft = 0;
  double scrollTop = 0;
};

// The marks of every link in document order (links with an empty href or without a mark are
// skipped), as one text of MarkDivHtml pieces; empty when no link gets a mark.
std::string OverlayMarksHtml(const CReportData* report, std::string_view pageUrl,
                             const std::vector<LinkBox>& links);

// One mark: <div class="QVXOverlayItem" title="TOOLTIP" style="...">LABEL</div>.
std::string MarkDivHtml(const LinkMark& mark, int64_t left, int64_t top);
// The container of the marks, inserted at the end of the body.
std::string OverlayContainerHtml(std::string_view marks);
// The style sheet text of the marks: ".QVXOverlayItem {...}", fixing every inherited text
// property so the page's own styles cannot change the marks.
std::string OverlayStyleText();

}  // namespace qvx::viewer

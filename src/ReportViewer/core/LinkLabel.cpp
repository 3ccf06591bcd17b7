/*
 * Turns the click figures of a report page into small HTML marks for the links on that page.
 * OverlayMarksHtml drives the work: for each link GetLinkLabel finds the clicks from the page to
 * the target and fills a LinkMark, MarkLeft and MarkTop place it, and MarkDivHtml writes it out.
 * The percentage also decides colour and padding, both through the same clamp to 0..20. The
 * resulting text goes into OverlayContainerHtml, and the marks rely on the rules of
 * OverlayStyleText to be positioned.
 */
#include "ReportViewer/core/LinkLabel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "foundation/text/TextUtils.h"

namespace qvx::viewer {
namespace {

// A double held inside the 64-bit range, so counts from a crafted package never overflow a
// conversion.
int64_t ToInt64(double value) {
  // NaN fails both comparisons below, and casting it to an integer is undefined, so it is caught
  // first. The limits sit just inside the 64-bit range of about 9.22e18.
  if (std::isnan(value)) return 0;
  if (value >= 9.2e18) return INT64_MAX;
  if (value <= -9.2e18) return INT64_MIN;
  return static_cast<int64_t>(value);
}

int64_t MarkStrength(int64_t percentage) { return std::clamp<int64_t>(percentage, 0, 20); }

}  // namespace

std::string CurrentReportPageKey(const CReportData* report, std::string_view pageUrl) {
  if (report == nullptr) return {};
  std::string key = report->NormalizePageUrl(pageUrl);
  if (key.empty() || report->FindPage(key) == nullptr) return {};
  return key;
}

// The mark is written only when the result is true, and then all five of its fields are set, so a
// caller may reuse one LinkMark for many links.
bool GetLinkLabel(const CReportData* report, std::string_view pageUrl, std::string_view linkUrl,
                  LinkMark& mark) {
  const std::string current = CurrentReportPageKey(report, pageUrl);
  if (current.empty()) return false;
  if (!report->IsSiteUrl(linkUrl)) {
    mark.label = "Ext";
    mark.tooltip = "External link";
    mark.percentage = 0;
  } else {
    const std::string target = report->NormalizePageUrl(linkUrl);
    if (target.empty()) return false;
    // The dereference relies on CurrentReportPageKey, which returns a key only if FindPage finds
    // its page.
    const CPageNode& page = *report->FindPage(current);
    const int64_t views = page.pageViews;
    const CReportStrNode* next = FindReportNode(page.nextPages, target);
    // A site page nobody went to from here still gets a mark, with 0 %.
    const int64_t clicks = next != nullptr ? next->count : 0;
    // Rounds halves up: 1 click in 8 views is 12.5, plus 0.5 and floored gives 13. A page without
    // views gives 0 instead of a division by zero.
    mark.percentage =
        views == 0 ? 0
                   : ToInt64(std::floor(
                         static_cast<double>(clicks) * 100.0 / static_cast<double>(views) + 0.5));
    mark.label = Int64ToText(mark.percentage) + "%";
    // The target is escaped here because MarkDivHtml puts the tooltip into the title attribute as
    // it is.
    mark.tooltip = EscapeHtmlText(target) + "\n" + PercentText(clicks, views) + " (" +
                   CountText(clicks) + (clicks == 1 ? " click / " : " clicks / ") +
                   CountText(views) + (views == 1 ? " page view)" : " page views)");
  }
  mark.colour = MarkColour(mark.percentage);
  mark.padding = MarkPadding(mark.percentage);
  return true;
}

std::string MarkColour(int64_t percentage) {
  // Each percent takes 10 off green and blue while red stays full: 13 gives 255 - 130 = 125, so
  // "#ff7d7d".
  const int shade = static_cast<int>(255 - 10 * MarkStrength(percentage));
  char text[16];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", 255, shade, shade);
  return text;
}

std::string MarkPadding(int64_t percentage) {
  const int64_t strength = MarkStrength(percentage);
  // The integer division widens the mark by one pixel a side for every 5 percent: 13 gives "0px
  // 4px 0px 5px", and 20 or more "0px 6px 0px 7px".
  return "0px " + Int64ToText(strength / 5 + 2) + "px 0px " + Int64ToText(strength / 5 + 3) + "px";
}

int64_t MarkLeft(double boxLeft, double scrollLeft) {
  return ToInt64(std::floor(boxLeft + 0.5)) + ToInt64(std::floor(scrollLeft + 0.5)) + 2;
}

int64_t MarkTop(double boxTop, double boxBottom, double scrollTop) {
  // A box from 100 to 120 with a scroll of 300 gives 114 + 300 = 414.
  return ToInt64(std::floor(boxTop + 0.7 * (boxBottom - boxTop) + 0.5)) +
         ToInt64(std::floor(scrollTop + 0.5));
}

std::string MarkDivHtml(const LinkMark& mark, int64_t left, int64_t top) {
  // Nothing is escaped here, so the fields of the mark must already be fit for HTML.
  return std::string("<div class=\"") + kOverlayItemClass + "\" title=\"" + mark.tooltip +
         "\" style=\"background:" + mark.colour + "; padding: " + mark.padding +
         "; left: " + Int64ToText(left) + "px; top: " + Int64ToText(top) + "px;\">" + mark.label +
         "</div>";
}

std::string OverlayMarksHtml(const CReportData* report, std::string_view pageUrl,
                             const std::vector<LinkBox>& links) {
  std::string marks;
  // If the page is not in the report no link can get a mark, so the loop is skipped.
  if (CurrentReportPageKey(report, pageUrl).empty()) return marks;
  LinkMark mark;
  for (const LinkBox& link : links) {
    if (link.href.empty() || !GetLinkLabel(report, pageUrl, link.href, mark)) continue;
    marks += MarkDivHtml(mark, MarkLeft(link.left, link.scrollLeft),
                         MarkTop(link.top, link.bottom, link.scrollTop));
  }
  return marks;
}

std::string OverlayContainerHtml(std::string_view marks) {
  // The marks are inserted as HTML, unescaped. Being children of this one element, they disappear
  // with it when it is removed by its id.
  return std::string("<div id=\"") + kOverlayContainerId + "\">" + std::string(marks) + "</div>";
}

// The left and top values of MarkDivHtml take effect through position:absolute; the z-index is the
// largest signed 32-bit number, to keep the marks above the page's content.
std::string OverlayStyleText() {
  // opacity is the standard form of the old filter, which only one browser engine read.
  return std::string(".") + kOverlayItemClass + " {" +
         "color:black; filter:alpha(opacity=75); position:absolute; "
         "font-family:Tahoma, Arial, Sans-serif, Verdana; font-size: 9px; "
         "font-weight:normal; font-style:normal; font-variant:normal; "
         "line-height:normal; letter-spacing:normal; "
         "direction:ltr; text-align:left; text-decoration:none; text-indent:0px; "
         "text-transform:none; "
         "vertical-align:baseline; white-space:normal; word-spacing: normal; "
         "border-color:gray; border-style:solid; border-width:1px; "
         "outline-style:none; margin: 0px; "
         "cursor:default; z-index: 2147483647;"
         " opacity:0.75;" +
         "}";
}

}  // namespace qvx::viewer

// The JavaScript the viewer runs in the shown page: collecting the links with the boxes their
// marks go on, inserting the marks, and reporting the link under the pointer. The page's own
// texts never become script text: they travel as JSON string literals. Plain functions: any
// thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ReportViewer/core/LinkLabel.h"

namespace qvx::viewer {

// Removes every element whose id begins with "QVXOverlayDiv"; then, when show is true, gives the
// summed scroll offsets of the body and its ancestors and every visible link with client
// rectangles, in document order:
//   SCROLLLEFT<TAB>SCROLLTOP
//   HREF<TAB>LEFT<TAB>TOP<TAB>BOTTOM      (one line per link, the rectangle with the greatest
//                                          bottom, on equal bottoms the smallest left)
// An empty result while the page is still loading, when it has no body, or when show is false.
std::string CollectLinksScript(bool show);

// The links of a CollectLinksScript result; false (and no links) for an empty or malformed one.
bool ParseLinkBoxes(std::string_view text, std::vector<LinkBox>& links);

// Adds the marks' style sheet to the page and inserts the container holding marksHtml (the
// OverlayMarksHtml text) at the end of the body.
std::string InsertMarksScript(std::string_view marksHtml);

// text as a JavaScript (and JSON) string literal in double quotes, all ASCII: quotes,
// backslashes, control characters and every character past ASCII escaped (\uXXXX, surrogate
// pairs past U+FFFF); a byte that is not UTF-8 becomes U+FFFD.
std::string JsonStringLiteral(std::string_view text);

// The name under which the page reports the link under the pointer (window.NAME.postMessage),
// and the script, injected into every page, that posts the link's address, or "" when the
// pointer leaves it.
inline constexpr char kStatusMessageHandler[] = "qvxStatusText";
std::string StatusTextScript();

}  // namespace qvx::viewer

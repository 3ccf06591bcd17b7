#include "ReportViewer/core/OverlayScript.h"

#include <charconv>
#include <cstdint>
#include <cstdio>

namespace qvx::viewer {
namespace {

// Old marks go first, by id prefix, looking at the same index again after a removal (the
// collection is live). Visibility: the element or one of its ancestors with visibility "hidden"
// or display "none". The href is the one the browser resolved; the URL parser drops tabs and
// line ends from it, and so does the script for an href it could not parse, so each link stays
// one line.
// The scripts end with the opening parenthesis of their call; the arguments follow.
constexpr char kCollectLinks[] = R"JS((function (show) {
  var doc = document;
  if (doc.readyState === 'loading' || !doc.body) return '';
  var all = doc.getElementsByTagName('*');
  for (var i = 0; i < all.length;) {
    var id = all[i].id;
    if (typeof id === 'string' && id.indexOf('QVXOverlayDiv') === 0) all[i].remove(); else ++i;
  }
  if (!show) return '';
  var scrollLeft = 0, scrollTop = 0;
  for (var e = doc.body; e; e = e.parentElement) {
    scrollLeft += e.scrollLeft;
    scrollTop += e.scrollTop;
  }
  var visible = function (element) {
    for (var x = element; x && x.nodeType === 1; x = x.parentElement) {
      var style = window.getComputedStyle(x);
      if (style && (style.visibility === 'hidden' || style.display === 'none')) return false;
    }
    return true;
  };
  var lines = [scrollLeft + '\t' + scrollTop];
  var links = doc.getElementsByTagName('a');
  for (var j = 0; j < links.length; ++j) {
    var a = links[j];
    var href = a.href;
    if (typeof href !== 'string' || href === '') continue;
    if (!visible(a)) continue;
    var rects = a.getClientRects();
    if (!rects || rects.length === 0) continue;
    var best = rects[0];
    for (var k = 1; k < rects.length; ++k) {
      var r = rects[k];
      if (r.bottom > best.bottom || (r.bottom === best.bottom && r.left < best.left)) best = r;
    }
    lines.push(href.replace(/[\t\r\n]/g, '') + '\t' + best.left + '\t' + best.top + '\t' +
               best.bottom);
  }
  return lines.join('\n');
})()JS";

// A style sheet of its own per run; a page whose head refuses it still gets the marks.
constexpr char kInsertMarks[] = R"JS((function (style, html) {
  if (!document.body) return;
  try {
    var sheet = document.createElement('style');
    sheet.textContent = style;
    (document.head || document.documentElement).appendChild(sheet);
  } catch (e) {}
  document.body.insertAdjacentHTML('beforeend', html);
})()JS";

// Posts only changes, so moving inside one link sends nothing.
constexpr char kStatusText[] = R"JS((function () {
  var last = '';
  var post = function (text) {
    if (text === last) return;
    last = text;
    try { window.NAME.postMessage(text); } catch (e) {}
  };
  document.addEventListener('mouseover', function (event) {
    var e = event.target;
    while (e && !(e.tagName && e.tagName.toUpperCase() === 'A' && typeof e.href === 'string' &&
                  e.href !== '')) {
      e = e.parentElement;
    }
    post(e ? e.href : '');
  }, true);
  document.addEventListener('mouseout', function (event) {
    if (!event.relatedTarget) post('');
  }, true);
})();)JS";

bool ParseNumber(std::string_view text, double& value) {
  const char* end = text.data() + text.size();
  const auto result = std::from_chars(text.data(), end, value);
  return result.ec == std::errc() && result.ptr == end;
}

// The next line of text (without its '\n'), moving text past it.
std::string_view NextLine(std::string_view& text) {
  const std::size_t end = text.find('\n');
  const std::string_view line = text.substr(0, end);
  text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  return line;
}

// Splits line at TABs into exactly count fields.
bool SplitFields(std::string_view line, std::string_view* fields, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t tab = line.find('\t');
    if ((tab == std::string_view::npos) != (i + 1 == count)) return false;
    fields[i] = line.substr(0, tab);
    if (tab != std::string_view::npos) line.remove_prefix(tab + 1);
  }
  return true;
}

void AppendEscape(std::string& out, uint32_t unit) {
  char text[8];
  std::snprintf(text, sizeof text, "\\u%04x", static_cast<unsigned>(unit));
  out += text;
}

// The code point of the UTF-8 sequence at text[i], moving i past it; U+FFFD (one byte on) for a
// byte that does not begin a well-formed sequence.
uint32_t DecodeUtf8(std::string_view text, std::size_t& i) {
  const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
  const unsigned char lead = byte(i);
  std::size_t length = 0;
  uint32_t point = 0;
  uint32_t least = 0;
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2, point = lead & 0x1fu, least = 0x80;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3, point = lead & 0x0fu, least = 0x800;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4, point = lead & 0x07u, least = 0x10000;
  }
  if (length == 0 || i + length > text.size()) {
    ++i;
    return 0xfffd;
  }
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xc0u) != 0x80u) {
      ++i;
      return 0xfffd;
    }
    point = (point << 6) | (byte(i + k) & 0x3fu);
  }
  if (point < least || point > 0x10ffff || (point >= 0xd800 && point <= 0xdfff)) {
    ++i;
    return 0xfffd;
  }
  i += length;
  return point;
}

}  // namespace

std::string CollectLinksScript(bool show) {
  return std::string(kCollectLinks) + (show ? "true" : "false") + ")";
}

bool ParseLinkBoxes(std::string_view text, std::vector<LinkBox>& links) {
  links.clear();
  if (text.empty()) return false;
  std::string_view scroll[2];
  double scrollLeft = 0;
  double scrollTop = 0;
  if (!SplitFields(NextLine(text), scroll, 2) || !ParseNumber(scroll[0], scrollLeft) ||
      !ParseNumber(scroll[1], scrollTop)) {
    return false;
  }
  while (!text.empty()) {
    std::string_view fields[4];
    LinkBox box;
    if (!SplitFields(NextLine(text), fields, 4) || !ParseNumber(fields[1], box.left) ||
        !ParseNumber(fields[2], box.top) || !ParseNumber(fields[3], box.bottom)) {
      links.clear();
      return false;
    }
    box.href = fields[0];
    box.scrollLeft = scrollLeft;
    box.scrollTop = scrollTop;
    links.push_back(std::move(box));
  }
  return true;
}

std::string InsertMarksScript(std::string_view marksHtml) {
  return std::string(kInsertMarks) + JsonStringLiteral(OverlayStyleText()) + ", " +
         JsonStringLiteral(OverlayContainerHtml(marksHtml)) + ")";
}

std::string JsonStringLiteral(std::string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
      ++i;
    } else if (c == '\n') {
      out += "\\n";
      ++i;
    } else if (static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7f) {
      out += c;
      ++i;
    } else if (static_cast<unsigned char>(c) < 0x80) {
      AppendEscape(out, static_cast<unsigned char>(c));
      ++i;
    } else {
      const uint32_t point = DecodeUtf8(text, i);
      if (point >= 0x10000) {
        AppendEscape(out, 0xd800 + ((point - 0x10000) >> 10));
        AppendEscape(out, 0xdc00 + ((point - 0x10000) & 0x3ffu));
      } else {
        AppendEscape(out, point);
      }
    }
  }
  out += '"';
  return out;
}

std::string StatusTextScript() {
  std::string script = kStatusText;
  const std::size_t name = script.find("NAME");
  script.replace(name, 4, kStatusMessageHandler);
  return script;
}

}  // namespace qvx::viewer

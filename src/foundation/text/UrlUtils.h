// URL helpers (percent-encoding, host, path start, file type) and HTML text helpers (escaping,
// wrap points, referrer links). Stateless; safe to call from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qvx {

// Size of the output buffer GetUrlFileType's pointer form needs; the file type is cut to one
// byte less.
inline constexpr std::size_t kUrlFileTypeBufferSize = 2048;

// Percent-encodes text into out, a buffer of outSize bytes: a blank becomes '+', ASCII letters,
// digits and "-_.!~*'()" are copied, every other byte becomes '%' and two upper-case hex digits.
// Writes only while more than 4 bytes of the buffer are left, so a short buffer cuts the text at
// a whole escape. The result is NUL-terminated (outSize 0 writes nothing).
void UrlEncode(std::size_t outSize, std::string_view text, char* out) noexcept;

// UrlEncode of the whole text, never cut.
std::string UrlEncodeString(std::string_view text);

// Decodes "%XX" escapes (hex digits of either case); a '%' without two hex digits after it is
// copied as it is, and '+' stays '+'. out must hold the text's length plus 1 bytes; it may be the
// same buffer as text (decoding in place), since the result is never longer. NUL-terminated.
void UrlDecode(const char* text, char* out) noexcept;
// The same into a new text.
std::string UrlDecode(std::string_view text);

// The host part of a URL, port and user information included: after the scheme's "//" when the
// URL has a ':' before its second '/', otherwise from the start; it ends before the first '/', '?'
// or '#' or at the end. "http://u@h:8080/a" gives "u@h:8080", "example/a" gives "example", "/a"
// gives "". The view form points into url; the pointer form writes into out (at least the URL's
// length plus 1 bytes), NUL-terminated.
std::string_view GetUrlHost(std::string_view url) noexcept;
void GetUrlHost(const char* url, char* out) noexcept;

// Position in url where the part after the host begins (its first '/', '?' or '#' after the
// host's start), or url.size() when there is none.
std::size_t GetUrlPathStart(std::string_view url) noexcept;

// The file type of a URL or path: looking only at the part before the first '#', ';' or '?', the
// text after the last '.' that follows the last '/', case unchanged ("/a/b.HTML?x" gives "HTML");
// "/" when there is no such dot and that part ends with '/' (a folder request); otherwise "".
// At most kUrlFileTypeBufferSize - 1 bytes. The view form points into url; the pointer form
// writes into out (kUrlFileTypeBufferSize bytes), NUL-terminated.
std::string_view GetUrlFileType(std::string_view url) noexcept;
void GetUrlFileType(const char* url, char* out) noexcept;

// Escapes text for HTML: '&' -> "&amp;" (left alone with keepAmpersands, for link targets that
// already hold query separators), '"' -> "&quot;", '<' -> "&lt;", '>' -> "&gt;". Apostrophes stay.
std::string HtmlEscape(std::string_view text, bool keepAmpersands);

// Wrap points of a long URL: after one of "/#?=&" once more than 20 characters stand since the
// start or the last wrap point and more than 5 characters follow, or after any character once
// more than 55 stand there; never inside a UTF-8 character. Each is the byte offset of the
// character the break follows, in increasing order.
std::vector<std::size_t> WrapPointPositions(std::string_view text);
// Inserts a blank at each wrap point, for plain-text output.
void InsertWrapPoints(std::string& text);
// HTML-escapes text (as HtmlEscape) and puts "<wbr>" at each wrap point: the browser may wrap
// there, yet the text shows and copies without any blank.
std::string HtmlEscapeWithWrapPoints(std::string_view text, bool keepAmpersands);

// HTML markup of a referrer: "No Referrer" for an empty one; for an http, https or ftp address
// a link <a href="..." target="_blank" rel="nofollow">display</a>; for any other text (another
// scheme such as javascript:, or no scheme) the display text alone, so a log line can never
// plant an active link. The display text is display, or the referrer when display is null,
// HTML-escaped with "<wbr>" at its wrap points.
std::string FormatReferrerLink(std::string_view referrer, const char* display = nullptr);

}  // namespace qvx

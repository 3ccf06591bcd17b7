/*
 * Recognises search engines in referrer addresses and pulls out the words searched for. Loading
 * turns each valid rule line into a node, kept in file order; extraction walks these nodes and
 * stops at the first whose host pattern fits and which also yields a phrase or needs none. Rules
 * and referrers are both lower-cased, so plain byte searches suffice and phrases come out in lower
 * case. The extracted text is still encoded and may run on into later parameters; decoding cuts it
 * at its end and tidies the blanks.
 */
#include "foundation/rules/SearchEngines.h"

#include <sstream>
#include <vector>

#include "foundation/text/TextUtils.h"
#include "foundation/text/UrlUtils.h"
#include "platform/WholeFile.h"

namespace qvx {

namespace {

std::string_view TrimView(std::string_view text) {
  while (!text.empty() && IsSpaceAscii(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsSpaceAscii(text.back())) text.remove_suffix(1);
  return text;
}

std::string LowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ToLowerAscii(c);
  return out;
}

bool IsLabelChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

// True when the pattern occurs in the haystack at label boundaries (see ExtractSearchPhrase).
bool HostPatternMatches(std::string_view haystack, std::string_view pattern) {
  if (pattern.empty()) return false;
  const bool hasSlash = pattern.find('/') != std::string_view::npos;
  // A slash at the pattern's edge is itself a boundary: "/search" may follow the "m" of
  // "example.com", and "example.com/" may be followed by a letter.
  const bool pathStartsWithSlash = hasSlash && pattern.front() == '/';
  const bool pathEndsWithSlash = hasSlash && pattern.back() == '/';
  // A hit inside a longer label is passed over and the search goes on: "ask" in "task.ask.com"
  // fails at 1, after the "t", and matches at 5, between two dots.
  for (std::size_t pos = haystack.find(pattern); pos != std::string_view::npos;
       pos = haystack.find(pattern, pos + 1)) {
    const std::size_t end = pos + pattern.size();
    const bool before = pos == 0 || !IsLabelChar(haystack[pos - 1]) || pathStartsWithSlash;
    const bool after = end == haystack.size() || !IsLabelChar(haystack[end]) || pathEndsWithSlash;
    if (before && after) return true;
  }
  return false;
}

}  // namespace

CSearchEngineNode::~CSearchEngineNode() = default;

bool CSearchEngines::Load(const std::string& path) {
  std::string text;
  std::error_code ec;
  if (!platform::ReadWholeFile(path, text, ec)) return false;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) ParseLine(line);
  // True means only that the file was read; lines that are not rules are dropped silently.
  return true;
}

bool CSearchEngines::ParseLine(std::string_view rawLine) {
  const std::string_view line = TrimView(rawLine);
  const std::size_t eq = line.find('=');
  if (eq == std::string_view::npos || eq == 0) return false;
  const std::size_t semi = line.find(';', eq + 1);
  // The first ';' after the '=' is required even when no parameter follows, and the host before it
  // must not be empty.
  if (semi == std::string_view::npos || semi == eq + 1) return false;
  const std::string_view name = TrimView(line.substr(0, eq));
  const std::string host = LowerAscii(TrimView(line.substr(eq + 1, semi - eq - 1)));
  if (name.empty() || host.empty()) return false;

  std::vector<std::string> fields;
  std::size_t start = semi + 1;
  for (;;) {
    const std::size_t next = line.find(';', start);
    // Lower-cased because the keys built from these fields are searched in a lower-cased referrer.
    // The loop runs at least once, so fields[0] exists.
    fields.push_back(LowerAscii(TrimView(line.substr(
        start, next == std::string_view::npos ? std::string_view::npos : next - start))));
    if (next == std::string_view::npos) break;
    start = next + 1;
  }
  std::string parameter;
  std::size_t firstMarker = 0;
  // A first field that starts with '[' is already a marker, as in "Name=host;[allreferrers]", and
  // leaves the parameter empty.
  if (!fields.empty() && (fields[0].empty() || fields[0][0] != '[')) {
    parameter = fields[0];
    firstMarker = 1;
  }
  bool nonUtf8 = false;
  bool origin = false;
  bool all = false;
  std::string positionKey;
  for (std::size_t i = firstMarker; i < fields.size(); ++i) {
    const std::string& m = fields[i];
    if (m == "[non-utf-8]") {
      nonUtf8 = true;
    } else if (m == "[originsslreferrer]") {
      origin = true;
    } else if (m == "[allreferrers]") {
      // "[position=" and "]" take 11 bytes, so a longer field has a value: "[position=start]" has
      // 16 bytes, the 5 from offset 10 are "start", and the key becomes "&start=".
      all = true;
    } else if (m.size() > 11 && m.rfind("[position=", 0) == 0 && m.back() == ']') {
      const std::string_view pos = TrimView(std::string_view(m).substr(10, m.size() - 11));
      if (!pos.empty()) positionKey = "&" + std::string(pos) + "=";
    }
  }
  // Without a parameter or one of the two referrer markers the rule could never yield a result.
  if (parameter.empty() && !origin && !all) return false;

  auto* node = new CSearchEngineNode;
  node->name = std::string(name);
  node->hostPattern = host;
  node->hostHasPath = host.find('/') != std::string::npos ? 1 : 0;
  node->originSslReferrer = origin;
  node->allReferrers = all;
  // For the two referrer markers a parameter, the encoding marker and the position are ignored,
  // since no phrase is read.
  if (!origin && !all) {
    // A slash in the parameter means the words are in the path. Both ends get a slash so that only
    // whole path segments match: "search/web" becomes "/search/web/".
    if (parameter.find('/') != std::string::npos) {
      node->phraseInPath = 1;
      node->phraseKey = parameter;
      if (node->phraseKey.front() != '/') node->phraseKey.insert(0, "/");
      if (node->phraseKey.back() != '/') node->phraseKey.push_back('/');
    } else {
      // The leading '&' keeps "q" from matching the end of another parameter's name, as in "faq=".
      node->phraseKey = "&" + parameter + "=";
    }
    node->nonUtf8 = nonUtf8;
    node->positionKey = positionKey;
  }
  // Appending keeps the file order, which decides between rules that fit the same host, so the
  // more specific one has to come first.
  m_list.AddTail(node);
  return true;
}

bool IsOriginOnlyReferrer(std::string_view referrer, std::string_view hostPattern) {
  if (referrer.size() < 8 || StrNICmpAscii(referrer, "https://", 8) != 0) return false;
  std::string_view rest = referrer.substr(8);
  if (rest.find_first_of("?#") != std::string_view::npos) return false;
  const std::size_t slash = rest.find('/');
  std::string_view host = rest.substr(0, slash);
  if (slash != std::string_view::npos) {
    for (char c : rest.substr(slash + 1)) {
      if (c != ' ') return false;
    }
  }
  std::vector<std::string_view> labels;
  for (std::size_t start = 0;;) {
    const std::size_t dot = host.find('.', start);
    labels.push_back(host.substr(start, dot == std::string_view::npos ? dot : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  std::size_t i = 0;
  // Skips "www" or "www" with one digit, such as "www2"; "www12" is taken as the main label.
  if (labels.size() > 0 && labels[0].size() >= 3 && StrNICmpAscii(labels[0], "www", 3) == 0 &&
      (labels[0].size() == 3 ||
       (labels[0].size() == 4 && labels[0][3] >= '0' && labels[0][3] <= '9'))) {
    i = 1;
  }
  if (i >= labels.size()) return false;
  const std::string_view main = labels[i];
  // The size test comes first so that the comparison stays inside the pattern, which need not end
  // in a NUL.
  if (main.empty() || main.size() > hostPattern.size() ||
      StrNICmpAscii(main, hostPattern, main.size()) != 0) {
    return false;
  }
  const std::size_t after = labels.size() - i - 1;
  if (after < 1 || after > 2) return false;
  // Endings have two or three bytes each, as in "com" or "co.uk"; "info" or a port such as
  // "com:443" is refused.
  for (std::size_t j = i + 1; j < labels.size(); ++j) {
    if (labels[j].size() < 2 || labels[j].size() > 3) return false;
  }
  return true;
}

bool ExtractSearchPhrase(const CSearchEngines& engines, std::string_view referrer,
                         const CSearchEngineNode** engine, int32_t* position,
                         std::string& rawPhrase) {
  // The outputs are reset before any test, so a false return leaves null, 0 and an empty phrase.
  if (engine) *engine = nullptr;
  if (position) *position = 0;
  rawPhrase.clear();
  if (referrer.empty()) return false;
  const std::string lower = LowerAscii(referrer);
  const std::string_view host = GetUrlHost(lower);
  if (host.empty()) return false;
  const std::size_t pathStart = GetUrlPathStart(lower);
  const std::size_t qpos = lower.find('?');
  const bool hasQuery = qpos != std::string::npos;
  // Without a '?' qpos is npos and this is the whole address. Patterns with a path are searched
  // here, the others in the host alone.
  const std::string_view cut = std::string_view(lower).substr(0, qpos);
  // The query with '&' in place of the '?', so the first parameter is found like the others.
  const std::string query = hasQuery ? "&" + lower.substr(qpos + 1) : std::string();

  for (const CSearchEngineNode* e = engines.Head(); e != nullptr; e = e->next) {
    const bool queryEngine = e->IsQueryEngine();
    if (!hasQuery && queryEngine) continue;
    const std::string_view haystack = e->hostHasPath ? cut : host;
    if (!HostPatternMatches(haystack, e->hostPattern)) continue;

    std::string_view raw;
    bool found = false;
    if (e->originSslReferrer) {
      // An address that shows more than its origin does not fit this rule unless both markers are
      // set; a later rule for the same host can still take it.
      if (IsOriginOnlyReferrer(referrer, e->hostPattern) || e->allReferrers) found = true;
    } else if (e->allReferrers) {
      found = true;
    } else if (queryEngine) {
      // For "?q=red+shoes&start=10" the query is "&q=red+shoes&start=10"; "&q=" is found at 0 and
      // raw becomes "red+shoes&start=10", cut at the '&' only in decoding.
      const std::size_t k = query.find(e->phraseKey);
      if (k != std::string::npos) {
        raw = std::string_view(query).substr(k + e->phraseKey.size());
        if (raw.rfind("cache:", 0) == 0) {
          // A cached-page query: the words follow the page address after the first '+'.
          const std::size_t plus = raw.find('+');
          if (plus != std::string_view::npos) {
            // The '+' is kept; decoding makes it a blank and drops it at the start of the phrase.
            raw = raw.substr(plus);
            found = true;
          }
        } else {
          found = true;
        }
      }
    } else if (e->phraseInPath) {
      const std::size_t pathEnd = hasQuery ? qpos : lower.size();
      // The length below is unsigned, so a path start beyond the '?' would wrap it to a huge
      // value.
      if (pathStart < pathEnd) {
        const std::string_view path =
            std::string_view(lower).substr(pathStart, pathEnd - pathStart);
        const std::size_t k = path.find(e->phraseKey);
        if (k != std::string_view::npos) {
          raw = path.substr(k + e->phraseKey.size());
          found = true;
        }
      }
    }
    // A fitting host without a phrase does not end the walk, so several rules can name one host
    // with different parameters.
    if (!found) continue;

    if (engine) *engine = e;
    if (position && !e->positionKey.empty() && hasQuery) {
      const std::size_t k = query.find(e->positionKey);
      if (k != std::string::npos) {
        std::string_view value = std::string_view(query).substr(k + e->positionKey.size());
        // Only this parameter's own text is parsed, "10" in the example above; a negative number
        // is stored as 0.
        value = value.substr(0, value.find_first_of("&#?"));
        const int32_t n = FastAtoi(value);
        *position = n < 0 ? 0 : n;
      }
    }
    // raw points into local strings, so it is copied before they go.
    rawPhrase.assign(raw);
    return true;
  }
  return false;
}

bool DecodeSearchPhrase(std::string_view rawPhrase, const CSearchEngineNode& engine,
                        std::string& phrase) {
  phrase.clear();
  // These engines are counted without words, so the empty phrase is a success.
  if (engine.originSslReferrer || engine.allReferrers) return true;
  std::string_view text = rawPhrase;
  // Cut before decoding, so that an encoded separator stays in the phrase: "r%26d&x=1" is cut to
  // "r%26d" and gives "r&d". In a path the next slash ends it too.
  text = text.substr(0, text.find_first_of(engine.phraseInPath ? "&#?/" : "&#?"));
  std::string decoded =
      text.find('%') != std::string_view::npos ? UrlDecode(text) : std::string(text);
  // Phrases arrive as UTF-8 from today's engines, which is the program's own text form; texts
  // in other encodings keep their bytes as the log gave them.
  if (engine.phraseInPath && (decoded == "-" || decoded == "+")) return false;
  phrase.reserve(decoded.size());
  // Plus signs become blanks, and leading or repeated blanks are dropped: "+red++shoes" gives "red
  // shoes".
  for (char c : decoded) {
    if (c == '+') c = ' ';
    if (c == ' ' && (phrase.empty() || phrase.back() == ' ')) continue;
    phrase.push_back(c);
  }
  while (!phrase.empty() && phrase.back() == ' ') phrase.pop_back();
  // An empty phrase still returns true, for example from "q=" with no words.
  return true;
}

bool GetSearchPhrase(const CSearchEngines& engines, std::string_view referrer,
                     const CSearchEngineNode** engine, int32_t* position, std::string& phrase) {
  std::string raw;
  // A local pointer is used because decoding needs the engine even when the caller passes null for
  // it.
  const CSearchEngineNode* found = nullptr;
  if (!ExtractSearchPhrase(engines, referrer, &found, position, raw)) {
    if (engine) *engine = nullptr;
    phrase.clear();
    return false;
  }
  if (engine) *engine = found;
  // When decoding refuses a path phrase of "-" or "+", the result is false although engine and
  // position are already set; the phrase is empty then.
  return DecodeSearchPhrase(raw, *found, phrase);
}

}  // namespace qvx

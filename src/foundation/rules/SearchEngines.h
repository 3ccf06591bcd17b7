// Search-engine definitions (SearchEngines.cfg) and the search phrase of a referrer. The list is
// filled once at start-up; after that every function here is read-only and safe from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/lists/SimpleList.h"

namespace qvx {

// One engine of SearchEngines.cfg. Texts are empty where the file gives none.
struct CSearchEngineNode : HListSimpleNode<CSearchEngineNode> {
  CSearchEngineNode() = default;
  CSearchEngineNode(const CSearchEngineNode&) = delete;
  CSearchEngineNode& operator=(const CSearchEngineNode&) = delete;
  virtual ~CSearchEngineNode();

  // A query engine: the phrase is a query parameter (neither path, origin-only nor all-referrer).
  bool IsQueryEngine() const { return phraseInPath == 0 && !originSslReferrer && !allReferrers; }

  std::string name;          // as written in the file, case kept
  std::string hostPattern;   // lower case; may contain '/'
  std::string phraseKey;     // "&q=" for a query engine, "/search/" for a path engine, else ""
  std::string positionKey;   // "&start=" when the result position is given, else ""
  int32_t hostHasPath = 0;   // 1: the pattern is matched against the address up to its query
  int32_t phraseInPath = 0;  // 1: the phrase follows phraseKey in the path
  bool nonUtf8 = false;      // the phrase is never read as UTF-8
  bool originSslReferrer = false;  // recognised from a bare https origin of its host
  bool allReferrers = false;       // every referrer from its host counts, without phrase
};

// The engines in file order.
//
// SearchEngines.cfg holds one engine per line:
//   name = host ; parameter ; [marker] ; [marker] ...
//   Google=google;q;[position=cd]
//   Google=google;[originsslreferrer]
//   Brave Search=search.brave;[allreferrers]
// Markers: [non-utf-8], [position=NAME], [originsslreferrer], [allreferrers]. A parameter with
// a '/' makes a path engine ("search/"). Lines that do not fit are skipped, so a line without '='
// is a comment.
class CSearchEngines {
 public:
  CSearchEngines() = default;
  CSearchEngines(const CSearchEngines&) = delete;
  CSearchEngines& operator=(const CSearchEngines&) = delete;

  // Appends the engines of the file. False when the file cannot be opened (nothing added).
  bool Load(const std::string& path);
  // Parses one line and appends its engine; false when the line gives none.
  bool ParseLine(std::string_view line);
  void Clear() { m_list.RemoveAll(); }

  const CSearchEngineNode* Head() const { return m_list.head; }
  bool IsEmpty() const { return m_list.IsEmpty(); }

 private:
  SimpleList<CSearchEngineNode> m_list;
};

// Finds the engine of a referrer and the raw phrase text behind its phrase key. Returns false
// for an empty referrer, one without host, or one no engine matches. On true, *engine points to
// the engine (owned by engines), *position (when asked for) holds the result position (0 when
// not given) and rawPhrase the undecoded text from the phrase to the end of its query or path.
bool ExtractSearchPhrase(const CSearchEngines& engines, std::string_view referrer,
                         const CSearchEngineNode** engine, int32_t* position,
                         std::string& rawPhrase);

// Turns a raw phrase into the phrase shown in reports: cut at its end, percent-decoded, '+' as
// blanks, runs of blanks collapsed and trimmed. Texts that are not valid UTF-8 keep their bytes.
// False when a path engine's phrase is only "-" or "+"; origin-only and all-referrer engines give
// an empty phrase and true.
bool DecodeSearchPhrase(std::string_view rawPhrase, const CSearchEngineNode& engine,
                        std::string& phrase);

// ExtractSearchPhrase followed by DecodeSearchPhrase: the engine and the decoded phrase of a
// referrer text. False when no engine matches or the phrase is void.
bool GetSearchPhrase(const CSearchEngines& engines, std::string_view referrer,
                     const CSearchEngineNode** engine, int32_t* position, std::string& phrase);

// True when the referrer is only "https://" and a host (optionally "/" and blanks after it)
// whose labels are: an optional "www" or "www" and one digit, then a label that equals the
// pattern's first characters, then one or two labels of two or three characters.
bool IsOriginOnlyReferrer(std::string_view referrer, std::string_view hostPattern);

}  // namespace qvx

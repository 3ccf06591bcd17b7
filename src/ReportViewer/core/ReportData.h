// The report viewer's page model: one opened packaged report (CReportData) with its site settings,
// the page-key rules that turn a browsed URL into the key of a page, and per page its
// click-through statistics in pooled nodes; the sorter by count and the shared number texts.
// Filled once by the package reader, then only read, on the viewer's UI thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/lists/AnalyzerMemoryManager.h"
#include "foundation/lists/HList.h"

namespace qvx::viewer {

// A text with a count: a referrer, previous or next page, search phrase, engine or page. Nodes
// live in the report's pool: `delete` on a node runs its destructor only, the memory goes back
// with the pool.
class CReportStrNode : public HListSimpleNode<CReportStrNode> {
 public:
  CReportStrNode() = default;
  CReportStrNode(const CReportStrNode&) = delete;
  CReportStrNode& operator=(const CReportStrNode&) = delete;
  virtual ~CReportStrNode() = default;

  static void* operator new(std::size_t size, CAnalyzerMemoryManager& pool) {
    return pool.Alloc(size);
  }
  static void operator delete(void*, CAnalyzerMemoryManager&) noexcept {}
  static void operator delete(void*) noexcept {}

  // Byte comparison of the texts, the order of every list of the model.
  int CompareKey(const CReportStrNode& other) const;

  const char* text = "";  // NUL-terminated, in the pool
  int64_t count = 0;
};

// An ordered list of nodes, ascending by text, owning its nodes (their destructors run when the
// list goes; their memory stays with the pool).
using CReportStrList = HList<CReportStrNode>;

// The node of list with exactly text, or null.
CReportStrNode* FindReportNode(const CReportStrList& list, std::string_view text);

// One search engine of a page: text is the engine's name, count the sum of its phrase counts.
class CSENode : public CReportStrNode {
 public:
  // pool: where the phrase nodes come from; must outlive the node.
  explicit CSENode(CAnalyzerMemoryManager& pool) : m_pool(&pool) {}

  // The phrase node with exactly that text, created with count 0 when missing.
  CReportStrNode* FindOrAddPhrase(std::string_view phrase);

  CReportStrList phrases;

 private:
  CAnalyzerMemoryManager* m_pool;
};

// The statistics of one page: text is the page key, count the page views (so pages sort by
// views).
class CPageNode : public CReportStrNode {
 public:
  // pool: where the list nodes come from; must outlive the node.
  explicit CPageNode(CAnalyzerMemoryManager& pool) : m_pool(&pool) {}

  // The node of list (one of this page's lists) with exactly name as its text, created with count 0
  // when missing.
  CReportStrNode* FindOrAddNode(CReportStrList& list, std::string_view name);
  // The engine named name, created with no phrases when missing.
  CSENode* FindOrAddSearchEngine(std::string_view name);

  int64_t pageViews = 0;         // the "Summary" row "Hits"
  int64_t visitors = 0;          // the "Summary" row "Visitors"
  int64_t referrerTotal = 0;     // every "Referrers" row, the empty (direct) referrer included
  int64_t prevTotal = 0;         // every "PrevPages" row
  int64_t searchTotal = 0;       // every phrase row of "SearchEngines"
  CReportStrList referrers;      // referrer URL (empty: no referrer)
  CReportStrList prevPages;      // page key of the previous page
  CReportStrList nextPages;      // page key of the next page (empty: the visit ended here)
  CReportStrList searchEngines;  // CSENode nodes

 private:
  CAnalyzerMemoryManager* m_pool;
};

// One opened packaged report.
class CReportData {
 public:
  // The pool of a report: blocks of at least 256 KiB, current block passed over below 32 bytes.
  static constexpr uint32_t kPoolBlockSize = 262'144;
  static constexpr uint32_t kPoolLowWaterMark = 32;

  CReportData();
  ~CReportData();
  CReportData(const CReportData&) = delete;
  CReportData& operator=(const CReportData&) = delete;

  // The page with exactly key, created (with every count 0) when missing.
  CPageNode* FindOrAddPage(std::string_view key);
  // The page with exactly key, or null.
  const CPageNode* FindPage(std::string_view key) const;
  std::size_t GetPageCount() const { return m_pageCount; }

  // The page key of a browsed URL; empty when the URL is not a page of this report's site.
  std::string NormalizePageUrl(std::string_view url) const;
  // Whether the URL (http or https, or no scheme) names the report's domain as its host,
  // byte for byte.
  bool IsSiteUrl(std::string_view url) const;
  // Whether the URL's extension (before any query or fragment) is a page extension: none, a
  // folder ("/") or one of the page extension list.
  bool IsPageExtension(std::string_view url) const;
  // Drops the fragment of path and treats its query by the query mode (kept, removed, only the
  // listed or only the unlisted parameters).
  void ApplyQueryMode(std::string& path) const;
  // Removes a last segment equal to the index file name, or adds "/" after a last segment
  // without "."; the result is cut to capacity - 1 characters.
  void StripIndexPageName(std::string& path, std::size_t capacity) const;

  CAnalyzerMemoryManager& GetPool() { return *m_pool; }

  std::string title;
  std::string indexFileName;  // the site's directory index page
  std::string domain;         // lower case, without scheme and trailing "/"
  std::string siteUrl;        // "http://" + domain unless the report named a scheme
  bool lowerCaseUrls = false;
  bool lowerCaseQueries = false;
  int32_t queryMode = 1;          // 1 keep, 2 only listed, 3 none, 4 only unlisted parameters
  std::string queryParameters;    // names separated by blanks
  std::string pageExtensions;     // extensions separated by blanks, lower case
  std::string htmlStartPageName;  // the HTML report's start page in the package's folder
  CReportStrList pages;           // CPageNode nodes

 private:
  // Destroyed after the pages' nodes (the destructor empties the list first).
  std::unique_ptr<CAnalyzerMemoryManager> m_pool;
  std::size_t m_pageCount = 0;
};

// The nodes of one list sorted by count, largest first, with the viewer's quick sort (ties end
// where that exact procedure leaves them). The nodes stay in their list.
class CReportStrListSorter {
 public:
  explicit CReportStrListSorter(const CReportStrList& list);

  std::size_t GetSize() const { return m_nodes.size(); }
  CReportStrNode* GetAt(std::size_t i) const { return m_nodes[i]; }

 private:
  std::vector<CReportStrNode*> m_nodes;
};

// "%.2f%%" of value * 100 / total; a total of 0 gives "0.00%".
std::string PercentText(int64_t value, int64_t total);
// The count in decimal with "," before every group of three digits from the right (1,234,567).
std::string CountText(int64_t count);
// '&', '"', '<' and '>' as "&amp;", "&quot;", "&lt;" and "&gt;".
std::string EscapeHtmlText(std::string_view text);

}  // namespace qvx::viewer

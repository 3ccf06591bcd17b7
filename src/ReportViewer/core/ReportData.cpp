/*
 * Builds and searches the ordered node lists behind the report model and formats its numbers.
 * Every lookup goes through a temporary node holding the wanted text, and every insertion through
 * one find-or-add routine that copies the text into the report's pool. Nodes and texts therefore
 * live as long as the pool, which has to outlast the lists. The sorter only collects pointers, so
 * a list must outlive its sorters.
 */
#include "ReportViewer/core/ReportData.h"

#include <cstdio>
#include <cstring>

#include "foundation/lists/AnalyzerStrListSorter.h"
#include "foundation/text/TextUtils.h"
#include "foundation/text/UrlUtils.h"

namespace qvx::viewer {
namespace {

// A node to search a list with: its text must be NUL-terminated.
CReportStrNode* FindByText(const CReportStrList& list, const std::string& text) {
  CReportStrNode probe;
  probe.text = text.c_str();
  return list.Find(&probe);
}

// The node with exactly text in list, or a new one made by make (given the pooled text).
template <class Make>
CReportStrNode* FindOrAdd(CReportStrList& list, std::string_view text, CAnalyzerMemoryManager& pool,
                          const Make& make) {
  // The copy supplies the terminating NUL that a string_view need not have and strcmp relies on.
  const std::string key(text);
  if (CReportStrNode* found = FindByText(list, key)) return found;
  CReportStrNode* node = make();
  // The text is set before Insert because the list is ordered by it; changing it later would break
  // the order.
  node->text = pool.CopyText(key);
  list.Insert(node);
  return node;
}

}  // namespace

int CReportStrNode::CompareKey(const CReportStrNode& other) const {
  return std::strcmp(text, other.text);
}

CReportStrNode* FindReportNode(const CReportStrList& list, std::string_view text) {
  return FindByText(list, std::string(text));
}

CReportStrNode* CSENode::FindOrAddPhrase(std::string_view phrase) {
  return FindOrAdd(phrases, phrase, *m_pool, [&] { return new (*m_pool) CReportStrNode; });
}

CReportStrNode* CPageNode::FindOrAddNode(CReportStrList& list, std::string_view name) {
  return FindOrAdd(list, name, *m_pool, [&] { return new (*m_pool) CReportStrNode; });
}

CSENode* CPageNode::FindOrAddSearchEngine(std::string_view name) {
  // The cast is valid as long as this method is the one way nodes get into searchEngines.
  return static_cast<CSENode*>(
      FindOrAdd(searchEngines, name, *m_pool, [&] { return new (*m_pool) CSENode(*m_pool); }));
}

CReportData::CReportData()
    : m_pool(std::make_unique<CAnalyzerMemoryManager>(kPoolBlockSize, kPoolLowWaterMark)) {}

CReportData::~CReportData() {
  // The nodes' destructors run while their pool still holds them.
  pages.RemoveAll();
}

CPageNode* CReportData::FindOrAddPage(std::string_view key) {
  CAnalyzerMemoryManager& pool = *m_pool;
  return static_cast<CPageNode*>(FindOrAdd(pages, key, pool, [&] {
    // Runs only when the key is missing, so finding an existing page leaves the page count alone.
    ++m_pageCount;
    return new (pool) CPageNode(pool);
  }));
}

const CPageNode* CReportData::FindPage(std::string_view key) const {
  return static_cast<const CPageNode*>(FindReportNode(pages, key));
}

CReportStrListSorter::CReportStrListSorter(const CReportStrList& list) {
  for (CReportStrNode* node = list.Head(); node != nullptr; node = node->next) {
    m_nodes.push_back(node);
  }
  // An empty or single-node list is already in order, and the bounds below need at least one node.
  if (m_nodes.size() < 2) return;
  const auto top = static_cast<ptrdiff_t>(m_nodes.size()) - 1;
  HoareQuickSort(m_nodes, 0, top, top + 1, [](const CReportStrNode* a, const CReportStrNode* b) {
    return a->count > b->count;
  });
}

std::string PercentText(int64_t value, int64_t total) {
  if (total == 0) {
    total = 1;
    value = 0;
  }
  char text[64];
  // Converting to double before multiplying keeps large counts from overflowing. Even INT64_MIN
  // over a total of 1 prints 26 characters, well within the buffer.
  std::snprintf(text, sizeof text, "%.2f%%",
                static_cast<double>(value) * 100.0 / static_cast<double>(total));
  return text;
}

std::string CountText(int64_t count) { return Int64ToGroupedText(count, ','); }

std::string EscapeHtmlText(std::string_view text) { return HtmlEscape(text, false); }

}  // namespace qvx::viewer

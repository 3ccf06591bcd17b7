// CVisualPageProcessor: the click-overlay data of the packaged report. Per page of the site: its
// hits and visitors, the referrers of the visits that entered there, the pages before and after
// it, and the search engines and phrases that brought visits to it. Each analysis adds one
// numbered stream (and a page index) to the database; a report run loads every stored stream
// and writes the "VisualReport" category. One thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/processors/DataProcessor.h"
#include "foundation/lists/AnalyzerStrList.h"
#include "foundation/lists/SENode.h"
#include "foundation/text/KeyedHash.h"

namespace qvx {

// The page-data folder and its page-index subfolder.
inline constexpr char kVisualPageFolder[] = "7BC99756-5E98-4F58-B9BA-3B347DF8F60F";
inline constexpr char kVisualPageIndexFolder[] = "19AAFF89-BF67-4809-ABA0-2BC6E05FF009";

inline constexpr char kVisualMemoryMessage[] =
    "Too much memory is required to load the click overlay report. You can disable it in "
    "Profile Properties > Report.";

// One page. Its node value (the list's sort value) is its visitors.
class CVisualPageNode : public CAnalyzerStrNode {
 public:
  uint64_t hits = 0;
  uint64_t visitors = 0;
  CAnalyzerStrList referrers;
  CAnalyzerStrList previousPages;
  CAnalyzerStrList nextPages;
  CAnalyzerStrList searchEngines;  // of CSENode
};

class CVisualPageProcessor : public CDataProcessor {
 public:
  CVisualPageProcessor(CAnalyzerMemoryManager* pool, bool reportMode);
  ~CVisualPageProcessor() override = default;

  bool SaveData(CAnalysisDatabase& db) override;
  bool LoadData(CAnalysisDatabase& db, int32_t periodStart, int32_t periodEnd, bool& damaged,
                std::string& message) override;
  int32_t GetBuildWeight(CAnalysisDatabase& db, int32_t periodStart, int32_t periodEnd) override;
  int32_t GetWriteWeight() override;
  int32_t GetLoadWeight(CAnalysisDatabase& db) override;
  int32_t GetSaveWeight() override { return m_pages.count; }
  bool GetReportKind() override { return true; }
  void ProcessVisit(const VisitRecord& visit) override;
  void ProcessHit(const PackedHit& hit) override;
  // Keeps the profile's domain host, which marks referrers from the site itself.
  void Configure() override;
  void WriteReport(CReportBuilder& builder) override;

  CVisualPageNode* FindOrAddPage(std::string_view path);
  const CAnalyzerStrList& GetPages() const { return m_pages; }
  // The distinct page paths of the stored page index; false when a stream cannot be read.
  bool ListStoredPages(CAnalysisDatabase& db, std::vector<std::string>& names);

 private:
  CAnalyzerStrNode* FindOrAddText(std::string_view text, CAnalyzerStrList& list);
  CSENode* FindOrAddSearchEngine(CVisualPageNode& page, std::string_view name);
  void AddEntryReferrer(CVisualPageNode& page, const VisitRecord& visit);
  bool WritePage(CAnalysisDatabase& db, const CVisualPageNode& page);
  bool ReadPage(CAnalysisDatabase& db, CVisualPageNode& page);
  void ShowProgress();

  std::unordered_map<std::string_view, CVisualPageNode*, LogTextHash> m_visitPages;
  CAnalyzerStrList m_pages;
  std::string m_domainHost;
};

}  // namespace qvx

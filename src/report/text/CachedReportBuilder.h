// CCachedReportBuilder: the writer base that collects every rendered line of every table and
// chart under category, section and item, and writes them in the order of the report contents
// when the report is finished. The HTML, CSV and tagged-text writers derive from it. Used by the
// one thread that writes the report.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "report/text/CachedLines.h"
#include "report/api/ReportBuilder.h"

namespace qvx {

struct CachedCategory;
struct CachedSection;

// One report item (a table, chart or daily chart) with its rendered lines.
struct CachedItem {
  std::string key;  // MakeItemKey of the item, as registered
  CCachedLines lines;
  bool empty = true;  // until MarkItemUsed
  CachedSection* section = nullptr;
};

// One section of a category; the anchor name is the HTML writer's.
struct CachedSection {
  std::string key;  // the section text it was registered under (line feeds as CR)
  std::string anchorName;
  bool empty = true;
  std::vector<std::unique_ptr<CachedItem>> items;
  CachedCategory* category = nullptr;
};

// One category; the page file and page name are the HTML writer's page for it.
struct CachedCategory {
  bool empty = true;
  std::string key;  // the category text it was registered under
  std::string pageFile;
  std::string pageName;
  std::vector<std::unique_ptr<CachedSection>> sections;
  std::string identifier;  // MakeIdentifier(EncodeText(key)), compared ignoring ASCII case
};

class CCachedReportBuilder : public CReportBuilder {
 public:
  // Above this many collected bytes the output counts as large.
  static constexpr uint64_t kLargeOutputBytes = 4194304;

  CCachedReportBuilder();
  ~CCachedReportBuilder() override;

  // Emits the collected tree in report order (below), emptying the line lists as it goes.
  // The subclass calls it from its own FinishReport, then closes its output.
  void FinishReport() override;
  // The base's BeginReport, then CollectLayout unless the writer is in direct mode.
  void BeginReport(const std::string& outputPath) override;
  // True when more than kLargeOutputBytes bytes were appended.
  bool IsOutputLarge() override;

  // The table GUID and the item kind name without blanks, joined by '_':
  // ("ABC", "Daily Chart") gives "ABC_DailyChart".
  virtual std::string MakeItemKey(const std::string& tableGuid, const std::string& itemKind);
  // The first item, in report order, whose key equals key; null when none does.
  virtual CachedItem* FindItem(const std::string& key);
  // Files a new, empty item under the category (matched by identifier form, ignoring ASCII
  // case; appended when new) and the section (matched by its resolved text and its 0x06 mark;
  // sections without the mark stay ahead of those with it); the category, section and item
  // become current. A new item is made on every call.
  virtual void RegisterItem(const std::string& category, const std::string& section,
                            const std::string& key);
  // Marks the current item, its section and its category as used; nothing without one.
  virtual void MarkItemUsed();
  // Appends the line to the current item and adds its length to the total; nothing without a
  // current item.
  virtual void AppendLine(std::string_view line);

  // The output of the collected tree, called by FinishReport: each used category (every one in
  // direct mode) is opened and closed around its used sections, whose items' lines are written
  // one by one.
  virtual void WriteCategoryBegin(CachedCategory* category) = 0;
  virtual void WriteCategoryEnd(CachedCategory* category) = 0;
  virtual void WriteSectionBegin(CachedSection* section) = 0;
  virtual void WriteSectionEnd(CachedSection* section) = 0;
  virtual void WriteItem(CachedCategory* category, std::string_view line) = 0;

  // Empties the tree, then pre-registers the category, section and shown items of every
  // ordinary table definition (per-file and per-goal tables are left out), in definition
  // order, so the report follows the definitions whatever order the processors write in.
  // Without table definitions or a profile the tree stays empty.
  virtual void CollectLayout();

  // Bytes of all lines appended so far.
  uint64_t GetTotalSize() const { return m_totalSize; }
  const std::vector<std::unique_ptr<CachedCategory>>& GetCategories() const { return m_categories; }
  CachedCategory* GetCurrentCategory() const { return m_currentCategory; }
  CachedSection* GetCurrentSection() const { return m_currentSection; }
  CachedItem* GetCurrentItem() const { return m_currentItem; }

 protected:
  // The section of the category with the same resolved text and 0x06 mark as sectionKey; else
  // a new one with the anchor name, ahead of the first marked section when sectionKey is
  // unmarked, else at the end.
  CachedSection* FindOrAddSection(CachedCategory* category, const std::string& sectionKey,
                                  const std::string& anchorName);
  // For a writer that plans its own pages: the category list and the current entries.
  std::vector<std::unique_ptr<CachedCategory>>& MutableCategories() { return m_categories; }
  void SetCurrent(CachedCategory* category, CachedSection* section, CachedItem* item) {
    m_currentCategory = category;
    m_currentSection = section;
    m_currentItem = item;
  }

 private:
  void ClearTree();

  uint64_t m_totalSize = 0;
  CachedCategory* m_currentCategory = nullptr;
  CachedSection* m_currentSection = nullptr;
  CachedItem* m_currentItem = nullptr;
  std::vector<std::unique_ptr<CachedCategory>> m_categories;  // in report order
};

}  // namespace qvx

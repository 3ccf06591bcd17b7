/*
 * Buffers the report as a tree of categories, sections and items, so its order follows the table
 * definitions and not the order of rendering. BeginReport lays the tree out through CollectLayout
 * and RegisterItem, AppendLine and MarkItemUsed then work on the current item, and FinishReport
 * hands the lines to the subclass's Write methods. The unique_ptrs in the tree own the nodes. The
 * current and parent pointers are plain ones, which stay valid while the vectors grow but not
 * after the tree is cleared.
 */
#include "report/text/CachedReportBuilder.h"

#include <algorithm>

#include "foundation/text/TextUtils.h"
#include "profile/settings/Profile.h"
#include "report/api/TableTitles.h"
#include "tables/CustomReportTable.h"

namespace qvx {

CCachedReportBuilder::CCachedReportBuilder() = default;

CCachedReportBuilder::~CCachedReportBuilder() = default;

void CCachedReportBuilder::ClearTree() {
  m_currentCategory = nullptr;
  m_currentSection = nullptr;
  m_currentItem = nullptr;
  m_categories.clear();
}

void CCachedReportBuilder::BeginReport(const std::string& outputPath) {
  CReportBuilder::BeginReport(outputPath);
  if (!IsDirectMode()) CollectLayout();
}

bool CCachedReportBuilder::IsOutputLarge() { return m_totalSize > kLargeOutputBytes; }

// Case is kept and only the blank character is dropped, so "AB C" and "ABC" give the same key
// while a tab would make a difference.
std::string CCachedReportBuilder::MakeItemKey(const std::string& tableGuid,
                                              const std::string& itemKind) {
  std::string key;
  key.reserve(tableGuid.size() + itemKind.size() + 1);
  for (char c : tableGuid) {
    if (c != ' ') key += c;
  }
  key += '_';
  for (char c : itemKind) {
    if (c != ' ') key += c;
  }
  return key;
}

// The comparison is exact. RegisterItem does not look for duplicates, so of two items with one key
// the later is not reachable here.
CachedItem* CCachedReportBuilder::FindItem(const std::string& key) {
  for (const auto& category : m_categories) {
    for (const auto& section : category->sections) {
      for (const auto& item : section->items) {
        if (item->key == key) return item.get();
      }
    }
  }
  return nullptr;
}

void CCachedReportBuilder::RegisterItem(const std::string& category, const std::string& section,
                                        const std::string& key) {
  // The category: the first whose identifier form matches, ignoring case.
  const std::string identifier = MakeIdentifier(EncodeText(category));
  CachedCategory* cat = nullptr;
  for (const auto& existing : m_categories) {
    if (StrICmpAscii(existing->identifier, identifier) == 0) {
      cat = existing.get();
      break;
    }
  }
  // A later category text with the same identifier joins this entry, which keeps the key of the
  // text that came first.
  if (cat == nullptr) {
    auto created = std::make_unique<CachedCategory>();
    created->key = category;
    created->identifier = identifier;
    cat = created.get();
    m_categories.push_back(std::move(created));
  }
  m_currentCategory = cat;

  // The section: built-in sections (without the 0x06 mark) stay ahead of custom ones.
  std::string sectionKey = section;
  // Done before the lookup, so texts that differ only in LF against CR end up in one section.
  std::replace(sectionKey.begin(), sectionKey.end(), '\n', '\r');
  CachedSection* sec = FindOrAddSection(cat, sectionKey, std::string());
  m_currentSection = sec;

  auto item = std::make_unique<CachedItem>();
  item->key = key;
  item->section = sec;
  m_currentItem = item.get();
  sec->items.push_back(std::move(item));
}

CachedSection* CCachedReportBuilder::FindOrAddSection(CachedCategory* category,
                                                      const std::string& sectionKey,
                                                      const std::string& anchorName) {
  const bool marked = HasTitleMark(sectionKey);
  const std::string resolved = TranslateAndEncode(sectionKey);
  auto& sections = category->sections;
  auto insertAt = sections.end();
  // Relies on unmarked sections standing ahead of marked ones, and keeps it so. An unmarked key
  // can stop at the first marked section, as no match can follow: with A, B, marked C, a new
  // unmarked D goes before C, and a new marked D after it.
  for (auto it = sections.begin(); it != sections.end(); ++it) {
    const bool otherMarked = HasTitleMark((*it)->key);
    if (!marked && otherMarked) {
      insertAt = it;
      break;
    }
    if (marked == otherMarked && TranslateAndEncode((*it)->key) == resolved) return it->get();
  }
  auto created = std::make_unique<CachedSection>();
  created->key = sectionKey;
  created->anchorName = anchorName;
  created->category = category;
  // Taken before the move. The insertion shifts only the unique_ptrs, so pointers to the other
  // sections held by their items stay good.
  CachedSection* sec = created.get();
  sections.insert(insertAt, std::move(created));
  return sec;
}

void CCachedReportBuilder::MarkItemUsed() {
  if (m_currentItem == nullptr) return;
  // The flags are set all the way up because FinishReport tests each level by itself and skips a
  // whole category without looking at its items.
  m_currentItem->empty = false;
  m_currentItem->section->empty = false;
  m_currentItem->section->category->empty = false;
}

void CCachedReportBuilder::AppendLine(std::string_view line) {
  if (m_currentItem == nullptr) return;
  // Appending does not mark the item as used. Outside direct mode, lines without a MarkItemUsed
  // call are collected but not written.
  m_currentItem->lines.Append(line);
  m_totalSize += line.size();
}

void CCachedReportBuilder::CollectLayout() {
  ClearTree();
  const TableDefinitionList* tables = GetTableDefinitions();
  const CProfile* profile = GetProfile();
  if (tables == nullptr || profile == nullptr) return;
  for (const CCustomReportTable& table : *tables) {
    if (table.iTableType != kTableOrdinary) continue;
    std::string category = table.GetCategory();
    std::string section = FormatTitle(table, this, std::string(), false, false, false);
    // The mark goes on after FormatTitle and affects filing: a marked section sorts behind the
    // unmarked ones and is not merged with an unmarked one of the same text.
    if (table.Translate) {
      category = AppendTitleMark(category);
      section = AppendTitleMark(section);
    }
    bool showTable = false;
    bool showChart = false;
    bool showDailyChart = false;
    table.GetReportItems(*profile, showTable, showChart, showDailyChart, IsDashboard());
    // This order becomes the order within the section. A table that shows none of the three
    // registers nothing, not even its category.
    const std::pair<bool, const char*> items[] = {
        {showTable, kItemTable}, {showChart, kItemChart}, {showDailyChart, kItemDailyChart}};
    for (const auto& [shown, kind] : items) {
      if (shown) RegisterItem(category, section, MakeItemKey(table.Id, kind));
    }
  }
}

void CCachedReportBuilder::FinishReport() {
  const bool direct = IsDirectMode();
  for (const auto& category : m_categories) {
    if (category->empty && !direct) continue;
    CachedCategory* cat = category.get();
    WriteCategoryBegin(cat);
    for (const auto& section : category->sections) {
      if (section->empty && !direct) continue;
      WriteSectionBegin(section.get());
      for (const auto& item : section->items) {
        // Direct mode opens unused categories and sections too, but an item without lines is
        // skipped in both modes.
        if ((item->empty && !direct) || item->lines.IsEmpty()) continue;
        // Drain frees the memory as it goes, so the lines can be written only once, and a
        // WriteItem that wants to keep a line must copy it.
        item->lines.Drain([&](std::string_view line) { WriteItem(cat, line); });
      }
      WriteSectionEnd(section.get());
    }
    WriteCategoryEnd(cat);
  }
}

}  // namespace qvx

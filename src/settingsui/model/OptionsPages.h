// The pages of the Options dialog as a tree of models: the entries in tree order, each page made
// with copies of the program options it edits, the rules of the tree dialog (a page loads when
// first shown, a group shows its first child, OK checks every page shown so far in tree order)
// and the copy back after OK. The windowed dialog and the page script runner both follow it. UI
// thread only, while no analysis runs.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "settingsui/model/PageModel.h"

namespace qvx {

class CProgramOptions;
class CCustomTablesOptionsPage;
struct CountryCodeLookup;
struct OptionsTableCopies;

class COptionsPages {
 public:
  struct Entry {
    std::string title;
    int parent = -1;                   // index of the group entry, -1 at the top
    std::unique_ptr<CPageModel> page;  // null for a group
    std::function<void(CProgramOptions&)> copyOut;
    bool made = false;  // shown at least once (loaded)
  };
  // A page's refusal on OK, with the entry that refused.
  struct Refusal {
    int entry = -1;
    PageRefusal refusal;
  };

  // Makes every page with copies of program's values; the Tables and Contents pages edit the
  // copies in tables (the working list and the report contents), which the owner takes back
  // after OK. host, program and tables must outlive this object; the Log Cache and DNS pages act
  // on program's caches at once.
  COptionsPages(IPageHost& host, CProgramOptions& program, OptionsTableCopies& tables);
  ~COptionsPages();
  COptionsPages(const COptionsPages&) = delete;
  COptionsPages& operator=(const COptionsPages&) = delete;

  const std::vector<Entry>& Entries() const { return m_entries; }
  // The entry with that title, or that path of titles joined by " > "; -1 when none.
  int FindEntry(const std::string& name) const;
  // The entry shown (General when the dialog opens).
  int Shown() const { return m_shown; }
  CPageModel& ShownPage() { return *m_entries[static_cast<std::size_t>(m_shown)].page; }
  // The Tables page.
  CCustomTablesOptionsPage& TablesPage() { return *m_tablesPage; }
  // Shows an entry (a group shows its first child); its page loads when first shown.
  void Show(int entry);
  // OK: checks every page shown so far in tree order; the first refusal shows its page and is
  // returned, and the dialog stays open.
  std::optional<Refusal> CheckShownPages();
  // After OK: every page's values back into program's options (a page never shown gives back
  // what it was given).
  void CopyBack(CProgramOptions& program) const;

 private:
  template <class Page>
  void AddPage(const std::string& title, int parent, std::unique_ptr<Page> page,
               const CProgramOptions& program);
  int AddGroup(const std::string& title);
  void AddModelPage(const std::string& title, int parent, std::unique_ptr<CPageModel> page);

  std::unique_ptr<CountryCodeLookup> m_countryCodes;
  CCustomTablesOptionsPage* m_tablesPage = nullptr;
  std::vector<Entry> m_entries;
  int m_shown = -1;
};

}  // namespace qvx

/*
 * Builds the tree of option pages and runs its life cycle: values are copied into the pages at
 * construction, loaded into controls on first show, checked on OK and then copied back. The flat
 * entry list gives the tree its shape through parent indices, so the order of the Add calls fixes
 * both the display order and the indices. Pages made by AddPage return their values through a
 * stored copyOut function, while Tables and Contents work on the table copies and have none.
 * CopyBack should follow a CheckShownPages without refusal, because that check is what moves typed
 * values into the pages.
 */
#include "settingsui/model/OptionsPages.h"

#include "app/core/program/ProgramOptions.h"
#include "app/core/settings/OptionsChanges.h"
#include "settingsui/model/AnalysisPages.h"
#include "settingsui/model/GeolocationPages.h"
#include "settingsui/model/LogCachePage.h"
#include "settingsui/model/NetworkPages.h"
#include "settingsui/model/ReportContentsPage.h"
#include "settingsui/model/ReportOptionsPages.h"
#include "settingsui/model/TablesPage.h"

namespace qvx {

// The country codes are taken from the program's domains once, before the Tables page receives a
// pointer to them. Their member is declared ahead of the entries, so it is destroyed after the
// pages that use it.
COptionsPages::COptionsPages(IPageHost& host, CProgramOptions& program,
                             OptionsTableCopies& tables)
    : m_countryCodes(std::make_unique<CountryCodeLookup>(CountryCodesOf(program.options.domains))) {
  // Must stay the first entry: the pages below name their parent as a literal 0, and the final
  // Show(1) relies on General coming next.
  AddGroup("Analysis");
  AddPage("General", 0, std::make_unique<CGeneralOptionsPage>(host), program);
  AddPage("Files", 0, std::make_unique<CFilesOptionsPage>(host), program);
  AddPage("Date & Time", 0, std::make_unique<CTimeDateOptionsPage>(host), program);
  AddPage("Geolocation", 0,
          std::make_unique<CGeolocationOptionsPage>(host, program.options.domains), program);
  AddPage("Ignore Lists", 0, std::make_unique<CIgnoreListsOptionsPage>(host), program);
  AddPage("Log Cache", 0, std::make_unique<CLogCacheOptionsPage>(host, program), program);
  const int report = AddGroup("Report");
  AddPage("Format", report, std::make_unique<CReportFormatOptionsPage>(host), program);
  AddPage("Items", report, std::make_unique<CMaxItemsOptionsPage>(host), program);
  auto tablesPage =
      std::make_unique<CCustomTablesOptionsPage>(host, tables.tables, program.options,
                                                 m_countryCodes.get());
  // Taken before the move; the pointer stays good because moving a unique_ptr does not move the
  // page.
  m_tablesPage = tablesPage.get();
  AddModelPage("Tables", report, std::move(tablesPage));
  // Needs the Tables page to exist already, as it is given the address of that page's
  // TablesChanged value.
  AddModelPage("Contents", report,
               std::make_unique<CReportContentsPage>(host, tables.contents, tables.tables,
                                                     &m_tablesPage->TablesChanged()));
  // The dashboard chooses from the Tables page's working list, so a table made in this dialog
  // can be put on it.
  AddPage("Web Server", report, std::make_unique<CWebServerOptionsPage>(host, tables.tables),
          program);
  AddPage("Browser", report, std::make_unique<CBrowserOptionsPage>(host), program);
  const int network = AddGroup("Network");
  AddPage("DNS", network, std::make_unique<CDNSOptionsPage>(host, program), program);
  AddPage("Proxy", network, std::make_unique<CProxyOptionsPage>(host), program);
  AddPage("E-mail", network, std::make_unique<CEmailOptionsPage>(host), program);
  Show(1);
}

COptionsPages::~COptionsPages() = default;

// Entry holds the page only as a CPageModel, so the lambda keeps the typed pointer needed to call
// CopyOut. The entry owns the page, and growth of the vector moves the entry but not the page, so
// raw stays valid.
template <class Page>
void COptionsPages::AddPage(const std::string& title, int parent, std::unique_ptr<Page> page,
                            const CProgramOptions& program) {
  page->CopyIn(program);
  Page* raw = page.get();
  Entry entry;
  entry.title = title;
  entry.parent = parent;
  entry.page = std::move(page);
  entry.copyOut = [raw](CProgramOptions& target) { raw->CopyOut(target); };
  m_entries.push_back(std::move(entry));
}

// Returns the new entry's index, for use as the parent of its pages. Analysis is 0 and its six
// pages are 1 to 6, so Report gets 7.
int COptionsPages::AddGroup(const std::string& title) {
  Entry entry;
  entry.title = title;
  m_entries.push_back(std::move(entry));
  return static_cast<int>(m_entries.size()) - 1;
}

// Leaves copyOut empty, which makes CopyBack pass the page over.
void COptionsPages::AddModelPage(const std::string& title, int parent,
                                 std::unique_ptr<CPageModel> page) {
  Entry entry;
  entry.title = title;
  entry.parent = parent;
  entry.page = std::move(page);
  m_entries.push_back(std::move(entry));
}

// Exact, case-sensitive comparison; the first match in tree order wins. "DNS" and "Network > DNS"
// both find entry 15.
int COptionsPages::FindEntry(const std::string& name) const {
  for (std::size_t i = 0; i < m_entries.size(); ++i) {
    const Entry& entry = m_entries[i];
    std::string path = entry.title;
    if (entry.parent >= 0) {
      path = m_entries[static_cast<std::size_t>(entry.parent)].title + " > " + path;
    }
    if (name == entry.title || name == path) return static_cast<int>(i);
  }
  return -1;
}

// An index out of range, or a group without children, leaves the shown page unchanged.
void COptionsPages::Show(int entry) {
  if (entry < 0 || entry >= static_cast<int>(m_entries.size())) return;
  if (!m_entries[static_cast<std::size_t>(entry)].page) {
    // A group shows its first child.
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
      if (m_entries[i].parent == entry) {
        Show(static_cast<int>(i));
        return;
      }
    }
    return;
  }
  m_shown = entry;
  Entry& shown = m_entries[static_cast<std::size_t>(entry)];
  // Loading just once keeps what the user typed when they leave a page and return; Shown still
  // runs on each visit.
  if (!shown.made) {
    shown.made = true;
    shown.page->Load();
  }
  shown.page->Shown();
}

std::optional<COptionsPages::Refusal> COptionsPages::CheckShownPages() {
  for (std::size_t i = 0; i < m_entries.size(); ++i) {
    Entry& entry = m_entries[i];
    // The controls of a page never shown were never loaded, so a Save would overwrite its copied
    // values with whatever they hold.
    if (!entry.made) continue;
    if (auto refusal = entry.page->Save(false)) {
      // Pages earlier in the tree have already saved into their members by now, but the program
      // options are untouched until CopyBack.
      m_shown = static_cast<int>(i);
      return Refusal{static_cast<int>(i), std::move(*refusal)};
    }
  }
  return std::nullopt;
}

void COptionsPages::CopyBack(CProgramOptions& program) const {
  for (const Entry& entry : m_entries) {
    if (entry.copyOut) entry.copyOut(program);
  }
}

}  // namespace qvx

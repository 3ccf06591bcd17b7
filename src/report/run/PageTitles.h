// Page titles for the reports: the pages the report tables show are gathered from the analysis
// database, and the title of each page not yet in the page-title cache is fetched from the
// analysed site and stored there. Thread rule: the analysis thread of the run.
#pragma once

#include <set>
#include <string>

namespace qvx {

class CAnalyzer;
class CPageTitleCache;
class ITableProcessorFactory;

// Fills pages with the full addresses of the pages the reports show whose titles the cache
// lacks, read through the reporting processors from the analysis database. A database held by
// another process, one that does not open, or a processor that fails set the run's error
// (caption "Analysis") and cancel it; a processor that finds the data damaged also deletes
// the database.
void CollectPagesForTitles(CAnalyzer& analyzer, ITableProcessorFactory& factory,
                           CPageTitleCache& cache, std::set<std::string>& pages);

// The stage shown while page titles are fetched.
inline constexpr char kPageTitleStage[] = "Retrieving page titles";

// Fetches and stores the titles of the pages the reports show, when the profile asks for page
// titles, delivers some report other than the web server's, and no log of ISA Server or
// Forefront TMG was read. While pages are fetched the stage is kPageTitleStage (then
// "Analysis" again), progress "Retrieving page titles: i of n (p%)". Pages are only fetched
// from the profile's own host and port; a failed request stores nothing, and once the site
// cannot be reached no further page is asked for in this run.
void RetrievePageTitles(CAnalyzer& analyzer, ITableProcessorFactory& factory,
                        CPageTitleCache& cache);

}  // namespace qvx

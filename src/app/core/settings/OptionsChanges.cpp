/*
 * Applies edited options to the running program. A caller takes the date and time settings and the
 * table copies beforehand, lets the pages edit, then passes both to ApplyOptionsChanges. That
 * function reads the new plain values from program.options itself, refreshes what is derived from
 * them, replaces the tables and contents, and saves last so that the files get the final state.
 */
#include "app/core/settings/OptionsChanges.h"

#include "app/core/program/ProgramOptions.h"

namespace qvx {

DateTimeOptions DateTimeOptionsOf(const COptions& options) {
  DateTimeOptions values;
  values.SystemTimeZone = options.SystemTimeZone;
  values.TimeOffset = options.TimeOffset;
  values.SystemDateFormat = options.SystemDateFormat;
  values.DateFormat = options.DateFormat;
  values.FirstDayOfWeek = options.FirstDayOfWeek;
  return values;
}

OptionsTableCopies CopyOptionsTables(const CProgramOptions& program) {
  OptionsTableCopies copies{{}, program.reportContents};
  CopyTableList(program.tableDefinitions.tables, copies.tables);
  return copies;
}

OptionsChangeResult ApplyOptionsChanges(CProgramOptions& program, const DateTimeOptions& before,
                                        const OptionsTableCopies& pages) {
  COptions& options = program.options;
  OptionsChangeResult result;
  // Compared field by field, TimeOffset exactly, so even a tiny change of the offset counts.
  result.dateTimeChanged = !(DateTimeOptionsOf(options) == before);

  IgnoreLists& lists = options.ignoreLists;
  BuildHostIgnoreList(lists);
  // Results remembered under the old lines could otherwise still answer for hosts the edited list
  // treats differently.
  lists.hostResultCache.clear();
  BuildReferrerIgnoreList(lists);
  lists.hostResultCache.clear();

  if (!options.UseTimeRangeCache) program.timeRangeCache.ResetLoadedState();
  program.timeRangeCache.SetMaxItemCount(options.TimeRangeCacheMaxItemCount);
  program.pageTitleCache.SetMaxItemCount(options.PageTitleCacheMaxItemCount);
  program.pageTitleCache.SetExpiryDays(options.bPageTitleCacheExpires ? options.PageTitleCacheDays
                                                                      : 0);

  // The marks of tables made visible on the Tables page decide which new items start shown.
  CopyTableList(pages.tables, program.tableDefinitions.tables);
  // The reset has to precede the merge; done afterwards it would discard the page's choices.
  program.reportContents.SetDefaults();
  program.reportContents.Merge(pages.contents);

  if (!program.SaveAll()) result.error = "Cannot save program options";
  return result;
}

}  // namespace qvx

// The report items a profile shows for each table definition.
#include "foundation/files/IniFile.h"
#include "foundation/options/Options.h"
#include "profile/settings/Profile.h"
#include "tables/CustomReportTable.h"
#include "tables/DataTypes.h"
#include "tables/TableDefinitions.h"

namespace qvx {

void CCustomReportTable::GetReportItems(const CProfile& profile, bool& showTable, bool& showChart,
                                        bool& showDailyChart, bool dashboardMode) const {
  // The early return below relies on this: all three outputs hold false before any check can
  // leave, whatever the caller passed in.
  showTable = showChart = showDailyChart = false;
  // Without organisation data in the geolocation databases the table would stay empty.
  if (!profile.options().GeoIPOrgInfoAvailable &&
      (MainData == kDataOrganization || GroupData == kDataOrganization)) {
    return;
  }
  const CReportContents& contents = profile.reportContents;
  const bool activity = IsActivityDataType(MainData);
  // HideTable is ignored for a grouped table: both chart flags need GroupData == 0, so hiding the
  // table as well would leave the definition with no item.
  showTable = Enabled && contents.IsItemVisible(Id, "Table") && (!HideTable || GroupData != 0);
  showChart = Enabled && GroupData == 0 && Chart && contents.IsItemVisible(Id, "Chart");
  showDailyChart = Enabled && GroupData == 0 && !activity && DailyChart &&
                   contents.IsItemVisible(Id, "Daily Chart");
  if (Id == kHostsTableId && profile.GetEffectiveAnalysisSettings().hostsReportOff) {
    showTable = false;
  }
  if (dashboardMode) {
    // At most one item survives on a dashboard, and the order counts because showTable reads the
    // narrowed showChart. A non-activity chart whose ChartType is not 1 is dropped here, which
    // lets a visible ordinary table take its place.
    showChart = showChart && (activity || ChartType == 1);
    showTable = showTable && !showChart && iTableType == kTableOrdinary && GroupData == 0;
    showDailyChart = false;
  }
}

void WriteUsedTableDefinitions(CIniFile& ini, const TableDefinitionList& list,
                               const CProfile& profile) {
  for (const CCustomReportTable& table : list) {
    bool showTable = false;
    bool showChart = false;
    bool showDailyChart = false;
    table.GetReportItems(profile, showTable, showChart, showDailyChart, false);
    // One visible item is enough: a definition whose table is hidden but whose chart shows is
    // still stored.
    if (showTable || showChart || showDailyChart) table.Write(ini, table.Id);
  }
}

}  // namespace qvx

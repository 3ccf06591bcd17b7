// The "Field Settings" dialog of a report table's main or group data: which option groups a
// field of a data type offers, the options of one field as the dialog edits them, and the page
// model. UI thread only.
#pragma once

#include <cstdint>
#include <string>

#include "settingsui/model/PageModel.h"
#include "tables/CustomReportTable.h"

namespace qvx {

inline constexpr char kFieldSettingsCaption[] = "Field Settings";

// The option groups of the dialog, top to bottom.
enum FieldGroup : uint32_t {
  kFieldCustomName = 1u << 0,
  kFieldGroupedColumns = 1u << 1,
  kFieldParameter = 1u << 2,
  kFieldRules = 1u << 3,
  kFieldMatchAll = 1u << 4,
  kFieldOneHit = 1u << 5,
  kFieldVisitorTotals = 1u << 6,
  kFieldActivityReplacement = 1u << 7,
  kFieldMissingReferrers = 1u << 8,
  kFieldInternalReferrers = 1u << 9,
  kFieldSearchEngineReferrers = 1u << 10,
  kFieldBrowserVersions = 1u << 11,
  kFieldFileNamesOnly = 1u << 12,
  kFieldRequestReferrer = 1u << 13,
};

// The groups the dialog shows for the main field (groupField false) or the group field of a
// table with this main and group data; these are also the options a definition stores for it.
uint32_t FieldGroupsShown(bool groupField, uint64_t mainData, uint64_t groupData);

// The options of one field of a definition.
struct FieldOptions {
  bool customName = false;
  std::string name;
  bool groupedInColumns = false;
  int32_t columnCount = 3;
  std::string parameterName;
  RulesData rules;
  bool oneHitPerVisitor = false;
  bool alwaysShowTotals = false;
  bool activityReplacement = false;
  bool activityReplacementDynamic = false;
  bool missingReferrers = false;
  bool internalReferrers = false;
  bool searchEngineReferrers = false;
  bool browserVersions = false;
  bool fileNamesOnly = false;
  bool requestReferrerColumn = false;
  bool hideMainColumn = false;
};

// The main (groupField false) or group field's options of a definition; options the group
// field has not keep their defaults.
FieldOptions ReadFieldOptions(const CCustomReportTable& table, bool groupField);
// Copies the options of the given groups only.
void CopyFieldOptions(const FieldOptions& from, FieldOptions& to, uint32_t groups);
// Stores the options of the given groups only into the definition's main or group field.
void WriteFieldOptions(const FieldOptions& options, CCustomReportTable& table, bool groupField,
                       uint32_t groups);

class CFieldCustomTablePage : public CPageModel {
 public:
  static constexpr int kIdCustomName = 1304;
  static constexpr int kIdName = 1001;
  static constexpr int kIdGroupedColumns = 1310;
  static constexpr int kIdColumnCount = 1002;
  static constexpr int kIdColumnsLabel = 1347;
  static constexpr int kIdParameterName = 1317;
  static constexpr int kIdUseRules = 1305;
  static constexpr int kIdRules = 1306;
  static constexpr int kIdKeepUnmatched = 1319;
  static constexpr int kIdMatchAll = 1307;
  static constexpr int kIdOneHit = 1308;
  static constexpr int kIdVisitorTotals = 1309;
  static constexpr int kIdActivityReplacement = 1315;
  static constexpr int kIdActivityReplacementDynamic = 1323;
  static constexpr int kIdMissingReferrers = 1311;
  static constexpr int kIdInternalReferrers = 1312;
  static constexpr int kIdSearchEngineReferrers = 1313;
  static constexpr int kIdBrowserVersions = 1318;
  static constexpr int kIdFileNamesOnly = 1320;
  static constexpr int kIdRequestReferrer = 1321;
  static constexpr int kIdHideMainColumn = 1322;

  // groups: FieldGroupsShown for the field; fieldType: its data type (for the default name).
  CFieldCustomTablePage(IPageHost& host, uint32_t groups, uint64_t fieldType, FieldOptions values);
  void Load() override;
  // In order: a ticked custom name needs a text ("Please enter field name"); the grouped
  // column count must be 2 to 10; a parameter name is needed ("Please enter parameter name");
  // ticked rules need a text ("Please specify modification rules") that makes at least one
  // rule ("Please specify valid modification rules"). An unticked custom name stores empty.
  std::optional<PageRefusal> Save(bool goingBack) override;

  uint32_t Groups() const { return m_groups; }
  FieldOptions options;

 protected:
  void OnCommand(int id) override;

 private:
  void ApplyEnabling();

  uint32_t m_groups;
  uint64_t m_fieldType;
};

}  // namespace qvx

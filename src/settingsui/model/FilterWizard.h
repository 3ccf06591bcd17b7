// The filter editor wizard: the "Filter Type" page (include or exclude, a single field or a list
// of criteria on one hit or one visit), the "Filter Criteria" page of the nested criterion
// wizard, and the two wizards that pair them with the "Filter" page and turn their members into
// a CFilter and back. UI thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "profile/filters/Filter.h"
#include "settingsui/model/FilterValuePage.h"
#include "settingsui/model/SheetModel.h"

namespace qvx {

inline constexpr char kNewFilterCaption[] = "New Filter";
inline constexpr char kEditFilterCaption[] = "Edit Filter";
inline constexpr char kNewCriteriaCaption[] = "New Criteria";
inline constexpr char kEditCriteriaCaption[] = "Edit Criteria";

// The field radios of the Filter Type and Filter Criteria pages, under their hit and visitor
// headings. Next is offered only while a field is chosen, so a filter of a type the editor does
// not offer cannot be passed on without one.
class CFilterFieldPage : public CPageModel, public IFilterFieldSource {
 public:
  static constexpr int kIdHitHeading = -11;
  static constexpr int kIdVisitorHeading = -12;
  static constexpr int kRadioGroup = 2;

  // The sheet whose wizard buttons this page sets (must outlive the page; null for none).
  void SetSheet(CSheetModel* sheet) { m_sheet = sheet; }

  int32_t fieldType = -1;  // -1 until set

  int32_t ChosenFieldType() const override { return fieldType; }

 protected:
  explicit CFilterFieldPage(IPageHost& host);
  // Makes the headings and radios, hit rows first.
  void AddFieldRadios(const char* visitorHeading);
  // The radios from fieldType (none for a type not offered); the hit or visitor rows shown.
  void ShowFieldRadios(bool hits, bool visitors);
  // The type of the chosen radio, -1 when none is.
  int32_t CheckedFieldType() const;
  void SetWizardButtons(int buttons);
  // The buttons while the field radios are in use: Next with a field chosen.
  int FieldButtons() const;
  void OnCommand(int id) override;

 private:
  CSheetModel* m_sheet = nullptr;
};

class CFilterCriteriaWizard;

// "Filter Type": include or exclude, the criteria mode, and the field (single mode) or the
// criteria with an optional description (the two multiple modes, each with its own list).
class CFilterTypePage : public CFilterFieldPage {
 public:
  static constexpr int kIdInclude = 1040;
  static constexpr int kIdExclude = 1041;
  static constexpr int kIdMode = 1310;
  static constexpr int kIdListLabel = 1311;
  static constexpr int kIdList = 1067;
  static constexpr int kIdAdd = 1029;
  static constexpr int kIdEdit = 1030;
  static constexpr int kIdDelete = 1031;
  static constexpr int kIdMore = 1032;
  static constexpr int kIdDescriptionOn = 1304;
  static constexpr int kIdDescription = 1001;

  // lists must outlive the page (the criterion wizard's Filter page uses them).
  CFilterTypePage(IPageHost& host, const FilterValueLists& lists);
  ~CFilterTypePage() override;
  void Load() override;
  // In a multiple mode: at least one checked criterion, then a description while its box is
  // ticked. Then the chosen field.
  std::optional<PageRefusal> Save(bool goingBack) override;

  int32_t ChosenInclude() const override { return include; }

  int32_t include = -1;  // 0 include, 1 exclude; -1 until set
  int32_t mode = kFilterSingle;
  std::vector<CFilter> hitCriteria;
  std::vector<CFilter> visitorCriteria;
  bool descriptionOn = false;
  std::string description;

 protected:
  void OnCommand(int id) override;
  void OnEntryChosen(int id) override;
  void OnLineSelected(int id) override;
  void OnLineDoubleClicked(int id, int line) override;

 private:
  std::vector<CFilter>& ModeCriteria();
  void ApplyMode();
  void FillList();
  void StoreChecks();
  void UpdateButtons();
  // Runs the criterion wizard on criterion; true after Finish with it rebuilt.
  bool EditCriterion(CFilter& criterion, bool adding);

  const FilterValueLists& m_lists;
  std::unique_ptr<CEditableCheckList<CFilter>> m_list;
};

// "Filter Criteria": the field of one criterion of a hit (mode 1) or visitor (mode 2) group.
class CFilterCriteriaPage : public CFilterFieldPage {
 public:
  explicit CFilterCriteriaPage(IPageHost& host);
  // In mode 2 a field below 8 (a hit field) becomes 8.
  void Load() override;
  // The chosen field.
  std::optional<PageRefusal> Save(bool goingBack) override;

  int32_t ChosenInclude() const override { return 0; }

  int32_t mode = kFilterHitGroup;
};

// The wizard of one filter: Filter Type, then Filter. It starts with the fields of a new filter
// (File, include, single).
class CFilterWizard {
 public:
  // lists must outlive the wizard.
  CFilterWizard(IPageHost& host, const FilterValueLists& lists, std::string caption);
  // The pages' members from filter.
  void FillFrom(const CFilter& filter);
  // A new filter from the pages' members.
  CFilter Build() const;

  CSheetModel& Sheet() { return m_sheet; }
  CFilterTypePage& TypePage() { return m_type; }
  CFilterPage& ValuePage() { return m_value; }

 private:
  CFilterTypePage m_type;
  CFilterPage m_value;
  CSheetModel m_sheet;
};

// The wizard of one criterion of a group: Filter Criteria, then Filter.
class CFilterCriteriaWizard {
 public:
  // lists must outlive the wizard; mode is the group's (1 hits, 2 visitors).
  CFilterCriteriaWizard(IPageHost& host, const FilterValueLists& lists, std::string caption,
                        int32_t mode);
  void FillFrom(const CFilter& criterion);
  // A new single include criterion from the pages' members.
  CFilter Build() const;

  CSheetModel& Sheet() { return m_sheet; }
  CFilterCriteriaPage& CriteriaPage() { return m_criteria; }
  CFilterPage& ValuePage() { return m_value; }

 private:
  CFilterCriteriaPage m_criteria;
  CFilterPage m_value;
  CSheetModel m_sheet;
};

}  // namespace qvx

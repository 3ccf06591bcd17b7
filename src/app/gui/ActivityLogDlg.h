// CActivityLogDlg: the viewer of an activity log ("<name> Log"): its records newest first in a
// virtual list (a log of any length opens at once), "Clear Log" that deletes the file after a
// question, "Refresh" and "Close". UI thread only.
#pragma once

#include <wx/dataview.h>
#include <wx/dialog.h>

#include <string>

#include "app/core/program/ActivityLogView.h"

class wxConfigBase;

namespace qvx {

class CProgramOptions;

class CActivityLogDlg : public wxDialog {
 public:
  // name: "Schedule" for the schedule log (caption "Schedule Log"). config keeps the placement
  // in section "ActivityLogDlg"; program and config must outlive the dialog.
  CActivityLogDlg(wxWindow* parent, const CProgramOptions& program, const std::string& name,
                  const std::string& path, wxConfigBase& config);
  ~CActivityLogDlg() override;

  void Refresh();
  void ClearLog();

  // The rows (tests, and what a screen reader reads).
  int RowCount() const;
  wxString CellText(int row, int column) const;

 private:
  class Model;

  std::string m_name;
  CActivityLogFile m_file;
  wxConfigBase& m_config;
  Model* m_model = nullptr;  // owned by the list (reference counted)
  wxDataViewCtrl* m_list = nullptr;
};

}  // namespace qvx

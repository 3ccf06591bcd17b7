// The placement of a resizable dialog in a section of the window configuration file: "Width" and
// "Height" of its normal size, "State" (3 maximised, else 1) and "ColumnWidth<i>" of its list's
// columns. UI thread only.
#pragma once

#include <wx/confbase.h>
#include <wx/dataview.h>
#include <wx/dialog.h>

#include <vector>

namespace qvx {

// Places dialog (laid out at its natural size) as stored in section: with a stored size it takes
// that size and is centred over its parent; without one it grows by growPercent of its natural
// width and height and is centred over its parent. "State" 3 maximises it. The list's columns
// get their stored widths above 0, the others the given shares of the list's width.
void RestoreDialogPlacement(wxDialog& dialog, wxConfigBase& config, const wxString& section,
                            int growPercent, wxDataViewCtrl& list,
                            const std::vector<double>& columnShares);

// Writes the dialog's normal size, its state and its columns' widths into section.
void SaveDialogPlacement(wxDialog& dialog, wxConfigBase& config, const wxString& section,
                         wxDataViewCtrl& list);

}  // namespace qvx

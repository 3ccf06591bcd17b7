/*
 * Carries a dialog's size, state and column widths between runs through a configuration section.
 * Both functions use the same keys, so a change to a name or default must be made in both.
 */
#include "settingsui/DialogPlacement.h"

#include <string>

namespace qvx {

namespace {

long ReadLong(wxConfigBase& config, const wxString& key, long fallback) {
  long value = fallback;
  if (!config.Read(key, &value)) return fallback;
  return value;
}

}  // namespace

void RestoreDialogPlacement(wxDialog& dialog, wxConfigBase& config, const wxString& section,
                            int growPercent, wxDataViewCtrl& list,
                            const std::vector<double>& columnShares) {
  const wxString group = "/" + section + "/";
  const long width = ReadLong(config, group + "Width", -1);
  const long height = ReadLong(config, group + "Height", -1);
  const wxSize natural = dialog.GetSize();
  wxSize size = natural;
  if (width > 0 && height > 0) {
    size = wxSize(static_cast<int>(width), static_cast<int>(height));
  } else {
    // Without a complete stored size, a natural width of 400 and growPercent 25 give 400 + 100 =
    // 500.
    size = wxSize(natural.x + natural.x * growPercent / 100,
                  natural.y + natural.y * growPercent / 100);
  }
  // Raises each side on its own: a stored 300x200 with a minimum of 400x150 opens at 400x200.
  size.IncTo(dialog.GetMinSize());
  dialog.SetSize(size);
  dialog.Layout();
  dialog.CentreOnParent();
  // The first widths are shares of the list's width as the dialog opens.
  const int listWidth = list.GetClientSize().x;
  // A share of 0.25 in a list 600 wide gives 150; a column with neither a stored width nor a share
  // keeps its own.
  for (unsigned i = 0; i < list.GetColumnCount(); ++i) {
    const long stored = ReadLong(config, group + "ColumnWidth" + std::to_string(i), -1);
    int columnWidth = 0;
    if (stored > 0) {
      columnWidth = static_cast<int>(stored);
    } else if (i < columnShares.size()) {
      columnWidth = static_cast<int>(listWidth * columnShares[i]);
    }
    if (columnWidth > 0) list.GetColumn(i)->SetWidth(columnWidth);
  }
  // Done last, so that the size set above is the one the dialog returns to when it is no longer
  // maximised.
  if (ReadLong(config, group + "State", 1) == 3) dialog.Maximize();
}

void SaveDialogPlacement(wxDialog& dialog, wxConfigBase& config, const wxString& section,
                         wxDataViewCtrl& list) {
  const wxString group = "/" + section + "/";
  const bool maximised = dialog.IsMaximized();
  // The state is noted first, then undone, because GetSize would otherwise give the maximised
  // size.
  if (maximised) dialog.Maximize(false);
  if (dialog.IsIconized()) dialog.Iconize(false);
  const wxSize size = dialog.GetSize();
  config.Write(group + "Width", static_cast<long>(size.x));
  config.Write(group + "Height", static_cast<long>(size.y));
  config.Write(group + "State", maximised ? 3L : 1L);
  for (unsigned i = 0; i < list.GetColumnCount(); ++i) {
    config.Write(group + "ColumnWidth" + std::to_string(i),
                 static_cast<long>(list.GetColumn(i)->GetWidth()));
  }
}

}  // namespace qvx

/*
 * Shows the records of one log file in a virtual list and can delete that file after a question.
 * The model loads its rows from the file object, tells the list how many there are, and formats a
 * cell only when the list asks for it. The constructor, the Refresh button and a successful clear
 * take the same load path, so the rows and the list's count change together. The placement is
 * restored once the columns exist and saved by the destructor while the list is still alive.
 */
#include "app/gui/ActivityLogDlg.h"

#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/confbase.h>
#include <wx/sizer.h>

#include <filesystem>
#include <vector>

#include "app/core/program/ProgramOptions.h"
#include "foundation/text/TextUtils.h"
#include "settingsui/DialogPlacement.h"
#include "settingsui/MessageBox.h"
#include "settingsui/WxText.h"

namespace qvx {

namespace {

constexpr char kPlacementSection[] = "ActivityLogDlg";

// Works on its own copy of the text, so the caller's name keeps its capitals: "Schedule" becomes
// "schedule" in the question, while the caption still reads "Schedule Log".
std::string LowerAscii(std::string text) {
  for (char& c : text) c = ToLowerAscii(c);
  return text;
}

}  // namespace

// The records as the list asks for them, row by row: only the rows on screen are ever formatted.
class CActivityLogDlg::Model : public wxDataViewVirtualListModel {
 public:
  Model(const CProgramOptions& program, wxWindow* window)
      : m_rows(program.options.SystemDateFormat, program.options.DateFormat) {
    const wxSize size = window->FromDIP(wxSize(16, 16));
    m_info = wxArtProvider::GetBitmapBundle(wxART_INFORMATION, wxART_LIST, size);
    m_error = wxArtProvider::GetBitmapBundle(wxART_ERROR, wxART_LIST, size);
  }

  void Load(const CActivityLogFile& file) {
    m_rows.Load(file);
    // Must follow the load: the count comes from the new records, and Reset makes the list drop
    // what it knew of the old ones.
    Reset(static_cast<unsigned>(m_rows.Count()));
  }
  unsigned Count() const { return static_cast<unsigned>(m_rows.Count()); }
  // A row at or past the end gives empty text instead of reaching into the rows.
  std::string Text(unsigned row, unsigned column) const {
    return row < Count() ? m_rows.CellText(row, static_cast<int>(column)) : std::string();
  }

  unsigned GetColumnCount() const override { return kActivityLogColumnCount; }
  wxString GetColumnType(unsigned column) const override {
    return column == 0 ? "wxDataViewIconText" : "string";
  }
  // The variant's type has to match GetColumnType: icon with text in column 0, a plain string
  // elsewhere. Kind 1 picks the error icon and other kinds the information icon; a row out of
  // range is not looked up at all.
  void GetValueByRow(wxVariant& value, unsigned row, unsigned column) const override {
    const wxString text = ToWx(Text(row, column));
    if (column == 0) {
      const bool error = row < Count() && m_rows.Record(row).Kind == 1;
      value << wxDataViewIconText(text, error ? m_error : m_info);
    } else {
      value = text;
    }
  }
  bool SetValueByRow(const wxVariant&, unsigned, unsigned) override { return false; }

 private:
  CActivityLogRows m_rows;
  wxBitmapBundle m_info;
  wxBitmapBundle m_error;
};

CActivityLogDlg::CActivityLogDlg(wxWindow* parent, const CProgramOptions& program,
                                 const std::string& name, const std::string& path,
                                 wxConfigBase& config)
    : wxDialog(parent, wxID_ANY, ToWx(name + " Log"), wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER | wxMAXIMIZE_BOX),
      m_name(name),
      m_file(path),
      m_config(config) {
  const int gap = FromDIP(8);
  m_list = new wxDataViewCtrl(this, wxID_ANY, wxDefaultPosition, FromDIP(wxSize(460, 220)),
                              wxDV_SINGLE | wxDV_ROW_LINES);
  m_list->SetName("Log");
  m_model = new Model(program, this);
  m_list->AssociateModel(m_model);
  // The model is created with a count of one and the list adds its own reference. Giving up the
  // first leaves the list as the owner, so m_model is valid as long as the list is.
  m_model->DecRef();
  m_list->AppendIconTextColumn(kActivityLogColumnTitles[0], 0, wxDATAVIEW_CELL_INERT, FromDIP(90),
                               wxALIGN_LEFT, wxDATAVIEW_COL_RESIZABLE);
  // Starts at 1 because column 0 needs the icon renderer and was added above.
  for (unsigned column = 1; column < kActivityLogColumnCount; ++column) {
    m_list->AppendTextColumn(kActivityLogColumnTitles[column], column, wxDATAVIEW_CELL_INERT,
                             FromDIP(90), wxALIGN_LEFT, wxDATAVIEW_COL_RESIZABLE);
  }
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(m_list, wxSizerFlags(1).Expand().Border(wxALL, gap));
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  buttons->AddStretchSpacer();
  auto* clear = new wxButton(this, wxID_CLEAR, "&Clear Log");
  auto* refresh = new wxButton(this, wxID_REFRESH, "&Refresh");
  auto* close = new wxButton(this, wxID_CANCEL, "Close");
  for (wxButton* button : {clear, refresh, close}) {
    buttons->Add(button, wxSizerFlags().Border(wxLEFT, gap));
  }
  clear->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { ClearLog(); });
  refresh->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Refresh(); });
  SetEscapeId(wxID_CANCEL);
  sizer->Add(buttons, wxSizerFlags().Expand().Border(wxLEFT | wxRIGHT | wxBOTTOM, gap));
  SetSizerAndFit(sizer);
  // Comes after the fit, which makes the fitted size the minimum; this lets the user shrink the
  // dialog below its opening size.
  SetMinSize(FromDIP(wxSize(300, 200)));
  RestoreDialogPlacement(*this, m_config, kPlacementSection, 35, *m_list,
                         std::vector<double>(std::begin(kActivityLogColumnShares),
                                             std::end(kActivityLogColumnShares)));
  Refresh();
  m_list->SetFocus();
}

CActivityLogDlg::~CActivityLogDlg() {
  // The base class destroys the child windows after this body has run, so the list's columns can
  // still be read here.
  SaveDialogPlacement(*this, m_config, kPlacementSection, *m_list);
}

void CActivityLogDlg::Refresh() { m_model->Load(m_file); }

void CActivityLogDlg::ClearLog() {
  const std::string caption = m_name + " Log";
  if (ShowMessageBox(this, ToWx("Clear the " + LowerAscii(m_name) + " log?"), ToWx(caption),
                     wxYES_NO | wxICON_QUESTION) != wxYES) {
    return;
  }
  // With an error code, remove returns false without an error when the file does not exist, so a
  // missing log counts as cleared. Only a real error brings up the message.
  std::error_code ec;
  // The next record of the program or the scheduler makes the file again.
  if (!std::filesystem::remove(m_file.GetFilePath(), ec) && ec) {
    ShowMessageBox(this, ToWx("Cannot clear the " + LowerAscii(m_name) + " log"), ToWx(caption),
                   wxOK | wxICON_EXCLAMATION);
    return;
  }
  Refresh();
}

int CActivityLogDlg::RowCount() const { return static_cast<int>(m_model->Count()); }

// A negative row turns into a very large unsigned number, fails the model's range check and gives
// empty text.
wxString CActivityLogDlg::CellText(int row, int column) const {
  return ToWx(m_model->Text(static_cast<unsigned>(row), static_cast<unsigned>(column)));
}

}  // namespace qvx

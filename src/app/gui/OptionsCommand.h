// The Options command's owner: the option pages edit copies of the program options in the
// "Options" tree dialog; after OK the copies are taken back, the changes applied and everything
// saved. UI thread only, while no analysis runs.
#pragma once

#include <functional>
#include <memory>

class wxWindow;

namespace qvx {

class CProgramOptions;
class CSAPrefsDialog;
struct OptionsTableCopies;

inline constexpr char kOptionsTitle[] = "Options";

// The option pages of one run of the dialog, holding copies of the values they edit.
class IOptionPages {
 public:
  virtual ~IOptionPages() = default;
  // Adds the tree's entries, each with the maker of its page, the General page selected.
  virtual void AddTo(CSAPrefsDialog& dialog) = 0;
  // After OK: every page's values back into program's options (the table definitions and the
  // report contents into the copies handed to the factory).
  virtual void CopyBack(CProgramOptions& program) = 0;
};

// Makes the pages with copies of program's values; tables holds the copies of the definitions
// and the report contents that the Tables and Contents pages edit, and outlives the pages. A few
// page actions act on program at once (clearing a cache, moving the cache folder).
using OptionPagesFactory = std::function<std::unique_ptr<IOptionPages>(CProgramOptions& program,
                                                                       OptionsTableCopies& tables)>;

// The program's option pages.
std::unique_ptr<IOptionPages> MakeOptionPages(CProgramOptions& program, OptionsTableCopies& tables);

// Runs the dialog; on OK takes the values back, applies the changes and saves (a failed save
// shows "Cannot save program options"; the new values stay in effect). True when a date or time
// setting changed, so the caller re-labels the profiles' time ranges.
bool RunOptionsCommand(wxWindow* parent, CProgramOptions& program,
                       const OptionPagesFactory& makePages = MakeOptionPages);

}  // namespace qvx

// The task sheet "Task Properties": the pages General, Action, Pre-Processing and
// Post-Processing of one scheduled task, as tabs for a task being edited or as a wizard for a
// new one. UI thread only.
#pragma once

#include <wx/window.h>

#include <string>
#include <vector>

#include "app/core/schedule/ScheduleConfig.h"

namespace qvx {

// Runs the sheet on a copy of task; true when the user confirmed (OK or Finish), and task then
// holds the new values with its texts trimmed. profileNames fill the Action page's profile box.
// A cancelled sheet leaves task as it was.
bool EditTaskProperties(wxWindow* parent, CScheduledTask& task, bool asWizard,
                        const std::vector<std::string>& profileNames);

// The sheet's caption, which tests look for.
inline constexpr char kTaskSheetTitle[] = "Task Properties";

}  // namespace qvx

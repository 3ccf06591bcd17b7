// Opening the program's help pages (the "Help" folder of the program folder) with the desktop's
// opener. UI thread.
#pragma once

#include <string>

namespace qvx {

// Opens topic (a page of the folder, with an anchor after '#' or without) as a file:// address;
// false when the opener could not be started.
bool ShowHelpTopic(const std::string& topic);

}  // namespace qvx

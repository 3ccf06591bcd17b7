// The GUI tests' main: wx is started once for the whole program, then the tests run on its UI
// thread. Each test makes its own data root, home, configuration and runtime folders.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/image.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  wxApp::SetInstance(new wxApp());
  if (!wxEntryStart(argc, argv)) return 2;
  wxInitAllImageHandlers();
  // A failed wx check ends the run instead of waiting for someone to answer its dialog.
  wxSetAssertHandler([](const wxString& file, int line, const wxString& func, const wxString& cond,
                        const wxString& message) {
    std::fprintf(stderr, "wx assertion %s failed in %s (%s:%d): %s\n", cond.utf8_string().c_str(),
                 func.utf8_string().c_str(), file.utf8_string().c_str(), line,
                 message.utf8_string().c_str());
    std::abort();
  });
  const int status = RUN_ALL_TESTS();
  wxEntryCleanup();
  return status;
}

// CQuorvexApp: the window program's application object: loads the options, opens the main
// window, brings it to the front when another start asks for it, and closes it when the session
// ends (SIGINT, SIGTERM). UI thread only.
#pragma once

#include <wx/app.h>
#include <wx/timer.h>

#include <atomic>
#include <memory>

namespace qvx {

class CMainFrame;
class CProgramOptions;

class CQuorvexApp : public wxApp {
 public:
  CQuorvexApp();
  ~CQuorvexApp() override;

  // Set by the single-instance listener (any thread); the window comes to the front soon after.
  static void RequestActivation() { s_activationRequested.store(true); }

  bool OnInit() override;
  int OnExit() override;

 private:
  void Poll();

  static std::atomic<bool> s_activationRequested;
  std::unique_ptr<CProgramOptions> m_program;
  CMainFrame* m_frame = nullptr;
  std::unique_ptr<wxTimer> m_poll;
  bool m_closing = false;
};

}  // namespace qvx

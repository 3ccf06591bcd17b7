// CServerControl: the built-in web server as the Server dialog and the first-user page show it:
// whether the program is installed, the running state last shown, a one-second test of that
// state, and the program's runs ("-installandrun", "-stopanduninstall", "-updateoptions",
// "-updateiisoptions") on a thread of its own while the window shows a busy cursor, since the
// program may take up to 20 s and a window that does not answer that long counts as hung.
// UI thread only (the worker thread only runs the program).
#pragma once

#include <wx/timer.h>
#include <wx/window.h>

#include <functional>
#include <string>
#include <thread>

namespace qvx {

class CServerControl {
 public:
  // window must outlive the control; changed() runs on the UI thread whenever the running state
  // or Busy() changes (a timer tick, a run starting or ending). program is the web server program's
  // path.
  CServerControl(wxWindow& window, std::string program, std::function<void()> changed);
  ~CServerControl();  // waits for a run in progress
  CServerControl(const CServerControl&) = delete;
  CServerControl& operator=(const CServerControl&) = delete;

  // The program file exists and may be run.
  bool Installed() const;
  bool Running() const { return m_running; }
  bool Busy() const { return m_busy; }
  // Tests the state; true (after changed()) when it differs from the one shown.
  bool UpdateState();
  // Run or Stop: a state shown stale is only brought up to date; otherwise the program starts
  // ("-installandrun" when stopped, "-stopanduninstall" when running) and the state is tested
  // again when it ends.
  void RunOrStop();
  // Runs the program with the switch; done(result) on the UI thread when it ended, after the
  // state was tested again. Nothing happens while a run is in progress.
  void Run(const std::string& switchText, std::function<void(bool)> done = {});

 private:
  wxWindow& m_window;
  std::string m_program;
  std::function<void()> m_changed;
  wxTimer m_timer;
  bool m_running = false;
  bool m_busy = false;
  std::jthread m_worker;
};

}  // namespace qvx

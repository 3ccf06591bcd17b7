/*
 * Keeps a last seen running state, refreshed by a timer and after each run, and starts the server
 * program on a worker thread. m_busy is set and cleared on the UI thread only, which makes it the
 * guard against overlapping runs.
 */
#include "app/gui/ServerControl.h"

#include <unistd.h>
#include <wx/utils.h>

#include "app/core/web/PublishedProfiles.h"

namespace qvx {

namespace {
constexpr int kStateTestMs = 1000;
}  // namespace

CServerControl::CServerControl(wxWindow& window, std::string program, std::function<void()> changed)
    : m_window(window), m_program(std::move(program)), m_changed(std::move(changed)) {
  m_timer.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { UpdateState(); });
  m_timer.Start(kStateTestMs);
}

CServerControl::~CServerControl() {
  m_timer.Stop();
  if (m_worker.joinable()) m_worker.join();
  // A run whose closing callback has not been delivered still holds the busy cursor, so it is
  // given back here.
  if (m_busy) wxEndBusyCursor();
}

bool CServerControl::Installed() const { return access(m_program.c_str(), X_OK) == 0; }

bool CServerControl::UpdateState() {
  const bool running = IsWebServerRunning();
  if (running == m_running) return false;
  m_running = running;
  if (m_changed) m_changed();
  return true;
}

void CServerControl::RunOrStop() {
  if (m_busy || UpdateState()) return;
  Run(m_running ? "-stopanduninstall" : "-installandrun");
}

void CServerControl::Run(const std::string& switchText, std::function<void(bool)> done) {
  if (m_busy) return;
  if (m_worker.joinable()) m_worker.join();
  m_busy = true;
  wxBeginBusyCursor();
  if (m_changed) m_changed();
  m_worker = std::jthread([this, switchText, done = std::move(done)] {
    const bool result = RunWebServerProgram(switchText, kWebServerProgramWaitMs, m_program);
    // Handed to the UI thread; the destructor waits for this thread, so the window still exists.
    m_window.CallAfter([this, result, done] {
      m_busy = false;
      wxEndBusyCursor();
      // UpdateState calls m_changed itself when the state differs. Otherwise it is called here, so
      // the end of Busy() is still shown.
      if (!UpdateState() && m_changed) m_changed();
      if (done) done(result);
    });
  });
}

}  // namespace qvx

// Published profiles on the suite's web server, the address of a profile's report there, and
// the control of the web server program (qvxwebserv). No state: every call reads or tests
// afresh. Safe to call from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "app/core/web/WebServerConfig.h"
#include "report/run/ReportRun.h"

namespace qvx {

class CProfile;

// The named mutex the web server program holds while it runs.
inline constexpr char kWebServerMutexName[] = "{9075014C-C14F-4574-9016-04D6D7368C5F}";
// How long RunWebServerProgram waits for the program by default.
inline constexpr int32_t kWebServerProgramWaitMs = 20000;

// The published-profile marker "WebServer/PublishedProfiles/<id>.pubpfl" in the data root; the
// web reporting offers only profiles that have one. Written whole on each publishing:
//   [Profile]
//   Name=Shop Site
// The id is the profile's file name without ".pfl", kept as it is (blanks and all).

// The marker's path; empty when the profile has no id (it was never saved).
std::string GetPublishedProfilePath(const CProfile& profile);
// Writes the marker with the profile's name, making the folders when missing. False when the
// profile has no id, a folder cannot be made or the file cannot be written.
bool PublishProfile(const CProfile& profile);
// Deletes the marker; true when there is none, false when the profile has no id or the
// deletion fails.
bool UnpublishProfile(const CProfile& profile);

// True while the web server program runs (holds kWebServerMutexName).
bool IsWebServerRunning();

// The address of the profile's report, with the settings of the data root's WebServer.cfg read
// afresh. IIS: the IIS URL without one trailing '/', "http://" put in front unless it starts
// with "http://" or "https://" (any case), "/Report.aspx?id=" and the URL-encoded id; running
// is then always true. Otherwise "http://HOST:PORT/Report.aspx?id=ID", HOST being "localhost"
// for ShowLocalhost with the address exactly "127.0.0.1", else the address; running is
// IsWebServerRunning().
void GetProfileReportUrl(const CProfile& profile, std::string& url, bool& running);
// The same with given settings.
void GetProfileReportUrl(const WebServerSettings& settings, const CProfile& profile,
                         std::string& url, bool& running);

// The web server program: "qvxwebserv" beside the running program.
std::string GetWebServerProgramPath();
// Starts the program (programPath, or GetWebServerProgramPath when empty) with the switch
// ("-installandrun", "-stopanduninstall", "-updateoptions", "-updateiisoptions") as its one
// argument and its own folder as working folder, and waits at most waitMs. True when it ended
// with status 0 or still runs after the wait (it is never stopped); false when it cannot be
// started, ends with another status or is killed by a signal.
bool RunWebServerProgram(std::string_view switchText, int32_t waitMs = kWebServerProgramWaitMs,
                         const std::string& programPath = {});

// How many users of the settings may view a profile whose web-server destination lists users
// (blank-separated): every user with bAllProfiles, and each other user whose name is a whole
// word of the list, ASCII case ignored.
int32_t CountProfileUsers(const WebServerSettings& settings, std::string_view users);

// The report run's publisher: the functions above on the data root.
class CWebServerPublisher : public IProfilePublisher {
 public:
  bool PublishProfile(const CProfile& profile) override;
  bool UnpublishProfile(const CProfile& profile) override;
  void GetProfileReportUrl(const CProfile& profile, std::string& url, bool& running) override;
};

}  // namespace qvx

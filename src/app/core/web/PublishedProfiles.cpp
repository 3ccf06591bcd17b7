/*
 * Publishes profiles through marker files, builds the addresses of their reports and starts the
 * web server program. The profile's id links the first two: it names the marker file and,
 * URL-encoded, ends the address. Addresses come either from the external server's URL or from the
 * built-in server's host and port. CWebServerPublisher offers the same operations to the report
 * run by forwarding to the free functions.
 */
#include "app/core/web/PublishedProfiles.h"

#include <errno.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>
#include <vector>

#include "foundation/files/FileUtils.h"
#include "foundation/files/IniFile.h"
#include "foundation/files/PathUtils.h"
#include "foundation/options/OptionsPreparer.h"
#include "foundation/options/SystemServices.h"
#include "foundation/text/TextUtils.h"
#include "foundation/text/UrlUtils.h"
#include "platform/DataFolders.h"
#include "platform/ProgramStart.h"
#include "profile/settings/Profile.h"

namespace qvx {
namespace {

constexpr char kPublishedFolder[] = "PublishedProfiles/";
constexpr char kReportPage[] = "/Report.aspx?id=";

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (ToLowerAscii(text[i]) != ToLowerAscii(prefix[i])) return false;
  }
  return true;
}

std::string LowerCopy(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ToLowerAscii(c);
  return out;
}

bool MakeFolder(const std::string& folder) {
  return FolderExists(folder) || CreateFolderPath(folder);
}

}  // namespace

std::string GetPublishedProfilePath(const CProfile& profile) {
  const std::string id = profile.GetId();
  if (id.empty()) return {};
  // The parts are joined without a separator, so GetDataPath has to return the folder with its
  // trailing '/'.
  return GetDataPath("WebServer") + kPublishedFolder + id + ".pubpfl";
}

bool PublishProfile(const CProfile& profile) {
  // Tested before any folder is made, so a profile that was never saved leaves nothing behind on
  // disk.
  if (profile.GetId().empty()) return false;
  const std::string webServer = GetDataPath("WebServer");
  if (!MakeFolder(webServer) || !MakeFolder(webServer + kPublishedFolder)) return false;
  CIniFile ini(GetPublishedProfilePath(profile));
  ini.SetValue("Profile", "Name", profile.Name);
  return ini.WriteFile();
}

bool UnpublishProfile(const CProfile& profile) {
  const std::string path = GetPublishedProfilePath(profile);
  if (path.empty()) return false;
  // A marker that is already gone counts as success, so unpublishing twice does no harm. errno is
  // read only after unlink has failed.
  return unlink(path.c_str()) == 0 || errno == ENOENT;
}

bool IsWebServerRunning() { return IsNamedMutexOpen(kWebServerMutexName); }

void GetProfileReportUrl(const WebServerSettings& settings, const CProfile& profile,
                         std::string& url, bool& running) {
  const std::string id = UrlEncodeString(profile.GetId());
  if (settings.IISMode) {
    running = true;
    std::string base = settings.IISURL;
    if (!base.empty() && base.back() == '/') base.pop_back();
    if (!StartsWithNoCase(base, "http://") && !StartsWithNoCase(base, "https://")) {
      base = "http://" + base;
    }
    url = base + kReportPage + id;
    return;
  }
  running = IsWebServerRunning();
  // Both conditions are needed: any other address is shown as it is, even with ShowLocalhost on.
  const std::string host = settings.ShowLocalhost && settings.IPAddress == "127.0.0.1"
                               ? std::string("localhost")
                               : settings.IPAddress;
  url = "http://" + host + ":" + std::to_string(settings.Port) + kReportPage + id;
}

void GetProfileReportUrl(const CProfile& profile, std::string& url, bool& running) {
  WebServerSettings settings;
  LoadWebServerSettings(settings);
  GetProfileReportUrl(settings, profile, url, running);
}

std::string GetWebServerProgramPath() {
  return GetFolderPart(platform::GetExecutablePath()) + "qvxwebserv";
}

bool RunWebServerProgram(std::string_view switchText, int32_t waitMs,
                         const std::string& programPath) {
  std::string program = programPath.empty() ? GetWebServerProgramPath() : programPath;
  // A bare name would be looked up on PATH: only the program at its path is ever started.
  if (GetFolderPart(program).empty()) return false;
  // The child enters the working folder before it starts the program, so a relative path
  // must not be read from there.
  std::error_code ec;
  // Resolved against this process's current folder: with "/opt/app" current, "bin/qvxwebserv"
  // becomes "/opt/app/bin/qvxwebserv". The working folder is then taken from the absolute path.
  program = std::filesystem::absolute(program, ec).string();
  if (ec) return false;
  const std::string folder = GetFolderPart(program);
  const platform::StartResult result =
      platform::StartProgram(program, {std::string(switchText)}, waitMs, folder);
  switch (result.outcome) {
    case platform::StartOutcome::kEnded:
      return result.exitStatus == 0;
    case platform::StartOutcome::kRunning:
      return true;
    default:
      return false;
  }
}

int32_t CountProfileUsers(const WebServerSettings& settings, std::string_view users) {
  // The blanks at both ends let the first and last names match as whole words too: in " anna bob "
  // the search for " bob " succeeds and " bo " fails. Counting goes by the settings' users, so a
  // name listed twice counts once and an unknown name not at all.
  const std::string list = " " + LowerCopy(users) + " ";
  int32_t count = 0;
  for (const CServerUser& user : settings.Users) {
    if (user.bAllProfiles || list.find(" " + LowerCopy(user.Name) + " ") != std::string::npos) {
      ++count;
    }
  }
  return count;
}

bool CWebServerPublisher::PublishProfile(const CProfile& profile) {
  // The qvx:: is essential here and in the two methods below: inside the class the plain name
  // finds the method itself, which hides the free function.
  return qvx::PublishProfile(profile);
}

bool CWebServerPublisher::UnpublishProfile(const CProfile& profile) {
  return qvx::UnpublishProfile(profile);
}

void CWebServerPublisher::GetProfileReportUrl(const CProfile& profile, std::string& url,
                                              bool& running) {
  qvx::GetProfileReportUrl(profile, url, running);
}

}  // namespace qvx

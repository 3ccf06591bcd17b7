// webcfg: the web-server settings and published profiles with the program's own code, on the
// data root in QUORVEX_DATA:
//   resave IN OUT            reads the settings file IN and writes it as OUT
//   hash PASSWORD            prints a new password hash
//   verify FILE USER PASSWORD
//                            exit 0 when USER is a login-form user of the settings file FILE
//                            and PASSWORD is theirs (the salt of the data root's Common.cfg)
//   publish FILE.pfl         writes the profile's published-profile marker
//   unpublish FILE.pfl       deletes it
//   url FILE.pfl             prints "URL<TAB>running|stopped"
//   count USERLIST           prints how many users of the data root's settings may view a
//                            profile listing USERLIST
//   running                  prints "running" (exit 0) or "stopped" (exit 1) for the web server
//   run SWITCH [--program PATH] [--wait-ms N]
//                            starts the web server program with SWITCH and judges its end
// Exit status: 0 done or true, 1 false or a failure (message on standard error), 2 wrong
// arguments.

#include <cstdio>
#include <string>
#include <vector>

#include "app/core/program/ProgramOptions.h"
#include "app/core/web/PublishedProfiles.h"
#include "app/core/web/WebServerConfig.h"
#include "foundation/files/FileUtils.h"
#include "foundation/text/TextUtils.h"
#include "profile/settings/Profile.h"

namespace {

int Usage() {
  std::fputs(
      "usage: webcfg resave IN OUT\n"
      "       webcfg hash PASSWORD\n"
      "       webcfg verify FILE USER PASSWORD\n"
      "       webcfg publish|unpublish|url FILE.pfl\n"
      "       webcfg count USERLIST\n"
      "       webcfg running\n"
      "       webcfg run SWITCH [--program PATH] [--wait-ms N]\n",
      stderr);
  return 2;
}

bool IsCount(const std::string& text) {
  if (text.empty() || text.size() > 9) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Runs a profile command on the profile file with the options of the data root.
int ProfileCommand(const std::string& command, const std::string& path) {
  if (!qvx::FileExists(path)) {
    std::fprintf(stderr, "webcfg: cannot read %s\n", path.c_str());
    return 1;
  }
  qvx::CProgramOptions program;
  program.LoadAll();
  qvx::CProfile profile(program.options, &program.tableDefinitions);
  profile.LoadFromFile(path);
  if (command == "publish") return qvx::PublishProfile(profile) ? 0 : 1;
  if (command == "unpublish") return qvx::UnpublishProfile(profile) ? 0 : 1;
  std::string url;
  bool running = false;
  qvx::GetProfileReportUrl(profile, url, running);
  std::printf("%s\t%s\n", url.c_str(), running ? "running" : "stopped");
  return 0;
}

int RunCommand(const std::vector<std::string>& args) {
  if (args.empty()) return Usage();
  std::string program;
  int32_t waitMs = qvx::kWebServerProgramWaitMs;
  for (std::size_t i = 1; i < args.size(); i += 2) {
    if (i + 1 >= args.size()) return Usage();
    if (args[i] == "--program") {
      program = args[i + 1];
    } else if (args[i] == "--wait-ms" && IsCount(args[i + 1])) {
      waitMs = qvx::FastAtoi(args[i + 1]);
    } else {
      return Usage();
    }
  }
  return qvx::RunWebServerProgram(args[0], waitMs, program) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string command = argv[1];
  const std::vector<std::string> args(argv + 2, argv + argc);

  if (command == "resave" && args.size() == 2) {
    qvx::WebServerSettings settings;
    qvx::ReadWebServerConfig(settings, args[0]);
    if (!qvx::WriteWebServerConfig(settings, args[1])) {
      std::fprintf(stderr, "webcfg: cannot write %s\n", args[1].c_str());
      return 1;
    }
    return 0;
  }
  if (command == "hash" && args.size() == 1) {
    const std::string hash = qvx::HashServerPassword(args[0]);
    if (hash.empty()) {
      std::fputs("webcfg: cannot hash the password\n", stderr);
      return 1;
    }
    std::printf("%s\n", hash.c_str());
    return 0;
  }
  if (command == "verify" && args.size() == 3) {
    qvx::WebServerSettings settings;
    qvx::ReadWebServerConfig(settings, args[0]);
    const int32_t index = qvx::FindServerUser(settings, args[1]);
    if (index < 0) return 1;
    const qvx::CServerUser& user = settings.Users[static_cast<std::size_t>(index)];
    return user.Kind == qvx::CServerUser::kLoginForm && qvx::VerifyServerPassword(args[2], user)
               ? 0
               : 1;
  }
  if ((command == "publish" || command == "unpublish" || command == "url") && args.size() == 1) {
    return ProfileCommand(command, args[0]);
  }
  if (command == "count" && args.size() == 1) {
    qvx::WebServerSettings settings;
    qvx::LoadWebServerSettings(settings);
    std::printf("%d\n", qvx::CountProfileUsers(settings, args[0]));
    return 0;
  }
  if (command == "running" && args.empty()) {
    const bool running = qvx::IsWebServerRunning();
    std::puts(running ? "running" : "stopped");
    return running ? 0 : 1;
  }
  if (command == "run") return RunCommand(args);
  return Usage();
}

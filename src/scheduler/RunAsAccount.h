// The account half of the task runner: how a scheduler running as root reads Schedule.cfg, and
// the account its steps run under. Only a root scheduler uses the account settings; it never
// runs a step as root. The account's password is verified through PAM (service "qvxsched"),
// kept in memory only from loading to the conversation and cleared after use; it never appears
// in a log line, an error text, or a step's arguments or environment.
// Thread rule: the scheduler thread (one PAM conversation at a time per caller).
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "app/core/schedule/ScheduleConfig.h"

namespace qvx {

inline constexpr char kPamServiceName[] = "qvxsched";

enum class ScheduleFileRead { Read, Unreadable, OpenToOthers };

// Reads the schedule file at path (the Schedule key of the data root's Common.cfg unscrambles
// the password). With asRoot the file, as opened, must belong to root and be writable by nobody
// else, and while it names an account (a non-blank name or a password) readable by nobody else
// either: OpenToOthers otherwise, with config unchanged.
ScheduleFileRead ReadScheduleFile(const std::string& path, CScheduleConfig& config, bool asRoot);

// The user of an account name as the schedule holds it: a leading ".\" (this computer) removed;
// any other name, "DOMAIN\user" included, as it stands.
std::string AccountUserName(const std::string& accountName);

// An account's facts from the password database, with its group list.
struct AccountEntry {
  std::string user;
  uid_t uid = 0;
  gid_t gid = 0;
  std::vector<gid_t> groups;  // getgrouplist: the account's group and its other groups
  std::string home;
  std::string shell;
};

// Looks user up through NSS; false when it is unknown.
bool LookUpAccount(const std::string& user, AccountEntry& entry);

// Asks PAM (service "qvxsched") whether user may log on with password: pam_authenticate
// (silent, no empty password) and pam_acct_mgmt; the conversation answers the password prompts
// only, and PAM's messages are not shown. An empty password and an unknown user fail as a wrong
// password does. Clears password in every case. False with error set to pam_strerror's text.
bool AuthenticateAccount(const std::string& user, std::string& password, std::string& error);

// The environment of a step run under the account: HOME, USER, LOGNAME and SHELL of the entry,
// PATH /usr/local/bin:/usr/bin:/bin, this process's LANG, LC_* and TZ, and QUORVEX_DATA.
std::vector<std::string> AccountEnvironment(const AccountEntry& entry, const std::string& dataRoot);

// Clears text's bytes where they are (explicit_bzero), then empties it.
void ClearSecret(std::string& text);

}  // namespace qvx

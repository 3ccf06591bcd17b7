/*
 * Prepares a schedule to run under a named account: it reads the schedule file, checks the
 * password through PAM and gathers the account's ids, groups and environment. For root, a file
 * counts only when its owner and mode show that no one else could change it, or read an account
 * stored in it. LookUpAccount fills the AccountEntry from which AccountEnvironment builds its
 * variables, so it has to succeed first. Passwords are wiped where they are no longer needed, so
 * callers must not expect theirs back after AuthenticateAccount.
 */
#include "scheduler/RunAsAccount.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <security/pam_appl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "foundation/options/PasswordScrambler.h"
#include "foundation/text/TextUtils.h"

extern char** environ;

namespace qvx {

namespace {

// A fixed search path, used in place of the scheduler's own PATH.
constexpr char kAccountSearchPath[] = "PATH=/usr/local/bin:/usr/bin:/bin";

// The whole file behind fd; false when it cannot be read.
bool ReadAll(int fd, std::string& text) {
  char buffer[8192];
  while (true) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got == 0) return true;
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    text.append(buffer, static_cast<std::size_t>(got));
  }
}

// A name of blanks alone counts as none, but a password without a name still counts, so that its
// file is held to the stricter read rule.
bool NamesAccount(const CScheduleConfig& config) {
  return !TrimCopy(config.AccountName).empty() || !config.AccountPassword.empty();
}

// Answers PAM's password prompts with the stored password, and nothing else: a prompt that
// shows what is typed asks for something other than a password. Messages are taken and dropped.
int Converse(int count, const struct pam_message** messages, struct pam_response** responses,
             void* data) {
  if (count <= 0 || responses == nullptr) return PAM_CONV_ERR;
  const std::string& password = *static_cast<const std::string*>(data);
  // PAM releases the array and each answer with free, hence calloc and strdup. The zeroed entries
  // leave a null answer for the messages that are skipped.
  auto* replies = static_cast<pam_response*>(
      std::calloc(static_cast<std::size_t>(count), sizeof(pam_response)));
  if (replies == nullptr) return PAM_BUF_ERR;
  for (int i = 0; i < count; ++i) {
    const int style = messages[i]->msg_style;
    if (style == PAM_ERROR_MSG || style == PAM_TEXT_INFO) continue;
    char* answer = style == PAM_PROMPT_ECHO_OFF ? strdup(password.c_str()) : nullptr;
    // Reached for a refused prompt and for a failed strdup alike. PAM gets no replies in either
    // case, so the copies made so far are wiped and freed here.
    if (answer == nullptr) {
      for (int j = 0; j < i; ++j) {
        if (replies[j].resp != nullptr) {
          explicit_bzero(replies[j].resp, std::strlen(replies[j].resp));
          std::free(replies[j].resp);
        }
      }
      std::free(replies);
      return style == PAM_PROMPT_ECHO_OFF ? PAM_BUF_ERR : PAM_CONV_ERR;
    }
    replies[i].resp = answer;
  }
  *responses = replies;
  return PAM_SUCCESS;
}

// No pause after a failure: nobody types here, and the scheduler thread must stay responsive.
void NoFailDelay(int, unsigned, void*) {}

}  // namespace

void ClearSecret(std::string& text) {
  // A plain memset may be optimised away when the buffer is not read again; explicit_bzero is not.
  if (!text.empty()) explicit_bzero(text.data(), text.size());
  text.clear();
}

// With asRoot, config is changed only when the result is Read: the file is parsed into a separate
// object and moved over after the checks.
ScheduleFileRead ReadScheduleFile(const std::string& path, CScheduleConfig& config, bool asRoot) {
  if (!asRoot)
    return LoadScheduleConfig(path, config) ? ScheduleFileRead::Read : ScheduleFileRead::Unreadable;
  // O_NONBLOCK keeps the open from hanging on a FIFO without a writer, and O_NOCTTY keeps a
  // terminal from becoming the controlling one. The S_ISREG test then turns both away.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return ScheduleFileRead::Unreadable;
  struct stat facts {};
  std::string text;
  // The facts come from the open descriptor, so they belong to the file that is read even if the
  // path is replaced meanwhile.
  const bool read = fstat(fd, &facts) == 0 && S_ISREG(facts.st_mode) && ReadAll(fd, text);
  close(fd);
  if (!read) {
    // ReadAll may have taken in part of the file before it failed.
    ClearSecret(text);
    return ScheduleFileRead::Unreadable;
  }
  CScheduleConfig loaded;
  ParseScheduleConfig(text, loaded, LoadPasswordKeys().schedule);
  ClearSecret(text);
  const bool othersWrite = facts.st_uid != 0 || (facts.st_mode & (S_IWGRP | S_IWOTH)) != 0;
  const bool othersRead = (facts.st_mode & (S_IRGRP | S_IROTH)) != 0;
  // For a file owned by root, mode 0600 passes, 0644 passes only while no account is named, and
  // 0664 fails either way.
  if (othersWrite || (othersRead && NamesAccount(loaded))) {
    ClearSecret(loaded.AccountPassword);
    return ScheduleFileRead::OpenToOthers;
  }
  config = std::move(loaded);
  return ScheduleFileRead::Read;
}

std::string AccountUserName(const std::string& accountName) {
  const std::string name = TrimCopy(accountName);
  // The prefix ".\" is the Windows way to name a local account: ".\backup" becomes "backup".
  if (name.rfind(".\\", 0) == 0) return name.substr(2);
  return name;
}

bool LookUpAccount(const std::string& user, AccountEntry& entry) {
  if (user.empty()) return false;
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  struct passwd record {};
  struct passwd* found = nullptr;
  // ERANGE means the buffer was too small. It doubles until it reaches 1 MiB, which takes six
  // rounds from 16384; a record that still does not fit counts as not found.
  while (getpwnam_r(user.c_str(), &record, buffer.data(), buffer.size(), &found) == ERANGE &&
         buffer.size() < (1u << 20)) {
    buffer.resize(buffer.size() * 2);
  }
  if (found == nullptr) return false;
  // The record's pointers lead into buffer, which ends with this function, so the texts are
  // copied.
  entry.user = found->pw_name;
  entry.uid = found->pw_uid;
  entry.gid = found->pw_gid;
  entry.home = found->pw_dir != nullptr ? found->pw_dir : "";
  entry.shell =
      found->pw_shell != nullptr && *found->pw_shell != '\0' ? found->pw_shell : "/bin/sh";
  int count = 32;
  entry.groups.assign(static_cast<std::size_t>(count), 0);
  // When the array is too small, count comes back as the number needed. With 40 groups the first
  // call sets 40, the array grows to 41, the second call succeeds and the resize trims it to 40.
  while (getgrouplist(entry.user.c_str(), entry.gid, entry.groups.data(), &count) < 0) {
    entry.groups.assign(static_cast<std::size_t>(count) + 1, 0);
    count = static_cast<int>(entry.groups.size());
  }
  entry.groups.resize(static_cast<std::size_t>(count));
  return true;
}

bool AuthenticateAccount(const std::string& user, std::string& password, std::string& error) {
  error.clear();
  // An empty user or password never reaches PAM and fails with this value.
  int result = PAM_AUTH_ERR;
  if (!password.empty() && !user.empty()) {
    const struct pam_conv conversation = {Converse, &password};
    pam_handle_t* handle = nullptr;
    result = pam_start(kPamServiceName, user.c_str(), &conversation, &handle);
    if (result == PAM_SUCCESS) {
      (void)pam_set_item(handle, PAM_FAIL_DELAY, reinterpret_cast<const void*>(&NoFailDelay));
      result = pam_authenticate(handle, PAM_SILENT | PAM_DISALLOW_NULL_AUTHTOK);
      if (result == PAM_SUCCESS) {
        // A right password is not enough: this asks whether the account may be used now, which an
        // expired one may not.
        result = pam_acct_mgmt(handle, PAM_SILENT | PAM_DISALLOW_NULL_AUTHTOK);
      }
    }
    if (handle != nullptr) (void)pam_end(handle, result);
  }
  // Wiped only after pam_end, because the conversation holds a pointer to this very string.
  ClearSecret(password);
  if (result == PAM_SUCCESS) return true;
  // Whether an account exists is nobody's business: it fails as a wrong password does.
  if (result == PAM_USER_UNKNOWN) result = PAM_AUTH_ERR;
  const char* text = pam_strerror(nullptr, result);
  error = text != nullptr ? text : "Authentication failure";
  return false;
}

std::vector<std::string> AccountEnvironment(const AccountEntry& entry,
                                            const std::string& dataRoot) {
  std::vector<std::string> entries = {"HOME=" + entry.home, "USER=" + entry.user,
                                      "LOGNAME=" + entry.user, "SHELL=" + entry.shell,
                                      kAccountSearchPath};
  // Only the language and time zone settings are taken over. The '=' in the test makes the match
  // exact, so LANG passes and LANGUAGE does not.
  for (char** variable = environ; variable != nullptr && *variable != nullptr; ++variable) {
    const char* text = *variable;
    if (std::strncmp(text, "LANG=", 5) == 0 || std::strncmp(text, "LC_", 3) == 0 ||
        std::strncmp(text, "TZ=", 3) == 0) {
      entries.emplace_back(text);
    }
  }
  // Added by hand, since the loop above does not let this variable through.
  entries.push_back("QUORVEX_DATA=" + dataRoot);
  return entries;
}

}  // namespace qvx

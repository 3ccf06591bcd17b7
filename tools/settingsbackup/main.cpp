// settingsbackup: the settings archive of the data root (QUORVEX_DATA).
//   backup OUT.qvxs                                     writes the archive
//   check [--program-version A.B.C.D] FILE.qvxs         exit 0 when the archive is accepted
//   restore [--program-version A.B.C.D] FILE.qvxs       restores it: exit 0 restored, 1 refused
//                                                       with nothing changed, 2 failed midway
//                                                       and put back from BeforeRestore.qvxs
// --program-version stands in for the running program's file version. Messages go to standard
// error; a success prints nothing. Wrong arguments exit 1 with the usage.

#include <cstdio>
#include <string>

#include "app/core/backup/SettingsBackup.h"
#include "foundation/files/IniFile.h"
#include "foundation/options/Options.h"
#include "foundation/options/OptionsPreparer.h"
#include "foundation/options/SystemServices.h"

namespace {

int Usage() {
  std::fputs(
      "usage: settingsbackup backup OUT.qvxs\n"
      "       settingsbackup check [--program-version A.B.C.D] FILE.qvxs\n"
      "       settingsbackup restore [--program-version A.B.C.D] FILE.qvxs\n",
      stderr);
  return 1;
}

void Say(const std::string& message) { std::fprintf(stderr, "%s\n", message.c_str()); }

// The LogCacheDir option as the program reads it from the current Main.cfg.
std::string CurrentLogCacheDir() {
  qvx::CIniFile ini(qvx::GetDataPath("Config") + "Main.cfg");
  ini.ReadFile();
  qvx::COptions options{qvx::NoDataRootPreparation{}};
  options.ReadMainCfg(ini);
  return options.LogCacheDir;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  const std::string command = argv[1];
  std::string version = qvx::GetOwnFileVersion(true);
  int next = 2;
  if (command != "backup" && argc == 5 && std::string(argv[2]) == "--program-version") {
    version = argv[3];
    next = 4;
  }
  if (next != argc - 1) return Usage();
  const std::string path = argv[next];
  if (command == "backup") {
    if (qvx::BackupSettings(path, version)) return 0;
    Say("Cannot save setting to file " + path);
    return 1;
  }
  if (command == "check") {
    if (qvx::CheckSettingsArchive(path, version)) return 0;
    Say("Cannot restore program settings from file " + path +
        "\n\nThe file is corrupted or created with a newer version of the program.");
    return 1;
  }
  if (command == "restore") {
    std::string message;
    switch (qvx::RunSettingsRestore(path, version, CurrentLogCacheDir(), message)) {
      case qvx::SettingsRestoreResult::Restored:
        return 0;
      case qvx::SettingsRestoreResult::Refused:
        Say(message);
        return 1;
      case qvx::SettingsRestoreResult::RolledBack:
        Say(message);
        return 2;
    }
  }
  return Usage();
}

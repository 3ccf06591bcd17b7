// The settings archive (".qvxs"): every settings file and profile of the data root in one ZIP
// file, the check of an archive against the running program's version, and the restore that
// puts an archive's files in place and rolls back from an archive of the settings before it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qvx {

// Entries the restore takes that declare more, or hold more when read, refuse or fail.
inline constexpr uint64_t kSettingsEntryMaxBytes = 16u * 1024 * 1024;
// Info.cfg is read up to this many bytes; a longer one refuses the archive.
inline constexpr uint64_t kSettingsInfoMaxBytes = 16383;
inline constexpr char kBeforeRestoreFileName[] = "BeforeRestore.qvxs";

// "a.b.c.d" (each 0..255) as a·2^24 + b·2^16 + c·2^8 + d; any other text gives 0.
uint32_t ParseProgramVersion(std::string_view text);

// Writes the archive of the data root's settings to path, replacing an existing file, with mode
// 0600 (it holds scrambled passwords and password hashes): "Info.cfg" with [General]
// ProgramVersion = programVersion, the settings files of the Config and WebServer folders that
// exist, and every regular *.pfl file of Profiles. The archive appears whole or not at all.
bool BackupSettings(const std::string& path, const std::string& programVersion);

// True when path is a whole ZIP archive holding "Info.cfg" (at most kSettingsInfoMaxBytes)
// whose ProgramVersion is not above programVersion, and no entry could write outside the data
// root: no absolute or drive-letter name, no ".." component, no control character, no
// duplicate name ('\' counts as '/'), and every entry the restore takes is a regular file of at
// most kSettingsEntryMaxBytes.
bool CheckSettingsArchive(const std::string& path, const std::string& programVersion);

// Puts the archive's settings files and profiles in place: each file is written to a temporary
// file in its folder and renamed over the old one (mode 0600); settings files the archive lacks
// are deleted; every *.pfl of Profiles is deleted before the archive's profiles are written.
// When logCacheDir is given, the restored Main.cfg gets [LogCache] LogCacheDir = *logCacheDir.
// Destinations come from the fixed file names and, for profiles, the entry's plain file name.
// False on the first entry that cannot be read (CRC, read error, above the byte cap) or written;
// files replaced before stay replaced.
bool RestoreSettings(const std::string& path, const std::string* logCacheDir);

enum class SettingsRestoreResult {
  Restored,    // the archive's settings are in place; the scheduler was told
  Refused,     // nothing changed: the check or the before-restore archive failed
  RolledBack,  // the restore failed midway; the files were put back from BeforeRestore.qvxs
};

// The Restore command without its dialogs: the check, the before-restore archive in the data
// root, the restore, and on failure the roll-back; on success the running scheduler (if any) is
// told that the schedule changed. message gets the text to show on failure.
SettingsRestoreResult RunSettingsRestore(const std::string& path, const std::string& programVersion,
                                         const std::string& logCacheDir, std::string& message);

}  // namespace qvx

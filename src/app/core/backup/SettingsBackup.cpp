/*
 * Packs the program's settings files and profiles into one ZIP archive, checks such an archive,
 * and puts its contents back into the data root. A fixed table of folder and file names drives
 * both directions, so an archive entry can only land on a known settings file or as a plain
 * profile name in the profiles folder. RunSettingsRestore sets the order: check the chosen
 * archive, save the present settings to a second archive, restore, and on failure restore from
 * that second archive. Entry names are compared after '\' is turned into '/', in the check and the
 * restore alike. No state is kept between calls except the files themselves.
 */
#include "app/core/backup/SettingsBackup.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <system_error>
#include <vector>

#include "app/core/schedule/ScheduleControl.h"
#include "foundation/files/FileUtils.h"
#include "foundation/files/IniFile.h"
#include "foundation/options/OptionsPreparer.h"
#include "platform/AtomicFile.h"
#include "platform/FileFacts.h"
#include "platform/FolderTree.h"
#include "platform/zip/ZipReader.h"
#include "platform/zip/ZipWriter.h"

namespace qvx {
namespace {

constexpr char kInfoEntry[] = "Info.cfg";
constexpr char kProfilesFolder[] = "Profiles";
constexpr char kProfileExtension[] = ".pfl";
constexpr uint8_t kUnixSystem = 3;

// One row serves both sides: folder goes to GetDataPath for the place on disk and is also the
// folder part of the entry name in the archive.
struct SettingsFile {
  const char* folder;
  const char* name;
};

// The settings files in archive order; each lives in its folder of the data root.
constexpr SettingsFile kSettingsFiles[] = {
    {"Config", "Main.cfg"},         {"Config", "IgnoreLists.cfg"},     {"Config", "Tables.cfg"},
    {"Config", "CustomTables.cfg"}, {"Config", "InstalledTables.cfg"}, {"Config", "Schedule.cfg"},
    {"WebServer", "WebServer.cfg"},
};

std::string EntryNameOf(const SettingsFile& file) {
  return std::string(file.folder) + "/" + file.name;
}

// The entry name with '\' read as '/'.
std::string NormalizedName(std::string name) {
  std::replace(name.begin(), name.end(), '\\', '/');
  return name;
}

bool EndsWith(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// The plain file name of a profile entry ("Profiles/<name>.pfl", no further folder); "" for
// any other entry.
std::string ProfileFileName(const std::string& normalized) {
  // "Profiles/a.pfl" gives "a.pfl", while "Profiles/x/a.pfl" and "Config/a.pfl" give "". The
  // result is joined to the profiles folder by the restore, so it must stay free of '/'.
  const std::string prefix = std::string(kProfilesFolder) + "/";
  if (normalized.compare(0, prefix.size(), prefix) != 0) return "";
  const std::string name = normalized.substr(prefix.size());
  if (name.find('/') != std::string::npos || !EndsWith(name, kProfileExtension)) return "";
  return name;
}

// Expects a name already passed through NormalizedName; the match is exact, including case.
bool IsSettingsEntry(const std::string& normalized) {
  for (const SettingsFile& file : kSettingsFiles) {
    if (normalized == EntryNameOf(file)) return true;
  }
  return false;
}

// A name that could reach outside the folder it is extracted to, or that no file name holds.
bool IsHostileName(const std::string& raw) {
  if (raw.empty()) return true;
  for (unsigned char c : raw) {
    if (c < 0x20 || c == 0x7f) return true;
  }
  const std::string name = NormalizedName(raw);
  if (name[0] == '/') return true;
  if (name.size() >= 2 && name[1] == ':' &&
      ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'))) {
    return true;
  }
  // Walks the components between slashes and refuses one that is exactly "..". For "a/../b" the
  // second round has start 2 and end 4 and refuses; "a..b" is a single component and passes.
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    if (name.compare(start, end - start, "..") == 0 && end - start == 2) return true;
    start = end + 1;
  }
  return false;
}

// A regular file: no folder name, and Unix type bits, when present, of a regular file.
bool IsRegularEntry(const platform::ZipEntryInfo& entry) {
  if (!entry.Name.empty() && (entry.Name.back() == '/' || entry.Name.back() == '\\')) return false;
  // The upper half of the external attributes is read as a Unix mode only when the entry says it
  // was made on Unix.
  if (entry.OperatingSystem != kUnixSystem) return true;
  // A mode of 0100644 gives S_IFREG and passes, a symbolic link (0120777) is refused, and type 0
  // means that the archiver recorded no file type.
  const uint32_t type = (entry.ExternalAttributes >> 16) & S_IFMT;
  return type == 0 || type == S_IFREG;
}

// Puts data at folder/name through a temporary file in that folder, then limits it to its owner.
bool PlaceFile(const std::string& folder, const std::string& name, const std::string& data) {
  if (!platform::CreateFolderWithParents(folder)) return false;
  // The folder must end with a separator, since the name is appended as it is.
  const std::string path = folder + name;
  std::error_code ec;
  if (!platform::WriteFileAtomically(path, data, ec, mode_t{0600})) return false;
  return platform::RestrictToOwner(path, ec);
}

// A file that is already absent counts as removed, so restoring an archive without it succeeds.
bool RemoveFile(const std::string& path) { return ::unlink(path.c_str()) == 0 || errno == ENOENT; }

// Sets [LogCache] LogCacheDir of the restored Main.cfg when it names another folder.
bool KeepLogCacheDir(const std::string& path, const std::string& logCacheDir) {
  CIniFile ini(path);
  if (!ini.ReadFile()) return false;
  // The key must be present as well as equal: a missing key reads as the default "", which would
  // otherwise match an empty logCacheDir. On a match the file is left unwritten.
  if (ini.FindValue(ini.FindSection("LogCache"), "LogCacheDir") >= 0 &&
      ini.GetValue("LogCache", "LogCacheDir", "") == logCacheDir) {
    return true;
  }
  ini.SetValue("LogCache", "LogCacheDir", logCacheDir);
  return ini.WriteFile(CIniFile::NewFileMode::OwnerOnly);
}

}  // namespace

uint32_t ParseProgramVersion(std::string_view text) {
  uint32_t value = 0;
  int parts = 0;
  std::size_t pos = 0;
  while (true) {
    std::size_t digits = 0;
    uint32_t part = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
      // Stopping at the fourth digit keeps part at 999 or less, so it cannot overflow before the
      // 255 test.
      if (++digits > 3) return 0;
      part = part * 10 + static_cast<uint32_t>(text[pos] - '0');
      ++pos;
    }
    if (digits == 0 || part > 255) return 0;
    value = (value << 8) | part;
    if (++parts == 4) return pos == text.size() ? value : 0;
    if (pos >= text.size() || text[pos] != '.') return 0;
    ++pos;
  }
}

bool BackupSettings(const std::string& path, const std::string& programVersion) {
  platform::CZipWriter writer;
  writer.Begin(path);
  writer.SetOwnerOnly();
  CIniFile info;
  info.SetValue("General", "ProgramVersion", programVersion);
  writer.AddData(kInfoEntry, info.GetText());
  for (const SettingsFile& file : kSettingsFiles) {
    const std::string local = GetDataPath(file.folder) + file.name;
    // A missing file is simply left out, and RestoreSettings reads that absence as an order to
    // delete the file. This lets the before-restore archive bring back a state in which the file
    // did not exist.
    if (FileExists(local)) writer.AddFile(local, EntryNameOf(file));
  }
  const std::string profiles = GetDataPath(kProfilesFolder);
  if (DIR* folder = ::opendir(profiles.c_str())) {
    while (const dirent* item = ::readdir(folder)) {
      const std::string name = item->d_name;
      if (!EndsWith(name, kProfileExtension)) continue;
      struct stat facts {};
      // lstat does not follow links, so a symbolic link ending in .pfl is left out even when it
      // points to a regular file.
      if (::lstat((profiles + name).c_str(), &facts) != 0 || !S_ISREG(facts.st_mode)) continue;
      // A name that the archive's reader would refuse or read as a path ('\' is a separator
      // there) fails the backup rather than give an archive that cannot bring the profile back.
      if (name.find('\\') != std::string::npos ||
          IsHostileName(std::string(kProfilesFolder) + "/" + name)) {
        ::closedir(folder);
        return false;
      }
      writer.AddFile(profiles + name, std::string(kProfilesFolder) + "/" + name);
    }
    ::closedir(folder);
  }
  std::error_code ec;
  return writer.Commit(ec);
}

bool CheckSettingsArchive(const std::string& path, const std::string& programVersion) {
  platform::CZipReader reader;
  std::error_code ec;
  if (!reader.Open(path, ec)) return false;
  const auto& entries = reader.Entries();
  std::set<std::string> seen;
  // The entry count serves as "not found", since no valid index reaches it.
  std::size_t infoIndex = entries.size();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const platform::ZipEntryInfo& entry = entries[i];
    if (entry.NameHasNul || IsHostileName(entry.Name)) return false;
    const std::string name = NormalizedName(entry.Name);
    // Names are compared after normalizing, so "Config\Main.cfg" and "Config/Main.cfg" collide.
    // RestoreSettings takes the first match for a settings file, and uniqueness leaves no second
    // candidate for it to pass over.
    if (!seen.insert(name).second) return false;
    if (name == kInfoEntry) infoIndex = i;
    // A folder entry counts under the name it would take without its trailing '/'.
    std::string bare = name;
    while (!bare.empty() && bare.back() == '/') bare.pop_back();
    // "Config/Main.cfg/" is stripped to a settings name here and then refused by IsRegularEntry,
    // which sees the trailing slash in the raw name. Entries that match neither kind are
    // tolerated, as the restore ignores them.
    if (IsSettingsEntry(bare) || !ProfileFileName(bare).empty()) {
      if (!IsRegularEntry(entry) || entry.Size > kSettingsEntryMaxBytes) return false;
    }
  }
  if (infoIndex == entries.size()) return false;
  std::string text;
  if (!reader.Read(infoIndex, kSettingsInfoMaxBytes, text, ec)) return false;
  CIniFile info;
  info.ParseText(text);
  const uint32_t archived =
      ParseProgramVersion(info.GetValue("General", "ProgramVersion", "0.0.0.0"));
  return archived <= ParseProgramVersion(programVersion);
}

// Works in place and stops at the first failure without undoing anything; RunSettingsRestore
// supplies the way back. Settings files come first, in table order, then the profiles.
bool RestoreSettings(const std::string& path, const std::string* logCacheDir) {
  platform::CZipReader reader;
  std::error_code ec;
  if (!reader.Open(path, ec)) return false;
  const auto& entries = reader.Entries();
  const auto find = [&](const std::string& wanted) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (NormalizedName(entries[i].Name) == wanted) return i;
    }
    return entries.size();
  };
  std::string data;
  for (const SettingsFile& file : kSettingsFiles) {
    const std::string folder = GetDataPath(file.folder);
    const std::size_t index = find(EntryNameOf(file));
    if (index == entries.size()) {
      if (!RemoveFile(folder + file.name)) return false;
      continue;
    }
    // Tested here too because the roll-back calls this function without running
    // CheckSettingsArchive first.
    if (!IsRegularEntry(entries[index])) return false;
    if (!reader.Read(index, kSettingsEntryMaxBytes, data, ec)) return false;
    if (!PlaceFile(folder, file.name, data)) return false;
    // Must follow PlaceFile, as it edits the file just written. With a null logCacheDir the
    // archived value stays as it is.
    if (logCacheDir != nullptr && std::string_view(file.name) == "Main.cfg" &&
        !KeepLogCacheDir(folder + file.name, *logCacheDir)) {
      return false;
    }
  }
  const std::string profiles = GetDataPath(kProfilesFolder);
  // Clearing first removes profiles that the archive does not hold. From here until the loop ends
  // the folder is incomplete, so a failure in between needs the roll-back.
  DeleteFilesByMask(profiles + "*" + kProfileExtension);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::string name = ProfileFileName(NormalizedName(entries[i].Name));
    if (name.empty()) continue;
    if (IsHostileName(entries[i].Name) || !IsRegularEntry(entries[i])) return false;
    if (!reader.Read(i, kSettingsEntryMaxBytes, data, ec)) return false;
    if (!PlaceFile(profiles, name, data)) return false;
  }
  return true;
}

SettingsRestoreResult RunSettingsRestore(const std::string& path, const std::string& programVersion,
                                         const std::string& logCacheDir, std::string& message) {
  message.clear();
  // Checked before the backup is written, so a refused archive leaves the earlier before-restore
  // file untouched.
  if (!CheckSettingsArchive(path, programVersion)) {
    message = "Cannot restore program settings from file " + path +
              "\n\nThe file is corrupted or created with a newer version of the program.";
    return SettingsRestoreResult::Refused;
  }
  const std::string before = GetDataFilePath(kBeforeRestoreFileName);
  // Nothing in the settings may change until this archive exists, because it is the only source
  // for the roll-back below.
  if (!BackupSettings(before, programVersion)) {
    message = "Cannot save current setting to file " + before;
    return SettingsRestoreResult::Refused;
  }
  if (!RestoreSettings(path, &logCacheDir)) {
    message = "Cannot restore setting from file " + path;
    // The before-restore archive holds the current Main.cfg as it is, log-cache folder included.
    RestoreSettings(before, nullptr);
    return SettingsRestoreResult::RolledBack;
  }
  std::string error;
  NotifyScheduleChanged(error);  // a scheduler that does not run reads the file when it starts
  return SettingsRestoreResult::Restored;
}

}  // namespace qvx

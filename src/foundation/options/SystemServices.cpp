#include "foundation/options/SystemServices.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>

#include "foundation/files/IniFile.h"
#include "foundation/options/OptionsPreparer.h"
#include "foundation/text/TextUtils.h"
#include "platform/DataFolders.h"
#include "platform/Guid.h"

namespace qvx {

namespace {

constexpr uint64_t k36Pow5 = 60466176;  // 36^5
constexpr uint64_t k36Pow3 = 46656;     // 36^3
constexpr std::size_t kMaxRegistryValue = 65535;

// The counter of MakeUniqueId: 0 until the first call seeds it from a random start.
std::atomic<uint64_t> g_uniqueIdCounter{0};

const char* RootName(RegistryRoot root) {
  switch (root) {
    case RegistryRoot::ClassesRoot:
      return "HKEY_CLASSES_ROOT";
    case RegistryRoot::CurrentUser:
      return "HKEY_CURRENT_USER";
    case RegistryRoot::LocalMachine:
      break;
  }
  return "HKEY_LOCAL_MACHINE";
}

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

}  // namespace

std::string Int64ToBase36(uint64_t value, int32_t minDigits) {
  std::string digits;
  do {
    const int d = static_cast<int>(value % 36);
    digits.insert(digits.begin(), static_cast<char>(d < 26 ? 'A' + d : '0' + d - 26));
    value /= 36;
  } while (value != 0);
  if (minDigits > 0 && digits.size() < static_cast<std::size_t>(minDigits)) {
    digits.insert(0, static_cast<std::size_t>(minDigits) - digits.size(), 'A');
  }
  return digits;
}

std::string MakeUniqueId() {
  uint64_t counter = g_uniqueIdCounter.load();
  if (counter == 0) {
    std::minstd_rand generator(static_cast<unsigned>(std::time(nullptr)));
    uint64_t start = generator() % 32768;
    // Another thread may have seeded it meanwhile; its value wins.
    if (!g_uniqueIdCounter.compare_exchange_strong(counter, start)) start = counter;
    counter = start;
  }
  // Take this call's number and move the counter on, modulo 2^32 - 1.
  while (!g_uniqueIdCounter.compare_exchange_weak(counter, (counter + 1) % 4294967295u)) {
  }
  const uint64_t now = static_cast<uint64_t>(std::time(nullptr));
  const uint64_t sinceStart =
      static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::steady_clock::now().time_since_epoch())
                                .count());
  return Int64ToBase36(now % k36Pow5, 5) + Int64ToBase36(counter % k36Pow3, 3) +
         Int64ToBase36(sinceStart % k36Pow5, 5);
}

std::string NewGuidText() {
  std::array<uint8_t, 16> guid{};
  if (!platform::NewRandomGuid(guid)) return MakeUniqueId();
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(36);
  for (std::size_t i = 0; i < guid.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    text += kHex[guid[i] >> 4];
    text += kHex[guid[i] & 15];
  }
  return text;
}

std::string ReadRegistryString(RegistryRoot root, std::string_view keyPath,
                               std::string_view valueName) {
  CIniFile ini(GetDataFilePath(kRegistryFileName));
  if (!ini.ReadFile()) return {};
  const std::string section = std::string(RootName(root)) + "\\" + std::string(keyPath);
  std::string value =
      ini.GetValue(section, valueName.empty() ? std::string_view("@") : valueName, "");
  if (value.size() > kMaxRegistryValue) return {};
  return value;
}

std::unique_ptr<platform::FileLock> CreateOpenMutex(std::string_view name) {
  std::error_code ec;
  const std::optional<std::string> path = platform::NamedLockPath(name, ec);
  if (!path) return nullptr;
  auto lock = std::make_unique<platform::FileLock>();
  // Testers take the exclusive lock only for a moment, so waiting for it is short.
  if (!lock->Lock(*path, platform::FileLock::Mode::Shared, platform::FileLock::Wait::Yes, ec)) {
    return nullptr;
  }
  return lock;
}

bool IsNamedMutexOpen(std::string_view name) {
  std::error_code ec;
  const std::optional<std::string> path = platform::NamedLockPath(name, ec);
  if (!path) return false;
  // Askers take turns on a lock of their own: an asker's brief exclusive probe would otherwise
  // look like a holder to another asker probing at the same moment. Without that lock (a name
  // too long for the extra suffix) the probe still runs.
  platform::FileLock turn;
  std::error_code turnError;
  (void)turn.Lock(*path + ".ask", platform::FileLock::Mode::Exclusive,
                  platform::FileLock::Wait::Yes, turnError);
  platform::FileLock probe;
  if (probe.Lock(*path, platform::FileLock::Mode::Exclusive, platform::FileLock::Wait::No, ec)) {
    return false;  // nobody holds it
  }
  return ec == std::errc::operation_would_block;
}

std::string GetDefaultBrowserPath() {
  std::string command =
      TrimCopy(ReadRegistryString(RegistryRoot::ClassesRoot, "http\\shell\\open\\command", ""));
  if (command.empty()) return platform::FindProgramOnSearchPath("xdg-open");
  // A quoted program path ends at its own closing quote, so quoted arguments after it
  // ("%1") never become part of the path.
  const std::size_t open = command.find('"');
  if (open != std::string::npos) {
    const std::size_t close = command.find('"', open + 1);
    if (close != std::string::npos) return command.substr(open + 1, close - open - 1);
    return command;
  }
  std::size_t lastSeparator = std::string::npos;
  for (std::size_t i = command.size(); i-- > 1;) {
    if (IsSeparator(command[i])) {
      lastSeparator = i;
      break;
    }
  }
  if (lastSeparator != std::string::npos) {
    const std::size_t blank = command.find(' ', lastSeparator);
    if (blank != std::string::npos) return command.substr(0, blank);
  }
  return command;
}

std::string GetOwnFileVersion(bool fileVersion) {
  return fileVersion ? QVX_FILE_VERSION : QVX_VERSION;
}

std::string GetSystemErrorText(int32_t code) {
  if (code == 0) return {};
  char buffer[256];
  // The GNU form returns a pointer to the text, which may or may not be the buffer.
  const char* text = strerror_r(code, buffer, sizeof buffer);
  if (text == nullptr) return {};
  std::string result = TrimCopy(text);
  if (result.rfind("Unknown error", 0) == 0) return {};
  return result;
}

}  // namespace qvx

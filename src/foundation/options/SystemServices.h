// System services: unique identifiers, the settings file that stands in for registry values,
// named mutexes that other processes can test for, the default web browser, the program's
// version and system error texts. Safe to call from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/FileLock.h"

namespace qvx {

// ---------------------------------------------------------------------------------------------
// Identifiers

// A new random GUID as 36 upper-case hex digits and dashes (8-4-4-4-12), without braces;
// MakeUniqueId() when the system's generator fails.
std::string NewGuidText();

// A 13-character identifier of 'A'-'Z' and '0'-'9': the time of day, a per-process counter and
// the milliseconds since the system started, each in base 36 (Int64ToBase36). Two calls in the
// same millisecond differ in the middle three characters.
std::string MakeUniqueId();

// The value in base 36, most significant digit first, with the digit values 0 to 25 written
// 'A'-'Z' and 26 to 35 written '0'-'9', padded in front with 'A' to at least minDigits digits.
std::string Int64ToBase36(uint64_t value, int32_t minDigits);

// ---------------------------------------------------------------------------------------------
// Registry values
//
// Values that other programs once kept in the system registry are read from the INI file
// "Registry.cfg" in the data root, one section per key (the root's name, '\' and the key path),
// the key's default value under the name "@":
//   [HKEY_CLASSES_ROOT\http\shell\open\command]
//   @="/usr/bin/firefox" %u

enum class RegistryRoot { ClassesRoot, CurrentUser, LocalMachine };

inline constexpr char kRegistryFileName[] = "Registry.cfg";

// The value as text, or "" when the key or the value is missing or the value is longer than
// 65,535 bytes. An empty valueName reads the key's default value.
std::string ReadRegistryString(RegistryRoot root, std::string_view keyPath,
                               std::string_view valueName);

// ---------------------------------------------------------------------------------------------
// Named mutexes
//
// A named mutex is a lock file in the folder of named locks (platform::NamedLockPath). The
// process that creates or opens one holds a shared lock on it for as long as it keeps the
// returned object; the lock goes away with the process.

// Creates or opens the named mutex without taking ownership. Null when the lock file cannot be
// made (for example an unsafe lock folder). The caller keeps the object while it wants to be
// seen.
std::unique_ptr<platform::FileLock> CreateOpenMutex(std::string_view name);

// True when some process (this one included) holds the named mutex open.
bool IsNamedMutexOpen(std::string_view name);

// ---------------------------------------------------------------------------------------------
// Programs, versions, errors

// The program file of the default web browser. The command of
// [HKEY_CLASSES_ROOT\http\shell\open\command] in Registry.cfg when set: the text inside its
// first pair of '"', else the text before the first blank after its last folder separator.
// Without that value, the desktop's opener "xdg-open" found on PATH; "" when there is none.
std::string GetDefaultBrowserPath();

// The program's version text: the file version as four numbers ("0.1.0.0"), the product version
// as the project gives it ("0.1.0").
std::string GetOwnFileVersion(bool fileVersion);

// The system's message for an errno value, without surrounding white space; "" for 0 or an
// unknown code.
std::string GetSystemErrorText(int32_t code);

}  // namespace qvx

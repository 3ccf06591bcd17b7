/*
 * Two constant tables pair numeric codes with English messages, and one linear search serves both,
 * giving null for a code it does not find. The conversions between status and index are pure
 * arithmetic and never consult the tables, so a change to one needs a check of the other. The text
 * functions turn a null result into "Unknown"; for HTTP statuses a translator, when given, is
 * asked first and the English text stays as the last resort.
 */
#include "foundation/rules/StatusTexts.h"

#include <array>
#include <utility>

namespace qvx {

namespace {

struct CodeText {
  int32_t code;
  const char* text;
};

// The order of entries does not matter to the search. 306 carries the text "Unknown" as an entry
// of its own, so it counts as a status with text and is translated under the key "306", unlike a
// status absent from the table.
constexpr std::array<CodeText, 41> kStatusTexts = {{
    {100, "Continue"},
    {101, "Switching Protocols"},
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "Non-Authoritative Information"},
    {204, "No Content"},
    {205, "Reset Content"},
    {206, "Partial Content"},
    {300, "Multiple Choices"},
    {301, "Permanent Redirect"},
    {302, "Temporary Redirect"},
    {303, "See Other"},
    {304, "Not Modified"},
    {305, "Use Proxy"},
    {306, "Unknown"},
    {307, "Temporary Redirect"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Request Entity Too Large"},
    {414, "Request-URI Too Long"},
    {415, "Unsupported Media Type"},
    {416, "Requested Range Not Satisfiable"},
    {417, "Expectation Failed"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Timeout"},
    {505, "HTTP Version Not Supported"},
}};

// The Windows error codes that IIS writes into sc-win32-status most often, with the system's
// usual wording.
constexpr std::array<CodeText, 32> kWindowsErrorTexts = {{
    {1, "Incorrect function."},
    {2, "The system cannot find the file specified."},
    {3, "The system cannot find the path specified."},
    {5, "Access is denied."},
    {6, "The handle is invalid."},
    {8, "Not enough memory resources are available to process this command."},
    {13, "The data is invalid."},
    {32, "The process cannot access the file because it is being used by another process."},
    {50, "The request is not supported."},
    {52, "You were not connected because a duplicate name exists on the network."},
    {53, "The network path was not found."},
    {59, "An unexpected network error occurred."},
    {64, "The specified network name is no longer available."},
    {67, "The network name cannot be found."},
    {87, "The parameter is incorrect."},
    {121, "The semaphore timeout period has expired."},
    {122, "The data area passed to a system call is too small."},
    {123, "The filename, directory name, or volume label syntax is incorrect."},
    {206, "The filename or extension is too long."},
    {234, "More data is available."},
    {995,
     "The I/O operation has been aborted because of either a thread exit or an application "
     "request."},
    {997, "Overlapped I/O operation is in progress."},
    {1236, "The network connection was aborted by the local system."},
    {1322, "This operation would make the account a member of an unknown group."},
    {1326, "The user name or password is incorrect."},
    {1460, "This operation returned because the timeout period expired."},
    {10004, "A blocking operation was interrupted by a call to WSACancelBlockingCall."},
    {10053, "An established connection was aborted by the software in your host machine."},
    {10054, "An existing connection was forcibly closed by the remote host."},
    {10060,
     "A connection attempt failed because the connected party did not properly respond "
     "after a period of time, or established connection failed because connected host has "
     "failed to respond."},
    {10061, "No connection could be made because the target machine actively refused it."},
    {10065, "A socket operation was attempted to an unreachable host."},
}};

// The size is a template parameter so that tables of different length share one search. The result
// points to a string literal, so callers may keep it without copying.
template <std::size_t N>
const char* FindText(const std::array<CodeText, N>& table, int32_t code) {
  for (const CodeText& entry : table) {
    if (entry.code == code) return entry.text;
  }
  return nullptr;
}

}  // namespace

// The two ranges join without a gap: 417 gives 117 and 500 gives 118. For example 404 gives 104
// and 503 gives 121.
int32_t StatusCodeToIndex(int32_t status) {
  if (status >= 400 && status <= 417) return status - 300;
  if (status >= 500 && status <= 505) return status - 382;
  // Statuses such as 200, 418 or 506 all share this index, so the original status cannot be
  // recovered: IndexToStatusCode(124) gives 0.
  return 124;
}

int32_t IndexToStatusCode(int32_t index) {
  if (index >= 100 && index <= 117) return index + 300;
  if (index >= 118 && index <= 123) return index + 382;
  // The older indexes lie below 100 and so cannot collide with the current ones: 4 and 104 both
  // give 404, 20 and 120 both give 502. Converting such a status back with StatusCodeToIndex
  // yields the current index, not the older one.
  if (index >= 0 && index <= 17) return index + 400;
  if (index >= 18 && index <= 23) return index + 482;
  return 0;
}

const char* GetStatusCodeEnglishText(int32_t status) { return FindText(kStatusTexts, status); }

std::string GetStatusCodeText(int32_t status, const SectionTranslator* translator) {
  const char* english = GetStatusCodeEnglishText(status);
  // Both a null pointer and an empty std::function count as no translator; calling an empty one
  // would throw std::bad_function_call.
  if (translator == nullptr || !*translator) return english != nullptr ? english : "Unknown";
  const std::string key = english != nullptr ? std::to_string(status) : std::string("Unknown");
  // The empty fallback makes a missing entry come back as empty text, which lets the search go on
  // to the next section. With the English text here, "HTTP Errors" would never be reached.
  std::string text = (*translator)("HTTP Status Codes", key, "");
  if (!text.empty()) return text;
  if (english != nullptr) {
    text = (*translator)("HTTP Errors", key, english);
    return text.empty() ? english : text;
  }
  // Reached only for a status outside the table, whose key was already "Unknown" above. The last
  // check keeps the result from being empty even if the translator returns nothing.
  text = (*translator)("Report", "Unknown", "Unknown");
  return text.empty() ? "Unknown" : text;
}

// Code 0 has no entry either, so it gives "Unknown" too.
std::string GetWindowsErrorText(int32_t code) {
  const char* text = FindText(kWindowsErrorTexts, code);
  return text != nullptr ? text : "Unknown";
}

}  // namespace qvx

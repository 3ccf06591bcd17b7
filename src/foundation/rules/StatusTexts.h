// Texts of HTTP status codes and of the Windows error codes IIS logs, and the compact index
// under which report keys carry a failed request's status. Pure functions; safe on any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace qvx {

// 400..417 give status - 300 (100..117), 500..505 give status - 382 (118..123), every other
// status 124.
int32_t StatusCodeToIndex(int32_t status);
// The reverse: 100..117 and 118..123 as above; the older indexes 0..17 give index + 400 and
// 18..23 give index + 482; any other index 0.
int32_t IndexToStatusCode(int32_t index);

// The English text of an HTTP status, or null when the status has none.
const char* GetStatusCodeEnglishText(int32_t status);

// Looks a key up in a section of the report language; fallback when the language has no entry
// (an empty fallback asks whether there is one).
using SectionTranslator = std::function<std::string(std::string_view section, std::string_view key,
                                                    std::string_view fallback)>;

// The text a report shows for a status. Without a translator: the English text, "Unknown" for a
// status without one. With one: its "HTTP Status Codes" entry for the decimal status (for a
// status without text, for "Unknown") when not empty; else the "HTTP Errors" entry with the
// English text as fallback, or the "Report" entry of "Unknown" for a status without text.
std::string GetStatusCodeText(int32_t status, const SectionTranslator* translator);

// The message of a Windows error code as IIS logs it (sc-win32-status), from a table of the
// codes seen most in IIS logs; "Unknown" for any other code.
std::string GetWindowsErrorText(int32_t code);

}  // namespace qvx

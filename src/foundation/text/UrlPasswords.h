// Hiding the passwords of URLs in texts shown to users or written to logs. Stateless and safe
// to call from any thread.
#pragma once

#include <string>
#include <string_view>

namespace qvx {

// The text with the password of every URL in it ("scheme://user:password@host...") replaced by
// "***", so that a log location with credentials can be named in a message, a progress text
// or an activity-log record. The user name and everything else stay as they are. A URL's
// authority ends at '/', '?', '#', ';', '"', a blank or a control byte; its password runs from
// the first ':' of the user part to the last '@' of the authority (so an '@' inside a password
// is hidden too).
std::string HideUrlPasswords(std::string_view text);

}  // namespace qvx

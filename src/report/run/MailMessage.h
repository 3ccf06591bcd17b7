// The e-mail message of a mailed report, written by our own writer for both routes (the SMTP
// client and the local mail system): the recipient list, the header texts and the MIME message
// with a streamed base64 attachment. Pure functions and one file writer; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qvx {

struct MailRecipient {
  std::string name;     // display name, as typed (quotes around it stay)
  std::string address;  // empty when the item named none
};

// Splits text at every ',' and ';' and appends one recipient per item that is not empty
// before trimming. With '<': the name is the text before the first '<', the address the text
// up to the first '>' after it (empty without one). Without '<': the address is the whole item.
// Both are trimmed of blanks; an empty name takes the address.
void ParseMailRecipients(std::string_view text, std::vector<MailRecipient>& to);

// An address that can stand in an envelope and a header as it is: not empty, and no blank,
// control character or any of < > ( ) , ; : " [ ] backslash.
bool IsUsableMailAddress(std::string_view address);

// The text with every CR and LF turned into a blank, so it stays one header line.
std::string FlattenHeaderValue(std::string_view text);

// A header text: as it is when plain ASCII, else RFC 2047 encoded words (UTF-8, base64) of at
// most 75 characters, folded with lineEnd + blank.
std::string EncodeHeaderText(std::string_view text, std::string_view lineEnd);

// `"name" <address>` ('"' and '\' escaped; an empty name gives `"" <address>`); a non-ASCII
// name as encoded words. Quotes around the name are dropped first.
std::string FormatMailbox(std::string_view name, std::string_view address,
                          std::string_view lineEnd);

// The expected size of a message whose attachment has attachmentSize bytes: s + s*2/72 + 200
// with s = size*4/3 (the base64 size, a line break every 72 characters, 200 header bytes).
int64_t EstimateMailBytes(int64_t attachmentSize);

struct MailMessage {
  bool withFrom = true;  // false: no From header (the local mail system sends as the user)
  std::string fromName;
  std::string fromAddress;
  std::string replyTo;            // no Reply-To header when empty
  std::vector<MailRecipient> to;  // only recipients with a usable address are written
  std::string subject;
  std::string body;            // UTF-8; any line ends
  std::string attachmentPath;  // empty: no attachment
  std::string attachmentName;  // the file name the recipient sees
  std::string attachmentType;  // "application/zip", ...
  std::string lineEnd = "\r\n";
};

// Writes message into a new file at path (an existing file or link there fails the write). Every
// header value loses CR and LF; the attachment is read and encoded piece by piece. False with error
// set when a file cannot be read or written; the file is removed then.
bool WriteMailMessage(const MailMessage& message, const std::string& path, std::string& error);

}  // namespace qvx

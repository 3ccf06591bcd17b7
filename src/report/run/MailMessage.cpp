/*
 * Parses recipient lists, encodes header texts and writes a complete MIME message to a new file.
 * WriteMailMessage builds the headers and the body in one string, using the encoders above it, and
 * writes that string first. An attachment then follows in base64 chunks, so its size does not
 * decide how much memory is used. The message's lineEnd is handed to every step that breaks lines,
 * so headers, body and attachment agree. On failure after the file was created, it is removed
 * again.
 */
#include "report/run/MailMessage.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "platform/Guid.h"

namespace qvx {
namespace {

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// 57 bytes are 19 groups of three. Being a multiple of three, a full line needs no padding, so '='
// can appear only at the end of the data.
constexpr std::size_t kLineBytes = 57;     // 76 base64 characters a line
// The frame "=?UTF-8?B?" and "?=" takes 12 characters, so a full word is 72 long and stays below
// the limit of 75.
constexpr std::size_t kMaxWordBytes = 45;  // 60 base64 characters within a 75-character word
// The longest line, without its line end, that Internet mail allows; a longer body line makes
// BodyPart choose base64.
constexpr std::size_t kMaxLineLength = 998;

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

bool IsAscii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// Pads at the end of every call, so data split over several calls must be cut at multiples of
// three bytes, except for the last piece. The single byte "M" (0x4D) gives the indexes 19 and 16
// and becomes "TQ==".
void AppendBase64(std::string& out, const unsigned char* data, std::size_t size) {
  std::size_t i = 0;
  for (; i + 3 <= size; i += 3) {
    const uint32_t v = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
    out += kBase64[(v >> 18) & 63];
    out += kBase64[(v >> 12) & 63];
    out += kBase64[(v >> 6) & 63];
    out += kBase64[v & 63];
  }
  // One byte left over gives two characters and "==", two bytes give three characters and "=".
  if (i < size) {
    const uint32_t v = (data[i] << 16) | (i + 1 < size ? data[i + 1] << 8 : 0);
    out += kBase64[(v >> 18) & 63];
    out += kBase64[(v >> 12) & 63];
    out += i + 1 < size ? kBase64[(v >> 6) & 63] : '=';
    out += '=';
  }
}

// Appends data as base64 lines of 76 characters, each ended by lineEnd.
void AppendBase64Lines(std::string& out, const unsigned char* data, std::size_t size,
                       std::string_view lineEnd) {
  for (std::size_t i = 0; i < size; i += kLineBytes) {
    AppendBase64(out, data + i, std::min(kLineBytes, size - i));
    out += lineEnd;
  }
}

// The length of the UTF-8 sequence that starts with lead (1 for a stray byte).
std::size_t SequenceLength(unsigned char lead) {
  if (lead >= 0xF0 && lead < 0xF8) return 4;
  // Bytes from 0xF8 up get here too and count as stray bytes of length 1.
  if (lead >= 0xE0) return lead < 0xF0 ? 3 : 1;
  if (lead >= 0xC0) return 2;
  return 1;
}

// Quotes a plain value as it is and percent-encodes any other. A quote or backslash also leads to
// the encoded form, so the quoted form needs no escaping: a"b becomes name*=UTF-8''a%22b.
std::string EncodeParameter(std::string_view name, std::string_view value) {
  bool plain = IsAscii(value);
  for (char c : value) {
    if (c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20) plain = false;
  }
  if (plain) return std::string(name) + "=\"" + std::string(value) + "\"";
  // RFC 2231: charset, empty language, percent-encoded bytes.
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = std::string(name) + "*=UTF-8''";
  for (char ch : value) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '.' || c == '_' || c == '~') {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// Gives two digits for each byte, so RandomHex(16) is 32 characters long.
std::string RandomHex(std::size_t bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::vector<unsigned char> random(bytes);
  platform::FillRandomBytes(random.data(), random.size());
  std::string out;
  for (unsigned char b : random) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

// "Thu, 17 Dec 2026 21:46:53 +0100" in local time, independent of the locale.
std::string MailDate() {
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // Minutes east of UTC. The sign is taken off before the division, as otherwise it would show up
  // in both number parts: -12600 seconds become -210 minutes, then '-' with 210, printed as -0330.
  long offset = local.tm_gmtoff / 60;
  const char sign = offset < 0 ? '-' : '+';
  if (offset < 0) offset = -offset;
  char text[64];
  std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d %c%02ld%02ld",
                kDays[local.tm_wday % 7], local.tm_mday, kMonths[local.tm_mon % 12],
                local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec, sign, offset / 60,
                offset % 60);
  return text;
}

// The body with its line ends made lineEnd; base64 when it is not plain short-lined ASCII.
std::string BodyPart(std::string_view body, std::string_view lineEnd, std::string& encoding) {
  // Line ends are collected as CRLF first, whatever lineEnd is, and adapted only once the encoding
  // is known.
  std::string text;
  std::size_t lineLength = 0;
  bool plain = IsAscii(body);
  for (std::size_t i = 0; i < body.size(); ++i) {
    const char c = body[i];
    if (c == '\r' || c == '\n') {
      // A CRLF pair is one line end, while a CR or LF on its own counts as one too: "a\rb\nc\r\n"
      // has three lines.
      if (c == '\r' && i + 1 < body.size() && body[i + 1] == '\n') ++i;
      text += "\r\n";
      lineLength = 0;
      continue;
    }
    if (c == '\0') plain = false;
    text += c;
    if (++lineLength > kMaxLineLength) plain = false;
  }
  if (plain) {
    encoding = "7bit";
    // Any lineEnd other than CRLF is treated as a bare LF, which is reached by dropping the CRs.
    // No other CR can be in text, because the loop above turned each one into a line end.
    if (lineEnd == "\r\n") return text;
    std::string out;
    for (char c : text) {
      if (c != '\r') out += c;
    }
    return out;
  }
  encoding = "base64";
  std::string out;
  // The encoded text keeps its CRLF line ends; lineEnd only separates the base64 lines.
  AppendBase64Lines(out, reinterpret_cast<const unsigned char*>(text.data()), text.size(), lineEnd);
  return out;
}

class CMessageFile {
 public:
  // O_EXCL makes the open fail when something already has this name, so a successful open means
  // the file is ours to delete later. Mode 0600 lets only the owner read the mail.
  explicit CMessageFile(const std::string& path)
      : m_fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)) {}
  ~CMessageFile() {
    if (m_fd >= 0) ::close(m_fd);
  }
  bool IsOpen() const { return m_fd >= 0; }
  // write() may take only part of the text, so the loop goes on with the rest and repeats a call
  // interrupted by a signal. Empty text succeeds without a call.
  bool Write(std::string_view text) {
    while (!text.empty()) {
      const ssize_t n = ::write(m_fd, text.data(), text.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
  bool Close() {
    const int fd = m_fd;
    // Cleared before closing so the destructor does not close the same number again, even when
    // close() reports an error.
    m_fd = -1;
    return ::close(fd) == 0;
  }

 private:
  int m_fd;
};

bool WriteAttachment(CMessageFile& file, const std::string& path, std::string_view lineEnd,
                     std::string& error) {
  const int in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    error = "Cannot open file " + path + ": " + std::strerror(errno);
    return false;
  }
  // Holds 1024 whole lines, 58368 bytes, so a full buffer encodes without padding or a short line
  // in the middle of the attachment.
  std::vector<unsigned char> buffer(kLineBytes * 1024);
  std::size_t filled = 0;
  std::string out;
  bool ok = true;
  for (;;) {
    const ssize_t n = ::read(in, buffer.data() + filled, buffer.size() - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = "Cannot read file " + path + ": " + std::strerror(errno);
      ok = false;
      break;
    }
    filled += static_cast<std::size_t>(n);
    // Reads on until the buffer is full or the file ends. Encoding after a short read would put
    // padding in the middle of the data.
    if (n > 0 && filled < buffer.size()) continue;
    out.clear();
    AppendBase64Lines(out, buffer.data(), filled, lineEnd);
    if (!file.Write(out)) {
      error = std::string("Cannot write the message: ") + std::strerror(errno);
      ok = false;
      break;
    }
    // Also keeps the next read's size above zero, so that a result of 0 can only mean the end of
    // the file.
    filled = 0;
    if (n == 0) break;
  }
  ::close(in);
  return ok;
}

}  // namespace

void ParseMailRecipients(std::string_view text, std::vector<MailRecipient>& to) {
  std::size_t start = 0;
  // start may equal the size, after a trailing separator or for empty text; that gives one empty
  // item, which is skipped. After the last item, start is past the size and the loop ends.
  while (start <= text.size()) {
    std::size_t end = text.find_first_of(",;", start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view item = text.substr(start, end - start);
    start = end + 1;
    // Tested before trimming, so an item made of blanks still adds a recipient, with an empty name
    // and address.
    if (item.empty()) continue;
    MailRecipient recipient;
    const std::size_t open = item.find('<');
    if (open != std::string_view::npos) {
      recipient.name = std::string(TrimBlanks(item.substr(0, open)));
      const std::size_t close = item.find('>');
      if (close != std::string_view::npos && close > open) {
        recipient.address = std::string(TrimBlanks(item.substr(open + 1, close - open - 1)));
      }
    } else {
      recipient.address = std::string(TrimBlanks(item));
    }
    if (recipient.name.empty()) recipient.name = recipient.address;
    to.push_back(std::move(recipient));
  }
}

bool IsUsableMailAddress(std::string_view address) {
  if (address.empty()) return false;
  for (char ch : address) {
    const auto c = static_cast<unsigned char>(ch);
    // The range test comes first and catches a NUL, which strchr would otherwise find as the end
    // of its list. Bytes from 0x80 up are accepted.
    if (c <= 0x20 || c == 0x7F || std::strchr("<>(),;:\"[]\\", ch) != nullptr) return false;
  }
  return true;
}

std::string FlattenHeaderValue(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return out;
}

std::string EncodeHeaderText(std::string_view text, std::string_view lineEnd) {
  const std::string flat = FlattenHeaderValue(text);
  if (IsAscii(flat)) return flat;
  std::string out;
  std::size_t i = 0;
  while (i < flat.size()) {
    // Whole UTF-8 sequences only, so each word decodes on its own.
    std::size_t end = i;
    while (end < flat.size()) {
      const std::size_t length = SequenceLength(static_cast<unsigned char>(flat[end]));
      // Ends the word before a sequence that would not fit: after 44 bytes, a two-byte character
      // would make 46, so the word stops at 44. The test end > i makes each word take at least one
      // sequence, so the loop moves on.
      if (end + length - i > kMaxWordBytes && end > i) break;
      // A sequence cut off by the end of the text is limited to the bytes that are there.
      end = std::min(flat.size(), end + length);
    }
    // Readers drop the white space between neighbouring encoded words, so the fold adds no blank
    // to the decoded text.
    if (!out.empty()) {
      out += lineEnd;
      out += ' ';
    }
    out += "=?UTF-8?B?";
    AppendBase64(out, reinterpret_cast<const unsigned char*>(flat.data() + i), end - i);
    out += "?=";
    i = end;
  }
  return out;
}

std::string FormatMailbox(std::string_view name, std::string_view address,
                          std::string_view lineEnd) {
  std::string plain = FlattenHeaderValue(name);
  // The size test keeps a lone quote from counting as both the opening and the closing one.
  if (plain.size() >= 2 && plain.front() == '"' && plain.back() == '"') {
    plain = plain.substr(1, plain.size() - 2);
  }
  std::string shown;
  if (IsAscii(plain)) {
    shown = "\"";
    for (char c : plain) {
      if (c == '"' || c == '\\') shown += '\\';
      shown += c;
    }
    shown += '"';
  } else {
    shown = EncodeHeaderText(plain, lineEnd);
  }
  return shown + " <" + FlattenHeaderValue(address) + ">";
}

int64_t EstimateMailBytes(int64_t attachmentSize) {
  // For 54000 bytes s is 72000, the line breaks add 2000 and the headers 200, which makes 74200.
  const int64_t s = attachmentSize * 4 / 3;
  return s + s * 2 / 72 + 200;
}

bool WriteMailMessage(const MailMessage& message, const std::string& path, std::string& error) {
  // Created before anything is built. When this fails, the return skips the removal below, so a
  // file that was already there is kept.
  CMessageFile file(path);
  if (!file.IsOpen()) {
    error = "Cannot create file " + path + ": " + std::strerror(errno);
    return false;
  }
  const std::string_view nl = message.lineEnd;
  std::string head;
  const auto header = [&](std::string_view name, const std::string& value) {
    head += name;
    head += ": ";
    head += value;
    head += nl;
  };
  if (message.withFrom) header("From", FormatMailbox(message.fromName, message.fromAddress, nl));
  if (!message.replyTo.empty()) header("Reply-To", FlattenHeaderValue(message.replyTo));
  std::string to;
  for (const MailRecipient& recipient : message.to) {
    // A recipient without a usable address is left out and does not fail the whole message.
    if (!IsUsableMailAddress(recipient.address)) continue;
    if (!to.empty()) to += ", ";
    // ParseMailRecipients copies the address into an empty name; such a recipient is written as
    // the bare address, not twice.
    to += recipient.name.empty() || recipient.name == recipient.address
              ? recipient.address
              : FormatMailbox(recipient.name, recipient.address, nl);
  }
  header("To", to);
  header("Subject", EncodeHeaderText(message.subject, nl));
  header("Date", MailDate());
  // The part after the last '@' becomes the right side of the Message-ID. A sender without '@', or
  // with a blank or line break in that part, gets "localhost", so the header stays well formed.
  const std::size_t at = message.fromAddress.rfind('@');
  std::string domain = at == std::string::npos ? "" : message.fromAddress.substr(at + 1);
  if (!IsUsableMailAddress(domain)) domain = "localhost";
  header("Message-ID", "<" + RandomHex(16) + "@" + domain + ">");
  header("MIME-Version", "1.0");
  header("X-Mailer", "Quorvex");

  std::string encoding;
  // Has to run before the content headers are written, because it decides the transfer encoding
  // they name.
  const std::string body = BodyPart(message.body, nl, encoding);
  bool ok = true;
  if (message.attachmentPath.empty()) {
    header("Content-Type", "text/plain; charset=UTF-8");
    header("Content-Transfer-Encoding", encoding);
    // The empty line ends the headers; what follows is the body.
    head += nl;
    ok = file.Write(head) && file.Write(body);
  } else {
    // '_' is not a base64 character, so no line of the encoded attachment can match the boundary,
    // and the random digits keep it apart from the body text. The '=' in it is why the header puts
    // it in quotes.
    const std::string boundary = "=_quorvex_" + RandomHex(12);
    header("Content-Type", "multipart/mixed; boundary=\"" + boundary + "\"");
    head += nl;
    head += "This is a message in MIME format.";
    head += nl;
    head += nl;
    head += "--" + boundary;
    head += nl;
    header("Content-Type", "text/plain; charset=UTF-8");
    header("Content-Transfer-Encoding", encoding);
    head += nl;
    head += body;
    head += nl;  // belongs to the boundary line, so a body's own last line end stays
    head += "--" + boundary;
    head += nl;
    const std::string name = FlattenHeaderValue(message.attachmentName);
    header("Content-Type", message.attachmentType + "; " + EncodeParameter("name", name));
    header("Content-Transfer-Encoding", "base64");
    header("Content-Disposition", "attachment; " + EncodeParameter("filename", name));
    head += nl;
    // The head must be in the file before the attachment is streamed after it. WriteAttachment
    // sets error itself, while a failed write of the head leaves it to the general text below.
    ok = file.Write(head) && WriteAttachment(file, message.attachmentPath, nl, error);
    if (ok) {
      // The attachment's last base64 line brought its own line end, so this starts on a new line.
      // The two dashes after the boundary mark the end of the last part.
      const std::string tail = "--" + boundary + "--" + std::string(nl);
      ok = file.Write(tail);
    }
  }
  // Closed on every path, and a failed close counts as a failed message, since the system may
  // report a write error only then.
  if (!file.Close()) ok = false;
  if (!ok) {
    // A text set by WriteAttachment is more exact and is kept. Callers should pass error in empty,
    // as older text would be kept as well.
    if (error.empty()) error = std::string("Cannot write the message: ") + std::strerror(errno);
    std::remove(path.c_str());
  }
  return ok;
}

}  // namespace qvx

/*
 * Runs an FTP session through one libcurl handle and turns LIST answers into entries. The client
 * keeps host, port and current remote folder, builds each request's URL from them, sets the
 * options that vary and hands over to the transfer object, which also keeps the last error.
 * Options persist on the handle, so a method that moves data must undo the no-body setting left by
 * log-on, folder changes and commands. Server and credentials come first, then Logon, which checks
 * host and port and takes over the server's starting folder. The listing parsers use no client
 * state.
 */
#include "platform/net/FtpClient.h"

#include <charconv>

#include "platform/net/CurlTransfer.h"

namespace qvx::platform {

namespace {

bool IsDigits(std::string_view text, std::size_t minLength, std::size_t maxLength) {
  if (text.size() < minLength || text.size() > maxLength) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Digits are checked first because from_chars would also take a leading minus sign. Nineteen
// digits can still exceed int64_t: 9223372036854775807 parses, while 9999999999999999999 gives an
// out-of-range error and leaves size untouched.
bool ParseSize(std::string_view text, int64_t& size) {
  if (!IsDigits(text, 1, 19)) return false;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), size);
  return error == std::errc() && end == text.data() + text.size();
}

bool IsMonthName(std::string_view text) {
  static constexpr std::string_view kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                                 "jul", "aug", "sep", "oct", "nov", "dec"};
  if (text.size() != 3) return false;
  std::string lower;
  for (char c : text) lower += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  for (std::string_view month : kMonths) {
    if (lower == month) return true;
  }
  return false;
}

// "02:07" or a year.
bool IsTimeOrYear(std::string_view text) {
  if (IsDigits(text, 4, 4)) return true;
  std::size_t colon = text.find(':');
  return colon != std::string_view::npos && IsDigits(text.substr(0, colon), 1, 2) &&
         IsDigits(text.substr(colon + 1), 2, 2);
}

// "12-17-26" or "12-17-2026".
bool IsDosDate(std::string_view text) {
  // The length test comes first: it keeps indexes 2 and 5 and the substr at 6 inside the text.
  return text.size() >= 8 && IsDigits(text.substr(0, 2), 2, 2) && text[2] == '-' &&
         IsDigits(text.substr(3, 2), 2, 2) && text[5] == '-' && IsDigits(text.substr(6), 2, 4);
}

// "02:07AM", "14:07".
bool IsDosTime(std::string_view text) {
  if (text.ends_with("AM") || text.ends_with("PM") || text.ends_with("am") ||
      text.ends_with("pm")) {
    text.remove_suffix(2);
  }
  // IsTimeOrYear also takes a bare year, so the colon is asked for separately: "02:07" passes,
  // "2026" does not.
  return IsTimeOrYear(text) && text.find(':') != std::string_view::npos;
}

// The text is a view into the split line and lives only as long as that line's characters. The
// offset lets a parser cut the file name from the line itself, blanks included.
struct Word {
  std::string_view text;
  std::size_t end;  // offset just past the word in the line
};

// Runs of blanks and tabs count as one separator, so no word is empty. After maxWords words the
// rest of the line stays unsplit.
std::vector<Word> SplitWords(std::string_view line, std::size_t maxWords) {
  std::vector<Word> words;
  std::size_t i = 0;
  while (i < line.size() && words.size() < maxWords) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= line.size()) break;
    std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    words.push_back({line.substr(start, i - start), i});
  }
  return words;
}

// Looks for month, day and time in a row and works outwards from them. In "-rw-r--r-- 1 u g 1234
// Dec 17 02:07 my log" the month is word 5 (counted from 0), so word 4 gives the size 1234 and the
// name starts one blank after word 7. A false return may leave entry partly filled.
bool ParseUnixLine(std::string_view line, FtpListEntry& entry) {
  if (line.empty() || (line[0] != '-' && line[0] != 'd' && line[0] != 'l')) return false;
  std::vector<Word> words = SplitWords(line, 12);
  // The size is the number just before the month: owner or group may be missing.
  for (std::size_t i = 2; i + 2 < words.size(); ++i) {
    if (!IsMonthName(words[i].text) || !IsDigits(words[i + 1].text, 1, 2) ||
        !IsTimeOrYear(words[i + 2].text)) {
      continue;
    }
    if (!ParseSize(words[i - 1].text, entry.fileSize)) return false;
    std::size_t nameStart = words[i + 2].end + 1;  // one blank separates time and name
    if (nameStart >= line.size()) return false;
    // Cut from the line, not from the words, so blanks inside or at the start of a name survive.
    std::string_view name = line.substr(nameStart);
    entry.isFolder = line[0] == 'd';
    if (line[0] == 'l') {
      std::size_t arrow = name.find(" -> ");
      if (arrow != std::string_view::npos) name = name.substr(0, arrow);
    }
    entry.fileName = std::string(name);
    entry.fileTime = std::string(words[i].text) + ' ' + std::string(words[i + 1].text) + ' ' +
                     std::string(words[i + 2].text);
    return true;
  }
  return false;
}

// Needs just three words: date, time and either "<DIR>" or a size. "12-17-26  02:07AM  1234  my
// log.txt" gives the size 1234 and the name "my log.txt".
bool ParseDosLine(std::string_view line, FtpListEntry& entry) {
  std::vector<Word> words = SplitWords(line, 3);
  if (words.size() < 3 || !IsDosDate(words[0].text) || !IsDosTime(words[1].text)) return false;
  if (words[2].text == "<DIR>") {
    entry.isFolder = true;
    entry.fileSize = 0;
  } else if (ParseSize(words[2].text, entry.fileSize)) {
    entry.isFolder = false;
  } else {
    return false;
  }
  std::size_t nameStart = words[2].end;
  // All blanks before the name are skipped here, while ParseUnixLine drops exactly one.
  while (nameStart < line.size() && (line[nameStart] == ' ' || line[nameStart] == '\t')) {
    ++nameStart;
  }
  if (nameStart >= line.size()) return false;
  entry.fileName = std::string(line.substr(nameStart));
  entry.fileTime = std::string(words[0].text) + ' ' + std::string(words[1].text);
  return true;
}

// The host is joined into the URL as plain text, so characters such as '/', '@' or '%', which
// would change how the URL is split, are refused. Colons and brackets are allowed for IPv6
// addresses.
bool IsValidHost(std::string_view host) {
  if (host.empty()) return false;
  for (char c : host) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
              c == '.' || c == '-' || c == '_' || c == ':' || c == '[' || c == ']';
    if (!ok) return false;
  }
  return true;
}

// A binary transfer between url and the body's local file.
bool PerformBinary(net_detail::CCurlTransfer& transfer, const std::string& url,
                   net_detail::CCurlTransfer::Body& body) {
  CURL* curl = transfer.Handle();
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  // Logon, SetRemoteFolder and SendCommand leave this at 1 on the shared handle; without the reset
  // no file data would move.
  curl_easy_setopt(curl, CURLOPT_NOBODY, 0L);
  curl_easy_setopt(curl, CURLOPT_TRANSFERTEXT, 0L);
  return transfer.Perform(body);
}

}  // namespace

// Takes lines off the front of the view and offers each to the Unix parser, then to the DOS one.
// No line fits both: the first wants '-', 'd' or 'l' at the start, the second a date as first
// word.
std::vector<FtpListEntry> ParseFtpListing(std::string_view listing) {
  std::vector<FtpListEntry> entries;
  while (!listing.empty()) {
    std::size_t lineEnd = listing.find('\n');
    std::string_view line = listing.substr(0, lineEnd);
    // A last line without a line feed is still read: substr(0, npos) took all of it, and the empty
    // view then ends the loop.
    listing = lineEnd == std::string_view::npos ? std::string_view() : listing.substr(lineEnd + 1);
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    FtpListEntry entry;
    if (!ParseUnixLine(line, entry) && !ParseDosLine(line, entry)) continue;
    if (entry.fileName == "." || entry.fileName == "..") continue;
    entries.push_back(std::move(entry));
  }
  return entries;
}

CFtpClient::CFtpClient(const std::atomic<bool>* cancel)
    : m_transfer(std::make_unique<net_detail::CCurlTransfer>(cancel)) {
  CURL* curl = m_transfer->Handle();
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "ftp");
  // One CWD with the whole folder, then the command: folders given from the root stay exact.
  curl_easy_setopt(curl, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_SINGLECWD));
  curl_easy_setopt(curl, CURLOPT_FTPPORT, nullptr);
}

CFtpClient::~CFtpClient() = default;

void CFtpClient::SetServer(const std::string& host, int32_t port) {
  m_host = host;
  m_port = port;
}

void CFtpClient::SetCredentials(const std::string& userName, const std::string& password) {
  curl_easy_setopt(m_transfer->Handle(), CURLOPT_USERNAME, userName.c_str());
  curl_easy_setopt(m_transfer->Handle(), CURLOPT_PASSWORD, password.c_str());
}

void CFtpClient::SetPassive(bool passive) {
  // "-": active mode on the address of the control connection.
  curl_easy_setopt(m_transfer->Handle(), CURLOPT_FTPPORT, passive ? nullptr : "-");
}

std::string CFtpClient::ServerUrl() const {
  bool ipv6 = m_host.find(':') != std::string::npos && m_host.front() != '[';
  return "ftp://" + (ipv6 ? "[" + m_host + "]" : m_host) + ':' + std::to_string(m_port) + '/';
}

std::string CFtpClient::MakeUrl(const std::string& absolutePath) const {
  std::string url = ServerUrl();
  // "%2F" makes the path start at the server's root instead of the log-on folder.
  std::string_view path = absolutePath;
  // "%2F" already stands for the root slash, so the path's own first slash is dropped.
  if (!path.empty() && path.front() == '/') path.remove_prefix(1);
  url += "%2F" + net_detail::EncodeUrlPath(path);
  return url;
}

// Plain joining works because m_remoteFolder always ends with '/': below "/pub/", "logs" becomes
// "/pub/logs" and an empty path gives "/pub/" itself. Parts such as ".." are passed on unresolved.
std::string CFtpClient::MakeAbsolute(const std::string& path) const {
  if (!path.empty() && path.front() == '/') return path;
  return m_remoteFolder + path;
}

// A request without a body is enough to make libcurl connect and log on. On failure m_remoteFolder
// keeps its earlier value.
bool CFtpClient::Logon() {
  if (!IsValidHost(m_host) || m_port <= 0 || m_port > 65535) {
    m_transfer->SetLastError("Invalid server name or port");
    return false;
  }
  CURL* curl = m_transfer->Handle();
  std::string url = ServerUrl();  // no folder: the server's own start folder
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  if (!m_transfer->Perform({})) return false;
  const char* entryPath = nullptr;
  curl_easy_getinfo(curl, CURLINFO_FTP_ENTRY_PATH, &entryPath);
  // The path belongs to the handle, so its text is copied. A missing or non-absolute one becomes
  // "/"; "/home/u" gets its closing slash in the next step.
  m_remoteFolder = entryPath != nullptr && entryPath[0] == '/' ? entryPath : "/";
  if (m_remoteFolder.back() != '/') m_remoteFolder += '/';
  return true;
}

// The closing '/' makes libcurl treat the whole path as a folder to enter, so a folder the server
// refuses fails the request before m_remoteFolder is touched.
bool CFtpClient::SetRemoteFolder(const std::string& folder) {
  std::string target = MakeAbsolute(folder);
  if (target.empty() || target.back() != '/') target += '/';
  CURL* curl = m_transfer->Handle();
  std::string url = MakeUrl(target);
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  if (!m_transfer->Perform({})) return false;
  m_remoteFolder = target;
  return true;
}

bool CFtpClient::ListFolder(std::vector<FtpListEntry>& entries) {
  return ListFolder(m_remoteFolder, entries);
}

// entries is emptied before anything can fail, so a false return never leaves an older listing in
// it.
bool CFtpClient::ListFolder(const std::string& folder, std::vector<FtpListEntry>& entries) {
  entries.clear();
  CURL* curl = m_transfer->Handle();
  std::string target = MakeAbsolute(folder);
  if (target.empty() || target.back() != '/') target += '/';
  std::string url = MakeUrl(target);
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_NOBODY, 0L);
  // 0 asks for the full LIST form; a names-only listing would lack the type, size and time that
  // ParseFtpListing needs.
  curl_easy_setopt(curl, CURLOPT_DIRLISTONLY, 0L);
  std::string listing;
  net_detail::CCurlTransfer::Body body;
  body.text = &listing;
  if (!m_transfer->Perform(body)) return false;
  entries = ParseFtpListing(listing);
  return true;
}

bool CFtpClient::Download(const std::string& remoteFile, const std::string& localPath,
                          ITransferEvents* events) {
  net_detail::CCurlTransfer::Body body;
  body.localPath = &localPath;
  body.events = events;
  return PerformBinary(*m_transfer, MakeUrl(MakeAbsolute(remoteFile)), body);
}

bool CFtpClient::Upload(const std::string& localPath, const std::string& remoteFile,
                        ITransferEvents* events) {
  net_detail::CCurlTransfer::Body body;
  body.uploadPath = &localPath;
  body.events = events;
  return PerformBinary(*m_transfer, MakeUrl(MakeAbsolute(remoteFile)), body);
}

// Sends the command as a libcurl quote command; a server's refusal fails the request. NUL is
// refused as well, since c_str() would cut the command there, and the explicit length 3 keeps it
// in the search set.
bool CFtpClient::SendCommand(const std::string& verb, const std::string& path) {
  // A line break would end the command and start another one of the caller's making.
  if (path.empty() || path.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
    m_transfer->SetLastError("Invalid remote path");
    return false;
  }
  CURL* curl = m_transfer->Handle();
  const std::string command = verb + " " + path;
  // The list copies the command text, but libcurl does not copy the list, so it must live until
  // Perform has returned.
  curl_slist* commands = curl_slist_append(nullptr, command.c_str());
  if (commands == nullptr) {
    m_transfer->SetLastError("Out of memory");
    return false;
  }
  // The command runs before the (empty) request on the server's start folder.
  std::string url = ServerUrl();
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  curl_easy_setopt(curl, CURLOPT_QUOTE, commands);
  const bool ok = m_transfer->Perform({});
  // Cleared before the list is freed: the handle is used again, and the next request would
  // otherwise read released memory.
  curl_easy_setopt(curl, CURLOPT_QUOTE, nullptr);
  curl_slist_free_all(commands);
  return ok;
}

// Trailing slashes go, but a lone "/" stays: "logs//" below "/pub/" is sent as "MKD /pub/logs".
bool CFtpClient::MakeFolder(const std::string& folder) {
  std::string target = MakeAbsolute(folder);
  while (target.size() > 1 && target.back() == '/') target.pop_back();
  return SendCommand("MKD", target);
}

bool CFtpClient::DeleteFile(const std::string& remoteFile) {
  return SendCommand("DELE", MakeAbsolute(remoteFile));
}

const std::string& CFtpClient::GetLastError() const { return m_transfer->GetLastError(); }

// The last error can also hold local texts such as "Invalid remote path", so it is handed out only
// when the transfer reports a refusal.
std::string CFtpClient::GetRefusalReply() const {
  return m_transfer->WasRefused() ? m_transfer->GetLastError() : std::string();
}

}  // namespace qvx::platform

#include "loginput/LogReader.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>
#include <utility>

#include "foundation/text/TextUtils.h"
#include "loginput/ApacheLine.h"
#include "loginput/LogSource.h"

namespace qvx {
namespace {

// Length of the run of LF, CR and NUL bytes at the start of data (at most size). Eight bytes at
// a time, so long stretches of empty lines and zero bytes (sparse or zero-filled files) pass at
// memory speed: zeroBytes marks each byte of a word that is zero with its high bit, exactly
// (no carry crosses a byte), and a word continues the run when each byte is one of the three.
std::size_t LineEndRunLength(const char* data, std::size_t size) {
  constexpr uint64_t kOnes = 0x0101010101010101ULL;
  constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
  auto zeroBytes = [](uint64_t w) { return ~(((w & kLow7) + kLow7) | w | kLow7); };
  std::size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    uint64_t w = 0;
    std::memcpy(&w, data + i, 8);
    const uint64_t marked =
        zeroBytes(w) | zeroBytes(w ^ (kOnes * '\n')) | zeroBytes(w ^ (kOnes * '\r'));
    if (marked != ~kLow7) break;
  }
  while (i < size && (data[i] == '\n' || data[i] == '\r' || data[i] == '\0')) ++i;
  return i;
}

int32_t ClampToInt32(int64_t value) {
  return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// "&sid&page&" from "sid page": the names in lower case, each enclosed in '&'.
std::string BuildQueryParamList(std::string_view names) {
  while (!names.empty() && names.back() == ' ') names.remove_suffix(1);
  std::string list = "&";
  for (char c : names) list += c == ' ' ? '&' : ToLowerAscii(c);
  list += '&';
  return list;
}

void SetUpCleanup(const LogReaderSettings& s, UrlCleanupSettings& c) {
  const bool custom = s.customAnalysisSettings;
  const EffectiveAnalysisSettings e = GetEffectiveAnalysisSettings(custom, s.analysis, s.options);
  c.queryParameterMode = e.queryParameterMode;
  const int32_t mode = s.analysis.iShowFileQueryParameters;
  if (custom && (mode == 2 || mode == 4)) {
    c.queryParamList = BuildQueryParamList(s.analysis.stFileQueryParameters);
    c.hasQueryParamList = true;
  }
  if (custom && mode != 0) {
    const bool listed = c.queryParamList.find("&jsessionid&") != std::string::npos;
    c.keepSessionId = mode == 1 || (mode == 2 && listed) || (mode == 4 && !listed);
  } else {
    c.keepSessionId = !s.options.TruncateFileAfterQuestion;
  }
  c.lowerCaseQueries = e.lowerCaseQueries;
  c.fullLowerCaseRule = e.lowerCaseFileNames;
  c.restrictedLowerCaseRule = custom && s.analysis.iFileNamesCase == 2;
  c.iisLowerCaseUserNames = s.iisLowerCaseUserNames;
  c.useTrackingCode = s.useTrackingCode;
  c.trackingImagePath = s.trackingImagePath;
}

// Chooses the reader mode and the columns from the source's format.
void SetUpLogFormat(const LogFormat& format, LogParseState& st) {
  st.fileNameIncludesDomain = true;
  st.fieldSeparator = 0;
  st.autoFormat = false;
  switch (format.Format) {
    case LogFormat::kAuto:
      st.mode = kReaderModeAuto;
      st.SetColumns(BuiltinApacheColumns());
      st.autoFormat = true;
      break;
    case LogFormat::kApache:
      st.mode = kReaderModeApache;
      if (format.FormatSubType == LogFormat::kPresetAuto) {
        st.SetColumns(BuiltinApacheColumns());
        st.autoFormat = true;
      } else if (format.FormatSubType >= 1 && format.FormatSubType <= 5) {
        const LogFormat::ApacheFormat apache = format.GetApacheFormatString();
        st.SetColumns(ParseApacheLogFormat(apache.format));
        st.fieldSeparator = apache.fieldSeparator;
        st.fileNameIncludesDomain = apache.fileNameIncludesDomain;
      }
      break;
    case LogFormat::kIIS:
      st.mode = kReaderModeW3C;
      break;
    case LogFormat::kAmazonS3:
      st.mode = kReaderModeApache;
      st.SetColumns(ParseApacheLogFormat(kAmazonS3LogFormat));
      break;
    case LogFormat::kAmazonELB:
      st.mode = kReaderModeApache;
      st.SetColumns(ParseApacheLogFormat(kAmazonELBLogFormat));
      break;
    default:
      st.mode = kReaderModeAuto;
      break;
  }
}

}  // namespace

CLogReader::CLogReader(const LogReaderSettings& settings, const LogFormat& logFormat,
                       bool resolveHostNames, bool allTime, int32_t rangeStart, int32_t rangeEnd) {
  LogParseState& state = m_parser.state;
  m_parser.resolveHostNames = resolveHostNames;
  m_parser.dnsCache = settings.dnsCache;
  SetUpLogFormat(logFormat, state);
  m_parser.timeZone =
      GetHitTimeZone(settings.customAnalysisSettings, settings.analysis, settings.options);
  state.allTime = allTime;
  state.hitRangeStart = rangeStart;
  state.hitRangeEnd = rangeEnd;
  if (!allTime) {
    int64_t first = 0;
    int64_t last = 0;
    m_parser.timeZone.WidenToUtc(rangeStart, rangeEnd, first, last);
    state.rangeStart = ClampToInt32(first);
    state.rangeEnd = ClampToInt32(last);
  }
  SetUpCleanup(settings, state.cleanup);
}

CLogReader::~CLogReader() = default;

void CLogReader::OpenLogFile(const std::string& path, const std::string& zipEntryName,
                             int64_t resumeAfterLine) {
  m_resumeLine = resumeAfterLine;
  m_lineCount = 0;
  m_bytesConsumed = 0;
  m_blockStart = 0;
  m_percent = 0;
  m_bufferPos = m_bufferLast = -1;
  m_skippingTail = false;
  m_lastLineEnd = '\0';
  m_pendingError = nullptr;
  m_heldUnterminated = false;
  m_source.reset();
  m_source = OpenLogSource(path, zipEntryName);
  m_sourceSize = m_source->Size();
  if (m_blockBuffer == nullptr) m_blockBuffer = std::make_unique<char[]>(kBlockSize + 1);
}

void CLogReader::CloseLogFile() { m_source.reset(); }

bool CLogReader::ReadBlock() {
  if (m_bufferLast >= 0) m_blockStart += m_bufferLast + 1;
  m_bufferPos = 0;
  m_bufferLast = -1;
  if (m_source == nullptr) return false;
  if (m_pendingError) std::rethrow_exception(std::exchange(m_pendingError, nullptr));
  std::size_t got = 0;
  // Fill the block as far as the source gives; a short read is not the end. An error after
  // some bytes waits for the next block, so every line read before it is handed on.
  while (got < static_cast<std::size_t>(kBlockSize)) {
    std::size_t n = 0;
    try {
      n = m_source->Read(m_blockBuffer.get() + got, kBlockSize - got);
    } catch (...) {
      if (got == 0) throw;
      m_pendingError = std::current_exception();
      break;
    }
    if (n == 0) break;
    got += n;
  }
  m_bufferLast = static_cast<int32_t>(got) - 1;
  m_nextCR = m_nextNul = -1;
  m_bytesConsumed = m_source->Position();
  const int64_t p = m_bytesConsumed * 100 / (m_sourceSize > 0 ? m_sourceSize : 1);
  m_percent = static_cast<int32_t>(p > 100 ? 100 : p);
  return got > 0;
}

std::size_t CLogReader::FindLineEnd(const char* start, std::size_t limit) {
  // LF is searched on every call; CR and NUL are rare, so their next positions in the block are
  // remembered and searched again only once the reader has passed them.
  const void* lf = std::memchr(start, '\n', limit);
  std::size_t end = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - start) : limit;
  for (int32_t* next : {&m_nextCR, &m_nextNul}) {
    if (*next < m_bufferPos) {
      const char target = next == &m_nextCR ? '\r' : '\0';
      const char* from = m_blockBuffer.get() + m_bufferPos;
      const void* found =
          std::memchr(from, target, static_cast<std::size_t>(m_bufferLast - m_bufferPos + 1));
      *next = found ? m_bufferPos + static_cast<int32_t>(static_cast<const char*>(found) - from)
                    : m_bufferLast + 1;
    }
    const std::size_t at = static_cast<std::size_t>(*next - m_bufferPos);
    if (at < end) end = at;
  }
  return end;
}

bool CLogReader::ReadLine(std::string_view& line) {
  if (m_skippingTail) return FinishLongLine(line);
  std::size_t n = 0;  // bytes already copied into m_line
  bool copied = false;
  for (;;) {
    if (m_bufferPos > m_bufferLast || m_bufferLast < 0) {
      if (!ReadBlock()) {
        if (!copied || !TakeUnterminatedLine()) return false;
        line = std::string_view(m_line, n);
        return true;
      }
    }
    const char* start = m_blockBuffer.get() + m_bufferPos;
    const std::size_t available = static_cast<std::size_t>(m_bufferLast - m_bufferPos + 1);
    if (!copied && (*start == '\n' || *start == '\r' || *start == '\0')) {
      if (*start == '\n' && m_lastLineEnd == '\r') {
        // The LF of a CRLF pair whose CR ended the previous line.
        ++m_bufferPos;
        m_lastLineEnd = '\n';
        continue;
      }
      // Empty lines: the run of them in this block is dropped at once and handed on as one.
      m_bufferPos += static_cast<int32_t>(LineEndRunLength(start, available));
      m_lastLineEnd = m_blockBuffer[static_cast<std::size_t>(m_bufferPos) - 1];
      line = std::string_view(start, 0);
      return true;
    }
    const std::size_t room = kMaxLineLength - n;
    const std::size_t limit = available < room ? available : room;
    const std::size_t k = FindLineEnd(start, limit);
    if (k < limit) {
      m_lastLineEnd = start[k];
      m_bufferPos += static_cast<int32_t>(k + 1);
      if (!copied) {
        line = std::string_view(start, k);
      } else {
        std::memcpy(m_line + n, start, k);
        line = std::string_view(m_line, n + k);
      }
      return true;
    }
    // No line end within reach: the line is full, or it goes on in the next block.
    std::memcpy(m_line + n, start, k);
    n += k;
    copied = true;
    m_bufferPos += static_cast<int32_t>(k);
    if (n == kMaxLineLength) {
      // The rest of an over-long line is skipped, never parsed as a line of its own: its bytes
      // could otherwise forge hits or header lines.
      m_skippingTail = true;
      return FinishLongLine(line);
    }
  }
}

bool CLogReader::FinishLongLine(std::string_view& line) {
  switch (SkipToLineEnd()) {
    case SkipEnd::kPaused:
      line = std::string_view(m_line, 0);
      return true;
    case SkipEnd::kDataEnded:
      m_skippingTail = false;
      if (!TakeUnterminatedLine()) return false;
      break;
    case SkipEnd::kLineEnded:
      m_skippingTail = false;
      break;
  }
  line = std::string_view(m_line, kMaxLineLength);
  return true;
}

CLogReader::SkipEnd CLogReader::SkipToLineEnd() {
  const int64_t pauseAt = BytesScanned() + kPauseBytes;
  for (;;) {
    if (m_bufferPos > m_bufferLast || m_bufferLast < 0) {
      if (!ReadBlock()) return SkipEnd::kDataEnded;
    }
    const char* start = m_blockBuffer.get() + m_bufferPos;
    const std::size_t available = static_cast<std::size_t>(m_bufferLast - m_bufferPos + 1);
    const std::size_t k = FindLineEnd(start, available);
    if (k < available) {
      m_lastLineEnd = start[k];
      m_bufferPos += static_cast<int32_t>(k + 1);
      return SkipEnd::kLineEnded;
    }
    m_bufferPos += static_cast<int32_t>(k);
    if (BytesScanned() >= pauseAt) return SkipEnd::kPaused;
  }
}

bool CLogReader::TakeUnterminatedLine() {
  if (!m_holdUnterminated) return true;
  m_heldUnterminated = true;
  return false;
}

bool CLogReader::ReadNextLine(std::string_view& line, bool& parse, int32_t& percent,
                              int64_t& lineCount) {
  const bool got = ReadLine(line);
  if (got && !line.empty()) ++m_lineCount;
  lineCount = m_lineCount;
  percent = m_percent;
  parse = got && (m_lineCount > m_resumeLine || (!line.empty() && line[0] == '#'));
  return got;
}

bool CLogReader::ReadNextHit(int32_t& percent, int64_t& lineCount, HitRecord& record,
                             bool& endOfFile) {
  std::string_view line;
  bool parse = false;
  endOfFile = !ReadNextLine(line, parse, percent, lineCount);
  return parse && m_parser.ParseLine(line, record);
}

}  // namespace qvx

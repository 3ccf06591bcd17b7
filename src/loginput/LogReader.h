// CLogReader: reads one web-server log file, plain or packed (Zip, GZip, BZip2), and returns
// its lines one by one as HitRecords. One reader serves one file on one thread.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <string_view>

#include "loginput/LogLineParser.h"
#include "loginput/LogParseState.h"
#include "profile/settings/AnalysisSettings.h"
#include "profile/sources/LogFormat.h"
#include "records/HitRecord.h"

namespace qvx {

class CDNSCache;
class ILogSource;

// What the reader needs of the profile and the program options.
struct LogReaderSettings {
  bool customAnalysisSettings = false;
  AnalysisSettings analysis;
  AnalysisOptionValues options;
  bool iisLowerCaseUserNames = false;
  bool useTrackingCode = false;
  std::string trackingImagePath;
  const CDNSCache* dnsCache = nullptr;  // must outlive the reader; used with resolveHostNames
};

class CLogReader {
 public:
  // rangeStart and rangeEnd are the analysed period in the profile's local time, inclusive; with
  // allTime no line is rejected for its time.
  CLogReader(const LogReaderSettings& settings, const LogFormat& logFormat, bool resolveHostNames,
             bool allTime, int32_t rangeStart, int32_t rangeEnd);
  virtual ~CLogReader();
  CLogReader(const CLogReader&) = delete;
  CLogReader& operator=(const CLogReader&) = delete;

  // Opens the file; its extension (".zip", ".gz", ".bz2", else plain) chooses the unpacking.
  // zipEntryName names the Zip entry to read (empty: the first file entry). Lines up to
  // resumeAfterLine (counting non-empty lines) are skipped, except '#' header lines.
  // Throws CTextException as OpenLogSource (LogSource.h) says: "Cannot open file <path>", or for
  // Zip "Cannot read zipped file <path>[/<entry>]\nUnsupported format.".
  void OpenLogFile(const std::string& path, const std::string& zipEntryName = {},
                   int64_t resumeAfterLine = 0);

  // Reads the next line. Returns true when record holds a hit; endOfFile is set when the file
  // has no more lines. percent (0 to 100) and lineCount (non-empty lines so far) report
  // progress. A read error of the file (a damaged or cut-off packed log) is thrown as
  // CTextException naming the file, never taken for the end of the log; the lines read before
  // it are handed on first.
  bool ReadNextHit(int32_t& percent, int64_t& lineCount, HitRecord& record, bool& endOfFile);

  // Closes the source. Safe to call twice.
  void CloseLogFile();

  // With hold set, a last line without its line end (a log still being written) is not read:
  // the file ends before it and it is not counted, so a later run can read it whole. Set before
  // OpenLogFile; UnterminatedLineHeldBack then tells whether the log ended in such a line.
  void HoldBackUnterminatedLine(bool hold) { m_holdUnterminated = hold; }
  bool UnterminatedLineHeldBack() const { return m_heldUnterminated; }

  // Set by the engine for load-balanced sources: the server of hits whose line names none.
  void SetDefaultServer(std::string_view server) {
    m_parser.defaultServer = std::string(server.substr(0, 255));
  }

  // After the file: smallest and largest corrected time of the lines parsed (0 while none).
  int32_t firstTime() const { return m_parser.Totals().firstTime; }
  int32_t lastTime() const { return m_parser.Totals().lastTime; }
  bool isaLog() const { return m_parser.state.isaLog; }
  bool urlsLowerCased() const { return m_parser.state.urlsLowerCased; }
  // Non-empty lines that were neither hits, header lines nor outside the analysed period:
  // broken lines and lines without a usable time, client or status.
  int64_t RejectedLineCount() const { return m_parser.Totals().rejectedLines; }
  const LogParseState& State() const { return m_parser.state; }
  // The line parser: copies parse on other threads (CLogReadAhead), which takes the header
  // lines here and adds the copies' totals back.
  CLogLineParser& Parser() { return m_parser; }

  // Splits the next line out of the blocks (CR, LF or CRLF end a line). A longer line gives its
  // first 8,190 bytes; the rest of it is skipped up to its line end. False at the end.
  // The view is valid until the next call. A run of line ends and NUL bytes (empty lines) comes
  // as one empty line per block at most; an empty line also comes after every kPauseBytes of an
  // over-long line's skipped tail. So a call never reads more than a few blocks, whatever the
  // file holds, and the caller can check its cancel flag between calls.
  bool ReadLine(std::string_view& line);
  // Parses one line into the record; true when it is a hit.
  bool ParseLine(std::string_view line, HitRecord& record) {
    return m_parser.ParseLine(line, record);
  }
  // What ReadNextHit does short of parsing: the next line, whether it is to be parsed (past the
  // resume line, or a '#' line), and the progress figures after it. False at the end.
  bool ReadNextLine(std::string_view& line, bool& parse, int32_t& percent, int64_t& lineCount);

  // Bytes of the file taken from the source and passed by the line splitter so far.
  int64_t BytesScanned() const { return m_blockStart + (m_bufferPos > 0 ? m_bufferPos : 0); }

  static constexpr int32_t kBlockSize = 262144;
  static constexpr std::size_t kMaxLineLength = 8190;
  // Bytes of an over-long line's tail skipped in one call before the call returns.
  static constexpr int64_t kPauseBytes = 4 * 1024 * 1024;

 private:
  bool ReadBlock();
  enum class SkipEnd { kLineEnded, kDataEnded, kPaused };
  // Drops the bytes up to and including the next line end, up to the end of the data, or until
  // kPauseBytes were dropped, whichever comes first.
  SkipEnd SkipToLineEnd();
  // Goes on skipping the tail of the over-long line in m_line: the line once its end (or the
  // end of the data) was reached, an empty line when the skipping paused; false when the data
  // ended and the line is held back.
  bool FinishLongLine(std::string_view& line);
  // The end of the data came inside a line: true when the line is to be returned as it is.
  bool TakeUnterminatedLine();
  // Index (from start) of the first LF, CR or NUL among the next limit bytes; limit if none.
  std::size_t FindLineEnd(const char* start, std::size_t limit);

  CLogLineParser m_parser;

  std::unique_ptr<ILogSource> m_source;
  std::exception_ptr m_pendingError;  // a read error that follows the bytes of the current block
  std::unique_ptr<char[]> m_blockBuffer;
  int64_t m_bytesConsumed = 0;
  int64_t m_blockStart = 0;  // bytes of the file in the blocks before the current one
  int64_t m_sourceSize = 1;
  int32_t m_percent = 0;  // m_bytesConsumed of m_sourceSize, updated once per block
  int32_t m_bufferPos = -1;
  int32_t m_bufferLast = -1;
  int32_t m_nextCR = -1;   // block index of the next CR at or after m_bufferPos, or past the end
  int32_t m_nextNul = -1;  // the same for NUL bytes
  char m_lastLineEnd = '\0';
  char m_line[8192];
  int64_t m_lineCount = 0;
  int64_t m_resumeLine = 0;
  bool m_skippingTail = false;  // m_line holds an over-long line whose tail is being skipped
  bool m_holdUnterminated = false;
  bool m_heldUnterminated = false;
};

}  // namespace qvx

// CLogReadAhead: reads an opened log on a thread of its own (unpacking it there) and parses its
// lines on parser threads, a batch of lines at a time, while the caller takes the hits in file
// order. Parsed hits wait packed as in a visit (records/PackedHit); the caller takes them so, or
// copied into one record of its own. The caller sees what CLogReader::ReadNextHit gives, line
// for line, less the lines that give neither a hit nor a new percent, but for one such line after
// every few megabytes of the file that gave no other, so the caller can check its cancel flag
// however long a stretch of empty lines or zero bytes is. Thread rule: constructed,
// read, finished and destroyed on one thread (the caller); from the constructor to Finish the
// reader belongs to the reading thread. One mutex guards the slots' states and the sequence
// counters; a slot's contents belong to the thread its state names.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "loginput/LogLineParser.h"
#include "loginput/LogParseState.h"
#include "records/HitRecord.h"
#include "records/PackedHit.h"

namespace qvx {

class CLogReader;

class CLogReadAhead {
 public:
  // Work done on each parsed hit on its parser thread, before the caller takes it; a parser
  // thread has one of its own, made by the factory on the constructing thread.
  using HitPreparer = std::function<void(HitRecord&)>;
  using PreparerFactory = std::function<HitPreparer()>;

  // Starts the reading thread and `parsers` parser threads (at least one) on the opened reader,
  // which must outlive Finish, the parsers preparing their hits when a factory is given. Throws
  // std::system_error when a thread cannot start.
  CLogReadAhead(CLogReader& reader, int32_t parsers, const PreparerFactory& preparers = {});
  // Finish.
  ~CLogReadAhead();
  CLogReadAhead(const CLogReadAhead&) = delete;
  CLogReadAhead& operator=(const CLogReadAhead&) = delete;

  // The next line that is a hit or shows a new percent, as CLogReader::ReadNextHit tells it:
  // the hit (valid until the next call), or null for a line that gives none and at the end;
  // percent and lineCount after the line; endOfFile once the log has no more lines. A read error
  // of the log is thrown (once) after the lines read before it were handed on.
  HitRecord* ReadNextHit(int32_t& percent, int64_t& lineCount, bool& endOfFile);
  // The same with the hit in the packed form it waits in (PackHitRecord's data), read where it
  // lies: valid until the next call.
  const PackedHit* ReadNextPackedHit(int32_t& percent, int64_t& lineCount, bool& endOfFile);

  // Stops the threads (before the end of the log when it was not read that far) and adds the
  // totals of the lines handed on (time range, rejected lines) to the reader's. Idempotent.
  void Finish();

  // True when the hits come prepared.
  bool Prepares() const { return m_prepares; }

  // Seconds the caller waited for parsed lines so far.
  double WaitSeconds() const { return m_waitSeconds; }

  static constexpr std::size_t kBatchLines = 512;
  static constexpr std::size_t kBatchText = 0x40000;       // bytes of line text before a batch ends
  static constexpr int64_t kBatchBytes = 2 * 1024 * 1024;  // bytes of the file before one ends
  // Batches read ahead: about 8,000 lines, several milliseconds of the caller's work, in about
  // 8 MB (each slot's text and hits grow to a batch's size and stay so). The reading thread, once
  // every slot is taken, sleeps until a quarter of them are free again, so the caller wakes it
  // once per four slots and still has three quarters of the slots read ahead while the reading
  // and parsing threads wait for a processor (on a busy machine they may wait a few
  // milliseconds).
  static constexpr std::size_t kSlots = 16;

 private:
  enum class SlotState { kFree, kRead, kParsing, kParsed };

  // One line of a batch: a line to parse, or one that only shows its percent.
  struct Line {
    int64_t lineCount = 0;
    int32_t percent = 0;
    uint32_t offset = 0;  // of its text in the batch; once parsed, of its hit in `hits`
    uint32_t length = 0;
    bool parse = false;
    bool hit = false;
  };

  // A batch of lines with the hits they parse into.
  struct Slot {
    SlotState state = SlotState::kFree;
    std::vector<Line> lines;
    std::vector<char> text;
    std::shared_ptr<const LogParseState> parseState;  // the state its lines are parsed with
    std::vector<unsigned char> hits;                  // the parsed hits, packed
    ParseTotals totals;
    std::exception_ptr parseError;  // thrown before its lines
    std::exception_ptr readError;   // thrown after its lines
    bool end = false;               // the log ends after its lines
    int32_t endPercent = 0;
    int64_t endLineCount = 0;
  };

  Slot& SlotOf(int64_t sequence) {
    return m_slots[static_cast<std::size_t>(sequence) % m_slots.size()];
  }
  void ReadLoop();
  // Fills the slot with the next lines; false when it ends the log (end or error).
  bool FillSlot(Slot& slot);
  void ParseLoop(CLogLineParser parser, const HitPreparer& prepare);
  // Steps to the next line that is a hit or shows a new percent (see ReadNextHit): the hit's
  // line of m_current, or null.
  const Line* NextLine(int32_t& percent, int64_t& lineCount, bool& endOfFile);
  // Frees the current slot for the reading thread.
  void ReleaseCurrent();

  CLogReader& m_reader;
  const bool m_prepares;
  std::vector<Slot> m_slots;
  std::shared_ptr<const LogParseState> m_parseState;  // reading thread: the state from now on
  int32_t m_lastPercent = -1;                         // reading thread: of the line before
  int64_t m_lastLineCount = 0;                        // reading thread: the same

  std::mutex m_mutex;
  std::condition_variable m_freed;   // the reader may go on (m_resumeAt), or stop
  std::condition_variable m_read;    // a slot was read, or stop
  std::condition_variable m_parsed;  // a slot was parsed
  bool m_stop = false;
  int64_t m_readCount = 0;     // slots read so far
  int64_t m_parseCount = 0;    // slots taken by parsers so far
  int64_t m_consumed = 0;      // caller: slots handed on and freed
  bool m_readerWaits = false;  // the reading thread sleeps until m_consumed reaches m_resumeAt
  int64_t m_resumeAt = 0;

  // The caller's side.
  Slot* m_current = nullptr;
  std::size_t m_next = 0;                // index of the next line of m_current
  PackedHit m_packed{nullptr, nullptr};  // the hit handed on last, where it lies
  std::unique_ptr<HitRecord> m_record;   // the same unpacked, for ReadNextHit
  bool m_ended = false;
  int32_t m_endPercent = 0;  // the figures handed on last (at the end: those of the end)
  int64_t m_endLineCount = 0;
  ParseTotals m_totals;
  double m_waitSeconds = 0;
  bool m_finished = false;

  std::vector<std::jthread> m_threads;
};

}  // namespace qvx

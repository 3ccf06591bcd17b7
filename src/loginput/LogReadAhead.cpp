#include "loginput/LogReadAhead.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "loginput/LogReader.h"
#include "platform/Processors.h"

namespace qvx {

CLogReadAhead::CLogReadAhead(CLogReader& reader, int32_t parsers, const PreparerFactory& preparers)
    : m_reader(reader), m_prepares(static_cast<bool>(preparers)) {
  parsers = std::max(parsers, 1);
  m_slots.resize(std::max<std::size_t>(kSlots, static_cast<std::size_t>(parsers) * 2 + 2));
  for (Slot& slot : m_slots) {
    slot.lines.reserve(kBatchLines);
    slot.text.reserve(kBatchText + CLogReader::kMaxLineLength);
  }
  m_record = std::make_unique<HitRecord>();
  // Every copy of the reader's parser is made before the reading thread starts changing it.
  CLogLineParser copy = m_reader.Parser();
  copy.TakeTotals();
  m_parseState = std::make_shared<const LogParseState>(copy.state);
  try {
    for (int32_t i = 0; i < parsers; ++i) {
      HitPreparer prepare = preparers ? preparers() : HitPreparer();
      m_threads.emplace_back(
          [this, copy, prepare]() mutable { ParseLoop(std::move(copy), prepare); });
    }
    m_threads.emplace_back([this] { ReadLoop(); });
  } catch (...) {
    Finish();
    throw;
  }
}

CLogReadAhead::~CLogReadAhead() { Finish(); }

void CLogReadAhead::Finish() {
  if (m_finished) return;
  m_finished = true;
  {
    std::lock_guard lock(m_mutex);
    m_stop = true;
  }
  m_freed.notify_all();
  m_read.notify_all();
  m_parsed.notify_all();
  for (std::jthread& thread : m_threads) {
    if (thread.joinable()) thread.join();
  }
  m_threads.clear();
  m_reader.Parser().AddTotals(m_totals);
}

void CLogReadAhead::ReadLoop() {
  platform::MakeThisThreadHelper();
  for (int64_t sequence = 0;; ++sequence) {
    Slot& slot = SlotOf(sequence);
    {
      std::unique_lock lock(m_mutex);
      if (!m_stop && slot.state != SlotState::kFree) {
        // Every slot is taken: sleep until a quarter of them are free again, so that the caller,
        // whose thread is the one the whole run waits for, wakes this thread once per quarter
        // round of slots instead of once per slot.
        const auto slots = static_cast<int64_t>(m_slots.size());
        m_resumeAt = sequence - slots + std::max<int64_t>(slots / 4, 1);
        m_readerWaits = true;
        m_freed.wait(lock, [&] { return m_stop || m_consumed >= m_resumeAt; });
        m_readerWaits = false;
      }
      if (m_stop) return;
    }
    const bool more = FillSlot(slot);
    {
      std::lock_guard lock(m_mutex);
      slot.state = SlotState::kRead;
      ++m_readCount;
    }
    m_read.notify_one();
    if (!more) return;
  }
}

bool CLogReadAhead::FillSlot(Slot& slot) {
  slot.lines.clear();
  slot.text.clear();
  slot.parseError = slot.readError = nullptr;
  slot.end = false;
  slot.parseState = m_parseState;
  // A batch also ends after kBatchBytes of the file, so input that gives no lines to hand on
  // (empty lines, zero bytes, lines before the resume line) still comes to the caller in
  // batches, and the caller can stop between them.
  const int64_t bytesEnd = m_reader.BytesScanned() + kBatchBytes;
  try {
    while (slot.lines.size() < kBatchLines && slot.text.size() < kBatchText) {
      if (m_reader.BytesScanned() >= bytesEnd) {
        if (slot.lines.empty()) {
          // A line that shows no new percent: the caller returns once for the batch.
          Line pause;
          pause.lineCount = m_lastLineCount;
          pause.percent = std::max(m_lastPercent, 0);
          slot.lines.push_back(pause);
        }
        break;
      }
      std::string_view text;
      bool parse = false;
      int32_t percent = 0;
      int64_t lineCount = 0;
      if (!m_reader.ReadNextLine(text, parse, percent, lineCount)) {
        slot.end = true;
        slot.endPercent = percent;
        slot.endLineCount = lineCount;
        return false;
      }
      parse = parse && !text.empty();
      // A header line changes how the lines after it are parsed: it is applied here, in order,
      // and the lines after it go into a batch of their own with the new state.
      const bool header = parse && m_reader.Parser().TakeHeaderLine(text);
      if (header) parse = false;
      if (parse || percent != m_lastPercent) {
        Line line;
        line.lineCount = lineCount;
        line.percent = percent;
        line.parse = parse;
        if (parse) {
          line.offset = static_cast<uint32_t>(slot.text.size());
          line.length = static_cast<uint32_t>(text.size());
          slot.text.insert(slot.text.end(), text.begin(), text.end());
        }
        slot.lines.push_back(line);
      }
      m_lastPercent = percent;
      m_lastLineCount = lineCount;
      if (header) {
        m_parseState = std::make_shared<const LogParseState>(m_reader.State());
        break;
      }
    }
  } catch (...) {
    slot.readError = std::current_exception();
    return false;
  }
  return true;
}

void CLogReadAhead::ParseLoop(CLogLineParser parser, const HitPreparer& prepare) {
  platform::MakeThisThreadHelper();
  const LogParseState* current = nullptr;
  std::unique_ptr<HitRecord> record;
  for (;;) {
    Slot* slot = nullptr;
    {
      std::unique_lock lock(m_mutex);
      m_read.wait(lock, [&] { return m_stop || m_parseCount < m_readCount; });
      if (m_stop) return;
      slot = &SlotOf(m_parseCount++);
      slot->state = SlotState::kParsing;
    }
    try {
      if (!record) record = std::make_unique<HitRecord>();
      slot->hits.clear();
      if (slot->parseState.get() != current) {
        parser.state = *slot->parseState;
        current = slot->parseState.get();
      }
      for (std::size_t i = 0; i < slot->lines.size(); ++i) {
        Line& line = slot->lines[i];
        if (!line.parse) continue;
        const std::string_view text(slot->text.data() + line.offset, line.length);
        line.hit = parser.ParseLine(text, *record);
        if (line.hit) {
          if (prepare) prepare(*record);
          line.offset = static_cast<uint32_t>(AppendPackedHitRecord(*record, slot->hits));
        }
      }
    } catch (...) {
      slot->parseError = std::current_exception();
      current = nullptr;
    }
    slot->totals = parser.TakeTotals();
    {
      std::lock_guard lock(m_mutex);
      slot->state = SlotState::kParsed;
    }
    m_parsed.notify_all();
  }
}

void CLogReadAhead::ReleaseCurrent() {
  bool wake = false;
  {
    std::lock_guard lock(m_mutex);
    m_current->state = SlotState::kFree;
    ++m_consumed;
    // The reader's mark lies before the slot it waits to fill, so the caller reaches it before
    // it could run out of read slots: it never waits for a sleeping reader.
    wake = m_readerWaits && m_consumed >= m_resumeAt;
    if (wake) m_readerWaits = false;
  }
  m_current = nullptr;
  if (wake) m_freed.notify_one();
}

const CLogReadAhead::Line* CLogReadAhead::NextLine(int32_t& percent, int64_t& lineCount,
                                                   bool& endOfFile) {
  for (;;) {
    if (m_current == nullptr) {
      if (m_ended) {
        endOfFile = true;
        percent = m_endPercent;
        lineCount = m_endLineCount;
        return nullptr;
      }
      Slot& slot = SlotOf(m_consumed);
      {
        std::unique_lock lock(m_mutex);
        if (slot.state != SlotState::kParsed) {
          const auto start = std::chrono::steady_clock::now();
          m_parsed.wait(lock, [&] { return slot.state == SlotState::kParsed; });
          m_waitSeconds +=
              std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
      }
      m_current = &slot;
      m_next = 0;
      m_totals.Add(slot.totals);
      if (slot.parseError) {
        m_ended = true;
        const std::exception_ptr error = slot.parseError;
        ReleaseCurrent();
        std::rethrow_exception(error);
      }
    }
    Slot& slot = *m_current;
    if (m_next < slot.lines.size()) {
      const Line& line = slot.lines[m_next++];
      percent = m_endPercent = line.percent;
      lineCount = m_endLineCount = line.lineCount;
      endOfFile = false;
      return line.hit ? &line : nullptr;
    }
    const std::exception_ptr error = slot.readError;
    if (slot.end) {
      m_endPercent = slot.endPercent;
      m_endLineCount = slot.endLineCount;
    }
    m_ended = error || slot.end;
    ReleaseCurrent();
    if (error) std::rethrow_exception(error);
  }
}

const PackedHit* CLogReadAhead::ReadNextPackedHit(int32_t& percent, int64_t& lineCount,
                                                  bool& endOfFile) {
  const Line* line = NextLine(percent, lineCount, endOfFile);
  if (line == nullptr) return nullptr;
  m_packed.data = m_current->hits.data() + line->offset;
  return &m_packed;
}

HitRecord* CLogReadAhead::ReadNextHit(int32_t& percent, int64_t& lineCount, bool& endOfFile) {
  const PackedHit* packed = ReadNextPackedHit(percent, lineCount, endOfFile);
  if (packed == nullptr) return nullptr;
  UnpackHitRecord(*packed, *m_record);
  return m_record.get();
}

}  // namespace qvx

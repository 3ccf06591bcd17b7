#include "loginput/LogReadAhead.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "loginput/LogReader.h"

namespace qvx {

namespace {

// Asks for the texts of a record that a parser thread wrote, so that they are on their way to
// this core while the caller works on the record before it: the texts' first bytes, and for
// the long ones their second cache line.
void PrefetchRecord(const HitRecord& record) {
  for (const char* text :
       {record.clientHost, record.user, record.method, record.virtualHost, record.server}) {
    __builtin_prefetch(text);
  }
  for (const char* text : {record.uriStem, record.referrer, record.userAgent, record.query}) {
    __builtin_prefetch(text);
    __builtin_prefetch(text + 64);
  }
  __builtin_prefetch(&record.status);
}

}  // namespace

CLogReadAhead::CLogReadAhead(CLogReader& reader, int32_t parsers) : m_reader(reader) {
  parsers = std::max(parsers, 1);
  // Two batches per parser keep every parser busy while the caller takes the oldest one.
  m_slots.resize(static_cast<std::size_t>(parsers) * 2 + 2);
  for (Slot& slot : m_slots) {
    slot.records = std::make_unique<HitRecord[]>(kBatchLines);
    slot.lines.reserve(kBatchLines);
    slot.text.reserve(kBatchText + CLogReader::kMaxLineLength);
  }
  // Every copy of the reader's parser is made before the reading thread starts changing it.
  CLogLineParser copy = m_reader.Parser();
  copy.TakeTotals();
  m_parseState = std::make_shared<const LogParseState>(copy.state);
  try {
    for (int32_t i = 0; i < parsers; ++i) {
      m_threads.emplace_back([this, copy]() mutable { ParseLoop(std::move(copy)); });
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
  for (int64_t sequence = 0;; ++sequence) {
    Slot& slot = SlotOf(sequence);
    {
      std::unique_lock lock(m_mutex);
      m_freed.wait(lock, [&] { return m_stop || slot.state == SlotState::kFree; });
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
  try {
    while (slot.lines.size() < kBatchLines && slot.text.size() < kBatchText) {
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

void CLogReadAhead::ParseLoop(CLogLineParser parser) {
  const LogParseState* current = nullptr;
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
      if (slot->parseState.get() != current) {
        parser.state = *slot->parseState;
        current = slot->parseState.get();
      }
      for (std::size_t i = 0; i < slot->lines.size(); ++i) {
        Line& line = slot->lines[i];
        if (!line.parse) continue;
        const std::string_view text(slot->text.data() + line.offset, line.length);
        line.hit = parser.ParseLine(text, slot->records[i]);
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
  {
    std::lock_guard lock(m_mutex);
    m_current->state = SlotState::kFree;
    ++m_consumed;
  }
  m_current = nullptr;
  m_freed.notify_one();
}

HitRecord* CLogReadAhead::ReadNextHit(int32_t& percent, int64_t& lineCount, bool& endOfFile) {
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
      const std::size_t i = m_next++;
      const Line& line = slot.lines[i];
      if (m_next < slot.lines.size() && slot.lines[m_next].hit)
        PrefetchRecord(slot.records[m_next]);
      percent = m_endPercent = line.percent;
      lineCount = m_endLineCount = line.lineCount;
      endOfFile = false;
      return line.hit ? &slot.records[i] : nullptr;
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

}  // namespace qvx

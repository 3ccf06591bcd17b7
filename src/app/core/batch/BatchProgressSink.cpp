#include "app/core/batch/BatchProgressSink.h"

#include "foundation/text/TextUtils.h"
#include "platform/Console.h"

namespace qvx {

namespace {

constexpr auto kRedrawInterval = std::chrono::milliseconds(200);

// Control bytes of a text (a file name from a log list may hold any) would move the cursor.
std::string Printable(const std::string& text) {
  std::string out = text;
  for (char& c : out) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  }
  return out;
}

}  // namespace

CBatchProgressSink::CBatchProgressSink(std::FILE* stream, Mode mode, int columns)
    : m_stream(stream), m_mode(mode), m_columns(columns > 0 ? columns : 80) {}

CBatchProgressSink::Mode CBatchProgressSink::ModeFor(std::FILE* stream, bool quiet) {
  if (quiet) return Mode::kQuiet;
  return platform::IsTerminal(stream) ? Mode::kTerminal : Mode::kStages;
}

void CBatchProgressSink::OnStage(const std::string& text) {
  if (m_mode == Mode::kQuiet) return;
  m_stage = Printable(text);
  if (m_mode == Mode::kStages) {
    // The engine names its stage again at each step; a line is written only when it changes.
    if (m_stage == m_shownStage) return;
    m_shownStage = m_stage;
    std::fprintf(m_stream, "%s\n", m_stage.c_str());
    std::fflush(m_stream);
    return;
  }
  m_text.clear();
  DrawLine();
}

void CBatchProgressSink::OnProgress(const std::string& text, int, bool force) {
  if (m_mode != Mode::kTerminal) return;
  m_text = Printable(text);
  const auto now = std::chrono::steady_clock::now();
  if (force || now - m_lastDraw >= kRedrawInterval) DrawLine();
}

void CBatchProgressSink::DrawLine() {
  std::string line = m_stage;
  if (!m_text.empty()) line += (line.empty() ? "" : " - ") + m_text;
  // A line longer than the terminal would wrap, and the next redraw would leave the first part.
  std::size_t width = 0;
  std::size_t cut = 0;
  while (cut < line.size() && width + 1 < m_columns) {
    cut += Utf8CharSize(line, cut);
    ++width;
  }
  line.resize(cut);
  std::fprintf(m_stream, "\r%s\x1b[K", line.c_str());
  std::fflush(m_stream);
  m_lineOpen = true;
  m_lastDraw = std::chrono::steady_clock::now();
}

void CBatchProgressSink::Finish() {
  if (m_lineOpen) {
    std::fputs("\r\x1b[K", m_stream);
    std::fflush(m_stream);
    m_lineOpen = false;
  }
  m_stage.clear();
  m_text.clear();
  m_shownStage.clear();
}

}  // namespace qvx

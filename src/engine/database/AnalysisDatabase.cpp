/*
 * Stores framed records in the streams of a storage file, under folders whose logical names a tree
 * maps to numeric ids. A session runs from Open, which loads the tree, to Close, which saves it.
 * Written records gather in a write buffer that goes to the stream as chunks; reading takes them
 * back one at a time through a read-ahead. The same object can instead be a recording, which packs
 * its chunks in memory with no storage behind it until Replay repeats its opens on a storage
 * session. Failures in a writable session set m_failed, and Close then tells the storage to keep
 * nothing.
 */
#include "engine/database/AnalysisDatabase.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace qvx {

namespace {

constexpr const char* kFolderTreeStream = "IDs.info";
constexpr const char* kDamagedText = "Storage file corrupted";

// Writes the low byte first whatever the host's byte order: 0x01020304 is stored as 04 03 02 01.
// Record lengths, days and folder depths all use this form.
void PutLe32(uint8_t* out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

// The casts come before the shifts because a byte of 0x80 or more, promoted to int and shifted by
// 24, would run into the sign bit.
uint32_t GetLe32(const uint8_t* in) {
  return static_cast<uint32_t>(in[0]) | static_cast<uint32_t>(in[1]) << 8 |
         static_cast<uint32_t>(in[2]) << 16 | static_cast<uint32_t>(in[3]) << 24;
}

// Formatting in UTC keeps stream names independent of the machine's time zone. strftime returns 0
// when the text does not fit, which gives an empty string.
std::string FormatUtc(int32_t time, const char* format) {
  const time_t t = CAnalysisDatabase::DayOf(time);
  struct tm parts {};
  gmtime_r(&t, &parts);
  char text[32];
  const size_t n = strftime(text, sizeof text, format, &parts);
  return std::string(text, n);
}

// Folder ids are decimal numbers from 1 up; anything else in "IDs.info" is damage.
bool IsFolderId(const std::string& id) {
  // Ruling out a leading zero leaves one spelling per number, so "1" and "01" cannot stand for two
  // folders; it also rules out "0" itself.
  if (id.empty() || id.size() > 10 || id[0] == '0') return false;
  return std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The number a numbered stream's name starts with ("12.dat" -> 12); 0 when it has none.
uint64_t LeadingNumber(const std::string& name) {
  uint64_t n = 0;
  for (char c : name) {
    if (c < '0' || c > '9') break;
    // The cap leaves room for the next round: ten times UINT64_MAX / 16 plus 9 still fits, so a
    // long run of digits stays at the cap and does not wrap round to a small number.
    n = std::min<uint64_t>(n * 10 + static_cast<uint64_t>(c - '0'), UINT64_MAX / 16);
  }
  return n;
}

}  // namespace

std::string GetDatabaseLockPath(const std::string& databasePath) { return databasePath + ".lock"; }

namespace {
// The write buffer recordings on this thread share (see RecordOpen).
thread_local std::unique_ptr<uint8_t[]> t_spareWriteBuffer;
}  // namespace

// What a recording keeps: its streams in the order they were opened, each with the call that
// opened it and its packed chunks.
struct CAnalysisDatabase::Recording {
  // Tells Replay which open call to repeat and so which fields count: kDay uses logicalPath and
  // time, kNew uses logicalPath and single, kPath uses path alone.
  enum class Opened { kDay, kNew, kPath };
  struct Stream {
    Opened opened = Opened::kDay;
    LogicalPath logicalPath;
    int32_t time = 0;
    bool single = false;
    std::string path;
    std::vector<platform::PackedChunk> chunks;
  };
  int32_t layout = 0;
  // Borrowed from the caller of OpenRecording, who must keep it alive while records are still
  // being written, since a chunk is packed as soon as the buffer is flushed.
  platform::ChunkPacker* packer = nullptr;
  std::vector<Stream> streams;
  // Stands in for m_writeStream.IsOpen(), because a recording does not open m_writeStream.
  bool streamOpen = false;
};

CAnalysisDatabase::CAnalysisDatabase() = default;

// Closing here saves a writable session like any other Close but drops the result. A caller that
// must know whether the data was kept has to call Close itself.
CAnalysisDatabase::~CAnalysisDatabase() {
  Close();
  m_root.Clear();
}

// For 5 March 2024 this gives "20240305" and MonthText gives "202403". With four-digit years such
// texts sort in time order, which the period filter in ListStreams relies on.
std::string CAnalysisDatabase::DayText(int32_t time) { return FormatUtc(time, "%Y%m%d"); }
std::string CAnalysisDatabase::MonthText(int32_t time) { return FormatUtc(time, "%Y%m"); }

std::string CAnalysisDatabase::StorageFolder(const std::string& folderPath) {
  if (!folderPath.empty() && folderPath.back() == '\\')
    return folderPath.substr(0, folderPath.size() - 1);
  return folderPath;
}

// Returns false in every case, so that callers can end with "return StorageFailed()" or "||
// StorageFailed()". In a writable session the failure sticks: later successful calls do not clear
// m_failed, and Close gives up the whole session.
bool CAnalysisDatabase::StorageFailed() {
  m_lastError = m_storage != nullptr ? m_storage->LastMessage() : std::string();
  if (m_openMode != kModeReadOnly) m_failed = true;
  return false;
}

// Leaves m_lastError alone, so the reason for a failure can still be read after Close or Discard.
// The folder tree in m_root stays as well.
void CAnalysisDatabase::ResetClosed() {
  m_storage.reset();
  ReleaseBuffers();
  m_path.clear();
  m_writeStreamName.clear();
  m_readStreamName.clear();
  m_appending = false;
  m_monthStream = false;
  m_failed = false;
}

void CAnalysisDatabase::ReleaseBuffers() {
  m_writeBuffer.reset();
  m_writeBufferFill = 0;
  m_recordBuffer.reset();
  m_recordBufferCapacity = 0;
  m_readAheadBuffer.reset();
  m_readAheadSize = 0;
  // A position and end of -1 mean that nothing is buffered: TakeBytes then calls Refill, and
  // ReadRecord skips its in-place path.
  m_readPosition = -1;
  m_readEnd = -1;
}

int32_t CAnalysisDatabase::GetChunkLayout() const {
  return m_storage != nullptr ? m_storage->Layout() : 0;
}

bool CAnalysisDatabase::WriteStreamOpen() const {
  return m_writeStream.IsOpen() || (m_recording != nullptr && m_recording->streamOpen);
}

// Drops whatever session was open without saving it. The mode is set to a writable one because
// WriteParts marks a failure only outside read-only mode, and Replay needs that mark. The write
// buffer is not taken here but by RecordOpen.
void CAnalysisDatabase::OpenRecording(int32_t layout, platform::ChunkPacker& packer) {
  Discard();
  m_lastError.clear();
  m_failed = false;
  m_openMode = kModeCreate;
  m_recording = std::make_unique<Recording>();
  m_recording->layout = layout;
  m_recording->packer = &packer;
  m_writeBufferFill = 0;
}

// Notes the open call without resolving anything. Which folder ids, day or month stream or free
// number apply depends on what is stored when Replay runs, so the choice is left to it. Only one
// stream can be open at a time.
bool CAnalysisDatabase::RecordOpen(int kind, const LogicalPath& logicalPath, int32_t time,
                                   bool single, const std::string& streamPath) {
  if (m_recording->streamOpen) return false;
  // A recording holds a write buffer only while a stream is open, lent by its thread: the many
  // short recordings of a save do not each take (and fault in) a new one.
  if (m_writeBuffer == nullptr) {
    // Moving the buffer out empties the thread's slot, so a second recording with a stream open on
    // the same thread allocates its own and two never write into one buffer.
    m_writeBuffer = t_spareWriteBuffer != nullptr
                        ? std::move(t_spareWriteBuffer)
                        : std::make_unique_for_overwrite<uint8_t[]>(kWriteBufferSize);
  }
  Recording::Stream& stream = m_recording->streams.emplace_back();
  stream.opened = static_cast<Recording::Opened>(kind);
  stream.logicalPath = logicalPath;
  stream.time = time;
  stream.single = single;
  stream.path = streamPath;
  m_recording->streamOpen = true;
  m_writeBufferFill = 0;
  return true;
}

// Repeats the recorded opens in order on this session, which must be writable and have no write
// stream open. Numbers are chosen now: two recordings that each open a new stream in the same
// empty folder end up as 1.dat and 2.dat. The recording is used up whether or not this succeeds,
// and a failure marks this session as failed.
bool CAnalysisDatabase::Replay(CAnalysisDatabase& recording) {
  if (recording.m_recording == nullptr) return false;
  // A stream the saver left open is closed as Close would have closed it.
  if (recording.m_recording->streamOpen) recording.CloseWriteStream();
  bool ok = m_storage != nullptr && m_recording == nullptr && m_openMode != kModeReadOnly &&
            !WriteStreamOpen();
  if (ok && recording.m_failed) {
    // A record the saver could not keep fails the session, as it would have written here.
    m_lastError = recording.m_lastError;
    ok = false;
  }
  using Opened = Recording::Opened;
  for (Recording::Stream& stream : recording.m_recording->streams) {
    if (!ok) break;
    switch (stream.opened) {
      case Opened::kDay:
        ok = OpenDayWriteStream(stream.logicalPath, stream.time);
        break;
      case Opened::kNew:
        ok = OpenNewWriteStream(stream.logicalPath, stream.single);
        break;
      case Opened::kPath:
        ok = OpenWriteStream(stream.path);
        break;
    }
    for (platform::PackedChunk& chunk : stream.chunks) {
      if (!ok) break;
      // Packed chunks bypass the write buffer. Opening the stream has just set its fill to 0, so
      // no buffered bytes can end up out of order with them.
      ok = m_writeStream.AppendPacked(chunk) || StorageFailed();
      chunk.data = {};
    }
    // Closing by the normal route also splits a month stream that this append made too large,
    // before the next recorded stream is opened.
    if (ok) ok = CloseWriteStream();
  }
  if (!ok && m_storage != nullptr && m_openMode != kModeReadOnly) m_failed = true;
  recording.Close();
  return ok;
}

// A storage session still open is closed and saved first, and if that fails the new file is not
// touched; an open recording is simply dropped. With a tree given, the stored one is not read, so
// the caller's ids must match the folders in the file.
bool CAnalysisDatabase::Open(const std::string& path, int32_t mode, const CAnalysisDbFolder* tree) {
  if (m_recording != nullptr) Close();
  if (m_storage != nullptr && !Close()) return false;
  if (mode != kModeCreate && mode != kModeOpenOrCreate && mode != kModeReadOnly) return false;
  m_lastError.clear();
  m_failed = false;
  m_readDamaged = false;
  m_openMode = mode;
  using Mode = platform::StorageFile::OpenMode;
  const Mode storageMode = mode == kModeCreate         ? Mode::kCreateNew
                           : mode == kModeOpenOrCreate ? Mode::kOpenOrCreate
                                                       : Mode::kReadOnly;
  auto storage = std::make_unique<platform::StorageFile>();
  if (!storage->Open(path, storageMode, "Quorvex Database")) {
    m_lastError = storage->LastMessage();
    return false;
  }
  m_storage = std::move(storage);
  if (mode != kModeReadOnly) {
    if (m_writeBuffer == nullptr) {
      m_writeBuffer = std::make_unique_for_overwrite<uint8_t[]>(kWriteBufferSize);
    }
    m_writeBufferFill = 0;
  }
  // The read buffers must exist before LoadFolderTree runs, since it reads through ReadRecord.
  m_recordBuffer = std::make_unique_for_overwrite<uint8_t[]>(kRecordBufferSize);
  m_recordBufferCapacity = kRecordBufferSize;
  m_readAheadBuffer = std::make_unique_for_overwrite<uint8_t[]>(kReadAheadSize);
  m_readAheadSize = kReadAheadSize;
  m_readPosition = -1;
  m_readEnd = -1;
  if (tree != nullptr) {
    m_root.CopyFrom(*tree);
  } else if (!LoadFolderTree()) {
    // Discard skips SaveFolderTree, so a tree that was only partly read does not replace the
    // stored one. The error text is set afterwards to stand as the final reason.
    Discard();
    m_lastError = kDamagedText;
    return false;
  }
  m_path = path;
  return true;
}

// The streams are closed before the tree is saved because SaveFolderTree refuses to run while one
// is open. The object ends up closed even when the result is false. For a recording, the chunks
// are thrown away and the result says whether every record could be kept, so Replay has to come
// first. With nothing open the result is true.
bool CAnalysisDatabase::Close() {
  if (m_recording != nullptr) {
    const bool kept = !m_failed;
    m_recording.reset();
    ResetClosed();
    return kept;
  }
  if (m_storage == nullptr) return true;
  bool ok = true;
  if (m_writeStream.IsOpen() && !CloseWriteStream()) ok = false;
  if (m_readStream.IsOpen() && !CloseReadStream()) ok = false;
  if (m_openMode != kModeReadOnly && !SaveFolderTree()) {
    ok = false;
    m_failed = true;
  }
  // The write stream is still open here when its last flush failed. It now lacks records, so the
  // session must not be kept.
  if (m_writeStream.IsOpen()) {
    m_writeStream.Close();
    m_failed = true;
  }
  m_readStream.Close();
  const bool keep = ok && !m_failed;
  if (!m_storage->Close(keep)) {
    m_lastError = m_storage->LastMessage();
    ok = false;
  }
  if (m_failed) ok = false;
  ResetClosed();
  return ok;
}

// Unlike Close, this neither flushes the write buffer nor saves the tree, and it has the storage
// keep nothing.
void CAnalysisDatabase::Discard() {
  if (m_recording != nullptr) {
    m_recording.reset();
    ResetClosed();
    return;
  }
  if (m_storage == nullptr) return;
  m_writeStream.Close();
  m_readStream.Close();
  m_storage->Close(false);
  ResetClosed();
}

// Turns names into the path of their ids, creating missing levels on the way: two names with ids 1
// and 4 give "1\4". The storage is checked at each level even when the tree knows the name, since
// the tree may list a folder the storage lacks. An empty logical path gives an empty result, which
// the callers treat as a failure.
std::string CAnalysisDatabase::ResolveFolderPath(const LogicalPath& logicalPath) {
  if (m_storage == nullptr) return {};
  std::string path;
  CAnalysisDbFolder* folder = &m_root;
  for (const std::string& name : logicalPath) {
    folder = folder->GetOrCreateChildByName(name, true);
    if (folder == nullptr) return {};
    if (!path.empty()) path += '\\';
    path += folder->GetId();
    if (m_storage->Find(path) != platform::StorageFile::EntryKind::kFolder &&
        !m_storage->CreateFolder(path)) {
      StorageFailed();
      return {};
    }
  }
  return path;
}

// ----- writing -------------------------------------------------------------------------------

bool CAnalysisDatabase::OpenDayWriteStream(const LogicalPath& logicalPath, int32_t time) {
  if (m_recording != nullptr) {
    return RecordOpen(static_cast<int>(Recording::Opened::kDay), logicalPath, time, false, {});
  }
  if (m_storage == nullptr) return false;
  const std::string folder = ResolveFolderPath(logicalPath);
  if (folder.empty()) return false;
  return OpenDayWriteStreamAt(folder, time, true);
}

// Picks the stream for a day's records. For 5 March 2024 an existing 202403XX.dat is appended to.
// If no stream of that month exists, 202403XX.dat is started. Otherwise the month is already held
// in day streams, and 20240305.dat is appended to or started. A month that was split therefore
// stays split.
bool CAnalysisDatabase::OpenDayWriteStreamAt(std::string folderPath, int32_t time,
                                             bool monthAllowed) {
  if (!folderPath.empty() && folderPath.back() != '\\') folderPath += '\\';
  const std::string day = DayText(time);
  const std::string month = MonthText(time);
  m_monthStream = false;
  if (monthAllowed) {
    const std::string monthPath = folderPath + month + "XX.dat";
    if (StreamExists(monthPath)) {
      m_monthStream = true;
      // Despite its name, OpenReadStream with true opens the write stream, placed at the end of
      // the existing records.
      return OpenReadStream(monthPath, true);
    }
    if (m_storage == nullptr) return false;
    std::vector<std::string> found;
    if (!m_storage->ListStreams(StorageFolder(folderPath), month + "*.dat", found))
      return StorageFailed();
    if (found.empty()) {
      m_monthStream = true;
      return OpenWriteStream(monthPath);
    }
  }
  const std::string dayPath = folderPath + day + ".dat";
  if (StreamExists(dayPath)) return OpenReadStream(dayPath, true);
  return OpenWriteStream(dayPath);
}

// Starts the stream empty, so records it already held are replaced; to add to them, use
// OpenReadStream with forWriting. Fails while another write stream is open.
bool CAnalysisDatabase::OpenWriteStream(const std::string& streamPath) {
  if (m_recording != nullptr) {
    return !streamPath.empty() &&
           RecordOpen(static_cast<int>(Recording::Opened::kPath), {}, 0, false, streamPath);
  }
  if (m_storage == nullptr || m_writeStream.IsOpen() || m_openMode == kModeReadOnly ||
      streamPath.empty())
    return false;
  if (!m_writeStream.Open(*m_storage, streamPath, platform::StorageWriteStream::Start::kEmpty))
    return StorageFailed();
  m_writeStreamName = streamPath;
  m_appending = false;
  m_writeBufferFill = 0;
  return true;
}

bool CAnalysisDatabase::OpenNewWriteStream(const LogicalPath& logicalPath, bool single) {
  if (m_recording != nullptr) {
    return RecordOpen(static_cast<int>(Recording::Opened::kNew), logicalPath, 0, single, {});
  }
  if (m_storage == nullptr) return false;
  const std::string folder = ResolveFolderPath(logicalPath);
  if (folder.empty()) return false;
  m_monthStream = false;
  // Takes the first free number: with 1.dat and 3.dat present the new stream is 2.dat. With single
  // set the search is skipped, so 1.dat is started afresh each time.
  uint64_t n = 1;
  if (!single)
    while (StreamExists(folder + '\\' + std::to_string(n) + ".dat")) ++n;
  return OpenWriteStream(folder + '\\' + std::to_string(n) + ".dat");
}

bool CAnalysisDatabase::FlushWriteBuffer() {
  if (m_writeBufferFill == 0) return true;
  const std::pair<const void*, size_t> part(m_writeBuffer.get(), m_writeBufferFill);
  // The fill is reset before the append, so a failed chunk is not sent a second time by a later
  // flush; the caller learns of the loss from the result.
  m_writeBufferFill = 0;
  return AppendChunk(&part, 1);
}

// Joins the parts into one chunk. A storage session appends it at once; a recording packs it and
// holds it for Replay. A chunk that cannot be packed marks the recording as failed, and Replay
// then refuses it.
bool CAnalysisDatabase::AppendChunk(const std::pair<const void*, size_t>* parts, size_t count) {
  if (m_recording == nullptr) return m_writeStream.Append(parts, count) || StorageFailed();
  size_t length = 0;
  for (size_t i = 0; i < count; ++i) length += parts[i].second;
  if (length == 0) return true;
  platform::PackedChunk chunk;
  if (!m_recording->packer->Pack(m_recording->layout, parts, count, chunk)) {
    m_lastError = "Chunk too large";
    m_failed = true;
    return false;
  }
  m_recording->streams.back().chunks.push_back(std::move(chunk));
  return true;
}

// Frames a record as a 4-byte length followed by its parts, so a payload of 10 bytes takes 14. A
// null part counts as empty whatever its length says, and a record with no payload is still
// written, with length 0. A record that does not fit behind the buffered ones makes them go out
// first, so order is kept and no record is divided between two chunks.
bool CAnalysisDatabase::WriteParts(const void* const* parts, const uint32_t* lengths, int count) {
  if (m_writeBuffer == nullptr || !WriteStreamOpen()) return false;
  // Summed in 64 bits, because several 32-bit lengths could wrap round to a small total and pass
  // the kMaxRecord check.
  uint64_t payload = 0;
  for (int i = 0; i < count; ++i) payload += parts[i] != nullptr ? lengths[i] : 0;
  if (payload > kMaxRecord) {
    // The stream would lack a record its writer meant to store: nothing of the session is kept.
    m_failed = m_openMode != kModeReadOnly;
    return false;
  }
  const uint64_t framed = 4 + payload;
  if (m_writeBufferFill > 0 && m_writeBufferFill + framed > kWriteBufferSize && !FlushWriteBuffer())
    return false;
  uint8_t length[4];
  PutLe32(length, static_cast<uint32_t>(payload));
  // A record larger than the whole buffer goes out as a chunk of its own, without being copied.
  // The buffer is empty by now, so nothing written earlier is overtaken.
  if (framed > kWriteBufferSize) {
    // The length and up to four parts (a day record's day and three more).
    std::pair<const void*, size_t> pieces[5] = {{length, 4}};
    size_t n = 1;
    for (int i = 0; i < count; ++i)
      if (parts[i] != nullptr && lengths[i] > 0) pieces[n++] = {parts[i], lengths[i]};
    return AppendChunk(pieces, n);
  }
  uint8_t* out = m_writeBuffer.get() + m_writeBufferFill;
  std::memcpy(out, length, 4);
  out += 4;
  for (int i = 0; i < count; ++i) {
    if (parts[i] == nullptr || lengths[i] == 0) continue;
    std::memcpy(out, parts[i], lengths[i]);
    out += lengths[i];
  }
  m_writeBufferFill += static_cast<uint32_t>(framed);
  return true;
}

bool CAnalysisDatabase::WriteRecordParts(const void* part1, uint32_t length1, const void* part2,
                                         uint32_t length2, const void* part3, uint32_t length3) {
  const void* parts[3] = {part1, part2, part3};
  const uint32_t lengths[3] = {length1, length2, length3};
  return WriteParts(parts, lengths, 3);
}

// The day is part of the payload and counts in its length: one part of 3 bytes gives a length of 7
// and 11 bytes in all. SplitMonthStream reads these first 4 bytes to find the day stream.
bool CAnalysisDatabase::WriteDayRecord(int32_t day, const void* part1, uint32_t length1,
                                       const void* part2, uint32_t length2, const void* part3,
                                       uint32_t length3) {
  uint8_t dayBytes[4];
  PutLe32(dayBytes, static_cast<uint32_t>(day));
  const void* parts[4] = {dayBytes, part1, part2, part3};
  const uint32_t lengths[4] = {4, length1, length2, length3};
  return WriteParts(parts, lengths, 4);
}

// Raw means only that no day is put in front; the record still gets its length.
bool CAnalysisDatabase::WriteRawRecord(const void* bytes, uint32_t length) {
  const void* parts[1] = {bytes};
  const uint32_t lengths[1] = {length};
  return WriteParts(parts, lengths, 1);
}

bool CAnalysisDatabase::CloseWriteStream() {
  if (m_recording != nullptr) {
    if (!m_recording->streamOpen) return false;
    const bool flushed = FlushWriteBuffer();
    m_recording->streamOpen = false;
    // If the thread's slot is already filled, the recording keeps its buffer and the next
    // RecordOpen uses it again.
    if (t_spareWriteBuffer == nullptr) t_spareWriteBuffer = std::move(m_writeBuffer);
    return flushed;
  }
  if (m_storage == nullptr || !m_writeStream.IsOpen()) return false;
  // When the flush fails the stream stays open, which Close later detects and handles.
  if (!FlushWriteBuffer()) return false;
  // Worked out after the flush, so the size includes the last records, and before the close and
  // the resets below, which clear what it depends on. Only a month stream that was appended to can
  // qualify, not one just started.
  const bool split = m_appending && m_monthStream && m_writeStream.Size() > kMonthStreamSplitSize;
  if (!m_writeStream.Close()) return StorageFailed();
  // The name is taken out and the state cleared before the split, because SplitMonthStream opens
  // and closes its day streams through these same members and this same method.
  const std::string name = std::move(m_writeStreamName);
  m_writeStreamName.clear();
  m_appending = false;
  m_monthStream = false;
  if (split && !SplitMonthStream(name)) {
    m_failed = true;
    return false;
  }
  return true;
}

// A stream that does not exist counts as deleted. The call is refused while either stream is open.
bool CAnalysisDatabase::DeleteStream(const std::string& streamPath) {
  if (m_storage == nullptr || m_openMode == kModeReadOnly || m_writeStream.IsOpen() ||
      m_readStream.IsOpen())
    return false;
  if (!StreamExists(streamPath)) return true;
  if (!m_storage->DeleteStream(streamPath)) return StorageFailed();
  return true;
}

// Copies the month stream's records into day streams and deletes it. A month stream that turns
// out to be damaged is kept: the split fails and the session keeps nothing.
bool CAnalysisDatabase::SplitMonthStream(const std::string& monthStreamPath) {
  if (!OpenReadStream(monthStreamPath, false)) return false;
  const size_t cut = monthStreamPath.rfind('\\');
  const std::string folder =
      cut == std::string::npos ? std::string() : monthStreamPath.substr(0, cut + 1);
  bool first = true;
  int32_t previousDay = 0;
  uint32_t length = 0;
  while (const uint8_t* record = ReadRecord(length)) {
    // Every record of a month stream carries its day; a shorter one is damage.
    if (length < 4) {
      m_lastError = kDamagedText;
      m_readDamaged = true;
      break;
    }
    const int32_t day = static_cast<int32_t>(GetLe32(record));
    // The days need not be in order. For records of the 5th, 6th and 5th again, the first day
    // stream is reopened at its end, so the records of one day keep their order.
    if (first || day != previousDay) {
      if (m_writeStream.IsOpen() && !CloseWriteStream()) return false;
      // Month streams are ruled out here: the one being split still exists and would otherwise be
      // chosen as its own target.
      if (!OpenDayWriteStreamAt(folder, day, false)) return false;
      first = false;
      previousDay = day;
    }
    if (!WriteDayRecord(day, record + 4, length - 4)) return false;
  }
  // ReadRecord returns null both at the end and on damage, and only this flag tells them apart.
  // The error text is set again because closing the streams may have changed it.
  if (m_readDamaged) {
    if (m_writeStream.IsOpen()) CloseWriteStream();
    CloseReadStream();
    m_lastError = kDamagedText;
    return false;
  }
  if (m_writeStream.IsOpen() && !CloseWriteStream()) return false;
  if (!CloseReadStream()) return false;
  // The month stream is deleted last, once every day stream has been closed without error, so
  // until then its records still exist in full.
  if (!m_storage->DeleteStream(monthStreamPath)) return StorageFailed();
  return true;
}

// ----- reading -------------------------------------------------------------------------------

bool CAnalysisDatabase::OpenReadStream(const std::string& streamPath, bool forWriting) {
  if (m_storage == nullptr || streamPath.empty()) return false;
  if (forWriting) {
    if (m_writeStream.IsOpen() || m_openMode == kModeReadOnly) return false;
    if (!m_writeStream.Open(*m_storage, streamPath, platform::StorageWriteStream::Start::kAtEnd))
      return StorageFailed();
    // Lets CloseWriteStream tell an appended stream from a new one when it decides on a split.
    m_appending = true;
    m_writeBufferFill = 0;
    m_writeStreamName = streamPath;
    return true;
  }
  if (m_readStream.IsOpen()) return false;
  if (!m_readStream.Open(*m_storage, streamPath)) {
    m_lastError = m_storage->LastMessage();
    return false;
  }
  m_readPosition = -1;
  m_readEnd = -1;
  m_readDamaged = false;
  m_readStreamName = streamPath;
  return true;
}

// Replaces the whole read-ahead, so it may be called only when every byte in it has been used.
// m_readEnd is the last valid index, not a count: 100 bytes read give the range 0 to 99. A read
// error sets m_readDamaged, while a plain end does not.
bool CAnalysisDatabase::Refill() {
  const int64_t n = m_readStream.Read(m_readAheadBuffer.get(), m_readAheadSize);
  if (n < 0) {
    m_lastError = m_storage->LastMessage();
    m_readDamaged = true;
  }
  if (n <= 0) {
    m_readPosition = -1;
    m_readEnd = -1;
    return false;
  }
  m_readPosition = 0;
  m_readEnd = static_cast<int32_t>(n - 1);
  return true;
}

// Copies count bytes from the read-ahead; false when the stream ends (cleanEnd when it ended
// before the first byte and without an error) or fails.
bool CAnalysisDatabase::TakeBytes(uint8_t* out, uint32_t count, bool& cleanEnd) {
  cleanEnd = false;
  // The bytes may span refills: with 4 wanted and 1 left, that one is copied, the read-ahead is
  // refilled and 3 more follow. A count of 0 succeeds without reading.
  uint32_t done = 0;
  while (done < count) {
    if (m_readPosition < 0 || m_readPosition > m_readEnd) {
      if (!Refill()) {
        cleanEnd = done == 0 && !m_readDamaged;
        return false;
      }
    }
    const uint32_t n =
        std::min<uint32_t>(count - done, static_cast<uint32_t>(m_readEnd - m_readPosition + 1));
    std::memcpy(out + done, m_readAheadBuffer.get() + m_readPosition, n);
    m_readPosition += static_cast<int32_t>(n);
    done += n;
  }
  return true;
}

// Returns null at the end of the stream and on damage; m_readDamaged says which. An empty record
// gives a valid pointer with length 0, so loops must test the pointer and not the length.
const uint8_t* CAnalysisDatabase::ReadRecord(uint32_t& length) {
  length = 0;
  m_readDamaged = false;
  if (m_storage == nullptr || !m_readStream.IsOpen()) return nullptr;
  // A record lying whole in the read-ahead is handed out where it lies: the read-ahead is
  // refilled only by a later ReadRecord, so the payload stays valid as long as promised.
  if (m_readPosition >= 0 && m_readEnd - m_readPosition >= 3) {
    const uint8_t* at = m_readAheadBuffer.get() + m_readPosition;
    const uint32_t n = GetLe32(at);
    // Nothing is consumed until the whole record is known to fit, so otherwise the code below
    // starts again at the same length bytes. With position 10 and end 29 there are 20 bytes left,
    // enough for a payload of up to 16.
    if (n <= kMaxRecord && static_cast<int64_t>(m_readEnd) - m_readPosition + 1 >= 4 + int64_t{n}) {
      m_readPosition += static_cast<int32_t>(4 + n);
      length = n;
      return at + 4;
    }
  }
  uint8_t head[4];
  bool cleanEnd = false;
  if (!TakeBytes(head, 4, cleanEnd)) {
    if (!cleanEnd && !m_readDamaged) {
      m_readDamaged = true;  // the stream ends inside a length
      m_lastError = kDamagedText;
    }
    return nullptr;
  }
  const uint32_t n = GetLe32(head);
  // Checked before the buffer is sized, so a damaged length cannot ask for a huge allocation.
  if (n > kMaxRecord) {
    m_readDamaged = true;
    m_lastError = kDamagedText;
    return nullptr;
  }
  // Grow with 25 % headroom; shrink back (not below the initial size) once records are much
  // smaller, so one huge record does not keep its memory for the rest of the stream.
  if (m_recordBufferCapacity < n) {
    m_recordBufferCapacity = n + n / 4;
    m_recordBuffer = std::make_unique_for_overwrite<uint8_t[]>(m_recordBufferCapacity);
  } else if (m_recordBufferCapacity > kRecordBufferSize && n < m_recordBufferCapacity / 4) {
    // A capacity of 4000, if above the initial size, shrinks for a record of 800 bytes to 1000 or
    // to the initial size, whichever is larger. Old contents need no copying, as the payload is
    // read next.
    m_recordBufferCapacity = std::max(n + n / 4, kRecordBufferSize);
    m_recordBuffer = std::make_unique_for_overwrite<uint8_t[]>(m_recordBufferCapacity);
  }
  if (!TakeBytes(m_recordBuffer.get(), n, cleanEnd)) {
    if (!m_readDamaged) {
      m_readDamaged = true;  // the stream ends inside the payload
      m_lastError = kDamagedText;
    }
    return nullptr;
  }
  length = n;
  return m_recordBuffer.get();
}

bool CAnalysisDatabase::CloseReadStream() {
  if (m_storage == nullptr || !m_readStream.IsOpen()) return false;
  m_readStream.Close();
  m_readStreamName.clear();
  m_readPosition = -1;
  m_readEnd = -1;
  return true;
}

// A stream that is not open counts as closed here, whereas CloseWriteStream and CloseReadStream
// return false for it.
bool CAnalysisDatabase::CloseStreams() {
  if (WriteStreamOpen() && !CloseWriteStream()) return false;
  if (m_readStream.IsOpen() && !CloseReadStream()) return false;
  return true;
}

bool CAnalysisDatabase::StreamExists(const std::string& streamPath) const {
  return m_storage != nullptr &&
         m_storage->Find(streamPath) == platform::StorageFile::EntryKind::kStream;
}

// ----- listing -------------------------------------------------------------------------------

void CAnalysisDatabase::ListStreams(const LogicalPath& logicalPath, std::vector<std::string>& list,
                                    int32_t periodStart, int32_t periodEnd, bool reverse) {
  list.clear();
  if (m_storage == nullptr) return;
  std::string folder;
  CAnalysisDbFolder* node = &m_root;
  for (const std::string& name : logicalPath) {
    // Passing false keeps a listing from adding folders to the tree; an unknown name leaves the
    // list empty.
    node = node->GetOrCreateChildByName(name, false);
    if (node == nullptr) return;
    if (!folder.empty()) folder += '\\';
    folder += node->GetId();
  }
  if (!folder.empty() && m_storage->Find(folder) != platform::StorageFile::EntryKind::kFolder)
    return;
  std::vector<std::string> names;
  if (!m_storage->ListStreams(folder, "*", names)) {
    m_lastError = m_storage->LastMessage();
    return;
  }
  // A zero at either end turns the period filter off.
  const bool period = periodStart != 0 && periodEnd != 0;
  const std::string from = period ? DayText(periodStart) : std::string();
  const std::string to = period ? DayText(periodEnd) : std::string();
  for (const std::string& name : names) {
    if (period) {
      // Only the date part of the name is compared, over its own length. "202403XX.dat" becomes
      // "202403" and is checked against the first six digits of each bound, so a month stream is
      // listed when the period touches any day of that month. "20240305.dat" is checked on all
      // eight digits.
      const std::string p = name.substr(0, name.find_first_of("-.X"));
      if (p < from.substr(0, p.size()) || p > to.substr(0, p.size())) continue;
    }
    list.push_back(folder.empty() ? name : folder + '\\' + name);
  }
  if (reverse) std::reverse(list.begin(), list.end());
}

// Compares the numbers by value, since as text "10.dat" would come before "9.dat". A name without
// a number counts as 0 and so wins over numbered ones. The result is empty when there are no
// streams.
std::string CAnalysisDatabase::GetFirstStreamName(const LogicalPath& logicalPath) {
  std::vector<std::string> list;
  ListStreams(logicalPath, list, 0, 0);
  const std::string* best = nullptr;
  uint64_t bestNumber = 0;
  for (const std::string& path : list) {
    const size_t cut = path.rfind('\\');
    const uint64_t n = LeadingNumber(cut == std::string::npos ? path : path.substr(cut + 1));
    if (best == nullptr || n < bestNumber) {
      best = &path;
      bestNumber = n;
    }
  }
  return best != nullptr ? *best : std::string();
}

// ----- folder tree ---------------------------------------------------------------------------

// "IDs.info": one framed record per folder, depth-first, each parent before its children:
//   depth (int32 LE, 1 below the root), name, NUL, id (decimal), NUL
//   01 00 00 00 'B' '8' ... 00 '1' 00      a table folder "B8..." with id 1
bool CAnalysisDatabase::LoadFolderTree() {
  m_root.Clear();
  if (m_storage == nullptr || m_writeStream.IsOpen() || m_readStream.IsOpen()) return false;
  // A file without this stream, such as a new one, simply has an empty tree.
  if (!StreamExists(kFolderTreeStream)) return true;
  if (!OpenReadStream(kFolderTreeStream, false)) return false;
  CAnalysisDbFolder* current = &m_root;
  int32_t currentDepth = 0;
  uint32_t length = 0;
  bool ok = true;
  while (const uint8_t* record = ReadRecord(length)) {
    // The depth and the two terminators alone take 6 bytes.
    if (length < 6) {
      ok = false;
      break;
    }
    const int32_t depth = static_cast<int32_t>(GetLe32(record));
    // The payload's last byte ends the texts whatever it holds.
    const char* text = reinterpret_cast<const char*>(record);
    const size_t last = length - 1;
    // For depth 1, name "B8" and id "1" the record has 9 bytes: the name is at 4 and 5, its NUL at
    // 6, the id at 7 and its NUL at 8.
    size_t nameEnd = 4;
    while (nameEnd < last && text[nameEnd] != '\0') ++nameEnd;
    const std::string name(text + 4, nameEnd - 4);
    const size_t idStart = nameEnd + 1;
    if (idStart >= length) {
      ok = false;
      break;
    }
    size_t idEnd = idStart;
    while (idEnd < last && text[idEnd] != '\0') ++idEnd;
    const std::string id(text + idStart, idEnd - idStart);
    // A record may go at most one level deeper than the one before, or its parent would be
    // unknown. A depth of at least 1 also keeps the climb below from passing the root.
    if (depth < 1 || depth > currentDepth + 1 || !IsFolderId(id)) {
      ok = false;
      break;
    }
    // Climbs to the new folder's parent: after a folder at depth 3, a record at depth 2 goes up
    // two levels, to depth 1, and is added there.
    while (currentDepth >= depth) {
      current = current->GetParent();
      --currentDepth;
    }
    current = current->GetOrCreateChildById(id, true);
    current->SetName(name);
    currentDepth = depth;
  }
  if (m_readDamaged) ok = false;
  const bool closed = CloseStreams();
  return ok && closed;
}

// Writes a folder before its children, the order LoadFolderTree needs to find each parent. The
// root, at depth 0, gets no record of its own.
bool CAnalysisDatabase::SaveFolder(const CAnalysisDbFolder& folder, int32_t depth) {
  if (depth > 0) {
    std::string payload(4, '\0');
    PutLe32(reinterpret_cast<uint8_t*>(payload.data()), static_cast<uint32_t>(depth));
    payload += folder.GetName();
    payload += '\0';
    payload += folder.GetId();
    payload += '\0';
    if (!WriteRawRecord(payload.data(), static_cast<uint32_t>(payload.size()))) return false;
  }
  std::vector<CAnalysisDbFolder*> children;
  folder.GetChildren(children);
  for (const CAnalysisDbFolder* child : children)
    if (!SaveFolder(*child, depth + 1)) return false;
  return true;
}

bool CAnalysisDatabase::SaveFolderTree() {
  if (m_storage == nullptr || m_writeStream.IsOpen() || m_readStream.IsOpen()) return false;
  if (!OpenWriteStream(kFolderTreeStream)) return false;
  const bool written = SaveFolder(m_root, 0);
  // Runs even when writing failed, so the stream is not left open just because a record was
  // refused; both results must be good.
  const bool closed = CloseStreams();
  return written && closed;
}

}  // namespace qvx

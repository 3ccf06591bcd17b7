// The analysis database of one profile: a storage file holding the logical folder tree and the
// framed record streams (day, month and numbered streams) the processors save. A database
// object is driven by one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/database/AnalysisDbFolder.h"
#include "platform/storage/StorageFile.h"

namespace qvx {

// The lock file beside a database: its path with ".lock" appended. Whoever tests it takes
// platform::FileLock on it without waiting; the file is never deleted to see if it is in use.
std::string GetDatabaseLockPath(const std::string& databasePath);

// A list of folder names, outermost first, as processors name their data (table GUIDs, ...).
using LogicalPath = std::vector<std::string>;

class CAnalysisDatabase {
 public:
  // Open modes.
  static constexpr int32_t kModeCreate = 0;        // new storage, replacing an existing one
  static constexpr int32_t kModeOpenOrCreate = 1;  // open, or create when missing
  static constexpr int32_t kModeReadOnly = 2;      // open an existing storage read-only

  static constexpr uint32_t kMaxRecord = 0x2000000;
  static constexpr uint32_t kWriteBufferSize = 0x20000;
  static constexpr uint32_t kRecordBufferSize = 0x10000;
  static constexpr uint32_t kReadAheadSize = 0x40000;
  static constexpr int64_t kMonthStreamSplitSize = 0x8000;

  CAnalysisDatabase();
  ~CAnalysisDatabase();
  CAnalysisDatabase(const CAnalysisDatabase&) = delete;
  CAnalysisDatabase& operator=(const CAnalysisDatabase&) = delete;

  // Opens the database file at path. With tree the folder tree is copied from it, otherwise read
  // from "IDs.info". False with the last error set: "Storage file does not exist.", "Storage
  // file corrupted", "Sharing violation" (another process has the file open) or the storage's
  // message. A writable open holds the file until Close; everything written in between becomes
  // visible to others at Close, all at once.
  bool Open(const std::string& path, int32_t mode, const CAnalysisDbFolder* tree);
  // Closes the streams, writes "IDs.info" (writable modes) and commits. When anything written
  // since Open failed, nothing of it is kept: the file stays as the previous Close left it, and
  // Close returns false with the last error.
  bool Close();
  // Closes keeping nothing written since Open.
  void Discard();
  bool IsOpen() const { return m_storage != nullptr; }
  // The chunk layout of the open file (platform::StorageFile::Layout), 0 when closed.
  int32_t GetChunkLayout() const;

  // A recording: a database without a file that keeps what a save writes, so that savers can
  // run on other threads while one thread writes the file. Only the write calls work
  // (OpenDayWriteStream, OpenNewWriteStream, OpenWriteStream, the Write*Record calls,
  // CloseWriteStream, CloseStreams); each stream's records are cut into chunks and packed for
  // `layout` (GetChunkLayout of the database it goes into) as they are written, by `packer`,
  // which is the writing thread's and outlives the writing. Ended by Close.
  void OpenRecording(int32_t layout, platform::ChunkPacker& packer);
  bool IsRecording() const { return m_recording != nullptr; }
  // Writes a recording into this open writable database, each stream opened by the same call
  // and given the same chunks as when written here directly, so the file is the same; the
  // recording ends (Close) either way. False with the last error set when the recording met a
  // failure of its own or the storage failed; then nothing of this session is kept.
  bool Replay(CAnalysisDatabase& recording);
  const std::string& GetLastError() const { return m_lastError; }
  const std::string& GetPath() const { return m_path; }
  CAnalysisDbFolder& GetRootFolder() { return m_root; }

  // The storage path ("3\\1") of a logical path, creating missing folders; empty when the
  // database is closed, a name is empty, or a folder cannot be created.
  std::string ResolveFolderPath(const LogicalPath& logicalPath);

  // Writing (writable modes; one write stream at a time).
  bool OpenDayWriteStream(const LogicalPath& logicalPath, int32_t time);
  bool OpenDayWriteStreamAt(std::string folderPath, int32_t time, bool monthAllowed);
  bool OpenWriteStream(const std::string& streamPath);
  bool OpenNewWriteStream(const LogicalPath& logicalPath, bool single);
  bool WriteRecordParts(const void* part1, uint32_t length1, const void* part2 = nullptr,
                        uint32_t length2 = 0, const void* part3 = nullptr, uint32_t length3 = 0);
  bool WriteDayRecord(int32_t day, const void* part1, uint32_t length1, const void* part2 = nullptr,
                      uint32_t length2 = 0, const void* part3 = nullptr, uint32_t length3 = 0);
  bool WriteRawRecord(const void* bytes, uint32_t length);
  bool CloseWriteStream();
  // Deletes the stream (writable modes); true when it is gone or was never there.
  bool DeleteStream(const std::string& streamPath);
  // Bytes of whole framed records waiting in the write buffer.
  uint32_t GetWriteBufferFill() const { return m_writeBufferFill; }

  // Reading. forWriting opens an existing stream as the write stream, to append at its end.
  bool OpenReadStream(const std::string& streamPath, bool forWriting);
  // The payload of the next record (valid until the next ReadRecord or Close) and its length;
  // null at the end of the stream and on damage. ReadMetDamage tells the two apart.
  const uint8_t* ReadRecord(uint32_t& length);
  // True when the last ReadRecord returned null because the stream was damaged (cut inside a
  // record, an oversized length, a failed check) or could not be read; the last error says so.
  bool ReadMetDamage() const { return m_readDamaged; }
  bool CloseReadStream();
  bool CloseStreams();
  bool StreamExists(const std::string& streamPath) const;

  // Listing. Fills list with "folder\\name" of the streams (not sub-folders) of the folder that
  // lie in the period (both bounds non-zero) or all of them, in name order (oldest day first),
  // or reversed (newest first) when reverse is set.
  void ListStreams(const LogicalPath& logicalPath, std::vector<std::string>& list,
                   int32_t periodStart, int32_t periodEnd, bool reverse = false);
  // The numbered stream with the smallest number in the folder, or empty text.
  std::string GetFirstStreamName(const LogicalPath& logicalPath);

  // Stream names of the day of time: "%Y%m%d" and "%Y%m" of the UTC date.
  static int32_t DayOf(int32_t time) { return time / 86400 * 86400; }
  static std::string DayText(int32_t time);
  static std::string MonthText(int32_t time);

 private:
  struct Recording;
  bool WriteStreamOpen() const;
  // Stores the parts as the open stream's next chunk (or the recording's).
  bool AppendChunk(const std::pair<const void*, size_t>* parts, size_t count);
  // Starts a recorded stream; false when one is open.
  bool RecordOpen(int kind, const LogicalPath& logicalPath, int32_t time, bool single,
                  const std::string& streamPath);
  bool SplitMonthStream(const std::string& monthStreamPath);
  bool WriteParts(const void* const* parts, const uint32_t* lengths, int count);
  bool FlushWriteBuffer();
  bool StorageFailed();
  bool Refill();
  bool TakeBytes(uint8_t* out, uint32_t count, bool& cleanEnd);
  bool LoadFolderTree();
  bool SaveFolderTree();
  bool SaveFolder(const CAnalysisDbFolder& folder, int32_t depth);
  void ReleaseBuffers();
  // Releases the storage and empties what belongs to an open database.
  void ResetClosed();
  // A storage folder path without its trailing backslash.
  static std::string StorageFolder(const std::string& folderPath);

  std::unique_ptr<platform::StorageFile> m_storage;
  platform::StorageReadStream m_readStream;
  platform::StorageWriteStream m_writeStream;
  std::string m_path;
  std::string m_lastError;
  int32_t m_openMode = 0;
  CAnalysisDbFolder m_root;
  bool m_appending = false;
  bool m_monthStream = false;
  std::string m_writeStreamName;
  std::string m_readStreamName;
  std::unique_ptr<uint8_t[]> m_writeBuffer;
  uint32_t m_writeBufferFill = 0;
  std::unique_ptr<uint8_t[]> m_recordBuffer;
  uint32_t m_recordBufferCapacity = 0;
  std::unique_ptr<uint8_t[]> m_readAheadBuffer;
  uint32_t m_readAheadSize = 0;
  int32_t m_readPosition = -1;
  int32_t m_readEnd = -1;
  // Something written since Open failed: Close keeps nothing of the session.
  bool m_failed = false;
  bool m_readDamaged = false;
  std::unique_ptr<Recording> m_recording;
};

}  // namespace qvx

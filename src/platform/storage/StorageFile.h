// A file system inside one SQLite file: folders and named byte streams stored as checksummed
// chunk rows, one transaction from open to close. One thread at a time per StorageFile object;
// its streams belong to the same thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;
struct sqlite3_blob;

struct libdeflate_compressor;
struct libdeflate_decompressor;

namespace qvx::platform {

// Why a storage operation failed.
enum class StorageStatus {
  kOk,
  kNotFound,  // the storage file (or an entry) does not exist
  kBusy,      // another process holds the storage open for writing, or reads it
  kDamaged,   // the file is not a storage of ours, or a check of its contents failed
  kMisuse,    // a precondition was not met (read-only, closed, bad path, stream busy)
  kError,     // any other failure of SQLite or the file system; the message tells
};

// Paths inside the storage are names joined by '\\' without a leading separator ("3\\2024.dat",
// "IDs.info"); a name is any non-empty byte string without '\\'.
class StorageFile {
 public:
  enum class OpenMode { kCreateNew, kOpenOrCreate, kReadOnly };
  enum class EntryKind { kNone, kFolder, kStream };

  // The value of SQLite's application id that marks our files ("QVXD").
  static constexpr int32_t kApplicationId = 0x51565844;
  // New files are written in layout 2: every chunk's data is a method byte (0 stored, 1 raw
  // deflate), the stream bytes' length (4 bytes, little-endian) and the bytes, deflated when that
  // makes them smaller. Layout 1 files (plain chunk bytes) are read and appended in their own
  // layout.
  static constexpr int32_t kFormatVersion = 2;
  static constexpr int32_t kPlainChunksVersion = 1;

  StorageFile();
  ~StorageFile();  // closes without keeping changes
  StorageFile(const StorageFile&) = delete;
  StorageFile& operator=(const StorageFile&) = delete;

  // Opens the storage file at path. kCreateNew replaces whatever the file held (inside the
  // transaction, so a crash keeps the old content); kOpenOrCreate creates a missing or empty
  // file; kReadOnly needs an existing storage. The writable modes take the write lock at once
  // and hold it until Close; a read-only open holds a read lock until Close, so it sees one
  // closed state. `volumeName` is stored in a new storage and checked nowhere else.
  // False with LastStatus/LastMessage set: kNotFound, kBusy when another process holds the file,
  // kDamaged when it is not an intact storage of ours.
  bool Open(const std::string& path, OpenMode mode, std::string_view volumeName);
  // Commits (keep true and writable) or rolls back everything since Open and closes. Streams
  // must be closed first. False with the last error set when the commit failed (then nothing
  // of the session is kept).
  bool Close(bool keep);
  bool IsOpen() const { return m_db != nullptr; }
  bool IsReadOnly() const { return m_readOnly; }
  // The layout of the open file's chunks (kFormatVersion or kPlainChunksVersion).
  int32_t Layout() const { return m_version; }

  // True when path names something that is no storage of ours: a file that is neither empty
  // nor an SQLite file marked with kApplicationId (a text file, another program's database), or
  // anything that is not a regular file. False for a missing or empty file and for one of ours,
  // intact or damaged past its header. Reads the file's first 100 bytes and changes nothing.
  static bool IsForeignFile(const std::string& path);

  EntryKind Find(std::string_view path) const;
  bool CreateFolder(std::string_view path);
  bool DeleteStream(std::string_view path);
  // Size of a stream in bytes; -1 when there is none.
  int64_t StreamSize(std::string_view path) const;
  // Names of the streams (not the folders) directly in folder ("" for the root) that match
  // pattern ('*' any run of bytes, '?' one byte), in byte order of the names. False with the
  // last error set when the folder does not exist.
  bool ListStreams(std::string_view folder, std::string_view pattern,
                   std::vector<std::string>& names);
  // Full paths of every stream of the storage, each with its size, in path order.
  std::vector<std::pair<std::string, int64_t>> AllStreams() const;

  StorageStatus LastStatus() const { return m_status; }
  const std::string& LastMessage() const { return m_message; }

 private:
  friend class StorageWriteStream;
  friend class StorageReadStream;

  struct Entry {
    int64_t parent = 0;
    std::string name;
    bool folder = false;
    int64_t size = 0;
  };

  bool Fail(StorageStatus status, std::string message) const;
  bool FailSql(std::string_view what) const;
  bool FailWrite();
  bool Exec(const char* sql);
  bool OpenFile(const std::string& path, OpenMode mode, std::string_view volumeName);
  bool OpenConnection(const std::string& path, bool readOnly);
  bool CreateSchema();
  // Writes the meta rows of an empty storage.
  bool Initialise(std::string_view volumeName);
  bool CheckLayout();
  bool LoadCatalog();
  uint32_t CatalogChecksum() const;
  bool SaveCatalog();
  // The entry id of path (0 for ""), or -1.
  int64_t Resolve(std::string_view path) const;
  // Splits path into its folder's id and last name; false when the folder is missing.
  bool SplitPath(std::string_view path, int64_t& parent, std::string& name) const;
  int64_t AddEntry(int64_t parent, const std::string& name, bool folder);
  bool Writable();
  sqlite3_stmt* Prepare(sqlite3_stmt*& slot, const char* sql) const;
  void FinalizeAll();

  sqlite3* m_db = nullptr;
  bool m_readOnly = false;
  std::map<int64_t, Entry> m_entries;
  std::map<std::pair<int64_t, std::string>, int64_t> m_byName;
  int64_t m_nextId = 1;
  int32_t m_openStreams = 0;
  bool m_broken = false;  // a write failed: the session can only be rolled back
  mutable sqlite3_stmt* m_insertChunk = nullptr;
  // The chunk query of a read stream, kept from stream to stream; m_selectLent while a stream
  // uses it (a second stream prepares its own).
  mutable sqlite3_stmt* m_selectChunks = nullptr;
  bool m_selectLent = false;
  mutable sqlite3_stmt* m_deleteChunks = nullptr;
  mutable sqlite3_stmt* m_insertEntry = nullptr;
  mutable sqlite3_stmt* m_updateSize = nullptr;
  mutable StorageStatus m_status = StorageStatus::kOk;
  mutable std::string m_message;
  int32_t m_version = kFormatVersion;             // the open file's layout
  libdeflate_compressor* m_compressor = nullptr;  // made on the first packed chunk
};

// A byte block that grows without zero-filling (chunks reach tens of megabytes).
class StorageBuffer {
 public:
  void Resize(size_t size) {
    if (size > m_capacity) {
      m_data = std::make_unique_for_overwrite<uint8_t[]>(size);
      m_capacity = size;
    }
    m_size = size;
  }
  void Clear() { m_size = 0; }
  void Release() {
    m_data.reset();
    m_size = m_capacity = 0;
  }
  uint8_t* Data() { return m_data.get(); }
  size_t Size() const { return m_size; }
  size_t Capacity() const { return m_capacity; }

 private:
  std::unique_ptr<uint8_t[]> m_data;
  size_t m_size = 0;
  size_t m_capacity = 0;
};

// A chunk made ready away from the storage (on another thread): its data as a storage of the
// layout keeps it, the length of the stream bytes it holds and their CRC-32. Appended with
// StorageWriteStream::AppendPacked it is stored exactly as Append stores the same bytes.
struct PackedChunk {
  int32_t layout = StorageFile::kFormatVersion;
  std::vector<uint8_t> data;
  uint32_t length = 0;
  uint32_t crc = 0;
};

// Packs chunks as Append would; one thread at a time, any number of packers at once.
class ChunkPacker {
 public:
  ChunkPacker() = default;
  ~ChunkPacker();
  ChunkPacker(const ChunkPacker&) = delete;
  ChunkPacker& operator=(const ChunkPacker&) = delete;
  // Packs the parts (pointer, length), joined, as one chunk of the layout; false (out
  // unchanged) when they are empty or too large for a chunk.
  bool Pack(int32_t layout, const std::pair<const void*, size_t>* parts, size_t count,
            PackedChunk& out);

 private:
  libdeflate_compressor* m_compressor = nullptr;
  StorageBuffer m_scratch;
};

// Appends to one stream. Each Append stores one chunk row; callers hand over large blocks.
class StorageWriteStream {
 public:
  enum class Start { kEmpty, kAtEnd };
  StorageWriteStream() = default;
  ~StorageWriteStream();
  StorageWriteStream(const StorageWriteStream&) = delete;
  StorageWriteStream& operator=(const StorageWriteStream&) = delete;

  // kEmpty replaces the stream with an empty one (creating it); kAtEnd opens an existing stream
  // to append. The storage must outlive the open stream. False with the storage's last error.
  bool Open(StorageFile& storage, std::string_view path, Start start);
  // Appends the parts (pointer, length) as one chunk; false with the storage's last error.
  bool Append(const std::pair<const void*, size_t>* parts, size_t count);
  bool Append(const void* data, size_t length);
  // Appends a chunk packed for the storage's layout; false with the storage's last error
  // (kMisuse for a chunk of another layout).
  bool AppendPacked(const PackedChunk& chunk);
  // Records the stream's size; false with the storage's last error.
  bool Close();
  bool IsOpen() const { return m_storage != nullptr; }
  int64_t Size() const { return m_size; }

 private:
  // Inserts the chunk row of `length` stream bytes with checksum crc, stored as stored.
  bool InsertChunk(const uint8_t* stored, size_t storedLength, size_t length, uint32_t crc);

  StorageFile* m_storage = nullptr;
  int64_t m_id = 0;
  int64_t m_size = 0;
  StorageBuffer m_join;
  StorageBuffer m_packed;  // a layout-2 chunk's data
};

// Reads one stream from its start. Every chunk is checked against its checksum, its place and
// the stream's size, so damage reads as damage, never as other bytes.
class StorageReadStream {
 public:
  StorageReadStream() = default;
  ~StorageReadStream();
  StorageReadStream(const StorageReadStream&) = delete;
  StorageReadStream& operator=(const StorageReadStream&) = delete;

  // The storage must outlive the open stream. False with the storage's last error.
  bool Open(StorageFile& storage, std::string_view path);
  // Reads up to length bytes; returns the count (0 at the end) or -1 on damage or an error
  // (the storage's last error says which).
  int64_t Read(void* buffer, size_t length);
  void Close();
  bool IsOpen() const { return m_storage != nullptr; }

 private:
  bool NextChunk(uint8_t* direct, size_t room, size_t& got);
  bool Damaged(std::string_view what);

  StorageFile* m_storage = nullptr;
  sqlite3_stmt* m_rows = nullptr;
  sqlite3_blob* m_blob = nullptr;
  int64_t m_id = 0;
  int64_t m_size = 0;
  int64_t m_position = 0;  // stream offset of the next chunk
  bool m_failed = false;
  bool m_ended = false;  // the chunk query is done (stepping it again would restart it)
  StorageBuffer m_chunk;
  size_t m_chunkUsed = 0;
  StorageBuffer m_packed;  // a layout-2 chunk's data as stored
  libdeflate_decompressor* m_decompressor = nullptr;
};

}  // namespace qvx::platform

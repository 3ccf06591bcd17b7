#include "platform/storage/StorageFile.h"

#include <fcntl.h>
#include <libdeflate.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace qvx::platform {

namespace {

// The layout of a storage. Open compares the stored schema with these texts, so a file of
// another program, or one whose schema was damaged, is refused instead of misread.
constexpr const char* kSchema[] = {
    "CREATE TABLE meta(key INTEGER PRIMARY KEY, value BLOB NOT NULL)",
    "CREATE TABLE entries(id INTEGER PRIMARY KEY, parent INTEGER NOT NULL, name BLOB NOT NULL, "
    "folder INTEGER NOT NULL, size INTEGER NOT NULL)",
    "CREATE TABLE chunks(id INTEGER PRIMARY KEY, stream INTEGER NOT NULL, pos INTEGER NOT NULL, "
    "crc INTEGER NOT NULL, data BLOB NOT NULL)",
    "CREATE UNIQUE INDEX chunks_place ON chunks(stream, pos)",
};
// Keys of the meta table.
constexpr int kMetaVolumeName = 1;
constexpr int kMetaNextId = 2;
constexpr int kMetaCatalog = 3;

// SQLite page size of new storages. A chunk larger than a page goes to a chain of overflow
// pages, and SQLite reads and writes each of them with one system call: 32 KiB pages make an
// eighth of the calls of 4 KiB ones (and read 1.5 times as fast as 16 KiB ones). SQLite keeps
// the remainder of a chunk beside its row instead of in a partly filled overflow page, so the
// file stays within about 3 % of the bytes stored.
constexpr int kPageSize = 32768;
// Page cache of a connection, in KiB. A small cache is faster for streaming chunks through:
// its page buffers are reused while they are still in the processor's cache, where a large
// one first touches (and faults in) fresh memory for every page. Pages of a new file spilled
// before the commit need no journal entry; changed old pages are journaled (and the journal
// synced) before they are overwritten, whatever the cache size.
constexpr int kCacheKiB = 2048;

constexpr const char* kDamagedText = "Storage file corrupted";
// A layout-2 chunk: method byte and the stream bytes' length before the data.
constexpr size_t kChunkHeader = 5;
constexpr uint8_t kChunkStored = 0;
constexpr uint8_t kChunkDeflated = 1;
// Fast deflate: day records of key texts and small numbers shrink to about an eighth.
constexpr int kChunkDeflateLevel = 1;

void PutLe(uint8_t* out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

// zlib's CRC-32 (the same values as its crc32), continued from crc; libdeflate's routine uses
// the processor's carry-less multiply and runs well above the read rate of a storage.
uint32_t Crc32(uint32_t crc, const void* data, size_t length) {
  return libdeflate_crc32(crc, data, length);
}

// Checksum of one chunk: its stream, its place in the stream, its length and its bytes, so a
// chunk moved to another stream or place fails its check like a changed byte.
uint32_t ChunkCrc(int64_t stream, int64_t pos, const uint8_t* data, size_t length) {
  uint8_t head[20];
  PutLe(head, static_cast<uint64_t>(stream), 8);
  PutLe(head + 8, static_cast<uint64_t>(pos), 8);
  PutLe(head + 16, length, 4);
  return Crc32(Crc32(0, head, sizeof head), data, length);
}

// The same checksum from the CRC-32 of the bytes alone (a chunk packed before its stream and
// place were known): zlib's combination of the head's CRC with the bytes'.
uint32_t ChunkCrcOf(int64_t stream, int64_t pos, uint32_t dataCrc, size_t length) {
  uint8_t head[20];
  PutLe(head, static_cast<uint64_t>(stream), 8);
  PutLe(head + 8, static_cast<uint64_t>(pos), 8);
  PutLe(head + 16, length, 4);
  return static_cast<uint32_t>(
      crc32_combine(Crc32(0, head, sizeof head), dataCrc, static_cast<z_off_t>(length)));
}

// Writes a layout-2 chunk's data for the bytes into out (room for kChunkHeader + length):
// deflated when that is smaller, else stored; the compressor is made on first use. Returns the
// bytes written.
size_t PackChunkData(libdeflate_compressor*& compressor, const uint8_t* data, size_t length,
                     uint8_t* out) {
  if (compressor == nullptr) compressor = libdeflate_alloc_compressor(kChunkDeflateLevel);
  size_t packed = compressor == nullptr ? 0
                                        : libdeflate_deflate_compress(
                                              compressor, data, length, out + kChunkHeader,
                                              length - 1);
  out[0] = packed != 0 ? kChunkDeflated : kChunkStored;
  if (packed == 0) {
    std::memcpy(out + kChunkHeader, data, length);
    packed = length;
  }
  for (int i = 0; i < 4; ++i) out[1 + i] = static_cast<uint8_t>(length >> (8 * i));
  return kChunkHeader + packed;
}

bool IsValidName(std::string_view name) {
  return !name.empty() && name.find('\\') == std::string_view::npos;
}

// '*' matches any run of bytes, '?' one byte; everything else itself.
bool MatchPattern(std::string_view pattern, std::string_view text) {
  size_t p = 0, t = 0, starP = std::string_view::npos, starT = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
      ++p;
      ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starT = t;
    } else if (starP != std::string_view::npos) {
      p = starP + 1;
      t = ++starT;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool IsBusy(int rc) { return (rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED; }
bool IsDamage(int rc) { return (rc & 0xff) == SQLITE_CORRUPT || (rc & 0xff) == SQLITE_NOTADB; }

// The bytes of a chunk given in parts: their total length and the only non-empty part's bytes
// (null when several parts hold bytes, which JoinParts then lays one after the other).
struct ChunkParts {
  size_t length = 0;
  const uint8_t* single = nullptr;
  bool joined = false;
};

ChunkParts MeasureParts(const std::pair<const void*, size_t>* parts, size_t count) {
  ChunkParts measured;
  size_t used = 0;
  for (size_t i = 0; i < count; ++i) {
    if (parts[i].second == 0) continue;
    ++used;
    measured.single = static_cast<const uint8_t*>(parts[i].first);
    measured.length += parts[i].second;
  }
  measured.joined = used > 1;
  if (measured.joined) measured.single = nullptr;
  return measured;
}

void JoinParts(const std::pair<const void*, size_t>* parts, size_t count, uint8_t* out) {
  for (size_t i = 0; i < count; ++i) {
    if (parts[i].second == 0) continue;
    std::memcpy(out, parts[i].first, parts[i].second);
    out += parts[i].second;
  }
}

}  // namespace

StorageFile::StorageFile() = default;

StorageFile::~StorageFile() {
  if (m_db != nullptr) Close(false);
  libdeflate_free_compressor(m_compressor);
}

bool StorageFile::Fail(StorageStatus status, std::string message) const {
  m_status = status;
  m_message = std::move(message);
  return false;
}

bool StorageFile::FailSql(std::string_view what) const {
  const int rc = m_db != nullptr ? sqlite3_extended_errcode(m_db) : SQLITE_ERROR;
  if (IsBusy(rc)) return Fail(StorageStatus::kBusy, "Sharing violation");
  if (IsDamage(rc)) return Fail(StorageStatus::kDamaged, kDamagedText);
  std::string text(what);
  text += ": ";
  text += m_db != nullptr ? sqlite3_errmsg(m_db) : "out of memory";
  return Fail(StorageStatus::kError, text);
}

bool StorageFile::Exec(const char* sql) {
  if (sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) return FailSql(sql);
  return true;
}

sqlite3_stmt* StorageFile::Prepare(sqlite3_stmt*& slot, const char* sql) const {
  if (slot == nullptr &&
      sqlite3_prepare_v3(m_db, sql, -1, SQLITE_PREPARE_PERSISTENT, &slot, nullptr) != SQLITE_OK) {
    FailSql("prepare");
    slot = nullptr;
    return nullptr;
  }
  sqlite3_reset(slot);
  sqlite3_clear_bindings(slot);
  return slot;
}

void StorageFile::FinalizeAll() {
  // A chunk query lent to a stream still open passes to that stream, which finalizes it.
  if (m_selectLent) m_selectChunks = nullptr;
  m_selectLent = false;
  for (sqlite3_stmt** s :
       {&m_insertChunk, &m_selectChunks, &m_deleteChunks, &m_insertEntry, &m_updateSize}) {
    sqlite3_finalize(*s);
    *s = nullptr;
  }
}

bool StorageFile::OpenConnection(const std::string& path, bool readOnly) {
  const int flags = (readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) |
                    SQLITE_OPEN_NOMUTEX;
  const int rc = sqlite3_open_v2(path.c_str(), &m_db, flags, nullptr);
  if (rc != SQLITE_OK) {
    std::string text = "Cannot open storage file: ";
    text += m_db != nullptr ? sqlite3_errmsg(m_db) : sqlite3_errstr(rc);
    sqlite3_close_v2(m_db);
    m_db = nullptr;
    return Fail(StorageStatus::kError, text);
  }
  sqlite3_extended_result_codes(m_db, 1);
  m_readOnly = readOnly;
  // The lock is taken without waiting: a busy storage is reported at once and callers retry.
  // FULL sync: the journal is on disk before any page of the file is overwritten, so a crash
  // rolls back to the last Close. Cell checks turn damaged pages into errors early.
  const std::string pragmas =
      "PRAGMA busy_timeout=0; PRAGMA synchronous=FULL; PRAGMA cache_size=-" +
      std::to_string(kCacheKiB) +
      "; PRAGMA cell_size_check=ON; PRAGMA trusted_schema=OFF; PRAGMA temp_store=MEMORY";
  return Exec(pragmas.c_str());
}

bool StorageFile::IsForeignFile(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  if (!S_ISREG(st.st_mode)) return true;
  if (st.st_size == 0) return false;
  // The database header: the magic text, and the application id big-endian at offset 68.
  static constexpr char kMagic[] = "SQLite format 3";
  unsigned char header[100];
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;  // unreadable: the open that follows reports it
  std::size_t got = 0;
  while (got < sizeof header) {
    const ssize_t n = ::read(fd, header + got, sizeof header - got);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (got < sizeof header || std::memcmp(header, kMagic, sizeof kMagic) != 0) return true;
  const uint32_t id = static_cast<uint32_t>(header[68]) << 24 |
                      static_cast<uint32_t>(header[69]) << 16 |
                      static_cast<uint32_t>(header[70]) << 8 | header[71];
  return id != static_cast<uint32_t>(kApplicationId);
}

bool StorageFile::Open(const std::string& path, OpenMode mode, std::string_view volumeName) {
  if (!OpenFile(path, mode, volumeName)) return false;
  m_status = StorageStatus::kOk;
  m_message.clear();
  return true;
}

bool StorageFile::OpenFile(const std::string& path, OpenMode mode, std::string_view volumeName) {
  if (m_db != nullptr) Close(false);
  m_status = StorageStatus::kOk;
  m_message.clear();
  m_entries.clear();
  m_byName.clear();
  m_nextId = 1;
  m_openStreams = 0;
  m_broken = false;

  struct stat st {};
  const bool exists = ::stat(path.c_str(), &st) == 0;
  if (mode == OpenMode::kReadOnly) {
    if (!exists) return Fail(StorageStatus::kNotFound, "Storage file does not exist.");
    bool recovered = false;
    for (;;) {
      // A read transaction for the whole session: a writer cannot start until Close.
      if (OpenConnection(path, true) && Exec("BEGIN; SELECT count(*) FROM sqlite_schema")) break;
      const int rc = m_db != nullptr ? sqlite3_extended_errcode(m_db) : SQLITE_CANTOPEN;
      const StorageStatus status = m_status;
      const std::string message = m_message;
      sqlite3_close_v2(m_db);
      m_db = nullptr;
      if (rc != SQLITE_READONLY_ROLLBACK || recovered) return Fail(status, message);
      // A writer died and left its journal: roll it back through a writable connection, which
      // restores what the last Close stored, then read.
      recovered = true;
      const bool ok = OpenConnection(path, false) &&
                      Exec("BEGIN IMMEDIATE; SELECT count(*) FROM sqlite_schema; COMMIT");
      sqlite3_close_v2(m_db);
      m_db = nullptr;
      if (!ok) return false;
    }
    if (!CheckLayout() || !LoadCatalog()) {
      Close(false);
      return false;
    }
    return true;
  }

  for (int attempt = 0;; ++attempt) {
    const std::string pageSize = "PRAGMA page_size=" + std::to_string(kPageSize);
    bool ok = OpenConnection(path, false) && Exec(pageSize.c_str()) && Exec("BEGIN EXCLUSIVE");
    // A file without any table and without our marks is new (or was empty).
    int64_t tables = 0, marks = 0;
    if (ok) {
      sqlite3_stmt* s = nullptr;
      ok = sqlite3_prepare_v2(m_db,
                              "SELECT (SELECT count(*) FROM sqlite_schema), "
                              "(SELECT application_id FROM pragma_application_id) | "
                              "(SELECT user_version FROM pragma_user_version)",
                              -1, &s, nullptr) == SQLITE_OK &&
           sqlite3_step(s) == SQLITE_ROW;
      if (ok) {
        tables = sqlite3_column_int64(s, 0);
        marks = sqlite3_column_int64(s, 1);
      }
      sqlite3_finalize(s);
      if (!ok) FailSql("Cannot read storage file");
    }
    if (ok && tables == 0 && marks == 0) {
      if (CreateSchema() && Initialise(volumeName)) return true;
    } else if (ok && CheckLayout()) {
      if (mode == OpenMode::kOpenOrCreate) {
        if (LoadCatalog()) return true;
      } else {
        // Replaced inside the transaction, so the old content stays until Close commits.
        const std::string clear =
            "DELETE FROM chunks; DELETE FROM entries; DELETE FROM meta; PRAGMA user_version=" +
            std::to_string(kFormatVersion);
        if (Exec(clear.c_str()) && Initialise(volumeName)) {
          m_version = kFormatVersion;
          return true;
        }
      }
    }
    const StorageStatus status = m_status;
    const std::string message = m_message;
    sqlite3_close_v2(m_db);
    m_db = nullptr;
    // A file that is not a storage of ours is replaced when a new storage is asked for.
    if (status != StorageStatus::kDamaged || mode != OpenMode::kCreateNew || attempt > 0)
      return Fail(status, message);
    ::unlink(path.c_str());
    ::unlink((path + "-journal").c_str());
  }
}

bool StorageFile::CreateSchema() {
  for (const char* sql : kSchema)
    if (!Exec(sql)) return false;
  const std::string header = "PRAGMA application_id=" + std::to_string(kApplicationId) +
                             "; PRAGMA user_version=" + std::to_string(kFormatVersion);
  m_version = kFormatVersion;
  return Exec(header.c_str());
}

bool StorageFile::Initialise(std::string_view volumeName) {
  sqlite3_stmt* s = nullptr;
  bool ok = sqlite3_prepare_v2(m_db, "INSERT INTO meta(key, value) VALUES(?1, ?2)", -1, &s,
                               nullptr) == SQLITE_OK;
  if (ok) {
    sqlite3_bind_int(s, 1, kMetaVolumeName);
    sqlite3_bind_blob(s, 2, volumeName.data(), static_cast<int>(volumeName.size()),
                      SQLITE_TRANSIENT);
    ok = sqlite3_step(s) == SQLITE_DONE;
  }
  sqlite3_finalize(s);
  if (!ok) return FailSql("Cannot create storage file");
  m_nextId = 1;
  return true;
}

bool StorageFile::CheckLayout() {
  sqlite3_stmt* s = nullptr;
  auto readInt = [&](const char* sql, int64_t& value) {
    bool ok = sqlite3_prepare_v2(m_db, sql, -1, &s, nullptr) == SQLITE_OK &&
              sqlite3_step(s) == SQLITE_ROW;
    if (ok) value = sqlite3_column_int64(s, 0);
    sqlite3_finalize(s);
    s = nullptr;
    return ok;
  };
  int64_t appId = 0, version = 0;
  if (!readInt("PRAGMA application_id", appId) || !readInt("PRAGMA user_version", version)) {
    FailSql("Cannot read storage file");
    return m_status == StorageStatus::kError ? Fail(StorageStatus::kDamaged, kDamagedText) : false;
  }
  if (appId != kApplicationId || (version != kFormatVersion && version != kPlainChunksVersion))
    return Fail(StorageStatus::kDamaged, kDamagedText);
  m_version = static_cast<int32_t>(version);
  if (sqlite3_prepare_v2(m_db, "SELECT sql FROM sqlite_schema ORDER BY rowid", -1, &s, nullptr) !=
      SQLITE_OK) {
    FailSql("Cannot read storage file");
    return Fail(
        IsBusy(sqlite3_extended_errcode(m_db)) ? StorageStatus::kBusy : StorageStatus::kDamaged,
        IsBusy(sqlite3_extended_errcode(m_db)) ? "Sharing violation" : kDamagedText);
  }
  size_t n = 0;
  bool ok = true;
  int rc;
  while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
    const char* sql = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
    if (n >= std::size(kSchema) || sql == nullptr || std::strcmp(sql, kSchema[n]) != 0) ok = false;
    ++n;
  }
  sqlite3_finalize(s);
  if (rc != SQLITE_DONE || !ok || n != std::size(kSchema))
    return Fail(StorageStatus::kDamaged, kDamagedText);
  return true;
}

uint32_t StorageFile::CatalogChecksum() const {
  uint8_t head[29];
  PutLe(head, static_cast<uint64_t>(m_nextId), 8);
  uint32_t crc = Crc32(0, head, 8);
  for (const auto& [id, e] : m_entries) {
    PutLe(head, static_cast<uint64_t>(id), 8);
    PutLe(head + 8, static_cast<uint64_t>(e.parent), 8);
    PutLe(head + 16, static_cast<uint64_t>(e.size), 8);
    head[24] = e.folder ? 1 : 0;
    PutLe(head + 25, e.name.size(), 4);
    crc = Crc32(crc, head, sizeof head);
    crc = Crc32(crc, e.name.data(), e.name.size());
  }
  return crc;
}

// Reads the folders and streams into memory and checks them as a whole against the checksum
// stored at the last Close: a lost, added or changed entry is damage. Later look-ups use the
// checked copy only.
bool StorageFile::LoadCatalog() {
  m_entries.clear();
  m_byName.clear();
  sqlite3_stmt* s = nullptr;
  int64_t nextId = -1, catalog = -1;
  int rc = sqlite3_prepare_v2(m_db, "SELECT key, value FROM meta", -1, &s, nullptr);
  if (rc == SQLITE_OK) {
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
      const int64_t key = sqlite3_column_int64(s, 0);
      if (sqlite3_column_type(s, 1) != SQLITE_INTEGER) continue;
      if (key == kMetaNextId) nextId = sqlite3_column_int64(s, 1);
      if (key == kMetaCatalog) catalog = sqlite3_column_int64(s, 1);
    }
  }
  sqlite3_finalize(s);
  if (rc != SQLITE_DONE) return FailSql("Cannot read storage file") && false;
  bool ok = nextId >= 1 && catalog >= 0;
  if (ok) {
    m_nextId = nextId;
    rc = sqlite3_prepare_v2(m_db, "SELECT id, parent, name, folder, size FROM entries", -1, &s,
                            nullptr);
    while (rc == SQLITE_OK || rc == SQLITE_ROW) {
      if (!ok || (rc = sqlite3_step(s)) != SQLITE_ROW) break;
      const int64_t id = sqlite3_column_int64(s, 0);
      Entry e;
      e.parent = sqlite3_column_int64(s, 1);
      const void* name = sqlite3_column_blob(s, 2);
      e.name.assign(static_cast<const char*>(name),
                    name != nullptr ? static_cast<size_t>(sqlite3_column_bytes(s, 2)) : 0);
      e.folder = sqlite3_column_int64(s, 3) != 0;
      e.size = sqlite3_column_int64(s, 4);
      // Parents are made before their children, so a parent id is always the smaller one.
      const auto parent = m_entries.find(e.parent);
      ok = id > 0 && id < m_nextId && e.parent < id && e.size >= 0 && IsValidName(e.name) &&
           (e.parent == 0 || (parent != m_entries.end() && parent->second.folder)) &&
           (!e.folder || e.size == 0) &&
           m_byName.emplace(std::make_pair(e.parent, e.name), id).second;
      if (ok) m_entries.emplace(id, std::move(e));
    }
    if (!ok) rc = SQLITE_DONE;
    sqlite3_finalize(s);
    if (rc != SQLITE_DONE) {
      FailSql("Cannot read storage file");
      if (m_status == StorageStatus::kBusy) return false;
      ok = false;
    }
  }
  if (!ok || static_cast<uint32_t>(catalog) != CatalogChecksum()) {
    m_entries.clear();
    m_byName.clear();
    return Fail(StorageStatus::kDamaged, kDamagedText);
  }
  return true;
}

bool StorageFile::SaveCatalog() {
  if (!Writable()) return false;
  sqlite3_stmt* s = nullptr;
  bool ok = sqlite3_prepare_v2(m_db, "INSERT OR REPLACE INTO meta(key, value) VALUES(?1, ?2)", -1,
                               &s, nullptr) == SQLITE_OK;
  const std::pair<int, int64_t> rows[] = {{kMetaNextId, m_nextId},
                                          {kMetaCatalog, CatalogChecksum()}};
  for (const auto& [key, value] : rows) {
    if (!ok) break;
    sqlite3_reset(s);
    sqlite3_bind_int(s, 1, key);
    sqlite3_bind_int64(s, 2, value);
    ok = sqlite3_step(s) == SQLITE_DONE;
  }
  if (!ok) FailWrite();
  sqlite3_finalize(s);
  return ok;
}

bool StorageFile::Close(bool keep) {
  if (m_db == nullptr) return true;
  bool ok = true;
  if (m_openStreams > 0) {
    ok = Fail(StorageStatus::kMisuse, "Storage closed with a stream open");
    keep = false;
  }
  FinalizeAll();
  if (!m_readOnly && keep) {
    if (!SaveCatalog() || !Exec("COMMIT")) {
      ok = false;
      sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
  } else {
    sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  sqlite3_close_v2(m_db);
  m_db = nullptr;
  m_readOnly = false;
  m_entries.clear();
  m_byName.clear();
  return ok;
}

int64_t StorageFile::Resolve(std::string_view path) const {
  int64_t id = 0;
  while (!path.empty()) {
    const size_t cut = path.find('\\');
    const std::string_view name = path.substr(0, cut);
    const auto it = m_byName.find(std::make_pair(id, std::string(name)));
    if (it == m_byName.end()) return -1;
    id = it->second;
    if (cut == std::string_view::npos) break;
    path.remove_prefix(cut + 1);
    if (path.empty()) return -1;  // a trailing separator names no entry
  }
  return id;
}

bool StorageFile::SplitPath(std::string_view path, int64_t& parent, std::string& name) const {
  const size_t cut = path.rfind('\\');
  const std::string_view folder = cut == std::string_view::npos ? "" : path.substr(0, cut);
  name = std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
  if (!IsValidName(name)) return Fail(StorageStatus::kMisuse, "Invalid storage path");
  parent = Resolve(folder);
  if (parent < 0 || (parent > 0 && !m_entries.at(parent).folder))
    return Fail(StorageStatus::kNotFound, "Storage folder does not exist");
  return true;
}

StorageFile::EntryKind StorageFile::Find(std::string_view path) const {
  const int64_t id = Resolve(path);
  if (id <= 0) return EntryKind::kNone;
  return m_entries.at(id).folder ? EntryKind::kFolder : EntryKind::kStream;
}

// Every write runs inside the one transaction from Open to Close. SQLite may end a transaction on
// its own after an I/O error or a full disk; a later statement would then be committed by
// itself, so once anything failed, or the transaction is gone, nothing more is written.
bool StorageFile::Writable() {
  if (m_db == nullptr || m_readOnly) return Fail(StorageStatus::kMisuse, "Storage is read-only");
  if (m_broken) return false;
  if (sqlite3_get_autocommit(m_db) != 0) {
    m_broken = true;
    return Fail(StorageStatus::kError, "Cannot write storage file: the transaction was lost");
  }
  return true;
}

bool StorageFile::FailWrite() {
  m_broken = true;
  return FailSql("Cannot write storage file");
}

int64_t StorageFile::AddEntry(int64_t parent, const std::string& name, bool folder) {
  const int64_t id = m_nextId;
  sqlite3_stmt* s = Prepare(m_insertEntry,
                            "INSERT INTO entries(id, parent, name, folder, size) "
                            "VALUES(?1, ?2, ?3, ?4, 0)");
  bool ok = s != nullptr;
  if (ok) {
    sqlite3_bind_int64(s, 1, id);
    sqlite3_bind_int64(s, 2, parent);
    sqlite3_bind_blob(s, 3, name.data(), static_cast<int>(name.size()), SQLITE_STATIC);
    sqlite3_bind_int(s, 4, folder ? 1 : 0);
    ok = sqlite3_step(s) == SQLITE_DONE;
    sqlite3_reset(s);
    sqlite3_clear_bindings(s);
  }
  if (!ok) {
    FailWrite();
    return -1;
  }
  ++m_nextId;
  m_entries.emplace(id, Entry{parent, name, folder, 0});
  m_byName.emplace(std::make_pair(parent, name), id);
  return id;
}

bool StorageFile::CreateFolder(std::string_view path) {
  if (!Writable()) return false;
  int64_t parent = 0;
  std::string name;
  if (!SplitPath(path, parent, name)) return false;
  const auto it = m_byName.find(std::make_pair(parent, name));
  if (it != m_byName.end())
    return m_entries.at(it->second).folder ||
           Fail(StorageStatus::kMisuse, "A stream of that name exists");
  return AddEntry(parent, name, true) > 0;
}

bool StorageFile::DeleteStream(std::string_view path) {
  if (!Writable()) return false;
  const int64_t id = Resolve(path);
  if (id <= 0 || m_entries.at(id).folder)
    return Fail(StorageStatus::kNotFound, "Storage stream does not exist");
  sqlite3_stmt* s = Prepare(m_deleteChunks, "DELETE FROM chunks WHERE stream=?1");
  if (s == nullptr) return false;
  sqlite3_bind_int64(s, 1, id);
  bool ok = sqlite3_step(s) == SQLITE_DONE;
  sqlite3_reset(s);
  sqlite3_stmt* e = nullptr;
  ok = ok &&
       sqlite3_prepare_v2(m_db, "DELETE FROM entries WHERE id=?1", -1, &e, nullptr) == SQLITE_OK;
  if (ok) {
    sqlite3_bind_int64(e, 1, id);
    ok = sqlite3_step(e) == SQLITE_DONE;
  }
  sqlite3_finalize(e);
  if (!ok) return FailWrite();
  const Entry& entry = m_entries.at(id);
  m_byName.erase(std::make_pair(entry.parent, entry.name));
  m_entries.erase(id);
  return true;
}

int64_t StorageFile::StreamSize(std::string_view path) const {
  const int64_t id = Resolve(path);
  if (id <= 0 || m_entries.at(id).folder) return -1;
  return m_entries.at(id).size;
}

bool StorageFile::ListStreams(std::string_view folder, std::string_view pattern,
                              std::vector<std::string>& names) {
  names.clear();
  if (m_db == nullptr) return Fail(StorageStatus::kMisuse, "Storage is closed");
  const int64_t id = Resolve(folder);
  if (id < 0 || (id > 0 && !m_entries.at(id).folder))
    return Fail(StorageStatus::kNotFound, "Storage folder does not exist");
  for (auto it = m_byName.lower_bound(std::make_pair(id, std::string()));
       it != m_byName.end() && it->first.first == id; ++it) {
    if (!m_entries.at(it->second).folder && MatchPattern(pattern, it->first.second))
      names.push_back(it->first.second);
  }
  return true;
}

std::vector<std::pair<std::string, int64_t>> StorageFile::AllStreams() const {
  std::vector<std::pair<std::string, int64_t>> out;
  for (const auto& [id, e] : m_entries) {
    if (e.folder) continue;
    std::string path = e.name;
    for (int64_t p = e.parent; p != 0; p = m_entries.at(p).parent)
      path = m_entries.at(p).name + "\\" + path;
    out.emplace_back(std::move(path), e.size);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// ---------------------------------------------------------------------------------------------

StorageWriteStream::~StorageWriteStream() {
  if (m_storage != nullptr) Close();
}

bool StorageWriteStream::Open(StorageFile& storage, std::string_view path, Start start) {
  if (m_storage != nullptr)
    return storage.Fail(StorageStatus::kMisuse, "Write stream is already open");
  if (!storage.Writable()) return false;
  int64_t parent = 0;
  std::string name;
  if (!storage.SplitPath(path, parent, name)) return false;
  const auto it = storage.m_byName.find(std::make_pair(parent, name));
  const bool exists = it != storage.m_byName.end();
  if (exists && storage.m_entries.at(it->second).folder)
    return storage.Fail(StorageStatus::kMisuse, "A folder of that name exists");
  if (start == Start::kAtEnd) {
    if (!exists) return storage.Fail(StorageStatus::kNotFound, "Storage stream does not exist");
    m_id = it->second;
  } else {
    // A replaced stream gets a new id, so none of its old chunks can ever be read as its own.
    if (exists && !storage.DeleteStream(path)) return false;
    m_id = storage.AddEntry(parent, name, false);
    if (m_id < 0) return false;
  }
  m_size = storage.m_entries.at(m_id).size;
  m_storage = &storage;
  ++storage.m_openStreams;
  return true;
}

bool StorageWriteStream::Append(const void* data, size_t length) {
  const std::pair<const void*, size_t> part(data, length);
  return Append(&part, 1);
}

bool StorageWriteStream::Append(const std::pair<const void*, size_t>* parts, size_t count) {
  if (m_storage == nullptr || !m_storage->Writable()) return false;
  const ChunkParts measured = MeasureParts(parts, count);
  const size_t length = measured.length;
  const uint8_t* data = measured.single;
  if (length == 0) return true;
  if (length > 0x7fffffff) return m_storage->Fail(StorageStatus::kMisuse, "Chunk too large");
  if (measured.joined) {
    m_join.Resize(length);
    JoinParts(parts, count, m_join.Data());
    data = m_join.Data();
  }
  const uint32_t crc = ChunkCrc(m_id, m_size, data, length);
  bool ok = false;
  if (m_storage->m_version == StorageFile::kPlainChunksVersion) {
    ok = InsertChunk(data, length, length, crc);
  } else {
    // Deflated when that is smaller, else stored; the checksum stays that of the stream bytes.
    m_packed.Resize(kChunkHeader + length);
    const size_t stored = PackChunkData(m_storage->m_compressor, data, length, m_packed.Data());
    ok = InsertChunk(m_packed.Data(), stored, length, crc);
  }
  if (m_join.Capacity() > (1u << 20)) m_join.Release();
  if (m_packed.Capacity() > (1u << 20)) m_packed.Release();
  return ok;
}

bool StorageWriteStream::AppendPacked(const PackedChunk& chunk) {
  if (m_storage == nullptr || !m_storage->Writable()) return false;
  if (chunk.layout != m_storage->m_version || chunk.data.empty())
    return m_storage->Fail(StorageStatus::kMisuse, "Chunk packed for another layout");
  return InsertChunk(chunk.data.data(), chunk.data.size(), chunk.length,
                     ChunkCrcOf(m_id, m_size, chunk.crc, chunk.length));
}

bool StorageWriteStream::InsertChunk(const uint8_t* stored, size_t storedLength, size_t length,
                                     uint32_t crc) {
  sqlite3_stmt* s =
      m_storage->Prepare(m_storage->m_insertChunk,
                         "INSERT INTO chunks(stream, pos, crc, data) VALUES(?1, ?2, ?3, ?4)");
  if (s == nullptr) return false;
  sqlite3_bind_int64(s, 1, m_id);
  sqlite3_bind_int64(s, 2, m_size);
  sqlite3_bind_int64(s, 3, crc);
  sqlite3_bind_blob(s, 4, stored, static_cast<int>(storedLength), SQLITE_STATIC);
  const bool ok = sqlite3_step(s) == SQLITE_DONE;
  sqlite3_reset(s);
  sqlite3_clear_bindings(s);
  if (!ok) return m_storage->FailWrite();
  m_size += static_cast<int64_t>(length);
  return true;
}

ChunkPacker::~ChunkPacker() { libdeflate_free_compressor(m_compressor); }

bool ChunkPacker::Pack(int32_t layout, const std::pair<const void*, size_t>* parts, size_t count,
                       PackedChunk& out) {
  const ChunkParts measured = MeasureParts(parts, count);
  const size_t length = measured.length;
  const uint8_t* bytes = measured.single;
  if (length == 0 || length > 0x7fffffff) return false;
  const bool plain = layout == StorageFile::kPlainChunksVersion;
  // The joined bytes (when there are several parts) and after them the packed data.
  const size_t joined = measured.joined ? length : 0;
  m_scratch.Resize(joined + (plain ? 0 : kChunkHeader + length));
  if (measured.joined) {
    JoinParts(parts, count, m_scratch.Data());
    bytes = m_scratch.Data();
  }
  out.layout = layout;
  out.length = static_cast<uint32_t>(length);
  out.crc = Crc32(0, bytes, length);
  if (plain) {
    out.data.assign(bytes, bytes + length);
  } else {
    uint8_t* packed = m_scratch.Data() + joined;
    out.data.assign(packed, packed + PackChunkData(m_compressor, bytes, length, packed));
  }
  if (m_scratch.Capacity() > (4u << 20)) m_scratch.Release();
  return true;
}

bool StorageWriteStream::Close() {
  if (m_storage == nullptr) return false;
  StorageFile& storage = *m_storage;
  m_storage = nullptr;
  --storage.m_openStreams;
  auto it = storage.m_entries.find(m_id);
  if (it == storage.m_entries.end() || it->second.size == m_size) return true;
  if (!storage.Writable()) return false;
  sqlite3_stmt* s = storage.Prepare(storage.m_updateSize, "UPDATE entries SET size=?1 WHERE id=?2");
  bool ok = s != nullptr;
  if (ok) {
    sqlite3_bind_int64(s, 1, m_size);
    sqlite3_bind_int64(s, 2, m_id);
    ok = sqlite3_step(s) == SQLITE_DONE;
    sqlite3_reset(s);
  }
  if (!ok) return storage.FailWrite();
  it->second.size = m_size;
  return true;
}

// ---------------------------------------------------------------------------------------------

StorageReadStream::~StorageReadStream() {
  Close();
  libdeflate_free_decompressor(m_decompressor);
}

bool StorageReadStream::Open(StorageFile& storage, std::string_view path) {
  if (m_storage != nullptr)
    return storage.Fail(StorageStatus::kMisuse, "Read stream is already open");
  if (storage.m_db == nullptr) return storage.Fail(StorageStatus::kMisuse, "Storage is closed");
  const int64_t id = storage.Resolve(path);
  if (id <= 0 || storage.m_entries.at(id).folder)
    return storage.Fail(StorageStatus::kNotFound, "Storage stream does not exist");
  static constexpr const char* kSelect =
      "SELECT id, pos, crc, length(data) FROM chunks WHERE stream=?1 ORDER BY pos";
  if (!storage.m_selectLent) {
    m_rows = storage.Prepare(storage.m_selectChunks, kSelect);
    if (m_rows == nullptr) return false;
    storage.m_selectLent = true;
  } else if (sqlite3_prepare_v2(storage.m_db, kSelect, -1, &m_rows, nullptr) != SQLITE_OK) {
    m_rows = nullptr;
    return storage.FailSql("Cannot read storage file");
  }
  sqlite3_bind_int64(m_rows, 1, id);
  m_storage = &storage;
  ++storage.m_openStreams;
  m_id = id;
  m_size = storage.m_entries.at(id).size;
  m_position = 0;
  m_failed = false;
  m_ended = false;
  m_chunk.Clear();
  m_chunkUsed = 0;
  return true;
}

void StorageReadStream::Close() {
  if (m_storage == nullptr) return;
  sqlite3_blob_close(m_blob);
  m_blob = nullptr;
  if (m_rows == m_storage->m_selectChunks) {
    sqlite3_reset(m_rows);  // kept by the storage for the next stream
    m_storage->m_selectLent = false;
  } else {
    sqlite3_finalize(m_rows);
  }
  m_rows = nullptr;
  --m_storage->m_openStreams;
  m_storage = nullptr;
  if (m_chunk.Capacity() > (4u << 20)) m_chunk.Release();  // kept for the next stream
  if (m_packed.Capacity() > (4u << 20)) m_packed.Release();
  m_chunk.Clear();
  m_chunkUsed = 0;
}

bool StorageReadStream::Damaged(std::string_view) {
  m_failed = true;
  return m_storage->Fail(StorageStatus::kDamaged, kDamagedText);
}

// Fetches the next chunk into direct when it fits in room, else into m_chunk; got = its size,
// 0 at the clean end.
bool StorageReadStream::NextChunk(uint8_t* direct, size_t room, size_t& got) {
  got = 0;
  if (m_ended) return true;
  const int rc = sqlite3_step(m_rows);
  if (rc == SQLITE_DONE) {
    m_ended = true;
    return m_position == m_size || Damaged("stream ends early");
  }
  if (rc != SQLITE_ROW) {
    m_failed = true;
    return m_storage->FailSql("Cannot read storage file");
  }
  const int64_t rowid = sqlite3_column_int64(m_rows, 0);
  const int64_t pos = sqlite3_column_int64(m_rows, 1);
  const int64_t crc = sqlite3_column_int64(m_rows, 2);
  const int64_t stored = sqlite3_column_int64(m_rows, 3);
  const bool packed = m_storage->m_version != StorageFile::kPlainChunksVersion;
  if (packed && stored <= static_cast<int64_t>(kChunkHeader)) return Damaged("chunk unreadable");
  if (pos != m_position || stored <= 0 || (!packed && stored > m_size - m_position))
    return Damaged("chunk out of place");
  const int blobRc = m_blob == nullptr ? sqlite3_blob_open(m_storage->m_db, "main", "chunks",
                                                           "data", rowid, 0, &m_blob)
                                       : sqlite3_blob_reopen(m_blob, rowid);
  if (blobRc != SQLITE_OK || sqlite3_blob_bytes(m_blob) != stored) {
    if (blobRc != SQLITE_OK && !IsDamage(blobRc) && blobRc != SQLITE_ERROR) {
      m_failed = true;
      return m_storage->FailSql("Cannot read storage file");
    }
    return Damaged("chunk unreadable");
  }
  auto readBlob = [&](uint8_t* into) {
    const int readRc = sqlite3_blob_read(m_blob, into, static_cast<int>(stored), 0);
    if (readRc == SQLITE_OK) return true;
    if (IsDamage(readRc)) return Damaged("chunk unreadable");
    m_failed = true;
    return m_storage->FailSql("Cannot read storage file");
  };
  size_t bytes = static_cast<size_t>(stored);
  const uint8_t* packedData = nullptr;
  if (packed) {
    m_packed.Resize(static_cast<size_t>(stored));
    if (!readBlob(m_packed.Data())) return false;
    packedData = m_packed.Data();
    bytes = 0;
    for (int i = 0; i < 4; ++i) bytes |= size_t{packedData[1 + i]} << (8 * i);
    const size_t body = static_cast<size_t>(stored) - kChunkHeader;
    const bool fits =
        packedData[0] == kChunkDeflated || (packedData[0] == kChunkStored && body == bytes);
    if (!fits || bytes == 0 || static_cast<int64_t>(bytes) > m_size - m_position)
      return Damaged("chunk out of place");
  }
  uint8_t* target = direct;
  if (bytes > room) {
    m_chunk.Resize(bytes);
    target = m_chunk.Data();
  }
  if (!packed) {
    if (!readBlob(target)) return false;
  } else if (packedData[0] == kChunkStored) {
    std::memcpy(target, packedData + kChunkHeader, bytes);
  } else {
    if (m_decompressor == nullptr) m_decompressor = libdeflate_alloc_decompressor();
    if (m_decompressor == nullptr) {
      m_failed = true;
      return m_storage->Fail(StorageStatus::kError, "Cannot read storage file: out of memory");
    }
    size_t unpacked = 0;
    if (libdeflate_deflate_decompress(m_decompressor, packedData + kChunkHeader,
                                      static_cast<size_t>(stored) - kChunkHeader, target, bytes,
                                      &unpacked) != LIBDEFLATE_SUCCESS ||
        unpacked != bytes)
      return Damaged("chunk unreadable");
  }
  if (ChunkCrc(m_id, pos, target, bytes) != static_cast<uint32_t>(crc) || crc < 0 ||
      crc > 0xffffffffLL)
    return Damaged("chunk checksum");
  m_position += static_cast<int64_t>(bytes);
  got = bytes;
  if (target != direct) m_chunkUsed = 0;
  return true;
}

int64_t StorageReadStream::Read(void* buffer, size_t length) {
  if (m_storage == nullptr || m_failed) return -1;
  uint8_t* out = static_cast<uint8_t*>(buffer);
  size_t done = 0;
  while (done < length) {
    if (m_chunkUsed < m_chunk.Size()) {
      const size_t n = std::min(length - done, m_chunk.Size() - m_chunkUsed);
      std::memcpy(out + done, m_chunk.Data() + m_chunkUsed, n);
      m_chunkUsed += n;
      done += n;
      continue;
    }
    m_chunk.Clear();
    m_chunkUsed = 0;
    size_t got = 0;
    if (!NextChunk(out + done, length - done, got)) return -1;
    if (got == 0) break;
    if (m_chunk.Size() == 0) done += got;  // read straight into the caller's buffer
  }
  return static_cast<int64_t>(done);
}

}  // namespace qvx::platform

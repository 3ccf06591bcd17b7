/*
 * Turns a log file on disk, plain or packed, into a stream of unpacked bytes that is read piece by
 * piece. OpenLogSource picks the source class by the lower-cased extension and wraps packed
 * sources in ReadAheadSource, whose thread then makes the inner Read calls while the caller takes
 * finished blocks from a queue. Failures come as CTextException, from the constructors when a file
 * cannot be opened and from Read when its data is damaged. Sizes are kept at 1 or more so that
 * progress can be divided by them. The Zip listing functions at the end share ZipArchive with
 * ZipSource but unpack nothing.
 */
#include "loginput/LogSource.h"

#include <bzlib.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "foundation/files/PathUtils.h"
#include "foundation/run/TextException.h"
#include "platform/FileFacts.h"
#include "platform/SequentialFile.h"
#include "platform/WholeFile.h"

namespace qvx {
namespace {

// Changes A to Z only, by adding 32 ('G' is 71, 'g' is 103), so the result does not depend on the
// locale and ".GZ" is matched like ".gz".
std::string LowerExtension(const std::string& path) {
  std::string ext = GetFileExtension(path);
  for (char& c : ext) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return ext;
}

[[noreturn]] void ThrowCannotOpen(const std::string& path) {
  throw CTextException(TextErrorKind::CannotOpen, "Cannot open file " + path);
}

// [[noreturn]] tells the compiler that code after a failed check runs only on success, as in
// PlainSource::Read, which dereferences its result right after the check.
[[noreturn]] void ThrowReadError(const std::string& path, const std::string& reason) {
  throw CTextException(TextErrorKind::CannotRead, "Cannot read file " + path + "\n" + reason);
}

// A missing or empty file gives 1 rather than an error; the constructors that call this report a
// file they cannot open themselves.
int64_t FileSizeOf(const std::string& path) {
  const auto facts = platform::GetFileFacts(path);
  return facts && facts->size > 0 ? facts->size : 1;
}

class PlainSource final : public ILogSource {
 public:
  explicit PlainSource(const std::string& path) : m_path(path) {
    std::error_code ec;
    if (!m_file.Open(path, ec)) ThrowCannotOpen(path);
    m_size = m_file.Size() > 0 ? m_file.Size() : 1;
  }

  std::size_t Read(char* buffer, std::size_t size) override {
    std::error_code ec;
    const std::optional<std::size_t> n = m_file.Read(buffer, size, ec);
    // An empty optional is a read error, whereas a value of 0 is the end of the file and is
    // returned as such.
    if (!n) ThrowReadError(m_path, ec.message());
    m_pos += static_cast<int64_t>(*n);
    return *n;
  }
  int64_t Position() const override { return m_pos; }
  int64_t Size() const override { return m_size; }

 private:
  std::string m_path;
  platform::CSequentialFile m_file;
  int64_t m_pos = 0;
  int64_t m_size = 1;
};

class GzipSource final : public ILogSource {
 public:
  explicit GzipSource(const std::string& path) : m_path(path), m_size(FileSizeOf(path)) {
    // zlib would hand a file without the GZip signature on as plain text: an empty or unpacked
    // file named ".gz" is an error, as it is for the other packings.
    std::string head;
    std::error_code ec;
    if (!platform::ReadFileHead(path, 2, head, ec)) ThrowCannotOpen(path);
    // The size is tested first because a shorter file gives fewer than two bytes. The literals are
    // chars like the bytes of head, so 0x8b also compares equal where char is signed.
    if (head.size() < 2 || head[0] != '\x1f' || head[1] != '\x8b') {
      ThrowReadError(path, head.empty() ? "empty file, no GZip data" : "not GZip data");
    }
    m_file = gzopen(path.c_str(), "rb");
    if (m_file == nullptr) ThrowCannotOpen(path);
    // zlib accepts a new buffer size only before the first read, so this has to follow the open
    // directly.
    gzbuffer(m_file, 256 * 1024);
  }
  // Runs only after a constructor that finished, so m_file is not null here.
  ~GzipSource() override { gzclose(m_file); }

  std::size_t Read(char* buffer, std::size_t size) override {
    // The stored text is not cleared, so each further Read throws the same error again.
    if (!m_pendingError.empty()) ThrowReadError(m_path, m_pendingError);
    int n = gzread(m_file, buffer, static_cast<unsigned>(size));
    int err = Z_OK;
    gzerror(m_file, &err);
    // zlib reports a cut-off stream as Z_BUF_ERROR once the data runs out. The bytes it
    // unpacked before the error are handed on first; the error comes with the next read.
    if (n < 0 || (err != Z_OK && err != Z_STREAM_END)) {
      // Without bytes to hand on, the error is thrown at once; returning 0 would pass a damaged
      // file off as a complete one.
      if (n <= 0) ThrowReadError(m_path, ErrorText(err));
      // The text is made now, because errno may have changed by the time the next Read throws it.
      m_pendingError = ErrorText(err);
    }
    // gzoffset counts packed bytes, the unit of m_size; a count of unpacked bytes would run far
    // past it. On failure it gives -1 and the old position stays.
    z_off_t offset = gzoffset(m_file);
    if (offset > 0) m_pos = offset;
    if (n == 0) m_pos = m_size;
    return static_cast<std::size_t>(n);
  }
  int64_t Position() const override { return m_pos; }
  int64_t Size() const override { return m_size; }

 private:
  // zlib's own message starts with the path; the error names it once, in front.
  static std::string ErrorText(int err) {
    switch (err) {
      case Z_BUF_ERROR:
        return "unexpected end of GZip data";
      case Z_DATA_ERROR:
        return "damaged GZip data";
      case Z_MEM_ERROR:
        return "out of memory";
      case Z_ERRNO:
        return std::strerror(errno);
      default:
        return "GZip error " + std::to_string(err);
    }
  }

  std::string m_path;
  std::string m_pendingError;  // an error that came with the last bytes handed on
  gzFile m_file = nullptr;
  int64_t m_pos = 0;
  int64_t m_size = 1;
};

class Bzip2Source final : public ILogSource {
 public:
  explicit Bzip2Source(const std::string& path) : m_path(path), m_size(FileSizeOf(path)) {
    // The "e" asks for close-on-exec, so that a program started meanwhile does not inherit the
    // open file.
    m_file = std::fopen(path.c_str(), "rbe");
    if (m_file == nullptr) ThrowCannotOpen(path);
    int err = BZ_OK;
    // This only prepares the unpacker and reads no data, so a file that is not BZip2 passes here
    // and fails in the first Read.
    m_bz = BZ2_bzReadOpen(&err, m_file, 0, 0, nullptr, 0);
    if (err != BZ_OK) {
      // The destructor does not run when a constructor throws, so both handles are released by
      // hand.
      if (m_bz != nullptr) BZ2_bzReadClose(&err, m_bz);
      std::fclose(m_file);
      ThrowCannotOpen(path);
    }
  }
  ~Bzip2Source() override {
    int err = BZ_OK;
    // m_bz is null once the last stream was closed. BZ2_bzReadClose leaves the FILE open, hence
    // the separate fclose.
    if (m_bz != nullptr) BZ2_bzReadClose(&err, m_bz);
    std::fclose(m_file);
  }

  // Reads from the current stream and moves to the next one when it ends. A call returns bytes of
  // one stream only, so a short count does not mean the end of the data.
  std::size_t Read(char* buffer, std::size_t size) override {
    while (m_bz != nullptr) {
      int err = BZ_OK;
      int n = BZ2_bzRead(&err, m_bz, buffer, static_cast<int>(size));
      if (err == BZ_OK || (err == BZ_STREAM_END && n > 0)) {
        if (err == BZ_STREAM_END) NextStream();
        UpdatePosition();
        return static_cast<std::size_t>(n);
      }
      // A stream can end without giving bytes in this call, for example when it is empty.
      // Returning 0 would end the log there, so the loop tries the next stream.
      if (err == BZ_STREAM_END) {
        NextStream();
        continue;
      }
      // m_streams counts the streams that ended. At 0 a wrong signature means that the file is not
      // BZip2 at all, which is an error; after one complete stream it only marks trailing bytes.
      if (err == BZ_DATA_ERROR_MAGIC && m_streams > 0) {
        // Bytes after the last stream that are not another stream: ignored, as bzip2 does.
        CloseStream();
        break;
      }
      ThrowReadError(m_path, ErrorText(err));
    }
    // From here on m_bz is null, so each later Read skips the loop and returns 0 again.
    m_pos = m_size;
    return 0;
  }
  int64_t Position() const override { return m_pos; }
  int64_t Size() const override { return m_size; }

 private:
  static std::string ErrorText(int err) {
    switch (err) {
      case BZ_UNEXPECTED_EOF:
        return "unexpected end of BZip2 data";
      case BZ_DATA_ERROR:
        return "damaged BZip2 data";
      case BZ_DATA_ERROR_MAGIC:
        return "not BZip2 data";
      case BZ_MEM_ERROR:
        return "out of memory";
      case BZ_IO_ERROR:
        return std::strerror(errno);
      default:
        return "BZip2 error " + std::to_string(err);
    }
  }
  void CloseStream() {
    int err = BZ_OK;
    BZ2_bzReadClose(&err, m_bz);
    m_bz = nullptr;
  }
  // Multi-stream files (pbzip2, concatenated .bz2) continue with the next stream.
  void NextStream() {
    ++m_streams;
    int err = BZ_OK;
    void* unused = nullptr;
    int unusedCount = 0;
    // The library reads the file in chunks and may already hold bytes from beyond the stream's
    // end. They belong to the next stream and must be fetched before the close.
    BZ2_bzReadGetUnused(&err, m_bz, &unused, &unusedCount);
    // The unused bytes lie in a buffer that CloseStream frees, so they are copied out first.
    char carry[BZ_MAX_UNUSED];
    if (err == BZ_OK && unusedCount > 0)
      std::memcpy(carry, unused, static_cast<size_t>(unusedCount));
    CloseStream();
    // With nothing carried over, one byte is read to see whether the file goes on. At its end m_bz
    // stays null, which ends Read; otherwise the byte is put back as the first of the next stream.
    if (unusedCount == 0) {
      int c = std::fgetc(m_file);
      if (c == EOF) return;
      std::ungetc(c, m_file);
    }
    // The library copies the carried bytes into its own buffer and unpacks them before reading on,
    // so the local array may go out of scope.
    m_bz = BZ2_bzReadOpen(&err, m_file, 0, 0, unusedCount > 0 ? carry : nullptr, unusedCount);
    if (err != BZ_OK) {
      if (m_bz != nullptr) CloseStream();
      ThrowReadError(m_path, ErrorText(err));
    }
  }
  void UpdatePosition() {
    // ftell counts packed bytes including those the library still holds unread, so the position
    // can be a little ahead of the data returned.
    long pos = std::ftell(m_file);
    if (pos > 0) m_pos = pos;
  }

  std::string m_path;
  FILE* m_file = nullptr;
  BZFILE* m_bz = nullptr;
  int m_streams = 0;
  int64_t m_pos = 0;
  int64_t m_size = 1;
};

// Owns a read-only libzip handle. A failed open does not throw but leaves Get() null, which
// callers must test before FileEntries, as that does not check it. Copying is barred because two
// owners would release the handle twice.
class ZipArchive {
 public:
  explicit ZipArchive(const std::string& path) {
    int err = 0;
    m_zip = zip_open(path.c_str(), ZIP_RDONLY, &err);
  }
  ~ZipArchive() {
    // zip_discard closes the archive without writing anything back.
    if (m_zip != nullptr) zip_discard(m_zip);
  }
  ZipArchive(const ZipArchive&) = delete;
  ZipArchive& operator=(const ZipArchive&) = delete;
  zip_t* Get() const { return m_zip; }

  // Indexes of the entries that are not folders, in directory order.
  std::vector<zip_uint64_t> FileEntries() const {
    std::vector<zip_uint64_t> result;
    zip_int64_t count = zip_get_num_entries(m_zip, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
      // The raw flag gives the names as stored, without conversion. ZipSource looks names up with
      // the same flag, so a name from the listing finds its entry again.
      const char* name = zip_get_name(m_zip, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
      if (name == nullptr) continue;
      std::size_t len = std::strlen(name);
      // Folders are told by a closing slash of either kind: "logs/" is left out, "logs/a.log" is
      // kept.
      if (len > 0 && (name[len - 1] == '/' || name[len - 1] == '\\')) continue;
      result.push_back(static_cast<zip_uint64_t>(i));
    }
    return result;
  }

 private:
  zip_t* m_zip = nullptr;
};

class ZipSource final : public ILogSource {
 public:
  ZipSource(const std::string& path, const std::string& entryName) : m_path(path), m_archive(path) {
    if (m_archive.Get() == nullptr) ThrowCannotOpen(path);
    // -1 means no entry; zip_name_locate also returns it for an unknown name.
    zip_int64_t index = -1;
    if (entryName.empty()) {
      std::vector<zip_uint64_t> files = m_archive.FileEntries();
      if (!files.empty()) index = static_cast<zip_int64_t>(files.front());
    } else {
      index = zip_name_locate(m_archive.Get(), entryName.c_str(), ZIP_FL_ENC_RAW);
    }
    zip_stat_t st;
    zip_stat_init(&st);
    if (index >= 0 &&
        zip_stat_index(m_archive.Get(), static_cast<zip_uint64_t>(index), 0, &st) == 0) {
      m_file = zip_fopen_index(m_archive.Get(), static_cast<zip_uint64_t>(index), 0);
    }
    // m_file is still null after an archive without files, an unknown name, a failed stat or a
    // failed open, so one test covers them all. m_archive is released as a member when this
    // throws.
    if (m_file == nullptr) {
      throw CTextException(TextErrorKind::InvalidFormat,
                           "Cannot read zipped file " + path +
                               (entryName.empty() ? std::string() : "/" + entryName) +
                               "\nUnsupported format.");
    }
    // The stored name is kept for error texts, since entryName is empty when the first file was
    // chosen.
    m_entryName = st.name != nullptr ? st.name : entryName;
    m_size = (st.valid & ZIP_STAT_SIZE) && st.size > 0 ? static_cast<int64_t>(st.size) : 1;
  }
  ~ZipSource() override {
    // The entry is closed here, before the member m_archive, destroyed after this body, discards
    // the archive it belongs to.
    if (m_file != nullptr) zip_fclose(m_file);
  }

  std::size_t Read(char* buffer, std::size_t size) override {
    zip_int64_t n = zip_fread(m_file, buffer, size);
    if (n < 0) {
      zip_error_t* error = zip_file_get_error(m_file);
      // libzip compares the checksum once the entry has been read to its end, so this error can
      // follow bytes that were already handed on.
      if (zip_error_code_zip(error) == ZIP_ER_CRC) {
        throw CTextException(TextErrorKind::CannotRead,
                             "Invalid format of zipped file " + m_entryName);
      }
      ThrowReadError(m_path + "/" + m_entryName, zip_error_strerror(error));
    }
    m_pos += n;
    return static_cast<std::size_t>(n);
  }
  int64_t Position() const override { return m_pos; }
  int64_t Size() const override { return m_size; }

 private:
  std::string m_path;
  std::string m_entryName;
  ZipArchive m_archive;
  zip_file_t* m_file = nullptr;
  int64_t m_pos = 0;
  int64_t m_size = 1;
};

// Passes a fixed set of blocks round between two threads: Produce fills one and queues it in
// m_ready, Read empties it as m_current and returns it through m_free. With kBlocks at 4 and the
// 256 KiB blocks of OpenLogSource, at most 1 MiB is held.
class ReadAheadSource final : public ILogSource {
 public:
  ReadAheadSource(std::unique_ptr<ILogSource> inner, std::size_t blockSize)
      : m_inner(std::move(inner)), m_blockSize(blockSize), m_size(m_inner->Size()) {
    // Started last, when all other members are ready. The size was asked for before this, because
    // afterwards m_inner belongs to the new thread.
    m_thread = std::jthread([this](std::stop_token stop) { Produce(stop); });
  }
  ~ReadAheadSource() override {
    m_thread.request_stop();
    {
      std::lock_guard lock(m_mutex);
      // Set under the mutex so that the producer cannot miss it between testing its condition and
      // falling asleep. The wait does not watch the stop token, so this flag is what wakes it; an
      // inner Read under way is finished before the join returns.
      m_stopping = true;
    }
    m_changed.notify_all();
    m_thread.join();
  }

  std::size_t Read(char* buffer, std::size_t size) override {
    std::size_t copied = 0;
    while (copied < size) {
      if (m_current.data != nullptr && m_currentOffset < m_current.size) {
        std::size_t take = std::min(size - copied, m_current.size - m_currentOffset);
        std::memcpy(buffer + copied, m_current.data.get() + m_currentOffset, take);
        m_currentOffset += take;
        copied += take;
        continue;
      }
      // Returns what it has instead of waiting for another block. With a block of 100 bytes and a
      // size of 64, two calls give 64 and 36.
      if (copied > 0) break;
      std::unique_lock lock(m_mutex);
      // The move leaves m_current.data null, so a further Read at the end does not return the
      // block twice.
      if (m_current.data != nullptr) m_free.push_back(std::move(m_current.data));
      m_changed.notify_all();
      m_changed.wait(lock, [this] { return !m_ready.empty() || m_done; });
      // The queue is emptied before the error or the end is looked at, so all blocks read before a
      // failure reach the caller first.
      if (m_ready.empty()) {
        if (m_error) std::rethrow_exception(std::exchange(m_error, nullptr));
        m_pos = m_finalPos;
        return 0;
      }
      m_current = std::move(m_ready.front());
      m_ready.pop_front();
      m_currentOffset = 0;
      // The position travels with its block, so progress follows the data consumed here and not
      // the producer, which may be several blocks ahead.
      m_pos = m_current.position;
    }
    return copied;
  }
  int64_t Position() const override { return m_pos; }
  int64_t Size() const override { return m_size; }

 private:
  struct Block {
    std::unique_ptr<char[]> data;
    std::size_t size = 0;
    int64_t position = 0;
  };
  static constexpr std::size_t kBlocks = 4;

  void Produce(std::stop_token stop) {
    std::size_t allocated = 0;
    for (;;) {
      std::unique_ptr<char[]> data;
      {
        std::unique_lock lock(m_mutex);
        // Waits while all four blocks are queued or being read. New blocks are allocated only
        // while none is free and fewer than four exist.
        m_changed.wait(lock, [&] { return m_stopping || !m_free.empty() || allocated < kBlocks; });
        if (m_stopping || stop.stop_requested()) return;
        if (!m_free.empty()) {
          data = std::move(m_free.back());
          m_free.pop_back();
        }
      }
      if (data == nullptr) {
        data = std::make_unique<char[]>(m_blockSize);
        ++allocated;
      }
      Block block;
      try {
        // Runs without the mutex, so Read can take queued blocks while this one is unpacked.
        block.size = m_inner->Read(data.get(), m_blockSize);
        block.position = m_inner->Position();
      } catch (...) {
        std::lock_guard lock(m_mutex);
        // An exception leaving a thread function would end the program, so it is stored for Read
        // to rethrow on the caller's thread.
        m_error = std::current_exception();
        m_done = true;
        m_changed.notify_all();
        return;
      }
      std::lock_guard lock(m_mutex);
      if (block.size == 0) {
        // The end has no block to carry its position, so it is kept separately.
        m_finalPos = block.position;
        m_done = true;
        m_changed.notify_all();
        return;
      }
      block.data = std::move(data);
      m_ready.push_back(std::move(block));
      m_changed.notify_all();
    }
  }

  std::unique_ptr<ILogSource> m_inner;  // used only by the producer thread after construction
  const std::size_t m_blockSize;
  const int64_t m_size;
  int64_t m_pos = 0;
  Block m_current;
  std::size_t m_currentOffset = 0;

  std::mutex m_mutex;  // guards m_ready, m_free, m_error, m_finalPos, m_done, m_stopping
  // Serves both directions, blocks ready and blocks free, which is why the code uses notify_all.
  std::condition_variable m_changed;
  std::deque<Block> m_ready;
  std::vector<std::unique_ptr<char[]>> m_free;
  std::exception_ptr m_error;
  int64_t m_finalPos = 0;  // the inner source's position at its end
  bool m_done = false;
  bool m_stopping = false;
  std::jthread m_thread;
};

}  // namespace

// inner must not be null, as the constructor asks it for its size; the wrapper then owns it.
std::unique_ptr<ILogSource> MakeReadAheadSource(std::unique_ptr<ILogSource> inner,
                                                std::size_t blockSize) {
  return std::make_unique<ReadAheadSource>(std::move(inner), blockSize);
}

std::unique_ptr<ILogSource> OpenLogSource(const std::string& path, const std::string& zipEntryName,
                                          bool readAhead) {
  // A folder is no log, whatever its name says.
  if (const auto facts = platform::GetFileFacts(path); facts && facts->isFolder) {
    ThrowCannotOpen(path);
  }
  const std::string ext = LowerExtension(path);
  std::unique_ptr<ILogSource> source;
  if (ext == ".zip") {
    source = std::make_unique<ZipSource>(path, zipEntryName);
  } else if (ext == ".gz") {
    source = std::make_unique<GzipSource>(path);
  } else if (ext == ".bz2") {
    source = std::make_unique<Bzip2Source>(path);
  } else {
    // Plain files need no unpacking, so readAhead has no effect on them.
    return std::make_unique<PlainSource>(path);
  }
  // The same block size as CLogReader::kBlockSize, so one of its reads can take a whole block.
  if (readAhead) source = MakeReadAheadSource(std::move(source), 256 * 1024);
  return source;
}

namespace {

// True for a file too small to be a Zip archive holding anything (a Zip file of no entries is
// 22 bytes).
bool IsTooSmallForZipEntries(const std::string& path) {
  // Missing files and folders give false, so the callers go on to the open. An empty file gives
  // true and counts as an archive without entries, not as a failure.
  const auto facts = platform::GetFileFacts(path);
  return facts && !facts->isFolder && facts->size <= 24;
}

}  // namespace

int32_t GetZipLogFileCount(const std::string& path) {
  if (IsTooSmallForZipEntries(path)) return 0;
  ZipArchive archive(path);
  if (archive.Get() == nullptr) return -1;
  return static_cast<int32_t>(archive.FileEntries().size());
}

bool ListZipLogFiles(const std::string& path, std::vector<std::string>& list) {
  list.clear();
  if (IsTooSmallForZipEntries(path)) return true;
  ZipArchive archive(path);
  if (archive.Get() == nullptr) return false;
  for (zip_uint64_t index : archive.FileEntries()) {
    // The name cannot be null here, since FileEntries left out entries for which the same call
    // gave null.
    list.emplace_back(zip_get_name(archive.Get(), index, ZIP_FL_ENC_RAW));
  }
  return true;
}

bool ListZipLogEntries(const std::string& path, std::vector<ZipLogEntry>& list) {
  if (IsTooSmallForZipEntries(path)) return true;
  ZipArchive archive(path);
  if (archive.Get() == nullptr) return false;
  for (zip_uint64_t index : archive.FileEntries()) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive.Get(), index, ZIP_FL_ENC_RAW, &stat) != 0 ||
        (stat.valid & ZIP_STAT_NAME) == 0) {
      return false;
    }
    ZipLogEntry entry;
    // stat.name points into the archive's memory, so it is copied before archive goes out of
    // scope.
    entry.name = stat.name;
    entry.size = (stat.valid & ZIP_STAT_SIZE) != 0 ? static_cast<int64_t>(stat.size) : -1;
    list.push_back(std::move(entry));
  }
  return true;
}

}  // namespace qvx

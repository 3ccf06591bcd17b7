// Byte sources of log files: plain, GZip, BZip2 (all streams of a multi-stream file) and one
// entry of a Zip archive, plus a read-ahead wrapper that decompresses on a second thread. One
// source is used by one thread at a time (the wrapper's own thread is internal).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qvx {

class ILogSource {
 public:
  virtual ~ILogSource() = default;
  // Reads up to size bytes into buffer; 0 only at the end of the data. Throws CTextException
  // (TextErrorKind::CannotRead) naming the file when the data cannot be read (a damaged or
  // truncated packed file is an error, never a short log).
  virtual std::size_t Read(char* buffer, std::size_t size) = 0;
  // Position for the progress percent: bytes consumed of the file on disk (packed size for
  // GZip and BZip2, unpacked bytes for a Zip entry).
  virtual int64_t Position() const = 0;
  // Size the position runs up to (at least 1).
  virtual int64_t Size() const = 0;
};

// Opens path as its extension says (".gz", ".bz2", ".zip", anything else plain). For Zip, the
// entry named zipEntryName, or the first entry that is not a folder when it is empty. Throws
// CTextException: "Cannot open file <path>" (CannotOpen) when the file or archive cannot be
// opened or is a folder; "Cannot read file <path>\n<reason>" (CannotRead) for a ".gz" file
// that holds no GZip data; "Cannot read zipped file <path>[/<entry>]\nUnsupported format."
// (InvalidFormat) when the entry is missing or cannot be opened.
// Packed sources are wrapped in a read-ahead source unless readAhead is false.
std::unique_ptr<ILogSource> OpenLogSource(const std::string& path, const std::string& zipEntryName,
                                          bool readAhead = true);

// Decompresses ahead on its own thread into a few blocks of blockSize bytes, so unpacking and
// parsing overlap. Errors of the inner source are rethrown by Read in order.
std::unique_ptr<ILogSource> MakeReadAheadSource(std::unique_ptr<ILogSource> inner,
                                                std::size_t blockSize);

// Number of entries of a Zip archive that are not folders: 0 for a file of 24 bytes or less,
// -1 when the archive cannot be read.
int32_t GetZipLogFileCount(const std::string& path);

// Replaces list with the stored names of the archive's entries that are not folders, in
// directory order. False when the archive cannot be read.
bool ListZipLogFiles(const std::string& path, std::vector<std::string>& list);

// An entry of a Zip archive as the merged analysis lists it.
struct ZipLogEntry {
  std::string name;
  int64_t size = 0;  // uncompressed bytes (-1 when the directory does not say)
};

// Appends the archive's entries that are not folders, with their sizes, in directory order.
// False when the archive cannot be read; entries listed before the failure stay appended.
bool ListZipLogEntries(const std::string& path, std::vector<ZipLogEntry>& list);

}  // namespace qvx

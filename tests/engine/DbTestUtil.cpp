/*
 * Makes record streams by hand and shows what the database code reads from them. Frame puts a Le32
 * length before a payload, and PutRawStream stores such bytes in a storage file without going
 * through CAnalysisDatabase, so a test can also plant a wrong length or a cut record. ReadRecords
 * and DbDump then return what the reader and the dump tool make of the stream.
 */
#include "DbTestUtil.h"

#include <gtest/gtest.h>

#include "DbDump.h"
#include "platform/storage/StorageFile.h"

namespace qvx::test {

std::string Le32(uint32_t value) {
  std::string out(4, '\0');
  // Lowest byte first, whatever the machine's byte order: 0x01020304 becomes 04 03 02 01.
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>(value >> (8 * i));
  return out;
}

std::string Frame(const std::string& payload) {
  return Le32(static_cast<uint32_t>(payload.size())) + payload;
}

void PutRawStream(const std::string& path, const std::string& streamPath,
                  const std::string& bytes) {
  platform::StorageFile storage;
  ASSERT_TRUE(storage.Open(path, platform::StorageFile::OpenMode::kOpenOrCreate, ""))
      << storage.LastMessage();
  // Parents come before children: for "a\b\c" the cuts give "a", then "a\b"; the last part, "c",
  // is the stream itself and gets no folder.
  for (size_t cut = streamPath.find('\\'); cut != std::string::npos;
       cut = streamPath.find('\\', cut + 1)) {
    const std::string folder = streamPath.substr(0, cut);
    if (storage.Find(folder) == platform::StorageFile::EntryKind::kNone) {
      ASSERT_TRUE(storage.CreateFolder(folder));
    }
  }
  platform::StorageWriteStream out;
  ASSERT_TRUE(out.Open(storage, streamPath, platform::StorageWriteStream::Start::kEmpty));
  ASSERT_TRUE(out.Append(bytes.data(), bytes.size()));
  ASSERT_TRUE(out.Close());
  ASSERT_TRUE(storage.Close(true)) << storage.LastMessage();
}

std::vector<std::string> ReadRecords(CAnalysisDatabase& db, const std::string& streamPath) {
  std::vector<std::string> records;
  // The marker keeps a stream that cannot be opened apart from an open one without records, which
  // gives an empty list.
  if (!db.OpenReadStream(streamPath, false)) return {"<cannot open>"};
  uint32_t length = 0;
  while (const uint8_t* record = db.ReadRecord(length))
    records.emplace_back(reinterpret_cast<const char*>(record), length);
  // Records read before the damage stay in the list, ahead of the marker.
  if (db.ReadMetDamage()) records.push_back("<damaged>");
  db.CloseReadStream();
  return records;
}

int DbDump(const std::vector<std::string>& args, std::string& out) {
  std::string err;
  const int status = tools::RunDbDump(args, out, err);
  // On failure the error text replaces whatever was already written to out.
  if (status != 0) out = err;
  return status;
}

}  // namespace qvx::test

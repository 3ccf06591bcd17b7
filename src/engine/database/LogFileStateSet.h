// The remembered state of every log an analysis has read (size, head digest, lines read,
// whether it was read to its end), kept in memory during a run and saved in the analysis
// database. One thread at a time.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/lists/HList.h"

namespace qvx {

class CAnalysisDatabase;

// One log's state; the key is its location (archive members: location, 0x01, member name).
struct LogFileState : HListSimpleNode<LogFileState> {
  std::string key;
  uint32_t linesLow = 0;
  uint32_t linesHigh = 0;
  int64_t size = 0;
  bool downloaded = false;
  bool complete = false;
  bool noHitYet = false;
  uint8_t digest[20] = {};
  int32_t digestLength = 0;
  uint64_t writeTime = 0;  // GetFileWriteTime of the file (or of its downloaded copy)

  int CompareKey(const LogFileState& other) const { return key.compare(other.key); }
};

class LogFileStateSet {
 public:
  // The data folder and the size of the part of a stored record after the key's NUL.
  static constexpr const char* kFolderName = "45FC316F-FA6F-46CC-951B-31DEF2EDA103";
  static constexpr uint32_t kStoredFieldsSize = 76;

  LogFileStateSet() = default;
  ~LogFileStateSet() { Clear(); }
  LogFileStateSet(const LogFileStateSet&) = delete;
  LogFileStateSet& operator=(const LogFileStateSet&) = delete;

  // Replaces the record of key or adds one; a null key does nothing. digest is 20 bytes (null
  // stores zeros).
  void Set(const char* key, const uint8_t* digest, uint32_t linesLow, uint32_t linesHigh,
           int64_t size, bool downloaded, bool complete, bool noHitYet, int32_t digestLength,
           uint64_t writeTime);
  // Copies the record of key out; false for a null key or one without a record.
  bool Get(const char* key, uint8_t* digest, uint32_t& linesLow, uint32_t& linesHigh, int64_t& size,
           bool& downloaded, bool& complete, bool& noHitYet, int32_t& digestLength,
           uint64_t& writeTime) const;
  void Clear() { m_list.RemoveAll(); }
  // The records in key order (walk along `next`).
  const LogFileState* First() const { return m_list.Head(); }

  // Rewrites stream 1 of the set's folder with one record per entry. False when the stream
  // cannot be opened or written; the database keeps the error text.
  bool Save(CAnalysisDatabase& database) const;
  // Replaces the set with the stored records. True with an empty set when nothing is stored;
  // false at a malformed or damaged record, keeping the records read before it.
  bool Load(CAnalysisDatabase& database);

  // The stored form of one record, and its reverse (false for a malformed record).
  static std::string Encode(const LogFileState& state);
  static bool Decode(const uint8_t* payload, uint32_t length, LogFileState& state);

 private:
  HList<LogFileState> m_list;
};

}  // namespace qvx

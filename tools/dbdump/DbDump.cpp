/*
 * Turns a command line into one tab-separated listing of an analysis database opened read-only.
 * RunDbDump picks the listing from the arguments, opens the database and hands it to a tree walk,
 * a single-stream reader or a loop over the log file states. The readers append to a string they
 * are given and return false on failure, possibly after adding some lines. That is harmless
 * because the caller's output is assigned only once reading and closing have both succeeded. Each
 * stream reader closes its stream before it returns from a read it has begun.
 */
#include "DbDump.h"

#include <cstdint>
#include <cstdio>

#include "engine/database/AnalysisDatabase.h"
#include "engine/database/LogFileStateSet.h"
#include "engine/database/StorageRecord.h"
#include "foundation/text/Sha1.h"

namespace qvx::tools {

namespace {

constexpr const char* kUsage =
    "usage: dbdump FILE.db\n"
    "       dbdump --records PATH/STREAM FILE.db\n"
    "       dbdump --log-states FILE.db\n"
    "       dbdump --storage-records [--with-day] PATH/STREAM FILE.db\n";

std::string Hex(const uint8_t* bytes, size_t count) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < count; ++i) {
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 15];
  }
  return out;
}

// Keys may hold any byte: control bytes and backslashes are written as \xHH so a line stays one
// line with the right number of fields.
std::string Escaped(const std::string& text) {
  std::string out;
  // The unsigned type matters: where char is signed, bytes from 0x80 up would be negative, pass
  // the test below 0x20 and be escaped. As it is they go through unchanged, so UTF-8 text stays
  // readable.
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f || c == '\\') {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\x%02x", c);
      out += buffer;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Joins folder names with '/', so {"a", "b"} gives "a/b". The root's path is empty and gives "",
// which is why lines for streams in the root start with a tab.
std::string Joined(const LogicalPath& path) {
  std::string out;
  for (const std::string& name : path) {
    if (!out.empty()) out += '/';
    out += name;
  }
  return out;
}

// Falls back to a fixed text so that a failure which left no message still prints a reason.
std::string LastError(const CAnalysisDatabase& db) {
  return db.GetLastError().empty() ? "Storage file corrupted" : db.GetLastError();
}

// The last component of a stream path, whose separator is a backslash: "a\b" gives "b", and a path
// without one is returned whole.
std::string NameOf(const std::string& streamPath) {
  const size_t cut = streamPath.rfind('\\');
  return cut == std::string::npos ? streamPath : streamPath.substr(cut + 1);
}

// Reads one stream: its records counted and its bytes (lengths and payloads) digested, or with
// `lines` one line per record. False when the read met damage.
bool ReadStream(CAnalysisDatabase& db, const std::string& streamPath, std::string& line,
                bool perRecord) {
  if (!db.OpenReadStream(streamPath, false)) return false;
  Sha1Hasher sha;
  uint64_t bytes = 0, records = 0;
  uint32_t length = 0;
  while (const uint8_t* record = db.ReadRecord(length)) {
    if (perRecord) {
      // The first column is the full length even when the hex is cut: a 40-byte record prints 40
      // and then 64 hex digits.
      line += std::to_string(length) + '\t' + Hex(record, length < 32 ? length : 32) + '\n';
      continue;
    }
    // The length is hashed low byte first by shifts, so the digest does not depend on the host's
    // byte order: 300 becomes 2c 01 00 00. Hashing it before the payload also makes record
    // boundaries count: "ab", "c" and "a", "bc" give different digests.
    const uint8_t head[4] = {static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8),
                             static_cast<uint8_t>(length >> 16),
                             static_cast<uint8_t>(length >> 24)};
    sha.Update(4, head);
    sha.Update(length, record);
    bytes += 4 + static_cast<uint64_t>(length);
    ++records;
  }
  // ReadRecord's null ends the loop both at the end of the stream and at damage; this call tells
  // the two apart, and it is asked while the stream is still open.
  const bool damaged = db.ReadMetDamage();
  db.CloseStreams();
  if (damaged) return false;
  if (!perRecord) {
    sha.Final();
    line += std::to_string(bytes) + '\t' + std::to_string(records) + '\t' +
            Hex(sha.digest.data(), sha.digest.size()) + '\n';
  }
  return true;
}

// One line per processor storage record: day, tag, key and the values as signed decimals joined
// by ',' ("-" for no day or no key). False when the read met damage or a record does not have
// the storage-record form (problem says which, when it is that).
bool ReadStorageRecords(CAnalysisDatabase& db, const std::string& streamPath, bool withDay,
                        std::string& out, std::string& problem) {
  if (!db.OpenReadStream(streamPath, false)) return false;
  uint32_t length = 0;
  uint64_t number = 0;
  while (const uint8_t* payload = db.ReadRecord(length)) {
    ++number;
    StorageRecordView record;
    if (!ParseStorageRecord(payload, length, withDay, record)) {
      // The record number counts from 1. A non-empty problem makes the caller print this text
      // instead of the database's last error.
      problem = "record " + std::to_string(number) + " is not a storage record";
      db.CloseStreams();
      return false;
    }
    // A null key prints "-", while an empty key leaves the field empty. A record with no values
    // ends with an empty last field.
    out += (withDay ? std::to_string(record.day) : "-") + '\t' + std::to_string(record.tag) + '\t' +
           (record.key != nullptr ? Escaped(record.key) : "-") + '\t';
    for (int32_t i = 0; i < record.count; ++i) {
      if (i > 0) out += ',';
      out += std::to_string(StorageValue(record.values, i));
    }
    out += '\n';
  }
  const bool damaged = db.ReadMetDamage();
  db.CloseStreams();
  return !damaged;
}

// Every stream of every folder of the tree, each folder before its children.
bool DumpFolder(CAnalysisDatabase& db, const CAnalysisDbFolder& folder, LogicalPath& path,
                std::string& out) {
  std::vector<std::string> streams;
  db.ListStreams(path, streams, 0, 0);
  const std::string logical = Joined(path);
  for (const std::string& stream : streams) {
    std::string line = logical + '\t' + NameOf(stream) + '\t';
    if (!ReadStream(db, stream, line, false)) return false;
    out += line;
  }
  std::vector<CAnalysisDbFolder*> children;
  folder.GetChildren(children);
  for (const CAnalysisDbFolder* child : children) {
    // One path vector serves the whole recursion. The pop comes before the result is checked, so
    // the path is restored on failure too.
    path.push_back(child->GetName());
    const bool ok = DumpFolder(db, *child, path, out);
    path.pop_back();
    if (!ok) return false;
  }
  return true;
}

}  // namespace

int RunDbDump(const std::vector<std::string>& args, std::string& out, std::string& err) {
  out.clear();
  err.clear();
  enum class Kind { kStreams, kRecords, kLogStates, kStorageRecords } kind = Kind::kStreams;
  bool withDay = false;
  std::string target, file;
  if (args.size() == 1 && args[0].rfind("--", 0) != 0) {
    file = args[0];
  } else if (args.size() == 3 && args[0] == "--records") {
    kind = Kind::kRecords;
    target = args[1];
    file = args[2];
  } else if (args.size() >= 3 && args.size() <= 4 && args[0] == "--storage-records" &&
             (args.size() == 3 || args[1] == "--with-day")) {
    kind = Kind::kStorageRecords;
    withDay = args.size() == 4;
    // Target and file are counted from the end, so the same two lines serve with and without
    // --with-day: indexes 2 and 3 of four arguments, 1 and 2 of three.
    target = args[args.size() - 2];
    file = args.back();
  } else if (args.size() == 2 && args[0] == "--log-states") {
    kind = Kind::kLogStates;
    file = args[1];
  } else {
    err = kUsage;
    return 2;
  }

  CAnalysisDatabase db;
  if (!db.Open(file, CAnalysisDatabase::kModeReadOnly, nullptr)) {
    err = "dbdump: " + LastError(db) + "\n";
    return 1;
  }
  std::string text;
  bool ok = true;
  if (kind == Kind::kStreams) {
    LogicalPath path;
    ok = DumpFolder(db, db.GetRootFolder(), path, text);
  } else if (kind == Kind::kRecords || kind == Kind::kStorageRecords) {
    // Splits at the last '/': "a/b/S" gives the folders {"a", "b"} and the stream "S". Without a
    // '/' the path stays empty and the stream is looked for in the root.
    const size_t cut = target.rfind('/');
    LogicalPath path;
    if (cut != std::string::npos) {
      const std::string folders = target.substr(0, cut);
      for (size_t start = 0;;) {
        const size_t slash = folders.find('/', start);
        // For the last folder slash is npos, and substr cuts the oversized count down to the rest
        // of the text.
        path.push_back(folders.substr(start, slash - start));
        if (slash == std::string::npos) break;
        start = slash + 1;
      }
    }
    const std::string name = cut == std::string::npos ? target : target.substr(cut + 1);
    std::vector<std::string> streams;
    db.ListStreams(path, streams, 0, 0);
    // Keeps the full stream path, which opening needs, though the comparison uses only its last
    // component.
    std::string found;
    for (const std::string& s : streams)
      if (NameOf(s) == name) found = s;
    if (found.empty()) {
      err = "dbdump: no stream " + target + "\n";
      return 1;
    }
    std::string problem;
    ok = kind == Kind::kRecords ? ReadStream(db, found, text, true)
                                : ReadStorageRecords(db, found, withDay, text, problem);
    // Tested before ok, since a record of the wrong form also returns false and would otherwise be
    // reported with the database's error.
    if (!problem.empty()) {
      err = "dbdump: " + target + ": " + problem + "\n";
      return 1;
    }
  } else {
    LogFileStateSet states;
    ok = states.Load(db);
    // Testing ok first skips the listing after a failed load, which then reaches the shared error
    // exit below.
    for (const LogFileState* s = states.First(); ok && s != nullptr; s = s->next) {
      text += Escaped(s->key) + '\t' + std::to_string(s->linesLow) + '\t' +
              std::to_string(s->linesHigh) + '\t' + std::to_string(s->size) + '\t' +
              (s->downloaded ? "1" : "0") + '\t' + (s->complete ? "1" : "0") + '\t' +
              (s->noHitYet ? "1" : "0") + '\t' + Hex(s->digest, sizeof s->digest) + '\t' +
              std::to_string(s->digestLength) + '\t' + std::to_string(s->writeTime) + '\n';
    }
  }
  if (!ok) {
    err = "dbdump: " + LastError(db) + "\n";
    return 1;
  }
  if (!db.Close()) {
    err = "dbdump: " + LastError(db) + "\n";
    return 1;
  }
  out = std::move(text);
  return 0;
}

}  // namespace qvx::tools

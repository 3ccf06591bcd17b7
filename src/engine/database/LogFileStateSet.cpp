/*
 * Holds one state per log key in a list and moves the whole set to and from one database stream.
 * Set and Get look an entry up through a probe that carries only the key. Save encodes the entries
 * in list order as raw records; Load decodes each record and passes it through Set, so a repeated
 * key ends as one entry with the last values. Encode and Decode must agree on the layout byte for
 * byte.
 */
#include "engine/database/LogFileStateSet.h"

#include <cstring>

#include "engine/database/AnalysisDatabase.h"

namespace qvx {

namespace {

// Low byte first: 0x0102 in 4 bytes becomes 02 01 00 00.
void PutLe(std::string& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>(value >> (8 * i));
}

// Starts at the highest byte, so each shift makes room for the next lower one: 02 01 00 00 gives
// 0x0102.
uint64_t GetLe(const uint8_t* in, int bytes) {
  uint64_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = value << 8 | in[i];
  return value;
}

bool AnyByte(const uint8_t* in, int bytes) {
  for (int i = 0; i < bytes; ++i)
    if (in[i] != 0) return true;
  return false;
}

}  // namespace

void LogFileStateSet::Set(const char* key, const uint8_t* digest, uint32_t linesLow,
                          uint32_t linesHigh, int64_t size, bool downloaded, bool complete,
                          bool noHitYet, int32_t digestLength, uint64_t writeTime) {
  if (key == nullptr) return;
  LogFileState probe;
  probe.key = key;
  LogFileState* state = m_list.Find(&probe);
  const bool isNew = state == nullptr;
  // The new entry takes over the probe's key; the probe must not be used after this.
  if (isNew) state = new LogFileState(std::move(probe));
  state->linesLow = linesLow;
  state->linesHigh = linesHigh;
  state->size = size;
  state->downloaded = downloaded;
  state->complete = complete;
  state->noHitYet = noHitYet;
  if (digest != nullptr)
    std::memcpy(state->digest, digest, sizeof state->digest);
  else
    std::memset(state->digest, 0, sizeof state->digest);
  state->digestLength = digestLength;
  state->writeTime = writeTime;
  // An existing entry was changed in place; its key is the same, so its place in the key order
  // still holds.
  if (isNew) m_list.Insert(state);
}

bool LogFileStateSet::Get(const char* key, uint8_t* digest, uint32_t& linesLow, uint32_t& linesHigh,
                          int64_t& size, bool& downloaded, bool& complete, bool& noHitYet,
                          int32_t& digestLength, uint64_t& writeTime) const {
  if (key == nullptr) return false;
  LogFileState probe;
  probe.key = key;
  const LogFileState* state = m_list.Find(&probe);
  // No output has been written at this point, so the caller's variables keep their values.
  if (state == nullptr) return false;
  if (digest != nullptr) std::memcpy(digest, state->digest, sizeof state->digest);
  linesLow = state->linesLow;
  linesHigh = state->linesHigh;
  size = state->size;
  downloaded = state->downloaded;
  complete = state->complete;
  noHitYet = state->noHitYet;
  digestLength = state->digestLength;
  writeTime = state->writeTime;
  return true;
}

// One record: key, NUL, then 76 bytes, all little-endian:
//   lines low (4), lines high (4), size (8), downloaded (8), complete (8), no hit yet (8),
//   digest length sign-extended (8), write time (8), digest (20)
std::string LogFileStateSet::Encode(const LogFileState& state) {
  // The key must hold no NUL of its own, since Decode ends it at the first one. Key "ab" gives 3 +
  // 76 = 79 bytes.
  std::string out = state.key;
  out += '\0';
  PutLe(out, state.linesLow, 4);
  PutLe(out, state.linesHigh, 4);
  PutLe(out, static_cast<uint64_t>(state.size), 8);
  PutLe(out, state.downloaded ? 1 : 0, 8);
  PutLe(out, state.complete ? 1 : 0, 8);
  PutLe(out, state.noHitYet ? 1 : 0, 8);
  // Widened as a signed number first: -1 is stored as eight ff bytes, and the low four that Decode
  // reads give -1 again.
  PutLe(out, static_cast<uint64_t>(static_cast<int64_t>(state.digestLength)), 8);
  PutLe(out, state.writeTime, 8);
  out.append(reinterpret_cast<const char*>(state.digest), sizeof state.digest);
  return out;
}

bool LogFileStateSet::Decode(const uint8_t* payload, uint32_t length, LogFileState& state) {
  const void* nul = length > 0 ? std::memchr(payload, 0, length) : nullptr;
  if (nul == nullptr) return false;
  const uint32_t keyLength = static_cast<uint32_t>(static_cast<const uint8_t*>(nul) - payload);
  // The NUL lies inside the payload, so this cannot wrap below zero. A 79-byte record with a
  // 2-byte key leaves 79 - 2 - 1 = 76.
  if (length - keyLength - 1 != kStoredFieldsSize) return false;
  const uint8_t* f = payload + keyLength + 1;
  state.key.assign(reinterpret_cast<const char*>(payload), keyLength);
  state.linesLow = static_cast<uint32_t>(GetLe(f, 4));
  state.linesHigh = static_cast<uint32_t>(GetLe(f + 4, 4));
  state.size = static_cast<int64_t>(GetLe(f + 8, 8));
  // Encode writes 0 or 1, but a non-zero value in whichever of the eight bytes reads as true.
  state.downloaded = AnyByte(f + 16, 8);
  state.complete = AnyByte(f + 24, 8);
  state.noHitYet = AnyByte(f + 32, 8);
  state.digestLength = static_cast<int32_t>(GetLe(f + 40, 4));
  state.writeTime = GetLe(f + 48, 8);
  std::memcpy(state.digest, f + 56, sizeof state.digest);
  return true;
}

bool LogFileStateSet::Save(CAnalysisDatabase& database) const {
  if (!database.OpenNewWriteStream({kFolderName}, true)) return false;
  bool ok = true;
  for (const LogFileState* s = m_list.Head(); s != nullptr && ok; s = s->next) {
    const std::string record = Encode(*s);
    ok = database.WriteRawRecord(record.data(), static_cast<uint32_t>(record.size()));
  }
  // Reached after a failed write too, so the stream does not stay open; a failed close also makes
  // the save fail.
  const bool closed = database.CloseStreams();
  return ok && closed;
}

bool LogFileStateSet::Load(CAnalysisDatabase& database) {
  // Emptied before the stream is looked for, so a failed open leaves an empty set and not the old
  // one.
  Clear();
  const std::string stream = database.GetFirstStreamName({kFolderName});
  if (stream.empty()) return true;
  if (!database.OpenReadStream(stream, false)) return false;
  bool ok = true;
  uint32_t length = 0;
  while (const uint8_t* record = database.ReadRecord(length)) {
    LogFileState s;
    // Decode copies the key and digest out of the record, whose bytes are valid only until the
    // next ReadRecord.
    if (!Decode(record, length, s)) {
      ok = false;
      break;
    }
    Set(s.key.c_str(), s.digest, s.linesLow, s.linesHigh, s.size, s.downloaded, s.complete,
        s.noHitYet, s.digestLength, s.writeTime);
  }
  // The loop ends the same way at the stream's end and at damage; only this question tells a full
  // load from a cut one.
  if (database.ReadMetDamage()) ok = false;
  const bool closed = database.CloseStreams();
  return ok && closed;
}

}  // namespace qvx

/*
 * Sends one-way requests to the scheduling daemon over a local socket. The three public senders
 * share SendMessage, which checks the daemon's locks, finds the socket and sends one packet made
 * of the kind and an optional payload. Only the run-now request has a payload, the fixed-size
 * block built by EncodeScheduleCommandBlock and read back by DecodeScheduleCommandBlock.
 */
#include "app/core/schedule/ScheduleControl.h"

#include <algorithm>
#include <cstring>
#include <system_error>

#include "foundation/options/SystemServices.h"
#include "platform/FileLock.h"
#include "platform/ipc/LocalSocket.h"

namespace qvx {

namespace {

void PutUint32(std::string& out, uint32_t value) {
  // Lowest byte first whatever the host's byte order: 3 becomes 03 00 00 00.
  for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// True means that the packet was sent, not that the engine acted on it, as no reply is read. A
// run-now packet is 4 + 1,008 = 1,012 bytes long; the others are 4.
bool SendMessage(ScheduleMessageKind kind, std::string_view payload, std::string& error) {
  error.clear();
  if (!IsScheduleEngineRunning()) {
    error = kScheduleEngineNotRunning;
    return false;
  }
  const std::string path = GetSchedulerSocketPath(error);
  // GetSchedulerSocketPath has already put the reason in error.
  if (path.empty()) return false;
  std::string packet;
  packet.reserve(4 + payload.size());
  PutUint32(packet, static_cast<uint32_t>(kind));
  packet.append(payload);
  std::error_code ec;
  if (!platform::SendLocalPacket(path, packet, kSchedulerSendTimeoutMs, ec)) {
    error = "Cannot reach the schedule engine at " + path + ": " + ec.message();
    return false;
  }
  return true;
}

}  // namespace

ScheduleCommandBlockBytes EncodeScheduleCommandBlock(const ScheduleCommandBlock& block) {
  // Zero-filled at the start, so the end of the UID, the byte at 1004 and the padding need no
  // writes of their own.
  ScheduleCommandBlockBytes bytes{};
  const uint32_t command = static_cast<uint32_t>(block.command);
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>((command >> (8 * i)) & 0xFF);
  // Up to the first zero byte, as a reader of the zero-terminated text would see it.
  const std::size_t length =
      std::min({block.uid.find('\0'), block.uid.size(), kScheduleCommandUidSize});
  std::memcpy(bytes.data() + kScheduleCommandUidOffset, block.uid.data(), length);
  return bytes;
}

std::optional<ScheduleCommandBlock> DecodeScheduleCommandBlock(std::string_view bytes) {
  if (bytes.size() != kScheduleCommandBlockSize) return std::nullopt;
  uint32_t command = 0;
  for (int i = 0; i < 4; ++i) {
    // The cast to uint8_t comes first because char may be signed: a byte 0xFF would otherwise
    // widen to 0xFFFFFFFF and set the higher bytes too.
    command |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[i])) << (8 * i);
  }
  ScheduleCommandBlock block;
  block.command = static_cast<int32_t>(command);
  const std::string_view uid = bytes.substr(kScheduleCommandUidOffset, kScheduleCommandUidSize);
  // A UID that fills all 1,000 bytes has no zero byte here; find then gives npos and substr takes
  // the whole field.
  block.uid = std::string(uid.substr(0, uid.find('\0')));
  return block;
}

bool IsScheduleEngineRunning() {
  return IsNamedMutexOpen(kSchedulerServiceLock) || IsNamedMutexOpen(kSchedulerNonServiceLock);
}

std::string GetSchedulerSocketPath(std::string& error) {
  std::error_code ec;
  const std::optional<std::string> folder = platform::NamedLockFolder(ec);
  if (!folder) {
    error = "The folder of the named locks cannot be used: " + ec.message();
    return {};
  }
  // No separator is added, so the folder has to end with its own slash.
  return *folder + kSchedulerSocketName;
}

bool SendRunTaskNow(const std::string& uid, std::string& error) {
  const ScheduleCommandBlockBytes block = EncodeScheduleCommandBlock({kScheduleCommandRunNow, uid});
  return SendMessage(ScheduleMessageKind::RunTaskNow,
                     std::string_view(reinterpret_cast<const char*>(block.data()), block.size()),
                     error);
}

bool NotifyScheduleChanged(std::string& error) {
  return SendMessage(ScheduleMessageKind::Update, {}, error);
}

bool SendScheduleStop(std::string& error) {
  return SendMessage(ScheduleMessageKind::Stop, {}, error);
}

}  // namespace qvx

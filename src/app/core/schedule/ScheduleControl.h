// The scheduling daemon as other programs reach it: whether its engine runs, and the messages
// that ask it to run a task now, to re-read Schedule.cfg or to stop. The format is described in
// docs/SchedulerSocket.md. Safe to call from any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qvx {

// Named locks the daemon holds while its engine runs: as a systemd service, or in the
// foreground.
inline constexpr char kSchedulerServiceLock[] = "{02575DCF-1125-4200-B941-0D7F2E607677-Service}";
inline constexpr char kSchedulerNonServiceLock[] =
    "{02575DCF-1125-4200-B941-0D7F2E607677-NonService}";
// The daemon's socket, in the folder of the named locks.
inline constexpr char kSchedulerSocketName[] = "qvxsched.sock";
// How long a sender waits to connect and to send.
inline constexpr int kSchedulerSendTimeoutMs = 5000;
inline constexpr char kScheduleEngineNotRunning[] = "Schedule engine is not running";

// Kinds of message, the little-endian uint32 at the start of each packet.
enum class ScheduleMessageKind : uint32_t {
  RunTaskNow = 1,  // followed by the command block
  Update = 2,      // re-read Schedule.cfg
  Stop = 3,        // stop the engine
};

// The command block: int32 command at 0 (0 = run the task now), the task's UID at 4 (at most
// 1,000 bytes, zero-filled), a zero byte at 1004, zeros at 1005 to 1007.
inline constexpr std::size_t kScheduleCommandUidOffset = 4;
inline constexpr std::size_t kScheduleCommandUidSize = 1000;
inline constexpr std::size_t kScheduleCommandBlockSize = 1008;
using ScheduleCommandBlockBytes = std::array<uint8_t, kScheduleCommandBlockSize>;
static_assert(kScheduleCommandUidOffset + kScheduleCommandUidSize + 1 + 3 ==
                  kScheduleCommandBlockSize,
              "the command block is 1,008 bytes");
static_assert(sizeof(ScheduleCommandBlockBytes) == kScheduleCommandBlockSize);

inline constexpr int32_t kScheduleCommandRunNow = 0;

struct ScheduleCommandBlock {
  int32_t command = kScheduleCommandRunNow;
  std::string uid;
};

// The block's bytes. The UID is copied up to its first zero byte and cut to 1,000 bytes.
ScheduleCommandBlockBytes EncodeScheduleCommandBlock(const ScheduleCommandBlock& block);
// The block read from bytes: the UID is the text from offset 4 up to its first zero byte, at
// most 1,000 bytes. Empty when bytes are not exactly 1,008 long.
std::optional<ScheduleCommandBlock> DecodeScheduleCommandBlock(std::string_view bytes);

// True when the daemon's engine runs: some process holds either of its named locks.
bool IsScheduleEngineRunning();

// The path of the daemon's socket; empty, with error set, when the folder of the named locks is
// refused.
std::string GetSchedulerSocketPath(std::string& error);

// Ask the running engine to run the task with this UID now. False with error set to
// "Schedule engine is not running" when no engine runs, or to the reason the message could not
// be delivered within the time limit (the request is then dropped).
bool SendRunTaskNow(const std::string& uid, std::string& error);
// Tell the running engine that Schedule.cfg changed. False with error set as above; an engine
// that does not run reads the file when it starts.
bool NotifyScheduleChanged(std::string& error);
// Ask the running engine to stop. False with error set as above.
bool SendScheduleStop(std::string& error);

}  // namespace qvx

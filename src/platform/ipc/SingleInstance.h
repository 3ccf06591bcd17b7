// One running instance of a program per user: a named lock held while the instance lives and a
// Unix-domain socket beside it on which a later start asks the first to come to the front.
// Start is called on one thread; the activation callback runs on the listener's own thread,
// which the object owns and joins.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#include "platform/FileLock.h"

namespace qvx::platform {

class SingleInstance {
 public:
  enum class Outcome {
    kFirst,      // this is the instance: the lock is held and the socket listens
    kActivated,  // another instance holds the lock and was asked to come to the front
    kFailed,     // neither (ec set): the caller decides whether to run alone
  };

  SingleInstance() = default;
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // Takes the named lock name. The first instance removes a socket left by a crashed one,
  // listens, and calls onActivate (on the listener thread, never under a lock) for each request
  // that comes from a process of the same user; requests of other users are ignored. A later
  // start sends its request (waiting at most timeoutMs) and returns kActivated; when the holder
  // does not answer it still returns kActivated, so that two windows never open.
  Outcome Start(std::string_view name, std::function<void()> onActivate, int timeoutMs,
                std::error_code& ec);
  // Stops listening, removes the socket and releases the lock (also done by the destructor).
  void Stop();

  // The socket's path of a named lock (beside its lock file).
  static std::string SocketPath(const std::string& lockPath);

 private:
  void Listen(int listener, int wake);

  FileLock m_lock;
  std::string m_socketPath;
  int m_listener = -1;
  int m_wake[2] = {-1, -1};
  std::function<void()> m_onActivate;
  std::thread m_thread;
};

}  // namespace qvx::platform

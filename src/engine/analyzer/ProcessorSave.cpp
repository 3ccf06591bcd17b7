#include "engine/analyzer/ProcessorSave.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

#include "engine/database/AnalysisDatabase.h"
#include "engine/processors/DataProcessor.h"

namespace qvx {

bool SaveProcessors(const std::vector<std::unique_ptr<CDataProcessor>>& processors,
                    CAnalysisDatabase& database, int32_t threads,
                    const std::function<void(CDataProcessor&)>& saved) {
  const std::size_t count = processors.size();
  const auto helpers = std::min<std::size_t>(count, static_cast<std::size_t>(std::max(threads, 1))) - 1;
  if (helpers == 0) {
    for (const auto& processor : processors) {
      bool ok = false;
      try {
        ok = processor->SaveData(database);
      } catch (const std::exception&) {
        ok = false;
      }
      if (!ok) return false;
      saved(*processor);
    }
    return true;
  }

  struct Slot {
    CAnalysisDatabase recording;
    bool done = false;
    bool ok = false;
  };
  std::vector<Slot> slots(count);
  const int32_t layout = database.GetChunkLayout();
  const std::size_t window = 2 * (helpers + 1);
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t next = 0;     // the next processor to record
  std::size_t written = 0;  // processors written into the file
  bool stop = false;
  auto record = [&](std::size_t i) {
    Slot& slot = slots[i];
    bool ok = false;
    try {
      slot.recording.OpenRecording(layout);
      ok = processors[i]->SaveData(slot.recording) && slot.recording.CloseStreams();
    } catch (...) {
      ok = false;
    }
    {
      const std::lock_guard lock(mutex);
      slot.done = true;
      slot.ok = ok;
    }
    changed.notify_all();
  };
  auto help = [&] {
    for (;;) {
      std::size_t i = 0;
      {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return stop || next >= count || next < written + window; });
        if (stop || next >= count) return;
        i = next++;
      }
      record(i);
    }
  };
  // Stops the helpers however this thread leaves, before they are joined.
  auto stopHelpers = [&] {
    {
      const std::lock_guard lock(mutex);
      stop = true;
    }
    changed.notify_all();
  };
  std::vector<std::jthread> started;
  struct StopOnExit {
    decltype(stopHelpers)& stopNow;
    ~StopOnExit() { stopNow(); }
  } stopOnExit{stopHelpers};  // left before `started` joins them
  try {
    for (std::size_t i = 0; i < helpers; ++i) started.emplace_back(help);
  } catch (const std::system_error&) {
    // Fewer helpers than asked for: this thread records what nobody has taken.
  }
  for (std::size_t i = 0; i < count; ++i) {
    bool mine = false;
    {
      const std::lock_guard lock(mutex);
      if (next == i) {
        next = i + 1;
        mine = true;
      }
    }
    if (mine) record(i);
    {
      std::unique_lock lock(mutex);
      changed.wait(lock, [&] { return slots[i].done; });
    }
    const bool ok = slots[i].ok && database.Replay(slots[i].recording);
    if (!ok) return false;
    saved(*processors[i]);
    {
      const std::lock_guard lock(mutex);
      written = i + 1;
    }
    changed.notify_all();
  }
  return true;
}

void DeleteProcessors(std::vector<std::unique_ptr<CDataProcessor>>& processors, int32_t threads) {
  const auto helpers =
      std::min<std::size_t>(processors.size(), static_cast<std::size_t>(std::max(threads, 1))) - 1;
  if (processors.empty() || helpers == 0) {
    processors.clear();
    return;
  }
  std::atomic<std::size_t> next{0};
  auto deleteSome = [&processors, &next] {
    for (std::size_t i = next++; i < processors.size(); i = next++) processors[i].reset();
  };
  {
    std::vector<std::jthread> started;
    try {
      for (std::size_t i = 0; i < helpers; ++i) started.emplace_back(deleteSome);
    } catch (const std::system_error&) {
      // Fewer helpers than asked for: this thread deletes the rest.
    }
    deleteSome();
  }  // joined here
  processors.clear();
}

}  // namespace qvx

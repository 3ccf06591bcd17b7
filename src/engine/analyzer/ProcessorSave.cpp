#include "engine/analyzer/ProcessorSave.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "engine/database/AnalysisDatabase.h"
#include "engine/processors/DataProcessor.h"
#include "engine/processors/ProcessorSet.h"

namespace qvx {

namespace {

// One save of the parallel path: a processor, or a child of a processor set (each child of a set
// saves into streams of its own, as the set saves them one after another).
struct SaveUnit {
  CDataProcessor* saver = nullptr;
  CProcessorSet* set = nullptr;  // the set the child belongs to, or null
  CDataProcessor* top = nullptr;  // the processor of the list
  bool lastOfTop = true;
};

// Saves the unit into a new recording; false when the save failed or threw. A child that ran out
// of memory takes the memory-limit path with its set, as the set's own save does.
bool RecordUnit(const SaveUnit& unit, CAnalysisDatabase& recording, int32_t layout,
                platform::ChunkPacker& packer) {
  try {
    recording.OpenRecording(layout, packer);
    return unit.saver->SaveData(recording) && recording.CloseStreams();
  } catch (const std::bad_alloc&) {
    if (unit.set != nullptr) {
      unit.saver->HandleOutOfMemory();
      unit.set->HandleOutOfMemory();
    }
  } catch (...) {
  }
  return false;
}

}  // namespace

bool SaveProcessors(const std::vector<std::unique_ptr<CDataProcessor>>& processors,
                    CAnalysisDatabase& database, int32_t threads,
                    const std::function<void(CDataProcessor&)>& saved) {
  std::vector<SaveUnit> units;
  if (threads > 1) {
    for (const auto& processor : processors) {
      auto* set = dynamic_cast<CProcessorSet*>(processor.get());
      if (set == nullptr || set->Children().empty()) {
        units.push_back({processor.get(), nullptr, processor.get(), true});
        continue;
      }
      for (const auto& child : set->Children()) {
        units.push_back({child.get(), set, processor.get(), child == set->Children().back()});
      }
    }
  }
  if (units.size() <= 1) {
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
  const std::size_t count = units.size();
  const auto helpers = std::min<std::size_t>(count, static_cast<std::size_t>(threads)) - 1;
  struct Slot {
    CAnalysisDatabase recording;
    bool recorded = false;
    bool ok = false;
  };
  std::vector<Slot> slots(count);
  const int32_t layout = database.GetChunkLayout();
  const std::size_t window = 2 * (helpers + 1);
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t next = 0;     // the next unit to record
  std::size_t written = 0;  // units written into the file
  bool stop = false;
  auto record = [&](std::size_t i, platform::ChunkPacker& packer) {
    const bool ok = RecordUnit(units[i], slots[i].recording, layout, packer);
    {
      const std::lock_guard lock(mutex);
      slots[i].recorded = true;
      slots[i].ok = ok;
    }
    changed.notify_all();
  };
  auto help = [&] {
    platform::ChunkPacker packer;
    for (;;) {
      std::size_t i = 0;
      {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return stop || next >= count || next < written + window; });
        if (stop || next >= count) return;
        i = next++;
      }
      record(i, packer);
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
  platform::ChunkPacker packer;
  for (std::size_t i = 0; i < count; ++i) {
    bool mine = false;
    {
      const std::lock_guard lock(mutex);
      if (next == i) {
        next = i + 1;
        mine = true;
      }
    }
    if (mine) record(i, packer);
    {
      std::unique_lock lock(mutex);
      changed.wait(lock, [&] { return slots[i].recorded; });
    }
    const bool ok = slots[i].ok && database.Replay(slots[i].recording);
    if (!ok) return false;
    if (units[i].lastOfTop) saved(*units[i].top);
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

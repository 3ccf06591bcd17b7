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
bool RecordUnit(const SaveUnit& unit, CAnalysisDatabase& recording, int32_t layout) {
  try {
    recording.OpenRecording(layout, true);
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
  // A unit is recorded by one thread; its chunks are then packed by whichever threads are free,
  // so a unit far larger than the others does not keep the rest of the save waiting for its
  // compressing alone.
  struct Slot {
    CAnalysisDatabase recording;
    bool recorded = false;
    bool ok = false;
    std::size_t chunks = 0;   // to pack
    std::size_t claimed = 0;  // taken by a packing thread
    std::size_t packed = 0;
  };
  std::vector<Slot> slots(count);
  const int32_t layout = database.GetChunkLayout();
  const std::size_t window = 2 * (helpers + 1);
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t next = 0;     // the next unit to record
  std::size_t written = 0;  // units written into the file
  bool stop = false;
  struct Task {
    std::size_t unit = 0;
    std::size_t chunk = 0;
    bool pack = false;
  };
  // Under the lock: the first chunk waiting to be packed, else the next unit to record within
  // the window; the writing thread (waiting for unit `writing`) records no other unit, so it is
  // free again within a chunk's packing. False when there is nothing to take now.
  auto take = [&](Task& task, std::size_t writing) {
    for (std::size_t i = written; i < next; ++i) {
      Slot& slot = slots[i];
      if (slot.recorded && slot.claimed < slot.chunks) {
        task = {i, slot.claimed++, true};
        return true;
      }
    }
    if (next < count && next < written + window && (writing == count || next == writing)) {
      task = {next++, 0, false};
      return true;
    }
    return false;
  };
  auto run = [&](const Task& task, platform::ChunkPacker& packer) {
    Slot& slot = slots[task.unit];
    if (task.pack) {
      bool ok = false;
      try {
        ok = slot.recording.PackRecordedChunk(task.chunk, packer);
      } catch (...) {
        ok = false;
      }
      const std::lock_guard lock(mutex);
      ++slot.packed;
      if (!ok) slot.ok = false;
    } else {
      const bool ok = RecordUnit(units[task.unit], slot.recording, layout);
      const std::size_t chunks = ok ? slot.recording.IndexRecordedChunks() : 0;
      const std::lock_guard lock(mutex);
      slot.recorded = true;
      slot.ok = ok;
      slot.chunks = chunks;
    }
    changed.notify_all();
  };
  auto help = [&] {
    platform::ChunkPacker packer;
    for (;;) {
      Task task;
      {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return stop || take(task, count); });
        if (stop) return;
      }
      run(task, packer);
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
    // Fewer helpers than asked for: this thread records and packs what nobody has taken.
  }
  platform::ChunkPacker packer;
  for (std::size_t i = 0; i < count; ++i) {
    Slot& slot = slots[i];
    // This thread lends a hand until the unit is recorded and packed.
    for (;;) {
      Task task;
      {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] {
          return (slot.recorded && slot.packed == slot.chunks) || take(task, i);
        });
        if (slot.recorded && slot.packed == slot.chunks) break;
      }
      run(task, packer);
    }
    const bool ok = slot.ok && database.Replay(slot.recording);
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

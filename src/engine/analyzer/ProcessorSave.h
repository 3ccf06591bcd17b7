// Saving the processors of a run into its analysis database and deleting them, on several
// threads.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace qvx {

class CAnalysisDatabase;
class CDataProcessor;

// Saves the processors into the open database in their order, calling saved(processor) on this
// thread after each. With several threads each processor, or each child of a processor set,
// saves into a recording (CAnalysisDatabase::OpenRecording) on a helper thread or this one,
// which walk its lists, encode its records and deflate its chunks, a few units ahead at most so
// the recordings' memory stays small; this thread writes each recording into the file in the
// processors' order, so the file is the same as when they save into it one after another. The
// processors (and a set's children) must not share anything their saves change. False when a
// save or the database failed (the caller discards the session); the helpers are joined before
// it returns.
bool SaveProcessors(const std::vector<std::unique_ptr<CDataProcessor>>& processors,
                    CAnalysisDatabase& database, int32_t threads,
                    const std::function<void(CDataProcessor&)>& saved);

// Deletes the processors after a save: their tables and texts are freed entry by entry, which
// takes a while for a large log, so with several processors the deleting is shared among up to
// `threads` threads (this one included). Each processor, with its children and pools, is
// deleted by one thread, as each was run by one worker; the caller has cleared the named-value
// link they would unregister from.
void DeleteProcessors(std::vector<std::unique_ptr<CDataProcessor>>& processors, int32_t threads);

}  // namespace qvx

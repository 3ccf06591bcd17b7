// The C heap as a whole: how many bytes it holds for the program, and how freed memory goes back
// to the system. Safe to call from any thread.
#pragma once

#include <cstdint>

namespace qvx::platform {

// Bytes the C heap has handed out and not yet taken back (all threads' arenas and the blocks it
// mapped on its own); 0 when the C library cannot tell (or a sanitizer's allocator replaces it).
uint64_t HeapBytesInUse();

// Keeps the C heap's thresholds at their initial values: blocks of 128 KiB and more are mapped
// on their own and unmapped when freed, and free memory at the top of a heap is given back. By
// default the C library raises both thresholds after freeing a large mapped block, after which
// memory freed by a finished visit or a freed pool stays with the process for good. Meant for
// a program's start, before its threads; a refusal is ignored.
void KeepFreedHeapMemoryReturnable();

}  // namespace qvx::platform

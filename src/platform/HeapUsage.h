// The C heap as a whole: how many bytes it holds for the program, and how freed memory goes back
// to the system. Safe to call from any thread.
#pragma once

#include <cstdint>

namespace qvx::platform {

// Bytes the C heap has handed out and not yet taken back (all threads' arenas and the blocks it
// mapped on its own); 0 when the C library cannot tell (or a sanitizer's allocator replaces it).
uint64_t HeapBytesInUse();

// Fixes the C heap's thresholds at kHeapReturnThreshold: blocks of that size and more are mapped
// on their own and unmapped when freed, and free memory at the top of a heap beyond it is given
// back. By default the C library raises both thresholds after freeing a large mapped block, after
// which memory freed by a finished visit or a freed pool stays with the process for good. Meant
// for a program's start, before its threads; a refusal is ignored.
void KeepFreedHeapMemoryReturnable();

// Gives the system back the whole free pages the C heap holds, wherever they lie in its heaps
// (not only at a heap's top). For after freeing much at once, when what comes next will not
// reuse it soon.
void ReturnFreeHeapMemory();

// 1 MiB. Smaller blocks (pool blocks, the key values of a visit of a few thousand hits, a day's
// host slots) are served again from freed heap memory: mapped on their own, every such block
// came back as fresh pages, and the first touch of each page (a page fault, dear on a virtual
// machine) cost an analysis about a tenth of its time.
inline constexpr int kHeapReturnThreshold = 1 << 20;

}  // namespace qvx::platform

#include "platform/HeapUsage.h"

#include <malloc.h>

namespace qvx::platform {

// A sanitizer's allocator takes the place of the C library's heap, whose figures then say
// nothing about the program's memory.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QVX_SANITIZER_HEAP 1
#else
#define QVX_SANITIZER_HEAP 0
#endif

uint64_t HeapBytesInUse() {
#if !QVX_SANITIZER_HEAP && defined(__GLIBC__) && \
    (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 33))
  const struct mallinfo2 info = mallinfo2();
  return static_cast<uint64_t>(info.uordblks) + static_cast<uint64_t>(info.hblkhd);
#else
  return 0;
#endif
}

void KeepFreedHeapMemoryReturnable() {
#if !QVX_SANITIZER_HEAP && defined(__GLIBC__)
  // Setting a threshold turns off the library's own raising of both.
  mallopt(M_MMAP_THRESHOLD, kHeapReturnThreshold);
  mallopt(M_TRIM_THRESHOLD, kHeapReturnThreshold);
#endif
}

void ReturnFreeHeapMemory() {
#if !QVX_SANITIZER_HEAP && defined(__GLIBC__)
  malloc_trim(0);
#endif
}

}  // namespace qvx::platform

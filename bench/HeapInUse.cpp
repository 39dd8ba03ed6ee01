/*
 * Asks whichever allocator serves the process for its live bytes: the sanitizer's own count in a
 * sanitizer build, glibc's otherwise.
 */
#include "bench/HeapInUse.h"

#include <malloc.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#include <sanitizer/allocator_interface.h>
#define TOVRIN_SANITIZER_ALLOCATOR 1
#endif
#endif

namespace tovrin::bench {

double heapMegabytesInUse()
{
    constexpr double megabyte = 1024.0 * 1024.0;
#ifdef TOVRIN_SANITIZER_ALLOCATOR
    return double(__sanitizer_get_current_allocated_bytes()) / megabyte;
#else
    const auto heap = mallinfo2();
    // glibc counts large blocks mapped on their own in `hblkhd`, apart from `uordblks`, so both
    // are added.
    return double(heap.uordblks + heap.hblkhd) / megabyte;
#endif
}

}

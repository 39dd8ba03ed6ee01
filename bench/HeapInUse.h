#pragma once

namespace tovrin::bench {

// The megabytes this process's heap holds now: allocated and not yet freed. A sanitizer's
// allocator keeps freed blocks in quarantine, where the resident size counts every byte that
// was ever copied; this counts only what is still held.
double heapMegabytesInUse();

}

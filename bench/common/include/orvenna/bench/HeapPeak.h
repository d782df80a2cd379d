// The heap a benchmarked step adds, from malloc's own counts.
#pragma once

#include <cstddef>

namespace orvenna::bench {

// The bytes held by malloc (every allocation of the process, libraries included) when a
// benchmark program links the counting allocator, and the most held since the last reset.
size_t HeapHeld();
size_t HeapPeak();
void ResetHeapPeak();

// Megabytes of the peak above `base`, for a counter.
double PeakMiBAbove(size_t base);

}  // namespace orvenna::bench

#include "core/allocator.hpp"

#include <malloc.h>

namespace vellumora {

void tune_allocator() {
    // Blocks up to 64 MiB come from the heap, and up to 128 MiB of free heap top is kept.
    // Both only change when memory is returned, never what a program may allocate.
    mallopt(M_MMAP_THRESHOLD, 64 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 128 * 1024 * 1024);
}

void return_free_memory() { malloc_trim(0); }

}  // namespace vellumora

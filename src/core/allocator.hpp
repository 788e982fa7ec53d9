#pragma once
// Process-wide allocator settings, applied once at the start of each program.

namespace vellumora {

// Keeps large freed blocks in the heap instead of returning them to the system at once. Listing
// answers are megabytes each; handing every one back and faulting it in again on the next call
// costs more than building it. Call before other threads start.
void tune_allocator();

// Gives the free memory of every heap back to the system: for after one-off work that freed
// much more than the program goes on using. Safe from any thread.
void return_free_memory();

}  // namespace vellumora

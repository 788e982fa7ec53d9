#pragma once
// The machine's processes as /proc lists them, seen from this process's PID namespace.

#include <sys/types.h>

#include <vector>

namespace vellumora::proc {

// The ids of the processes /proc lists now.
[[nodiscard]] std::vector<pid_t> process_ids();

// The processes whose parent is `parent`.
[[nodiscard]] std::vector<pid_t> children_of(pid_t parent);

}  // namespace vellumora::proc

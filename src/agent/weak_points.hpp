#pragma once
// Weak-point totals by category over every speaker, read from the weak points the agent records.
// One statement on one pooled connection; failures are SQLite's errors. Safe from any thread.

#include <cstdint>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace vellumora::db {
class DbPool;
}

namespace vellumora::agent {

struct WeakpointCategory {
    std::string category;
    std::int64_t sessions = 0;  // distinct session time stamps
    std::int64_t total = 0;     // sum of the recorded counts
};

// Every category, largest total first; equal totals in the order the store gives them.
[[nodiscard]] Result<std::vector<WeakpointCategory>> weak_points_global(const db::DbPool& pool);

}  // namespace vellumora::agent

#pragma once
// What the daily review reminder asks of the study areas: how many cards are due now. The
// progress area, which counts both card kinds, registers an implementation as a state object;
// until one is registered the reminder counts no card due and stays silent.

#include <cstdint>

#include "core/result.hpp"

namespace vellumora::db {
class DbPool;
}

namespace vellumora::shell {

class DueCards {
  public:
    virtual ~DueCards() = default;
    // The cards due now. Called on the reminders loop's pass, on a runtime worker; a failure
    // counts as none due.
    [[nodiscard]] virtual Result<std::uint32_t> due_now(const db::DbPool& pool) = 0;
};

}  // namespace vellumora::shell

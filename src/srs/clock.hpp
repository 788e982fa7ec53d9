#pragma once
// The clock of the study area: every time stamp it stores and every due time it computes comes
// from here, so tests can stand at a chosen instant (23:30 local time, the next local day).
//
// Safe from any thread. An override is process-wide and meant for tests only.

#include <cstdint>
#include <functional>

namespace vellumora::srs {

// Milliseconds since 1970, 0 when the clock reads before 1970; the override's value when one is
// set.
[[nodiscard]] std::int64_t study_now_ms();

// Makes study_now_ms() answer `now()` for the life of the object; the previous clock comes back
// after.
class ScopedStudyClock {
  public:
    explicit ScopedStudyClock(std::function<std::int64_t()> now);
    ~ScopedStudyClock();
    ScopedStudyClock(const ScopedStudyClock&) = delete;
    ScopedStudyClock& operator=(const ScopedStudyClock&) = delete;

  private:
    std::function<std::int64_t()> previous;
};

}  // namespace vellumora::srs

/*
 * Answers the current time from a process-wide override if one is set, otherwise from the real
 * clock, with one mutex guarding the override.
 */
#include "srs/clock.hpp"

#include <algorithm>
#include <mutex>
#include <utility>

#include "core/time.hpp"

namespace vellumora::srs {
namespace {

std::mutex& clock_lock() {
    static std::mutex m;
    return m;
}
std::function<std::int64_t()>& override_clock() {
    static std::function<std::int64_t()> f;
    return f;
}

}  // namespace

std::int64_t study_now_ms() {
    std::function<std::int64_t()> f;
    {
        std::scoped_lock guard(clock_lock());
        // Copied under the lock but called after its release, so an override that itself asks for
        // the study time does not deadlock.
        f = override_clock();
    }
    if (f) return f();
    return std::max<std::int64_t>(now_ms(), 0);
}

ScopedStudyClock::ScopedStudyClock(std::function<std::int64_t()> now) {
    std::scoped_lock guard(clock_lock());
    // Nested overrides must end in reverse order, since each puts back the one it found.
    previous = std::exchange(override_clock(), std::move(now));
}

ScopedStudyClock::~ScopedStudyClock() {
    std::scoped_lock guard(clock_lock());
    override_clock() = std::move(previous);
}

}  // namespace vellumora::srs

/*
 * A flag guarded by a mutex carries one wake-up from notify() to whichever of wait_for() or
 * try_take() clears it first.
 */
#include "vocabulary/analysis_wake.hpp"

namespace vellumora::vocabulary {

void AnalysisWake::notify() {
    {
        std::scoped_lock guard(lock);
        permit = true;
        ++given;
    }
    cv.notify_one();
}

bool AnalysisWake::wait_for(std::chrono::milliseconds timeout) {
    std::unique_lock guard(lock);
    // The predicate is tested before sleeping, so a permit already stored returns at once.
    if (!cv.wait_for(guard, timeout, [this] { return permit; })) return false;
    permit = false;
    return true;
}

bool AnalysisWake::try_take() {
    std::scoped_lock guard(lock);
    const bool had = permit;
    permit = false;
    return had;
}

std::uint64_t AnalysisWake::notifications() const {
    std::scoped_lock guard(lock);
    return given;
}

}  // namespace vellumora::vocabulary

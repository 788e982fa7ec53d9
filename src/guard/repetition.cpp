/*
 * Scans the call history for entries equal to the pending call and turns their number into an
 * allow or a deny verdict.
 */
#include "guard/repetition.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace vellumora::guard {

namespace {

// The reason names the count the rule stops at, whatever the real count.
constexpr int kAllowedRepeats = 2;

}  // namespace

GuardVerdict RepetitionInspector::inspect(const GuardedCall& call) const {
    // Matches need not be adjacent: a history of A, B, A counts two for A.
    const auto same = std::count_if(
        call.history.begin(), call.history.end(),
        [&](const ToolLogEntry& e) { return e.tool == call.tool && e.input == call.input; });
    // The history must not yet hold the pending call, or the second identical one would already be
    // denied.
    if (same < kAllowedRepeats) return GuardVerdict::allow();
    return GuardVerdict::deny(fmt::format(
        "You have already called {} with these exact arguments {} times in this turn. Calling it "
        "again cannot return anything different. Change the arguments, use a different tool, or "
        "tell the user what you found and what is blocking you.",
        call.tool, kAllowedRepeats));
}

}  // namespace vellumora::guard

#pragma once
// The learner's progress in the areas table (host/areas.cpp): the cards due now for the review
// reminder and the streak for its nudge.

#include "app/area.hpp"

namespace vellumora::progress {

// Registers shell::DueCards (the vocabulary and sentence cards due now, for the review reminder).
[[nodiscard]] Result<void> install(AreaContext& ctx);

// Hands the reminders loop (shell::RemindersState) the learner's streak, read with
// streak_status_query, so the streak nudge can go out. Does nothing when the loop's state is not
// registered.
void connect_streak_reminder(App& app);

// Runs connect_streak_reminder; the loop itself is started by the shell after it.
[[nodiscard]] Result<void> start(AreaContext& ctx);

}  // namespace vellumora::progress

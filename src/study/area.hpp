#pragma once
// Sentence study's entry in the areas table (host/areas.cpp).

#include "app/area.hpp"

namespace vellumora::study {

// Hands the reminders loop (shell::RemindersState) the learner's streak, read with
// streak_status_query, so the streak nudge can go out. Does nothing when the loop's state is not
// registered.
void connect_streak_reminder(App& app);

// Runs connect_streak_reminder; the loop itself is started by the shell after it.
[[nodiscard]] Result<void> start(AreaContext& ctx);

}  // namespace vellumora::study

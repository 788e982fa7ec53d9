#pragma once
// The scheduled jobs' entry of the areas table. install registers JobsState; start closes the
// run rows an earlier process left "running" and hands the reminders loop its scheduler tick;
// stop drops the queued runs and cancels and waits for the runs under way (the reminders loop,
// and so the tick, has stopped before).

#include "app/area.hpp"

namespace vellumora::jobs {

[[nodiscard]] Result<void> install(AreaContext& ctx);
[[nodiscard]] Result<void> start(AreaContext& ctx);
void stop(App& app);

}  // namespace vellumora::jobs

#pragma once
// The language metrics' entry in the areas table (host/areas.cpp).

#include "app/area.hpp"

namespace vellumora::language_metrics {

// Registers the batch's BatchControl.
[[nodiscard]] Result<void> install(AreaContext& ctx);
// Asks a running batch to end after the source it is measuring; the exit path then waits for it
// with the rest of the blocking work.
void stop(App& app);

}  // namespace vellumora::language_metrics

#pragma once
// The backups' entry in the areas table (host/areas.cpp).

#include "app/area.hpp"

namespace vellumora::backup {

// Starts the start-up's automatic backup (the integrity check, then the daily backup) as blocking
// work that the start's work group tracks, so the exit path waits for it.
[[nodiscard]] Result<void> start(AreaContext& ctx);

}  // namespace vellumora::backup

#pragma once
// The backups' entry in the areas table (host/areas.cpp).

#include "app/area.hpp"

namespace vellumora::backup {

// Starts the start-up's automatic backup (the integrity check, then the daily backup) as blocking
// work that the start's work group tracks, so the exit path waits for it. A short run starts
// none: it would end before a backup of a large library is written, pay for the attempt at every
// call, and never finish one; the windowed program writes the day's backup.
[[nodiscard]] Result<void> start(AreaContext& ctx);

}  // namespace vellumora::backup

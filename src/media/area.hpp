#pragma once
// The media area's entry in the areas table (host/areas.cpp).

#include "app/area.hpp"

namespace vellumora::media {

// Sweeps the temporary files that writes of derived media left when a process ended half-way
// (sweep_cache_leftovers), as blocking work beside the start.
[[nodiscard]] Result<void> start(AreaContext& ctx);

// Stops every ffmpeg child the media commands still run (a waveform decode, a scrub sheet, a
// loudness measure), so the exit path does not wait for long media work to end on its own; the
// commands waiting for them answer with their errors and keep no partial file.
void stop(App& app);

}  // namespace vellumora::media

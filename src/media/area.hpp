#pragma once
// The media area's entry in the areas table (host/areas.cpp).

#include "app/area.hpp"

namespace vellumora::media {

// Stops every ffmpeg child the media commands still run (a waveform decode, a scrub sheet, a
// loudness measure), so the exit path does not wait for long media work to end on its own; the
// commands waiting for them answer with their errors and keep no partial file.
void stop(App& app);

}  // namespace vellumora::media

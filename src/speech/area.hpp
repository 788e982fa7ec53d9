#pragma once
// The speech area's entry in the areas table (host/areas.cpp).

#include "app/area.hpp"

namespace vellumora::speech {

// Registers VoiceInputState, the speech-to-text state (the embedded recogniser
// and the cache slot of backends), the generations' state (with the folders the voice-activity
// model of the recogniser is looked for in), the running model downloads and the job timing of
// the cloud runs. A state registered before (by a test) is kept.
[[nodiscard]] Result<void> install(AreaContext& ctx);
// As blocking work of the start: removes what runs of a process that was killed left in the
// temporary folder (private folders) and in the items' processing folders, whose ffmpeg
// children died with it.
[[nodiscard]] Result<void> start(AreaContext& ctx);

}  // namespace vellumora::speech

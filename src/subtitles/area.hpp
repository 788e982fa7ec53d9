#pragma once
// The subtitles' entry in the areas table (host/areas.cpp).

#include "app/area.hpp"

namespace vellumora::subtitles {

// Registers what an item's deletion asks of the speakers (media::ItemSpeakerKeeper).
[[nodiscard]] Result<void> install(AreaContext& ctx);

}  // namespace vellumora::subtitles

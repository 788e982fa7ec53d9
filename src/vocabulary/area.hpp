#pragma once
// The vocabulary area's entry in the areas table (host/areas.cpp).

#include "app/area.hpp"

namespace vellumora::vocabulary {

// Registers what other areas ask of the vocabulary: media::ItemLanguageHooks (an item's cards
// that take their language from it follow a change of it) and media::ItemCardKeeper (a deleted
// item's cards are moved to the detached item); and its own states: the launch time the
// start-up sweep of the card-media folder spares newer files by, the voice-activity model of
// the card voice capture, and the analysis worker's wake-up signal (AnalysisWake), which the card
// store's writes give and the card content area's worker waits on.
[[nodiscard]] Result<void> install(AreaContext& ctx);

}  // namespace vellumora::vocabulary

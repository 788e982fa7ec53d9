#pragma once
// The vocabulary area's entry in the areas table (host/areas.cpp).

#include "app/area.hpp"

namespace vellumora::vocabulary {

// Registers what other areas ask of the vocabulary: media::ItemLanguageHooks (an item's cards
// that take their language from it follow a change of it), shell::DueCards (the cards due now,
// for the review reminder) and study::VocabQueueSource (the vocabulary part of the study queue);
// and its own states: the launch time the start-up sweep of the card-media folder spares newer
// files by, and the voice-activity model of the card voice capture.
[[nodiscard]] Result<void> install(AreaContext& ctx);

// The background work, started only where background work runs: the example-sentence generator
// for cards just added or edited (CardSentenceSpawner), so a host without it makes cards without
// starting generations, and the card analysis worker (stopped by stop_analysis_worker), which a
// short run (AreaContext::short_run) does not start.
[[nodiscard]] Result<void> start(AreaContext& ctx);

}  // namespace vellumora::vocabulary

#pragma once
// Model-written card content in the areas table (host/areas.cpp): the example-sentence batches,
// the example sentence of cards just added or edited, and the background card analysis.

#include "app/area.hpp"

namespace vellumora::card_content {

// Registers the latest example-sentence batch (ExampleBatchRegistry), the analysis worker's
// thread and the picture jobs.
[[nodiscard]] Result<void> install(AreaContext& ctx);

// The background work, started only where background work runs: the example-sentence generator
// for cards just added or edited (vocabulary::CardSentenceSpawner), so a host without it makes
// cards without starting generations, and the card analysis worker (stopped by stop), which a
// short run (AreaContext::short_run) does not start.
[[nodiscard]] Result<void> start(AreaContext& ctx);

// Ends the analysis worker; safe whether or not it started.
void stop(App& app);

}  // namespace vellumora::card_content

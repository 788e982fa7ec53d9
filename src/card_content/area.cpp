#include "card_content/area.hpp"

#include "card_content/analysis_worker.hpp"
#include "card_content/card_image_draw.hpp"
#include "card_content/example_batches.hpp"
#include "card_content/example_sentences.hpp"
#include "vocabulary/sentence_spawner.hpp"

namespace vellumora::card_content {

Result<void> install(AreaContext& ctx) {
    auto& states = ctx.app.states();
    states.manage(std::make_shared<ExampleBatchRegistry>());
    states.manage(std::make_shared<AnalysisWorkerThread>());
    states.manage(std::make_shared<CardImageJobs>());
    return {};
}

Result<void> start(AreaContext& ctx) {
    ctx.app.states().manage<vocabulary::CardSentenceSpawner>(make_card_sentence_spawner(ctx.app));
    // The worker's pass sends waiting cards to the model provider: a single command-line call
    // reaches no outside service unless its own command does, so the windowed program does it.
    if (ctx.short_run) return {};
    return start_analysis_worker(ctx);
}

void stop(App& app) { stop_analysis_worker(app); }

}  // namespace vellumora::card_content

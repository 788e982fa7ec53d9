#include "vocabulary/area.hpp"

#include "app/app_state.hpp"
#include "core/json_writer.hpp"
#include "media/language_hooks.hpp"
#include "shell/due_cards.hpp"
#include "study/vocab_queue_source.hpp"
#include "vocabulary/analysis_worker.hpp"
#include "vocabulary/card_media.hpp"
#include "vocabulary/cards.hpp"
#include "vocabulary/decks.hpp"
#include "vocabulary/due_counts.hpp"
#include "vocabulary/example_batches.hpp"
#include "vocabulary/example_sentences.hpp"
#include "vocabulary/vocab.hpp"
#include "vocabulary/voice_capture.hpp"

namespace vellumora::vocabulary {
namespace {

class CardLanguages final : public media::ItemLanguageHooks {
  public:
    Result<void> item_language_changed(db::Connection& conn, std::int64_t video_id) override {
        return reset_video_card_langs(conn, video_id);
    }
};

class DueCardCount final : public shell::DueCards {
  public:
    Result<std::uint32_t> due_now(const db::DbPool& pool) override { return due_counts(pool); }
};

class QueueSource final : public study::VocabQueueSource {
  public:
    explicit QueueSource(App& app) : app(app) {}

    Result<std::vector<study::VocabQueueCard>> all_due_cards(
        const std::optional<std::string>& deck_id, bool default_only) override {
        auto cards = TRY(vocabulary::all_due_cards(pool(), deck_id, default_only));
        std::vector<study::VocabQueueCard> out;
        out.reserve(cards.size());
        for (const auto& c : cards) {
            out.push_back({c.card_id, c.learning_state, c.due_at_ms, TRY(study_card_to_json(c))});
        }
        return out;
    }
    std::pair<std::int64_t, std::int64_t> count_all_cards() override {
        return vocabulary::count_all_cards(pool());
    }
    Result<std::vector<study::DeckCount>> list_decks_with_due() override {
        return vocabulary::list_decks_with_due(pool());
    }

  private:
    const db::DbPool& pool() { return app.state<AppState>().db; }
    App& app;
};

}  // namespace

Result<void> install(AreaContext& ctx) {
    auto& states = ctx.app.states();
    states.manage<media::ItemLanguageHooks>(std::make_shared<CardLanguages>());
    states.manage<shell::DueCards>(std::make_shared<DueCardCount>());
    states.manage<study::VocabQueueSource>(std::make_shared<QueueSource>(ctx.app));
    states.manage<CardMediaLaunch>(std::make_shared<CardMediaLaunch>(
        CardMediaLaunch{std::filesystem::file_time_type::clock::now()}));
    states.manage<VoiceActivity>(std::make_shared<SileroVoiceActivity>());
    states.manage<SpeechRecognizer>(std::make_shared<WhisperSpeechRecognizer>(ctx.app));
    states.manage(std::make_shared<ExampleBatchRegistry>());
    return {};
}

Result<void> start(AreaContext& ctx) {
    ctx.app.states().manage<CardSentenceSpawner>(make_card_sentence_spawner(ctx.app));
    // The worker's pass sends waiting cards to the model provider: a single command-line call
    // reaches no outside service unless its own command does, so the windowed program does it.
    if (ctx.short_run) return {};
    return start_analysis_worker(ctx);
}

}  // namespace vellumora::vocabulary

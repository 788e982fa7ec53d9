#include "vocabulary/area.hpp"

#include "media/language_hooks.hpp"
#include "vocabulary/analysis_worker.hpp"
#include "vocabulary/card_media.hpp"
#include "vocabulary/cards.hpp"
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

}  // namespace

Result<void> install(AreaContext& ctx) {
    auto& states = ctx.app.states();
    states.manage<media::ItemLanguageHooks>(std::make_shared<CardLanguages>());
    states.manage<CardMediaLaunch>(std::make_shared<CardMediaLaunch>(
        CardMediaLaunch{std::filesystem::file_time_type::clock::now()}));
    states.manage<VoiceActivity>(std::make_shared<SileroVoiceActivity>());
    states.manage<SpeechRecognizer>(std::make_shared<WhisperSpeechRecognizer>(ctx.app));
    states.manage(std::make_shared<ExampleBatchRegistry>());
    return {};
}

Result<void> start(AreaContext& ctx) {
    ctx.app.states().manage<CardSentenceSpawner>(make_card_sentence_spawner(ctx.app));
    return start_analysis_worker(ctx);
}

}  // namespace vellumora::vocabulary

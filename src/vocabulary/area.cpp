/*
 * Connects the vocabulary code to the rest of the program through the application's shared states.
 * install first clears leftover temporary settings files, then registers two adapters that forward
 * media events to the card functions on the caller's database connection, followed by the services
 * for card media, voice capture and analysis.
 */
#include "vocabulary/area.hpp"

#include "core/files.hpp"
#include "media/deletion_hooks.hpp"
#include "media/language_hooks.hpp"
#include "vocabulary/analysis_wake.hpp"
#include "vocabulary/card_media.hpp"
#include "vocabulary/card_tts_spec.hpp"
#include "vocabulary/card_updates.hpp"
#include "vocabulary/cards.hpp"
#include "vocabulary/vocab.hpp"
#include "vocabulary/voice_capture.hpp"

namespace vellumora::vocabulary {
namespace {

class ItemCards final : public media::ItemCardKeeper {
  public:
    Result<void> detach_item_cards(db::Connection& conn, std::int64_t video_id,
                                   std::int64_t detached_video_id) override {
        // The qualification is required: an unqualified name would find this member first and call
        // itself without end.
        return vocabulary::detach_item_cards(conn, video_id, detached_video_id);
    }
};

class CardLanguages final : public media::ItemLanguageHooks {
  public:
    Result<void> item_language_changed(db::Connection& conn, std::int64_t video_id) override {
        return reset_video_card_langs(conn, video_id);
    }
};

}  // namespace

Result<void> install(AreaContext& ctx) {
    // What a killed write of the card voice's settings left beside them.
    remove_abandoned_temporaries(card_tts_spec_path().parent_path(), store_files({kCardTtsFile}));
    auto& states = ctx.app.states();
    // The interface is named explicitly so that the object is registered under it, not under
    // CardLanguages, which is private to this file.
    states.manage<media::ItemLanguageHooks>(std::make_shared<CardLanguages>());
    states.manage<media::ItemCardKeeper>(std::make_shared<ItemCards>());
    states.manage<CardMediaLaunch>(std::make_shared<CardMediaLaunch>(
        CardMediaLaunch{std::filesystem::file_time_type::clock::now()}));
    states.manage<VoiceActivity>(std::make_shared<SileroVoiceActivity>());
    states.manage<SpeechRecognizer>(std::make_shared<WhisperSpeechRecognizer>(ctx.app));
    states.manage(std::make_shared<AnalysisWake>());
    return {};
}

}  // namespace vellumora::vocabulary

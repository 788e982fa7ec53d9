/*
 * Connects the card-speech interfaces of the vocabulary and study areas to the speech engines, the
 * cloud service and the audio output. Each adapter keeps only a reference to the application and
 * fetches the shared states it needs on each call, then hands the work to free functions of this
 * namespace. Installation cleans up leftovers, registers the espeak data and then registers both
 * adapters under their interface types.
 */
#include "tts/area.hpp"

#include "app/app.hpp"
#include "cloud/addresses.hpp"
#include "cloud/cloud_state.hpp"
#include "cloud/service_tokens.hpp"
#include "cloud/usage.hpp"
#include "core/files.hpp"
#include "core/paths.hpp"
#include "llm/config.hpp"
#include "platform/audio_output.hpp"
#include "study/card_speech.hpp"
#include "tts/card_speech.hpp"
#include "tts/cartesia.hpp"
#include "tts/engines.hpp"
#include "tts/kokoro.hpp"
#include "tts/voice_speaker.hpp"
#include "vocabulary/card_speech.hpp"

namespace vellumora::tts {
namespace {

// The output device is looked up when something plays: the host registers it before the areas
// install, and the entry declares it needed, so the lookup cannot miss.
class VocabularyCardSpeech final : public vocabulary::CardSpeech {
  public:
    // Only a reference is kept, so the application must outlive this object.
    explicit VocabularyCardSpeech(App& app) : app(app) {}

    // Asked afresh on each call, with no answer kept here.
    bool local_voice_available() override { return kokoro_usable(models()); }
    Result<std::filesystem::path> synthesize_card_clip(const std::string& text,
                                                       const std::string& clip_key,
                                                       const vocabulary::EffectiveTts& tts,
                                                       bool regenerate) override {
        return kokoro_cached_wav(models(), espeak(), text, clip_key, tts, regenerate);
    }
    Result<vocabulary::CloudClip> cloud_card_clip(
        const std::string& text, const std::string& credential, const std::string& clip_key,
        const std::string& lang, const vocabulary::EffectiveTts& tts, bool regenerate) override {
        // The voice is resolved from the same settings that go into the cache key, so the voice
        // spoken and the voice the clip is filed under agree.
        auto wav =
            TRY(cartesia_card_wav(credential, text, clip_key,
                                  cartesia_voice_id(tts.cartesia_voice_id), lang, tts, regenerate));
        vocabulary::CloudClip clip{wav.path, std::nullopt};
        // Usage is reported only for a clip made by this call. A new clip with a 12-character
        // transcript gives 12; the same clip found in the cache leaves the field empty, so the
        // caller can tell that nothing was synthesized.
        if (wav.made) clip.usage_chars = wav.chars;
        return clip;
    }
    Result<void> play_wav_file(const std::filesystem::path& wav, float gain) override {
        // The namespace is spelled out because this method hides the free function of the same
        // name.
        return tts::play_wav_file(output(), wav, gain);
    }
    Result<void> speak_with_os_voice(const std::string& text, std::uint32_t voice_index,
                                     float speed) override {
        return say_text(output(), espeak(), text, voice_index, speed);
    }
    Result<void> speak_card_fallback(const std::string& text, std::uint32_t voice_index,
                                     float speed) override {
        return speak_text(output(), models(), espeak(), text, voice_index, speed);
    }
    // Sets the shared flag and returns at once; it neither waits for playback to end nor clears
    // the flag again.
    void raise_stop_flag() override { tts_stop_flag()->store(true); }
    Result<std::string> cloud_credential(const std::optional<std::string>& access_token) override {
        // With a proxy configured the credential is a service token obtained with the access
        // token, if there is one. Otherwise the local API key decides and the access token is not
        // looked at.
        if (cloud::proxy_configured())
            return cloud::service_token(
                app.state<cloud::CloudState>(),
                access_token ? std::optional<std::string_view>(*access_token) : std::nullopt);
        return cartesia_auth_or_error(cartesia_api_key());
    }
    void record_usage(const std::optional<std::string>& access_token,
                      std::uint64_t chars) override {
        // The character count travels as a double in the usage event; a missing access token is
        // passed on as missing, not as an empty one.
        cloud::record_usage(
            app.state<cloud::CloudState>(), app.runtime(),
            cloud::UsageEvent{cloud::UsageService::cartesia, static_cast<double>(chars), 1,
                              std::nullopt},
            access_token ? std::optional<std::string_view>(*access_token) : std::nullopt);
    }

  private:
    platform::AudioOutput& output() { return app.state<platform::AudioOutput>(); }
    const llm::ModelsFolder& models() { return app.state<llm::ModelsFolder>(); }
    const EspeakData& espeak() { return app.state<EspeakData>(); }
    App& app;
};

// Takes no voice settings from its caller: clips follow the saved card settings, read when the
// file is requested, while playback gain and the directly spoken voice are fixed here.
class SentenceCardSpeech final : public study::CardSpeech {
  public:
    explicit SentenceCardSpeech(App& app) : app(app) {}

    Result<std::filesystem::path> synthesize_card_speech(const std::string& text,
                                                         const std::string& card_id) override {
        // The card id becomes the start of the clip's file name, which is how older clips of the
        // same card are found and removed.
        return card_speech_file(app.state<llm::ModelsFolder>(), app.state<EspeakData>(), text,
                                card_id);
    }
    Result<void> play_wav_file(const std::filesystem::path& wav) override {
        return tts::play_wav_file(output(), wav, 1.0f);
    }
    Result<void> speak_text(const std::string& text) override {
        // Voice 0 at normal speed, whatever the saved settings say.
        return tts::speak_text(output(), app.state<llm::ModelsFolder>(), app.state<EspeakData>(),
                               text, 0, 1.0f);
    }

  private:
    platform::AudioOutput& output() { return app.state<platform::AudioOutput>(); }
    App& app;
};

}  // namespace

Result<void> install(AreaContext& ctx) {
    // What a killed write of the chosen voice left beside it.
    remove_abandoned_temporaries(selected_voice_path().parent_path(),
                                 store_files({kSelectedVoiceFile}));
    auto& states = ctx.app.states();
    // Order matters: the installed resources come before the development tree, and either may be
    // absent.
    std::vector<std::filesystem::path> candidates;
    if (auto installed = resources_dir()) candidates.push_back(*installed);
    if (ctx.dev_resources) candidates.push_back(*ctx.dev_resources);
    // Registered whatever the candidates are, because both adapters look this state up when they
    // synthesize or speak.
    states.manage(std::make_shared<EspeakData>(EspeakData{pick_resources_dir(candidates)}));
    // The interface is named explicitly so that the object is registered as that type; deduction
    // would take the concrete class, which other areas cannot name.
    states.manage<vocabulary::CardSpeech>(std::make_shared<VocabularyCardSpeech>(ctx.app));
    states.manage<study::CardSpeech>(std::make_shared<SentenceCardSpeech>(ctx.app));
    return {};
}

}  // namespace vellumora::tts

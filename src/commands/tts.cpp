/*
 * Speaks a text as a voice preview and passes the voice settings commands on to the speech
 * library. The preview goes one of two ways: the cloud engine fetches samples, plays them and then
 * records the usage, and the local engines speak through the app's audio output. Both ways start
 * from the same preprocessing of the text. For an abortable preview a small thread watches the
 * voice session's stop counter and raises a flag that is handed to the playback.
 */
#include "commands/tts.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "app/app.hpp"
#include "app/command_registry.hpp"
#include "cloud/addresses.hpp"
#include "cloud/cloud_state.hpp"
#include "cloud/service_tokens.hpp"
#include "cloud/usage.hpp"
#include "core/unicode.hpp"
#include "platform/audio_output.hpp"
#include "speech/voice_input.hpp"
#include "tts/card_speech.hpp"
#include "tts/cartesia.hpp"
#include "tts/engines.hpp"
#include "tts/kokoro.hpp"
#include "tts/tts_preprocess.hpp"
#include "tts/voice_speaker.hpp"
#include "voice/voice_chat_state.hpp"

namespace vellumora::commands {
namespace {

constexpr const char* kAuthNotSetPreview =
    "Cartesia auth not set: configure QUILLMERE_PROXY_URL (preferred) or CARTESIA_API_KEY in "
    "src/.env";

// An absent value gives the fallback and a number outside the range gives the nearer end: a speed
// of 5.0 with limits 0.5 and 2.0 becomes 2.0. NaN needs its own test because it compares false
// with both limits and std::clamp would let it through.
float clamp_or(std::optional<double> v, float fallback, float lo, float hi) {
    const float f = v ? static_cast<float>(*v) : fallback;
    if (std::isnan(f)) return fallback;
    return std::clamp(f, lo, hi);
}

// The preview's stop flag: private, or, for an abortable preview, raised once the voice
// session's stop generation moves past the value seen at the start.
class PreviewStop {
  public:
    PreviewStop(std::shared_ptr<voice::VoiceChatState> chat, bool abortable)
        : flag(std::make_shared<std::atomic<bool>>(false)) {
        // Without a session or the wish to abort no thread is started, and the flag stays false.
        if (!abortable || !chat) return;
        // Read before the thread starts, so a stop requested while the thread is still starting
        // already counts as a change. With 4 seen here, any other value, such as 5, raises the
        // flag.
        const std::uint64_t seen = chat->preview_stop_generation.load();
        // The thread uses this object through "this", so the object must stay in place until the
        // thread ends; hence the deleted copies, which also rule out moves. The session is held by
        // its own shared pointer.
        watcher = std::thread([this, chat, seen] {
            while (!done.load()) {
                if (chat->preview_stop_generation.load() != seen) {
                    flag->store(true);
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
    }
    ~PreviewStop() {
        // Set before the join, since the thread leaves its loop only on this or on a stop; joining
        // first could wait without end. The thread sees it after its current sleep of about 5 ms.
        done = true;
        if (watcher.joinable()) watcher.join();
    }
    PreviewStop(const PreviewStop&) = delete;
    PreviewStop& operator=(const PreviewStop&) = delete;

    // Shared, so playback may hold the flag on its own account. Once raised it is not lowered
    // again; each preview makes a new one.
    std::shared_ptr<std::atomic<bool>> flag;

  private:
    std::atomic<bool> done{false};
    std::thread watcher;
};

Result<void> voice_tts_preview(App& app, std::shared_ptr<voice::VoiceChatState> chat,
                               std::string text, std::optional<std::uint64_t> voice_index,
                               std::optional<double> speed_arg, std::optional<double> volume_arg,
                               std::optional<std::string> engine_arg,
                               std::optional<std::string> cartesia_voice,
                               std::optional<std::string> access_token,
                               std::optional<bool> abortable) {
    const float speed = clamp_or(speed_arg, 1.0f, 0.5f, 2.0f);
    const float volume = clamp_or(volume_arg, 1.0f, 0.1f, 3.0f);
    // Just "cartesia" and "say" are told apart below; "auto" and any other name lead to Kokoro.
    const std::string engine = engine_arg.value_or("auto");
    const std::uint64_t voice = voice_index.value_or(0);
    // Lives until the function returns, on error paths too, so a stop is watched for during
    // fetching and playing. The session pointer is moved away and must not be used after this.
    PreviewStop stop(std::move(chat), abortable.value_or(false));
    platform::AudioOutput& output = app.state<platform::AudioOutput>();

    if (engine == "cartesia") {
        const std::string language = speech::study_language_or_en(app);
        const std::string voice_id = tts::cartesia_voice_id(cartesia_voice);
        std::string credential;
        // The proxy comes first: when it is configured, a failed service token ends the preview
        // and the API key is not tried. The key is read only without a proxy.
        if (cloud::proxy_configured()) {
            credential = TRY(cloud::service_token(
                app.state<cloud::CloudState>(),
                access_token ? std::optional<std::string_view>(*access_token) : std::nullopt));
        } else if (auto key = tts::cartesia_api_key()) {
            credential = std::move(*key);
        } else {
            return fail(std::string(kAuthNotSetPreview));
        }
        std::string prepared = tts::preprocess_for_tts(text);
        // Preprocessing may leave nothing of a text; the raw text is then spoken instead.
        if (prepared.empty()) prepared = text;
        auto cleaned = tts::clean_text_for_speech(prepared);
        tts::VoiceParams params = cleaned.params;
        // A volume close to 1.0 counts as not chosen and leaves the one that cleaning the text
        // produced: 1.005 changes nothing, 1.5 replaces it.
        if (std::fabs(volume - 1.0f) > 0.01f) params.volume = volume;
        const std::string transcript = cleaned.text.empty() ? prepared : cleaned.text;
        auto samples = TRY(tts::cartesia_tts_bytes(tts::cartesia_client_new(std::move(credential)),
                                                   transcript, voice_id, language, params));
        TRY(tts::play_samples(output, std::move(samples), tts::kCartesiaSampleRate, stop.flag));
        // Reached only after the fetch and the playback call succeeded. The characters counted are
        // the code points of the prepared text, not its bytes, and not the cleaned transcript.
        cloud::record_usage(
            app.state<cloud::CloudState>(), app.runtime(),
            cloud::UsageEvent{cloud::UsageService::cartesia,
                              static_cast<double>(count_code_points(prepared)), 1, std::nullopt},
            access_token ? std::optional<std::string_view>(*access_token) : std::nullopt);
        return {};
    }
    std::string prepared = tts::preprocess_for_tts(text);
    if (prepared.empty()) prepared = text;
    const Result<void> spoken =
        engine == "say"
            ? tts::say_text(output, app.state<tts::EspeakData>(), prepared, voice, speed)
            : tts::start_kokoro_speech(output, app.state<llm::ModelsFolder>(),
                                       app.state<tts::EspeakData>(), prepared, stop.flag, voice,
                                       speed, volume);
    if (!spoken) {
        // Logged as well as returned, so a failure of the local engines also shows on the error
        // stream.
        std::cerr << "[voice_preview] TTS failed: " << spoken.error().text() << '\n';
        return spoken;
    }
    return {};
}

Json voice_tts_check(llm::ModelsFolder& models) { return tts::tts_engine_status(models); }

std::uint64_t get_active_voice(llm::ModelsFolder& models) { return tts::get_active_voice(models); }

Result<void> set_active_voice(llm::ModelsFolder& models, std::uint64_t voice_index) {
    return tts::set_active_voice(models, voice_index);
}

// The numbers arrive as doubles and are narrowed to float here. An absent volume stays absent and
// is not replaced by a default, so the library can tell it from a chosen one.
Result<void> card_tts_set_spec(std::string engine, std::uint32_t voice_index, double speed,
                               std::optional<double> volume,
                               std::optional<std::string> cartesia_voice_id) {
    return tts::card_tts_set_spec(
        engine, voice_index, static_cast<float>(speed),
        volume ? std::optional<float>(static_cast<float>(*volume)) : std::nullopt,
        cartesia_voice_id);
}

}  // namespace

// The key "state" stands for the voice session in the preview and for the models folder in other
// commands, so it is the parameter's type that picks the object.
void register_tts_commands(CommandRegistry& r) {
    r.add_async("voice_tts_preview",
                {"app", "state", "text", "voiceIndex", "speed", "volume", "ttsEngine",
                 "cartesiaVoiceId", "accessToken", "abortable"},
                voice_tts_preview);
    r.add_sync("voice_tts_check", {"state"}, voice_tts_check);
    r.add_sync("get_active_voice", {"state"}, get_active_voice);
    r.add_sync("set_active_voice", {"state", "voiceIndex"}, set_active_voice);
    r.add_sync("card_tts_set_spec", {"engine", "voiceIndex", "speed", "volume", "cartesiaVoiceId"},
               card_tts_set_spec);
}

}  // namespace vellumora::commands

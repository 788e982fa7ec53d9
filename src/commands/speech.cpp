/*
 * Connects the speech engine to the command registry: subtitles made locally or in the cloud,
 * lines rebuilt from stored word timings, whisper model handling and voice input. The generation
 * handlers pass a cancel token down to the engine and return the resulting cues. Rebuilding runs
 * no recognition; it reads words an earlier run left in the database and replaces the cues made
 * from them. Handlers that change cues or the study language also hand over hooks fetched from the
 * App, so those states must be registered before the commands run.
 */
#include "commands/speech.hpp"

#include <optional>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "app/command_registry.hpp"
#include "core/json_writer.hpp"
#include "db/settings.hpp"
#include "media/language_hooks.hpp"
#include "media/videos.hpp"
#include "speech/cloud_gen.hpp"
#include "speech/speech_state.hpp"
#include "speech/subtitle_gen.hpp"
#include "speech/voice_input.hpp"
#include "speech/whisper_models.hpp"
#include "speech/word_regroup.hpp"
#include "subtitles/cue_hooks.hpp"
#include "subtitles/subtitles.hpp"
#include "subtitles/words.hpp"

namespace vellumora::commands {
namespace {

using media::Subtitle;

Result<std::vector<Subtitle>> generate_subtitles(App& app, AppState& state, CancelToken cancel,
                                                 std::string video_path, std::int64_t video_id,
                                                 std::optional<std::string> language) {
    // A failed run returns here, so the item's study language stays as it was.
    auto cues = TRY(speech::run_local_generation(app, cancel, video_id, video_path, language));
    // Stores the language when the caller named one; without it the setting is left alone. An
    // error while storing fails the command, although generation has already finished by then.
    if (language) {
        TRY(media::set_study_lang(state.db, video_id, language,
                                  &app.state<media::ItemLanguageHooks>()));
    }
    return cues;
}

// Rebuilds an item's cues from its stored words. Both checks come before the replacement, so a
// refused request leaves the existing cues untouched.
Result<std::vector<Subtitle>> regenerate_subtitles(App& app, AppState& state,
                                                   std::int64_t video_id) {
    const auto words = TRY(subtitles::select_words_for_video(state.db, video_id));
    if (words.empty()) {
        return fail("No word data found. Run transcription first to generate subtitles.");
    }
    const auto cues = TRY(subtitles::list_cues(state.db, video_id));
    // The coverage check needs just start and end times, so words and cues are reduced to pairs. A
    // word from 400 to 900 becomes {400, 900}; cue times are held as doubles.
    std::vector<std::pair<std::int64_t, std::int64_t>> word_spans;
    word_spans.reserve(words.size());
    for (const auto& w : words) word_spans.emplace_back(w.start_time, w.end_time);
    std::vector<std::pair<double, double>> cue_spans;
    cue_spans.reserve(cues.size());
    for (const auto& c : cues) cue_spans.emplace_back(c.start_time, c.end_time);
    // Words may exist for a few cues alone. Regrouping those would replace the whole track with
    // lines for that part, so incomplete coverage is refused.
    if (!speech::words_cover_subtitles(word_spans, cue_spans)) {
        return fail(
            "Word data covers only part of the subtitle track (per-card prosody analysis). Run a "
            "full transcription before regenerating subtitles.");
    }
    // A default-constructed RegroupLimits means the regrouper's own limits apply, with no override
    // from the caller.
    const auto lines = speech::regroup_words(words, speech::RegroupLimits{});
    TRY(subtitles::replace_generated_cues(state.db, video_id, lines,
                                          &app.state<media::ItemLanguageHooks>(),
                                          &app.state<subtitles::CueHooks>()));
    // Reads the cues back instead of returning lines, so the caller gets the rows as they now
    // stand in the database.
    return subtitles::list_cues(state.db, video_id);
}

Result<std::vector<Subtitle>> generate_subtitles_cloud(App& app, CancelToken cancel,
                                                       std::int64_t video_id, std::string video_path,
                                                       std::string access_token,
                                                       std::optional<std::string> whisper_model,
                                                       std::optional<std::string> language) {
    // The request is filled by position, so the order must match the fields of CloudRequest. The
    // last value is the speaker count, left empty because this run does not separate speakers.
    speech::CloudRequest r{video_id, std::move(video_path), std::move(access_token),
                           std::move(whisper_model), std::move(language), std::nullopt};
    return speech::run_cloud_generation(app, cancel, r);
}

Result<std::vector<Subtitle>> generate_subtitles_diarized(
    App& app, CancelToken cancel, std::int64_t video_id, std::string video_path,
    std::string access_token, std::optional<std::string> whisper_model,
    std::optional<std::uint32_t> num_speakers, std::optional<std::string> language) {
    // Same request as the plain cloud run, but with the speaker count filled in; an absent
    // numSpeakers stays absent and is left to the engine.
    speech::CloudRequest r{video_id,      std::move(video_path), std::move(access_token),
                           std::move(whisper_model), std::move(language), num_speakers};
    return speech::run_cloud_diarized_generation(app, cancel, r);
}

bool prosody_subtitles_available() { return speech::cloud_prosody_available(); }

speech::WhisperSetup check_whisper_setup(llm::ModelsFolder& models) {
    return speech::check_whisper_setup(models);
}

// Picks the download base, then streams progress to the front end as "whisper-model-download"
// events while the engine fetches the model. The fetch function is passed in as an argument, so
// the download logic is not tied to one HTTP client.
Result<void> download_whisper_model(App& app, AppState& state, speech::WhisperDownloads& downloads,
                                    llm::ModelsFolder& models, std::string model_id) {
    // A stored hub setting wins over the built-in base. The base is read once per call, so a
    // change of setting applies to the next download.
    const std::string base = db::app_setting_or_none(state.db, speech::kWhisperHubSetting)
                                 .value_or(std::string(speech::kDefaultWhisperHubBase));
    // The callback holds app by reference, so it must not be kept beyond the life of the App.
    return speech::download_whisper_model(downloads, models, model_id, base, speech::http_fetch,
                                          [&app](const speech::WhisperDownloadProgress& p) {
                                              JsonWriter w;
                                              w.value(p);
                                              // Progress that cannot be serialised is skipped: one
                                              // event is lost, but the download goes on.
                                              if (auto text = std::move(w).finish())
                                                  app.emit_raw("whisper-model-download", *text);
                                          });
}

Result<void> set_active_whisper_model(llm::ModelsFolder& models, std::string id) {
    return speech::set_active_whisper_model(models, id);
}

Result<std::string> voice_input_start(App& app, std::uint64_t session_id) {
    return speech::voice_input_start(app, session_id);
}

void voice_input_stop(speech::VoiceInputState& state, std::uint64_t session_id) {
    // The session id goes along with the state, so the engine can tell which session the stop
    // request is meant for.
    speech::stop_voice_input(session_id, state);
}

}  // namespace

// Keys match parameters by position, not by name. The "generation" key stands where the handlers
// take their CancelToken, and "state" can stand for different types: AppState, the models folder
// or the voice input state.
void register_speech_commands(CommandRegistry& r) {
    r.add_async("generate_subtitles",
                {"app", "state", "generation", "videoPath", "videoId", "language"},
                generate_subtitles);
    r.add_async("regenerate_subtitles", {"app", "state", "videoId"}, regenerate_subtitles);
    r.add_async("generate_subtitles_cloud",
                {"app", "generation", "videoId", "videoPath", "accessToken", "whisperModel",
                 "language"},
                generate_subtitles_cloud);
    r.add_async("generate_subtitles_diarized",
                {"app", "generation", "videoId", "videoPath", "accessToken", "whisperModel",
                 "numSpeakers", "language"},
                generate_subtitles_diarized);
    r.add_sync("prosody_subtitles_available", {}, prosody_subtitles_available);
    r.add_async("check_whisper_setup", {"state"}, check_whisper_setup);
    r.add_async("download_whisper_model", {"app", "state", "downloads", "models", "modelId"},
                download_whisper_model);
    r.add_sync("set_active_whisper_model", {"state", "id"}, set_active_whisper_model);
    r.add_async("voice_input_start", {"app", "sessionId"}, voice_input_start);
    r.add_sync("voice_input_stop", {"state", "sessionId"}, voice_input_stop);
}

}  // namespace vellumora::commands

/*
 * Offers the speaking-practice commands: the stored voice profile, pronunciation scoring, the
 * recorder, instant shadowing, audio enhancement and resynthesis. Most functions only pass their
 * arguments on to the practice or study code. The two enrollments do more: they find ffmpeg and
 * the profile path first, then run the work on the blocking pool and wait for its result.
 * Recording and instant shadowing are each split into separate start and stop commands whose state
 * lives outside these functions.
 */
#include "commands/practice.hpp"

#include <exception>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "app/blocking.hpp"
#include "app/command_registry.hpp"
#include "commands/subtitle_args.hpp"
#include "media/ffmpeg.hpp"
#include "practice/enhance.hpp"
#include "practice/instant_shadow.hpp"
#include "practice/pron_recorder.hpp"
#include "practice/pronunciation.hpp"
#include "practice/voice_enrollment.hpp"
#include "practice/voice_profile.hpp"
#include "shell/picked_files.hpp"
#include "study/practice.hpp"
#include "voice/voice_chat_state.hpp"

namespace vellumora {
// Takes its whole reading behaviour from RecordArg, with read_resynth_piece as the reader for one
// record; the "pieces" argument is a list of these.
template <>
struct ArgReader<subtitles::ResynthPiece>
    : commands::detail::RecordArg<subtitles::ResynthPiece, subtitles::read_resynth_piece> {};
}  // namespace vellumora

namespace vellumora::commands {
namespace {

// Shared by both enrollment commands, so the page gets the same text from either.
constexpr const char* kNoFfmpeg = "ffmpeg not found. Install with: brew install ffmpeg";

// Reads the status from the same path that enrollment writes and delete_voice_profile removes; all
// of them ask voice_profile_path, so they agree on one profile.
practice::VoiceProfileStatus get_voice_profile() {
    return practice::stored_voice_profile_status(practice::voice_profile_path());
}

Result<practice::VoiceProfileStatus> enroll_voice_from_file(App& app, std::string audio_path) {
    const auto ffmpeg = media::ffmpeg_path();
    // Checked before any work is handed to the pool, so a missing ffmpeg is reported at once.
    if (!ffmpeg) return fail(kNoFfmpeg);
    const auto profile = practice::voice_profile_path();
    // Everything the task needs is moved or copied into the lambda, so it holds no reference to
    // this function's locals. The text is the error label for a task that could not be joined, as
    // opposed to an enrollment that failed by itself.
    return wait_on_blocking_pool(app.runtime(), "Task join error",
                                 [ffmpeg = *ffmpeg, audio_path = std::move(audio_path), profile] {
                                     return practice::enroll_voice_file(ffmpeg, audio_path,
                                                                        profile);
                                 });
}

Result<practice::VoiceProfileStatus> enroll_voice_from_recording(App& app, std::string data_base64,
                                                                 std::string ext) {
    const auto ffmpeg = media::ffmpeg_path();
    if (!ffmpeg) return fail(kNoFfmpeg);
    const auto profile = practice::voice_profile_path();
    // Decoding happens before the pool is used, so unreadable data returns its error without
    // starting a task. The ffmpeg check comes earlier still, so when both are wrong the page hears
    // about ffmpeg.
    auto clip = TRY(practice::decode_recording(data_base64));
    return wait_on_blocking_pool(
        app.runtime(), "Task join error",
        [ffmpeg = *ffmpeg, clip = std::move(clip), ext = std::move(ext), profile] {
            // Here the clip is bytes in memory and has no file name, so the extension is passed
            // along to tell the format.
            return practice::enroll_voice_recording(ffmpeg, clip, ext, profile);
        });
}

Result<void> delete_voice_profile() {
    return practice::delete_stored_voice_profile(practice::voice_profile_path());
}

// Builds the argument record for both pronunciation commands. The fields are filled by position,
// and subtitle_id and video_id have the same type, so they must stay in this order: subtitle 7 of
// video 3 would otherwise become subtitle 3 of video 7 without a compile error.
practice::PronAssessArgs assess_args(std::string audio_path, std::int64_t subtitle_id,
                                     std::int64_t video_id, std::string reference_text,
                                     std::string language, std::optional<std::string> token) {
    return practice::PronAssessArgs{
        std::move(audio_path),     subtitle_id,         video_id,
        std::move(reference_text), std::move(language), std::move(token)};
}

Result<study::PronunciationResult> pronunciation_assess(
    App& app, AppState& state, std::string audio_path, std::int64_t subtitle_id,
    std::int64_t video_id, std::string reference_text, std::string language,
    std::optional<std::string> access_token) {
    return practice::pronunciation_assess(
        app, state,
        assess_args(std::move(audio_path), subtitle_id, video_id, std::move(reference_text),
                    std::move(language), std::move(access_token)));
}

// Takes neither app nor an access token; the token field is set to empty so that the same argument
// record can be used.
Result<study::PronunciationResult> pronunciation_save_mock(AppState& state, std::string audio_path,
                                                           std::int64_t subtitle_id,
                                                           std::int64_t video_id,
                                                           std::string reference_text,
                                                           std::string language) {
    return practice::pronunciation_save_mock(
        state, assess_args(std::move(audio_path), subtitle_id, video_id, std::move(reference_text),
                           std::move(language), std::nullopt));
}

Result<std::vector<study::PronunciationAttempt>> pronunciation_list_attempts(
    AppState& state, std::int64_t subtitle_id, std::optional<std::uint32_t> limit) {
    // An absent limit means 20 attempts; an explicit limit, 0 included, is passed on as given.
    return study::pronunciation_attempts_for_subtitle(state.db, subtitle_id, limit.value_or(20));
}

Result<std::vector<study::PronunciationAttempt>> pronunciation_latest_scores(
    AppState& state, std::int64_t video_id) {
    return study::pronunciation_latest_per_subtitle(state.db, video_id);
}

// Works from a card id, not from subtitle and video ids, and so does not use assess_args.
Result<study::SrsAssessment> sentence_srs_assess(App& app, AppState& state, std::string card_id,
                                                 std::string audio_path,
                                                 std::optional<std::string> access_token) {
    return practice::sentence_srs_assess(app, state, card_id, audio_path, access_token);
}

Result<void> pron_record_start(App& app) { return practice::pron_record_start(app); }

// Stopping needs only the recorder's state and returns nothing, so the page gets no error from it;
// starting can fail and returns a Result.
void pron_record_stop(practice::PronRecorderState& state) { practice::pron_record_stop(state); }

// Also takes the voice chat state, which the frame and stop commands do without. The video is
// optional.
Result<void> instant_shadow_start(App& app, voice::VoiceChatState& voice, AppState& state,
                                  std::optional<std::int64_t> video_id) {
    return practice::instant_shadow_start(app, voice, state, video_id);
}

// Each call carries its own sample rate next to the samples, so the rate is given per frame and
// not fixed at the start.
void instant_shadow_frame(practice::InstantShadowState& state, std::vector<float> samples,
                          std::uint32_t sample_rate) {
    practice::push_instant_shadow_frame(state, samples, sample_rate);
}

void instant_shadow_stop(practice::InstantShadowState& state) {
    practice::stop_instant_shadow(state);
}

Result<std::string> enhance_audio(App& app, AppState& state, std::int64_t video_id,
                                  std::string original_path, std::string input_path) {
    return practice::enhance_audio(app, state, video_id, original_path, input_path);
}

// The picked-files state goes along with the output path, so the practice code has both at hand
// when it deals with the destination.
Result<void> agent_resynthesize_audio(App& app, shell::PickedFilesState& picked,
                                      std::vector<subtitles::ResynthPiece> pieces,
                                      std::string out_path) {
    return practice::agent_resynthesize_audio(app, picked, pieces, out_path);
}

}  // namespace

// Names are matched to parameters by position. Commands with no arguments still need the empty
// list.
void register_practice_commands(CommandRegistry& r) {
    r.add_async("get_voice_profile", {}, get_voice_profile);
    r.add_async("enroll_voice_from_file", {"app", "audioPath"}, enroll_voice_from_file);
    r.add_async("enroll_voice_from_recording", {"app", "dataBase64", "ext"},
                enroll_voice_from_recording);
    r.add_async("delete_voice_profile", {}, delete_voice_profile);
    r.add_async("pronunciation_assess",
                {"app", "state", "audioPath", "subtitleId", "videoId", "referenceText", "language",
                 "accessToken"},
                pronunciation_assess);
    r.add_async("pronunciation_save_mock",
                {"state", "audioPath", "subtitleId", "videoId", "referenceText", "language"},
                pronunciation_save_mock);
    r.add_async("pronunciation_list_attempts", {"state", "subtitleId", "limit"},
                pronunciation_list_attempts);
    r.add_async("pronunciation_latest_scores", {"state", "videoId"}, pronunciation_latest_scores);
    r.add_async("pron_record_start", {"app"}, pron_record_start);
    r.add_async("pron_record_stop", {"state"}, pron_record_stop);
    // Uses "appState" for the third position, where the other commands say "state"; the parameter
    // is the same AppState.
    r.add_async("instant_shadow_start", {"app", "voice", "appState", "videoId"},
                instant_shadow_start);
    // Frames and the stop are synchronous, unlike the start: they run at once on the calling
    // thread, so frames are handed over in the order in which that thread sends them.
    r.add_sync("instant_shadow_frame", {"state", "samples", "sampleRate"}, instant_shadow_frame);
    r.add_sync("instant_shadow_stop", {"state"}, instant_shadow_stop);
    r.add_async("enhance_audio", {"app", "state", "videoId", "originalPath", "inputPath"},
                enhance_audio);
    r.add_async("agent_resynthesize_audio", {"app", "picked", "pieces", "outPath"},
                agent_resynthesize_audio);
    r.add_async("sentence_srs_assess", {"app", "state", "cardId", "audioPath", "accessToken"},
                sentence_srs_assess);
}

}  // namespace vellumora::commands

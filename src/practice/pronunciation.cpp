/*
 * Scores recordings through the speech service and stores attempts in the database. Each entry
 * point first makes sure that the named file lies in the recordings folder; the two that score
 * then settle where the credential comes from, read or convert the audio, build the client and
 * send the WAV bytes. In that order local problems surface before a token is requested or audio is
 * sent. The service's raw reply is kept as compact JSON beside the scores.
 */
#include "practice/pronunciation.hpp"

#include <sys/stat.h>

#include <cstdio>
#include <exception>
#include <future>
#include <memory>

#include <fmt/format.h>

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "app/blocking.hpp"
#include "cloud/addresses.hpp"
#include "cloud/cloud_state.hpp"
#include "cloud/usage.hpp"
#include "core/files.hpp"
#include "core/logging.hpp"
#include "core/paths.hpp"
#include "core/private_folder.hpp"
#include "core/text.hpp"
#include "language/content_lang.hpp"
#include "media/ffmpeg.hpp"
#include "practice/azure_speech.hpp"
#include "practice/azure_token_client.hpp"
#include "practice/cloud_config.hpp"
#include "practice/recordings.hpp"
#include "speech/voice_input.hpp"
#include "study/practice.hpp"
#include "study/sentence_srs.hpp"

namespace vellumora::practice {
namespace {

namespace fs = std::filesystem;

// Where the credential will come from: nullopt for a proxy token, else the environment's key.
Result<std::optional<AzureSpeechConfig>> credential_source() {
    // A configured proxy wins, and the environment is then not looked at. Otherwise a
    // configuration that require_azure_config() rejects fails here, before the audio is read.
    if (cloud::proxy_configured()) return std::optional<AzureSpeechConfig>();
    return std::optional(TRY(require_azure_config(azure_config_from_env())));
}

Result<AzureSpeechClient> make_client(App& app, const std::optional<AzureSpeechConfig>& config,
                                      const std::optional<std::string>& access_token) {
    // With a config its key is used directly and no token is requested. Below, `token` only
    // borrows the text of `access_token`, which outlives the call.
    if (config) return azure_client_with_key(*config);
    std::optional<std::string_view> token;
    if (access_token) token = *access_token;
    auto t = TRY(azure_token(app.state<cloud::CloudState>(), token));
    return azure_client_with_token(std::move(t.token), std::move(t.region));
}

Result<void> check_data_dir() {
    if (app_data_dir().empty()) {
        return fail("app data dir: no absolute XDG_DATA_HOME and no home folder for this account");
    }
    return {};
}

// Tests only that the name leads to something, so a folder passes here; where the bytes are
// needed, read_recording() turns it away.
Result<void> check_exists(const std::string& audio_path) {
    struct stat st {};
    if (::stat(audio_path.c_str(), &st) != 0)
        return fail("audio file does not exist: " + audio_path);
    return {};
}

// The recording's bytes, read once through the recordings folder's check.
Result<std::string> read_wav(App& app, const fs::path& dir, const std::string& audio_path) {
    // The task gets its own copies of `dir` and `audio_path`, so it does not lean on the caller's
    // references.
    auto rec = wait_on_blocking_pool(
        app.runtime(), "read task",
        [dir, audio_path]() -> Result<Recording> { return read_recording(dir, audio_path); });
    if (!rec) return fail("read wav: " + rec.error().text());
    return std::move(rec->bytes);
}

// A recording in another format, converted to 16 kHz mono WAV. ffmpeg reads a private copy of
// the bytes that passed the check, so a file swapped in after the check is never converted.
Result<std::string> converted_wav(App& app, const fs::path& dir, const std::string& audio_path) {
    // Looked up before the task starts, so a missing ffmpeg is reported without reading the
    // recording.
    const auto ffmpeg = media::ffmpeg_path();
    if (!ffmpeg) return fail(kFfmpegMissingText);
    return wait_on_blocking_pool(
        app.runtime(), "transcode task",
        [dir, audio_path, ffmpeg = *ffmpeg]() -> Result<std::string> {
            auto rec = TRY(read_recording(dir, audio_path));
            // Declared in the task's own scope, so the folder object outlasts the ffmpeg run that
            // reads the copy in it.
            auto folder = TRY(PrivateFolder::create("pron"));
            std::string ext = fs::path(audio_path).extension().string();
            // The name comes from the page, so only a short extension of letters, digits and dots
            // is carried over: "take.m4a" is copied to "input.m4a", while "take.a b" becomes plain
            // "input" and ffmpeg has to tell the format from the content.
            if (ext.size() > 16 ||
                ext.find_first_not_of(
                    ".abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789") !=
                    std::string::npos) {
                ext.clear();
            }
            const auto copy = folder.path() / ("input" + ext);
            TRY(write_file_atomically(copy, rec.bytes, Durability::Plain));
            return speech::transcode_to_wav_16k(ffmpeg, copy.string());
        });
}

// A value that cannot be dumped becomes "null", so the text to store is still valid JSON and the
// attempt does not fail over it.
std::string compact(const Json& raw) { return dump_compact(raw).value_or("null"); }

// Walks down the reply and gives nullopt at the first missing or mistyped part.
// {"NBest":[{"ProsodyScore":81.5}]} gives 81.5; the same score as a string gives nullopt, and
// entries after the first are not looked at.
std::optional<float> prosody_score(const Json& raw) {
    if (!raw.is_object()) return std::nullopt;
    const auto nbest = raw.find("NBest");
    if (nbest == raw.end() || !nbest->is_array() || nbest->empty()) return std::nullopt;
    const auto& best = nbest->front();
    if (!best.is_object()) return std::nullopt;
    const auto it = best.find("ProsodyScore");
    if (it == best.end() || !it->is_number()) return std::nullopt;
    return static_cast<float>(it->get<double>());
}

}  // namespace

bool is_wav_path(std::string_view path) {
    const auto ext = fs::path(std::string(path)).extension().string();
    // The extension includes its dot, so "wav" makes four characters. The test also keeps
    // substr(1) from throwing on an empty extension, as with "take" or ".wav", which
    // std::filesystem treats as a name without one.
    if (ext.size() != 4) return false;
    return ascii_lower(ext.substr(1)) == "wav";
}

double wav_seconds(std::size_t bytes) {
    // The header is taken as 44 bytes and not parsed; a file no longer than that gives 0 instead
    // of an unsigned wrap-around. 96,044 bytes leave 96,000, which are 48,000 samples or 3
    // seconds.
    const std::size_t pcm = bytes > 44 ? bytes - 44 : 0;
    return static_cast<double>(pcm / 2) / 16000.0;
}

std::string suggested_rating(std::optional<float> pron) {
    if (!pron) return "Good";
    // Tested from the top down, so each bound belongs to the better rating: 75.0 gives "Good",
    // 74.9 "Hard".
    if (*pron >= 90.0f) return "Easy";
    if (*pron >= 75.0f) return "Good";
    if (*pron >= 60.0f) return "Hard";
    return "Again";
}

Result<study::PronunciationResult> pronunciation_assess(App& app, AppState& state,
                                                        const PronAssessArgs& args) {
    // A path outside the folder is refused before any other work. The resolved path is dropped,
    // because read_recording() repeats the check on the file it opens.
    const auto dir = TRY(recordings_dir());
    (void)TRY(recordings_dir_or_error(dir, args.audio_path));
    TRY(check_data_dir());
    const auto config = TRY(credential_source());
    TRY(check_exists(args.audio_path));
    const std::string wav =
        TRY(is_wav_path(args.audio_path) ? read_wav(app, dir, args.audio_path)
                                         : converted_wav(app, dir, args.audio_path));
    // Built only now, so a token is requested once there are bytes to send.
    const auto client = TRY(make_client(app, config, args.access_token));
    auto a = TRY(assess_pronunciation(client, wav, args.reference_text, args.language));
    std::fprintf(stderr, "[pron] sub=%lld: %s (pron=%s)\n",
                 static_cast<long long>(args.subtitle_id), a.status.c_str(),
                 a.pron_score ? fmt::format("{}", *a.pron_score).c_str() : "none");

    // The seconds come from the WAV that was sent, so a converted recording is measured after
    // conversion.
    cloud::UsageEvent usage{cloud::UsageService::azure, wav_seconds(wav.size()), 1, std::nullopt};
    std::optional<std::string_view> token;
    if (args.access_token) token = *args.access_token;
    // Recorded before the insert, so a failed insert does not lose the usage.
    cloud::record_usage(app.state<cloud::CloudState>(), app.runtime(), usage, token);

    // Has to be taken before `a.raw` is moved into the result.
    const auto raw_json = compact(a.raw);
    auto id = study::insert_pronunciation_attempt(
        state.db, args.subtitle_id, args.video_id, args.language, args.reference_text,
        args.audio_path,
        study::PronunciationScores{a.accuracy_score, a.fluency_score, a.completeness_score,
                                   a.pron_score},
        raw_json);
    // Unlike in sentence_srs_assess(), a failed insert fails the whole call, and the caller gets
    // no scores.
    if (!id) return fail("db insert: " + id.error().text());
    return study::PronunciationResult{
        *id,          a.accuracy_score, a.fluency_score, a.completeness_score,
        a.pron_score, a.display_text,   a.status,        std::move(a.raw)};
}

// Stores an attempt without calling the service: it needs no credential, leaves the scores at
// their defaults and marks the row with {"mock":true}. The file must still exist inside the
// recordings folder.
Result<study::PronunciationResult> pronunciation_save_mock(AppState& state,
                                                           const PronAssessArgs& args) {
    const auto dir = TRY(recordings_dir());
    (void)TRY(recordings_dir_or_error(dir, args.audio_path));
    TRY(check_exists(args.audio_path));
    Json raw = Json::object();
    raw["mock"] = true;
    auto id = study::insert_pronunciation_attempt(
        state.db, args.subtitle_id, args.video_id, args.language, args.reference_text,
        args.audio_path, study::PronunciationScores{}, compact(raw));
    if (!id) return fail("db insert: " + id.error().text());
    study::PronunciationResult r;
    r.id = *id;
    r.status = "Mock";
    r.raw = std::move(raw);
    return r;
}

Result<study::SrsAssessment> sentence_srs_assess(App& app, AppState& state,
                                                 const std::string& card_id,
                                                 const std::string& audio_path,
                                                 const std::optional<std::string>& access_token) {
    const auto dir = TRY(recordings_dir());
    (void)TRY(recordings_dir_or_error(dir, audio_path));
    // The card supplies the reference text, so a failed lookup ends the call before a credential
    // is sought or audio is read.
    const auto card = TRY(study::sentence_card_get(state.db, card_id));
    TRY(check_data_dir());
    const auto config = TRY(credential_source());
    TRY(check_exists(audio_path));
    // Sent as read whatever its extension: the page records sentence takes as WAV.
    const std::string wav = TRY(read_wav(app, dir, audio_path));

    // A card with a video is scored in that video's study language, other cards in the target
    // language.
    const std::string code = card.video_id
                                 ? language::study_lang_for_media(state.db, *card.video_id)
                                 : language::target_language(state.db);
    const auto* lang = language::content_lang_by_code(code);
    // A code without an entry gives a null `lang`, and the locale falls back to "en-US".
    const std::string locale = lang ? std::string(lang->locale) : std::string("en-US");

    const auto client = TRY(make_client(app, config, access_token));
    auto a = TRY(assess_pronunciation(client, wav, card.text, locale));
    const auto raw_json = compact(a.raw);

    // An attempt belongs to a subtitle line of a video: a card with `subtitle_id` 0 or without a
    // video is scored, but no row is written.
    if (card.subtitle_id > 0 && card.video_id) {
        auto id = study::insert_pronunciation_attempt(
            state.db, card.subtitle_id, *card.video_id, locale, card.text, audio_path,
            study::PronunciationScores{a.accuracy_score, a.fluency_score, a.completeness_score,
                                       a.pron_score},
            raw_json);
        // The learner keeps the scores; the lost attempt is only logged.
        if (!id) {
            logging::warn("practice", "sentence card {}: the attempt was not stored: {}", card_id,
                          id.error().text());
        }
    }
    study::SrsAssessment r;
    r.pron_score = a.pron_score;
    r.accuracy_score = a.accuracy_score;
    r.fluency_score = a.fluency_score;
    r.completeness_score = a.completeness_score;
    r.prosody_score = prosody_score(a.raw);
    r.status = a.status;
    // Only a proposal: the card is not rescheduled here.
    r.suggested_rating = suggested_rating(a.pron_score);
    r.raw_json = raw_json;
    return r;
}

}  // namespace vellumora::practice

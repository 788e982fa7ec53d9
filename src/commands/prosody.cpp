/*
 * Compares a learner's spoken take with the speaker's line and stores word-level prosody for a
 * video's subtitles. A comparison runs either locally, by decoding both sides and comparing their
 * pitch, or in the cloud, by uploading both clips as a job and polling it. The analysis command
 * uploads the video's audio group by group and writes the returned words before it starts the next
 * group. Local decoding, clip extraction and cutting run on the blocking pool while the handler
 * waits. The remaining commands read or write stored scores and learner reports.
 */
#include "commands/prosody.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "app/blocking.hpp"
#include "app/cancel.hpp"
#include "app/command_registry.hpp"
#include "cloud/addresses.hpp"
#include "cloud/cloud_state.hpp"
#include "cloud/usage.hpp"
#include "core/files.hpp"
#include "core/json.hpp"
#include "core/logging.hpp"
#include "core/private_folder.hpp"
#include "media/audio_analysis.hpp"
#include "media/ffmpeg.hpp"
#include "media/videos.hpp"
#include "prosody/analysis.hpp"
#include "prosody/compare_result.hpp"
#include "prosody/fidelity.hpp"
#include "prosody/learner_axes.hpp"
#include "prosody/learner_signals.hpp"
#include "prosody/records.hpp"
#include "prosody/reference_clip.hpp"
#include "prosody/shadow.hpp"
#include "prosody/take.hpp"
#include "speech/cloud_gen.hpp"
#include "speech/prosody_api.hpp"
#include "speech/subtitle_gen.hpp"
#include "study/practice.hpp"
#include "study/sentence_srs.hpp"
#include "subtitles/subtitles.hpp"
#include "subtitles/words.hpp"

namespace vellumora::commands {
namespace {

// Runs `job` on the blocking pool and waits; a job that did not finish is "{prefix}: {why}".
template <class T, class Job>
Result<T> on_blocking_pool(App& app, std::string_view prefix, Job job) {
    // The job writes its result through a reference to this local, which works only because the
    // call below waits for the job. The optional stays empty until then, so a job that never ran
    // can be told from one that ran and failed.
    std::optional<Result<T>> out;
    auto ran = run_blocking(app.runtime(), [&] { out = job(); });
    if (!ran) return fail(fmt::format("{}: {}", prefix, ran.error().text()));
    // Without this test the dereference below could read an empty optional.
    if (!out) return fail(fmt::format("{}: the task was dropped", prefix));
    return std::move(*out);
}

// ---- Local comparisons

struct ReferenceAudio {
    std::string path;
    // A stretch of the media file; none decodes the file whole (a card's own clip).
    std::optional<std::pair<std::int64_t, std::int64_t>> span;
};

// The speaker's audio is decoded and measured once per line: the next takes of the same line
// reuse its measures while the media file is unchanged.
Result<OrderedJson> compare_locally(App& app, const ReferenceAudio& ref,
                                    const std::filesystem::path& take) {
    auto* children = &app.state<AppState>().ffmpeg_processes;
    // The store of measured references is optional. Without it, or when reference_key gives no
    // key, the speaker's audio is measured afresh and nothing is kept.
    auto kept = app.states().try_get<prosody::ShadowReferences>();
    auto result = TRY(on_blocking_pool<prosody::PitchComparison>(
        app, "compare task", [&]() -> Result<prosody::PitchComparison> {
            const auto key = kept ? prosody::reference_key(ref.path, ref.span) : std::nullopt;
            auto reference = key ? kept->find(*key) : nullptr;
            if (!reference) {
                auto samples = ref.span
                                   ? TRY(media::decode_audio_segment(ref.path, ref.span->first,
                                                                     ref.span->second, children))
                                   : TRY(media::decode_audio_f32_8k(ref.path, children));
                // Shared as const, so the store and a running comparison can hold the same
                // measures without either changing them.
                reference = std::make_shared<const prosody::ShadowSide>(
                    prosody::measure_shadow_side(samples));
                // Kept before the take is decoded, so a take that fails to decode still spares the
                // next try the work on the reference.
                if (key) kept->keep(*key, reference);
            }
            auto user = TRY(media::decode_audio_f32_8k(take.string(), children));
            return prosody::compare_shadow(*reference, user);
        }));
    return prosody::pitch_comparison_json(result);
}

Result<OrderedJson> subtitle_shadow_compare(App& app, AppState& state, std::string audio_path,
                                            std::int64_t subtitle_id) {
    // The take is read where the check found it, so a link swapped after the check cannot
    // redirect the read.
    const auto take = TRY(prosody::check_take(audio_path));
    const auto cue = TRY(subtitles::get_cue(state.db, subtitle_id));
    const auto media = media::video_playable_path(state.db, cue.video_id);
    // A stored path whose file cannot be read fails here, before any decoding starts.
    if (!media || !metadata_readable(*media)) return fail("source video unavailable");
    const ReferenceAudio ref{*media, std::pair{prosody::seconds_to_ms(cue.start_time),
                                               prosody::seconds_to_ms(cue.end_time)}};
    return compare_locally(app, ref, take);
}

Result<OrderedJson> sentence_srs_shadow_compare(App& app, AppState& state, std::string audio_path,
                                                std::string card_id) {
    const auto take = TRY(prosody::check_take(audio_path));
    const auto card = TRY(study::sentence_card_get(state.db, card_id));
    // The card's own clip comes first and is used whole. A missing or unreadable clip is no error
    // yet, since the card's stretch of the source video is tried next.
    if (card.clip_audio_path && metadata_readable(*card.clip_audio_path)) {
        return compare_locally(app, {*card.clip_audio_path, std::nullopt}, take);
    }
    if (card.video_id) {
        const auto media = media::video_playable_path(state.db, *card.video_id);
        if (media && metadata_readable(*media)) {
            // A negative start is raised to 0, and the end is moved to at least 200 ms after it: a
            // card from -50 to 100 becomes 0 to max(100, 200) = 200. The test against INT64_MAX -
            // 200 keeps start + 200 from overflowing, which is undefined for signed integers.
            const std::int64_t start = std::max<std::int64_t>(card.start_ms, 0);
            const std::int64_t end =
                std::max(card.end_ms, start > INT64_MAX - 200 ? INT64_MAX : start + 200);
            return compare_locally(app, {*media, std::pair{start, end}}, take);
        }
    }
    return fail("source media unavailable");
}

Result<void> pronunciation_set_composite(AppState& state, std::int64_t attempt_id,
                                         float composite_score) {
    return study::set_attempt_composite(state.db, attempt_id, composite_score);
}

Result<void> pronunciation_set_fidelity(AppState& state, std::int64_t attempt_id,
                                        std::string fidelity_json) {
    return study::set_attempt_fidelity(state.db, attempt_id, fidelity_json);
}

Result<bool> has_prosody_words(AppState& state, std::int64_t video_id) {
    return subtitles::has_prosody_words_query(state.db, video_id);
}

// ---- Analysis of the speaker's lines

Result<std::uint64_t> analyze_subtitle_prosody(App& app, AppState& state, ProgressSink progress,
                                               std::int64_t video_id, std::string video_path,
                                               std::vector<std::int64_t> subtitle_ids,
                                               std::string access_token,
                                               std::optional<std::string> whisper_model) {
    const auto endpoint = cloud::resolve_prosody_endpoint(app.state<cloud::CloudState>());
    if (!endpoint) return fail("Cloud prosody unavailable");
    const std::string model = whisper_model.value_or("base");

    std::vector<prosody::AnalysisItem> items;
    // Cues are checked before any audio is prepared or uploaded. A cue that cannot be fetched or
    // belongs to another video ends the whole call, while one with blank text or no positive
    // length is merely left out. Written as !(end > start), the test also drops a cue with a NaN
    // time.
    for (const auto id : subtitle_ids) {
        const auto cue = TRY(subtitles::get_cue(state.db, id));
        if (cue.video_id != video_id) return fail("subtitle does not belong to this video");
        auto text = prosody::collapse_spaces(cue.text);
        if (text.empty() || !(cue.end_time > cue.start_time)) continue;
        items.push_back({std::move(text), cue.start_time, cue.end_time});
    }
    // The ids may arrive in any order, but the groups below are index ranges over items, so the
    // time order has to be set first. Cues with equal starts keep the order in which they were
    // sent.
    std::stable_sort(items.begin(), items.end(),
                     [](const auto& a, const auto& b) { return a.start < b.start; });

    const auto wav = TRY(speech::media_cache_processing_wav(app, video_path, video_id)).string();
    const double duration = TRY(media::wav_duration_secs(wav));
    // Cues that begin at or after the end of the audio leave nothing to cut. With 60.0 s of audio,
    // a cue at 59.9 stays and one at 60.0 goes.
    std::erase_if(items, [&](const auto& item) { return !(item.start < duration); });
    if (items.empty()) return fail("No analyzable text in the selected subtitles");
    const auto ffmpeg = media::ffmpeg_path();
    if (!ffmpeg) return fail("ffmpeg not found");

    const auto groups = prosody::group_items(items);
    // Counted after both filters, so the reported total can be lower than the number of ids sent.
    const std::uint64_t total = items.size();
    std::uint64_t done = 0;
    const auto report = [&] {
        progress.emit_raw(dump_compact(prosody::card_progress_json(done, total)).value_or("{}"));
    };
    report();

    const auto client = speech::prosody_api_client(endpoint->base_url, access_token);
    auto bounds = TRY(media::prosody_norm_bounds(state.db, video_id));
    // Remembers whether the video had bounds when the call began; such bounds go with each request
    // and are not overwritten.
    const bool had_bounds = bounds.has_value();
    // One private folder per call: two analyses running at once never share a clip file.
    auto folder = TRY(PrivateFolder::create("prosody"));

    for (std::size_t g = 0; g < groups.size(); ++g) {
        // Each group is a half-open range: items from first up to, but not including, end.
        const auto [first, end] = groups[g];
        // done is captured by reference, so the message tells how many cards were stored when the
        // failure came, for example (analyzed 3/8 cards).
        const auto suffixed = [&](const std::string& message) {
            return fail(fmt::format("{} (analyzed {}/{} cards)", message, done, total));
        };
        const auto clip = prosody::clip_of(items, first, end, duration);
        const auto clip_path = (folder.path() / fmt::format("prosody_card_{}.wav", g)).string();
        auto cut =
            on_blocking_pool<std::string>(app, "Task join error", [&]() -> Result<std::string> {
                TRY(media::ffmpeg_cut_copy(*ffmpeg, wav, clip.start, clip.length, clip_path));
                auto bytes = prosody::read_whole_file(clip_path, 1ull << 30);
                if (!bytes) return fail("read slice: " + bytes.error().text());
                return bytes;
            });
        std::error_code ec;
        // Removal reports into ec, which is not examined, so a clip that cannot be deleted does
        // not replace the cutting error.
        if (!cut) {
            std::filesystem::remove(clip_path, ec);
            return suffixed(cut.error().text());
        }
        speech::Form form{
            {"file", std::move(*cut), "audio.wav", "audio/wav"},
            {"whisper_model", model},
            {"language", "en"},
            {"segments", prosody::segments_field(items, first, end, clip)},
        };
        // These come from the database or from an earlier group's reply; until either exists, the
        // field is left out.
        if (bounds) form.push_back({"norm_bounds", *bounds});
        auto reply = prosody::analysis_request(client, form);
        std::filesystem::remove(clip_path, ec);
        if (!reply) return suffixed(reply.error().text());
        // Usage is recorded as soon as a reply has arrived, before its words are checked, so a
        // reply refused below is counted as well.
        cloud::record_usage(app.state<cloud::CloudState>(), app.runtime(),
                            {cloud::UsageService::runpod, clip.length, 1, std::nullopt},
                            access_token);
        const auto submitted = prosody::submitted_words(items, first, end);
        const auto returned = prosody::returned_words(*reply);
        // If 12 words went out and 11 came back, the call stops before it stores any word of this
        // group; groups already written are not touched.
        if (submitted != returned) {
            return suffixed(fmt::format(
                "prosody pod returned {} words for {} submitted — it transcribed instead of "
                "aligning (analyze-v2 unsupported; redeploy the pod)",
                returned, submitted));
        }
        // The lists are numbered from the start of the group, hence placed[i - first]: in a group
        // from 3 up to 6, item 4 takes placed[1]. clip.start goes along because the reply was made
        // from a clip that begins there and not at the start of the media.
        const auto placed = prosody::distribute_words(*reply, items, first, end, clip.start);
        for (std::size_t i = first; i < end; ++i) {
            TRY(subtitles::replace_words_in_range(
                state.db, video_id, subtitles::seconds_to_ms(items[i].start),
                subtitles::seconds_to_ms(items[i].end), placed[i - first]));
            // Raised only after the words are stored, so the progress and the failure messages
            // count finished cards alone.
            ++done;
            report();
        }
        // Only a video without stored bounds takes them from a reply, and only from the first
        // reply that has any. Once saved they are held in bounds, so the following requests carry
        // them.
        if (!had_bounds && !bounds && reply->normalization) {
            auto text = prosody::norm_bounds_json(*reply->normalization);
            TRY(media::set_prosody_norm_bounds(state.db, video_id, text));
            bounds = std::move(text);
        }
    }
    return done;
}

// ---- Cloud comparison with the speaker's clip

Result<OrderedJson> subtitle_prosody_compare(App& app, AppState& state, std::int64_t subtitle_id,
                                             std::string audio_path, std::string reference_text,
                                             std::optional<std::string> access_token) {
    TRY(prosody::check_take(audio_path));
    const auto cue = TRY(subtitles::get_cue(state.db, subtitle_id));
    const auto start_ms = prosody::seconds_to_ms(cue.start_time);
    const auto end_ms = prosody::seconds_to_ms(cue.end_time);
    const auto media = media::video_playable_path(state.db, cue.video_id);
    if (!media || !metadata_readable(*media)) {
        return fail("source video not found for reference clip");
    }
    const auto endpoint = cloud::resolve_prosody_endpoint(app.state<cloud::CloudState>());
    if (!endpoint) return fail("Cloud prosody unavailable");
    // An empty token counts as none. The refusal comes before the reference clip is extracted, so
    // no work is spent on a job that could not be submitted.
    if (!access_token || access_token->empty()) {
        return fail("sign-in required for /v1/comparisons (no access token)");
    }
    auto reference = TRY(on_blocking_pool<std::string>(app, "reference clip task", [&] {
        return prosody::extract_reference_clip(*media, start_ms, end_ms);
    }));
    auto learner = prosody::read_take(audio_path);
    if (!learner) return fail("read take wav: " + learner.error().text());

    const auto client = speech::prosody_api_client(endpoint->base_url, *access_token);
    const speech::Form form{
        {"reference_file", std::move(reference), "reference.wav", "audio/wav"},
        {"learner_file", std::move(*learner), "learner.wav", "audio/wav"},
        {"text", reference_text},
        {"whisper_model", "base"},
        {"language", "en"},
        {"synced_audio", "false"},
    };
    const auto job = TRY(speech::submit_cloud_job(client, speech::CloudJobKind::Comparison, form));
    // The reader passed to the poll fills this through a reference, so it has to outlive the
    // polling; the results below are built from it.
    prosody::CompareOutcome outcome;
    speech::JobWaitHooks hooks;
    // Clock and sleep come from the app state, so whoever fills CloudJobTiming decides how the
    // poll waits.
    const auto& timing = app.state<speech::CloudJobTiming>();
    hooks.now = timing.now;
    hooks.sleep = timing.sleep;
    // Passes the job's lines to the page as whisper-line events while the call is still waiting.
    hooks.line = [&app](const std::string& line) {
        app.emit_raw("whisper-line", speech::whisper_line_json(line));
    };
    TRY(speech::poll_cloud_job(
        client, speech::CloudJobKind::Comparison, job.id,
        "[Cloud] comparing your take to the reference…", nullptr,
        [&](const JsonIn& in) { return prosody::read_compare_outcome(in, outcome); }, hooks));

    prosody::ProsodyCompareResult result;
    result.fidelity =
        prosody::build_prosody_fidelity(prosody::fidelity_for_words(outcome.reference),
                                        prosody::fidelity_for_words(outcome.learner));
    // The breakdown has to be built before the accuracy, which is its mean.
    result.phoneme_breakdown = prosody::phoneme_breakdown(outcome.learner);
    result.accuracy = prosody::mean_accuracy(result.phoneme_breakdown);
    auto raw = dump_compact(
        prosody::comparison_attempt_raw_json(result.phoneme_breakdown, outcome.comparison));
    // From here on a failure is logged and not returned: the comparison is finished, and the
    // caller still gets it, only without an attempt id.
    if (!raw) {
        logging::diag("[prosody-compare] serialize raw failed: " + raw.error().text());
    } else {
        study::PronunciationScores scores;
        scores.accuracy = result.accuracy;
        // The attempt keeps the path as the page sent it.
        auto id = study::insert_pronunciation_attempt(state.db, subtitle_id, cue.video_id, "en",
                                                      reference_text, audio_path, scores, *raw);
        if (!id) {
            logging::diag("[prosody-compare] persist attempt failed: " + id.error().text());
        } else {
            // The id is set as soon as the attempt exists, and the fidelity follows in a second
            // step because it needs that id. If that step fails, the attempt and its id remain.
            result.attempt_id = *id;
            if (auto text = dump_compact(prosody::fidelity_json(result.fidelity))) {
                if (auto stored = study::set_attempt_fidelity(state.db, *id, *text); !stored) {
                    logging::diag("[prosody-compare] persist fidelity failed: " +
                                  stored.error().text());
                }
            }
        }
    }
    // Moved out only now, because the raw record above still reads outcome.comparison.
    result.report = std::move(outcome.comparison);
    return prosody::compare_result_json(result);
}

// ---- The learner model

Result<OrderedJson> learner_axes_summary(AppState& state) {
    return prosody::learner_axes_json(TRY(prosody::learner_axes_report(state.db)));
}

// Unlike the axes summary, this handler has no error to pass on; the report goes straight into
// JSON.
OrderedJson learner_signals_summary(AppState& state) {
    return prosody::learner_signals_json(prosody::learner_signals_report(state.db));
}

}  // namespace

// The names follow the handlers' parameters in order. In analyze_subtitle_prosody the event name
// prosody-card-progress stands at the position of the ProgressSink, so moving that parameter means
// moving the name as well.
void register_prosody_commands(CommandRegistry& r) {
    r.add_async("subtitle_shadow_compare", {"app", "state", "audioPath", "subtitleId"},
                subtitle_shadow_compare);
    r.add_async("sentence_srs_shadow_compare", {"app", "state", "audioPath", "cardId"},
                sentence_srs_shadow_compare);
    r.add_async("pronunciation_set_composite", {"state", "attemptId", "compositeScore"},
                pronunciation_set_composite);
    r.add_async("pronunciation_set_fidelity", {"state", "attemptId", "fidelityJson"},
                pronunciation_set_fidelity);
    r.add_sync("has_prosody_words", {"state", "videoId"}, has_prosody_words);
    r.add_sync("learner_axes_summary", {"state"}, learner_axes_summary);
    r.add_sync("learner_signals_summary", {"state"}, learner_signals_summary);
    r.add_async("analyze_subtitle_prosody",
                {"app", "state", "prosody-card-progress", "videoId", "videoPath", "subtitleIds",
                 "accessToken", "whisperModel"},
                analyze_subtitle_prosody);
    r.add_async("subtitle_prosody_compare",
                {"app", "state", "subtitleId", "audioPath", "referenceText", "accessToken"},
                subtitle_prosody_compare);
}

}  // namespace vellumora::commands

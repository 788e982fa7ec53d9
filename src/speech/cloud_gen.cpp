/*
 * Runs subtitle generation on the cloud service, with or without speaker recognition. Both
 * pipelines settle language, address, model and ffmpeg in start_cloud_run, extract a processing
 * WAV, submit jobs and poll them, report usage, and only then replace the stored cues. The plain
 * run sends the audio in chunks and joins their segments; the diarized run sends one compressed
 * file, so that speaker labels hold for the whole recording. Progress goes out as stage and line
 * events, and any failure before saving leaves the stored cues alone.
 */
#include "speech/cloud_gen.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

#include <fmt/format.h>

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "app/blocking.hpp"
#include "app/cancel.hpp"
#include "cloud/addresses.hpp"
#include "cloud/cloud_state.hpp"
#include "cloud/usage.hpp"
#include "core/private_folder.hpp"
#include "core/text.hpp"
#include "language/content_lang.hpp"
#include "media/ffmpeg.hpp"
#include "media/language_hooks.hpp"
#include "media/videos.hpp"
#include "speech/segment_cues.hpp"
#include "subtitles/cue_hooks.hpp"
#include "subtitles/speakers.hpp"
#include "subtitles/subtitles.hpp"
#include "subtitles/words.hpp"

namespace fs = std::filesystem;

namespace vellumora::speech {
namespace {

constexpr std::string_view kCloudCompute = "CLOUD · GPU";
constexpr std::string_view kTranscriptionsEndpoint = "/v1/transcriptions";
constexpr std::string_view kDiarizationsEndpoint = "/v1/diarizations";

void emit_stage(App& app, WhisperStage stage) {
    app.emit_raw("whisper-stage", whisper_stage_json(stage));
}
void emit_line(App& app, const std::string& line) {
    app.emit_raw("whisper-line", whisper_line_json(line));
}

// Loads the whole file into memory and puts `what` before the reason of a failure, so the message
// tells which step failed. An empty file gives an empty string, not an error.
Result<std::string> read_file(const fs::path& path, std::string_view what) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return fail(fmt::format("{}: {}", what, std::strerror(errno)));
    std::ostringstream ss;
    ss << in.rdbuf();
    if (in.bad()) return fail(fmt::format("{}: {}", what, std::strerror(errno)));
    return std::move(ss).str();
}

// The clock and the sleep come from the registered CloudJobTiming, so replacing them there changes
// how the polling waits. The line hook keeps a reference to app, which must outlive the hooks.
JobWaitHooks wait_hooks(App& app) {
    JobWaitHooks hooks;
    const auto& timing = app.state<CloudJobTiming>();
    hooks.now = timing.now;
    hooks.sleep = timing.sleep;
    hooks.line = [&app](const std::string& line) { emit_line(app, line); };
    return hooks;
}

// What both pipelines settle before the audio: the language sent, the service's address, the
// model name and ffmpeg.
struct CloudStart {
    // The code that ensure_cloud_language returned, sent with each upload. The study language
    // stored at the end is the request's own language, not this value.
    std::string code;
    std::string base;
    // "base" when the request names no model. It is sent as it stands and shown as "cloud:base" in
    // the stage options.
    std::string model;
    std::string ffmpeg;
};

// Each missing piece ends the run with its own message, before a stage is announced or any audio
// is extracted.
Result<CloudStart> start_cloud_run(App& app, const CloudRequest& r) {
    AppState& state = app.state<AppState>();
    CloudStart s;
    // The cancel flag was cleared when the run took its token, so a cancel left over from an
    // earlier run has no effect on this one.
    s.code = TRY(language::ensure_cloud_language(state.db, r.video_id, r.language));
    auto endpoint = cloud::resolve_prosody_endpoint(app.state<cloud::CloudState>());
    if (!endpoint) return fail("Cloud prosody unavailable");
    s.base = endpoint->base_url;
    s.model = r.whisper_model.value_or("base");
    auto ffmpeg = media::ffmpeg_path();
    if (!ffmpeg) return fail("ffmpeg not found");
    s.ffmpeg = std::move(*ffmpeg);
    return s;
}

// Clears the taskbar progress in its destructor, so success, an error and a cancelled wait all
// leave the bar clean without a call at each return.
struct ClearTaskbar {
    App& app;
    ~ClearTaskbar() { set_taskbar_progress(app, std::nullopt); }
};

}  // namespace

// Builds the option list shown with a stage. For "base" and 3 chunks it reads --model cloud:base,
// --endpoint, --chunks 3, --compute. The compute entry must stay last, because
// diarization_job_options inserts in front of it.
RunOptions cloud_job_options(std::string_view model, std::string_view endpoint,
                             std::optional<std::size_t> chunks) {
    RunOptions o;
    o.emplace_back("--model", fmt::format("cloud:{}", model));
    o.emplace_back("--endpoint", std::string(endpoint));
    if (chunks) o.emplace_back("--chunks", std::to_string(*chunks));
    o.emplace_back("--compute", std::string(kCloudCompute));
    return o;
}

RunOptions diarization_job_options(std::string_view model,
                                   std::optional<std::uint32_t> num_speakers) {
    RunOptions o = cloud_job_options(model, kDiarizationsEndpoint, std::nullopt);
    // end() - 1 is the position of --compute, so the speaker count lands between the endpoint and
    // the compute entry.
    o.insert(o.end() - 1, {"--speakers", num_speakers ? std::to_string(*num_speakers) : "auto"});
    return o;
}

Result<void> check_diarization_length(double seconds) {
    // A recording of exactly the limit still passes.
    if (seconds > kMaxDiarizationSecs) {
        return fail("Media is too long for cloud diarization (max 2 hours)");
    }
    return {};
}

// Must be called before the cues are replaced; it is what keeps an empty answer from wiping the
// existing track.
Result<void> no_subtitles_error(std::size_t cue_count, std::string_view label) {
    if (cue_count == 0) {
        return fail(
            fmt::format("{} returned no subtitles — the existing track was left unchanged", label));
    }
    return {};
}

// Adds the offset to both times and scales nothing: a segment from 2.5 to 4.0 in the chunk that
// starts at 1500 becomes 1502.5 to 1504.0. A segment lacking a start or an end is dropped, since
// it cannot be placed.
std::vector<subtitles::GeneratedCue> scale_segment_times(const TranscriptResult& result,
                                                         double offset) {
    std::vector<subtitles::GeneratedCue> out;
    for (const auto& s : result.segments) {
        if (!s.start || !s.end) continue;
        out.push_back({trim_unicode(s.text), std::nullopt, *s.start + offset, *s.end + offset});
    }
    return out;
}

// Gives each unedited cue the speaker of the segment that contains its midpoint. Cues without such
// a segment, or whose segment has no known speaker, are left out of the result.
std::vector<std::pair<std::int64_t, std::string>> map_cues_to_speakers(
    const std::vector<media::Subtitle>& cues, const std::vector<DiarizedSeg>& segments,
    const std::map<std::string, std::string>& speaker_map) {
    std::vector<std::pair<std::int64_t, std::string>> pairs;
    if (speaker_map.empty()) return pairs;
    for (const auto& cue : cues) {
        if (cue.is_edited) continue;
        const double mid = (cue.start_time + cue.end_time) * 0.5;
        const DiarizedSeg* hit = nullptr;
        for (const auto& s : segments) {
            // The end is exclusive, so touching segments never both match: a cue from 10 to 14 has
            // its midpoint at 12 and belongs to the segment 12 to 15, not to 8 to 12. Where
            // segments overlap, the first in the list wins.
            if (s.start && s.end && *s.start <= mid && mid < *s.end) {
                hit = &s;
                break;
            }
        }
        if (!hit || !hit->speaker) continue;
        if (auto it = speaker_map.find(*hit->speaker); it != speaker_map.end()) {
            pairs.emplace_back(cue.id, it->second);
        }
    }
    return pairs;
}

// Keeps the order of first appearance, which decides the numbering: labels B, A, B give B, A, so B
// becomes "Speaker 1".
std::vector<std::string> diarization_labels(const std::vector<DiarizedSeg>& segments) {
    std::vector<std::string> labels;
    for (const auto& s : segments) {
        if (!s.speaker) continue;
        if (std::find(labels.begin(), labels.end(), *s.speaker) == labels.end()) {
            labels.push_back(*s.speaker);
        }
    }
    return labels;
}

// Stores a diarized result in a fixed order: cues are built and checked, then replace the old
// ones, then the automatic speakers are cleared and made anew, and last the stored cues are linked
// to them. The first step that fails ends the function.
Result<void> apply_cloud_diarization(App& app, std::int64_t video_id,
                                     const DiarizedTranscriptResult& result) {
    const auto& pool = app.state<AppState>().db;
    std::vector<subtitles::GeneratedCue> segments;
    for (const auto& s : result.segments) {
        if (!s.start || !s.end) continue;
        segments.push_back({trim_unicode(s.text), std::nullopt, *s.start, *s.end});
    }
    auto cues = segments_to_cues(std::move(segments));
    TRY(no_subtitles_error(cues.size(), job_label(CloudJobKind::Diarization)));
    auto* hooks = &app.state<media::ItemLanguageHooks>();
    TRY(subtitles::replace_generated_cues(pool, video_id, cues, hooks,
                                          &app.state<subtitles::CueHooks>()));
    // The empty list clears the word timings, as the new cues bring none with them.
    TRY(subtitles::replace_words(pool, video_id, {}));
    (void)media::set_whisper_model(pool, video_id, "cloud");
    TRY(subtitles::clear_auto_speakers(pool, video_id));
    std::map<std::string, std::string> speakers;
    const auto labels = diarization_labels(result.segments);
    for (std::size_t k = 0; k < labels.size(); ++k) {
        // The number runs 0, 137, 274, 51 (411 - 360) and so on, which keeps consecutive speakers
        // far apart. As 137 and 360 share no factor, no value repeats within the first 360
        // speakers.
        auto entity = TRY(subtitles::ensure_auto_entity(
            pool, video_id, fmt::format("Speaker {}", k + 1),
            static_cast<std::int64_t>((k * 137) % 360), "Speaker", true));
        // A label for which no entity came back stays out of the map, and its cues then get no
        // speaker.
        if (entity) speakers.emplace(labels[k], std::move(*entity));
    }
    // The cues are read back because linking needs the ids of the stored rows, which the generated
    // cues do not have.
    const auto stored = TRY(subtitles::list_cues(pool, video_id));
    TRY(subtitles::set_cue_entities(pool, map_cues_to_speakers(stored, result.segments, speakers)));
    return {};
}

// Extracts the item's audio into its processing folder and returns the path; both pipelines start
// from this WAV.
Result<fs::path> media_cache_processing_wav(App& app, const std::string& video_path,
                                            std::int64_t video_id) {
    const auto ffmpeg = media::ffmpeg_path();
    if (!ffmpeg) return fail("ffmpeg not found");
    const fs::path wav = TRY(processing_dir(video_id)) / kProcessingWav;
    TRY(extract_processing_wav(app.runtime(), *ffmpeg, video_path, wav));
    return wav;
}

// After the common start: the WAV cut into chunks of 1500 s (in a private folder, removed at
// the end; a WAV of at most 1500 s goes up itself), each chunk uploaded and polled in turn with
// its usage reported, the segments shifted by the chunk's start; the cues then replace the
// unedited ones and every word timing is deleted. The first failing chunk ends the run and
// later chunks are not sent; without a single cue the stored cues stay as they are.
Result<std::vector<media::Subtitle>> run_cloud_generation(App& app, const CancelToken& cancel,
                                                          const CloudRequest& r) {
    // Taken before anything else and held in a local until the function returns, so it covers the
    // extraction, the upload and the database writes.
    auto held = TRY(ItemGeneration::begin(app.state<GenerationState>(), r.video_id));
    const auto start = TRY(start_cloud_run(app, r));
    ClearTaskbar clear_taskbar{app};
    const auto& pool = app.state<AppState>().db;
    // The number of chunks is not known until the WAV is cut, so --chunks is missing here and
    // first appears with the transcribing stage.
    emit_stage(
        app, {"extracting", cloud_job_options(start.model, kTranscriptionsEndpoint, std::nullopt)});
    const fs::path wav = TRY(media_cache_processing_wav(app, r.video_path, r.video_id));

    // Must live until the loop below is done, because the chunk files read there can lie in this
    // folder.
    auto folder = TRY(PrivateFolder::create("chunks"));
    // Starts as a failure and is overwritten by the worker. Two outcomes are kept apart: `ran`
    // tells whether the task ran at all, `cut` whether ffmpeg did its work.
    Result<std::vector<media::WavChunk>> cut = fail("no chunks");
    if (auto ran = run_blocking(app.runtime(),
                                [&] {
                                    cut = media::ffmpeg_wav_chunks(start.ffmpeg, wav.string(),
                                                                   kCloudChunkSecs, folder.path());
                                });
        !ran) {
        return fail("Task join error: " + ran.error().text());
    }
    const auto chunks = TRY(std::move(cut));
    const std::size_t n = chunks.size();
    emit_stage(app, {"transcribing", cloud_job_options(start.model, kTranscriptionsEndpoint, n)});

    const CloudJobClient client = prosody_api_client(start.base, r.access_token);
    const JobWaitHooks hooks = wait_hooks(app);
    std::vector<subtitles::GeneratedCue> segments;
    // Counts from 1 for the messages, while the bar shows the chunks already finished: at the
    // third of 4 it stands at 2 / 4.
    for (std::size_t i = 1; i <= n; ++i) {
        const auto& chunk = chunks[i - 1];
        emit_line(app, fmt::format("[Cloud] uploading chunk {}/{}", i, n));
        std::string bytes = TRY(read_file(chunk.path, "read chunk"));
        set_taskbar_progress(app, static_cast<double>(i - 1) / static_cast<double>(n));
        Form form;
        form.push_back({"file", std::move(bytes), "audio.wav", "audio/wav"});
        form.push_back({"whisper_model", start.model, std::nullopt, std::nullopt});
        form.push_back({"language", start.code, std::nullopt, std::nullopt});
        const auto submitted = TRY(submit_cloud_job(client, CloudJobKind::Transcription, form));
        // Releases the audio bytes before the wait, which can be far longer than the upload.
        form.clear();
        TranscriptResult result;
        TRY(poll_cloud_job(
            client, CloudJobKind::Transcription, submitted.id,
            fmt::format("[Cloud] transcribing chunk {}/{}", i, n), &cancel.flag(),
            [&](const JsonIn& in) {
                // Starting from an empty result means a repeated read cannot add to what an
                // earlier one left behind.
                result = {};
                return read_transcript_result(in, result);
            },
            hooks));
        // Usage is counted in seconds of audio, with the full chunk length standing in when the
        // duration cannot be read. It is recorded as soon as a chunk is done, so a failure in
        // chunk 3 leaves chunks 1 and 2 reported.
        const double units = media::wav_duration_secs(chunk.path).value_or(kCloudChunkSecs);
        cloud::record_usage(app.state<cloud::CloudState>(), app.runtime(),
                            {cloud::UsageService::runpod, units, 1, std::nullopt}, r.access_token);
        // Times in the answer count from the start of the chunk; adding its start puts them on the
        // item's own timeline.
        auto shifted = scale_segment_times(result, chunk.start_secs);
        segments.insert(segments.end(), std::make_move_iterator(shifted.begin()),
                        std::make_move_iterator(shifted.end()));
    }

    emit_stage(app, {"saving", std::nullopt});
    // Cues are formed from the segments of all chunks together, after the last chunk has
    // succeeded, so a run that stops halfway has written none.
    const auto cues = segments_to_cues(std::move(segments));
    TRY(no_subtitles_error(cues.size(), job_label(CloudJobKind::Transcription)));
    auto* language_hooks = &app.state<media::ItemLanguageHooks>();
    TRY(subtitles::replace_generated_cues(pool, r.video_id, cues, language_hooks,
                                          &app.state<subtitles::CueHooks>()));
    TRY(subtitles::replace_words(pool, r.video_id, {}));
    (void)media::set_whisper_model(pool, r.video_id, "cloud");
    // Set after the cues are stored, so a run that failed earlier does not change the item's study
    // language.
    TRY(media::set_study_lang(pool, r.video_id, r.language, language_hooks));
    emit_stage(app, {"done", std::nullopt});
    // Read back from the database, so the caller also gets the edited cues that the run kept.
    return subtitles::list_cues(pool, r.video_id);
}

// After the common start: at most two hours of audio, converted to AAC in a private folder
// (refused above 100 MiB), uploaded once and deleted, polled, its usage reported, and applied
// with apply_cloud_diarization. The launcher's bar is not touched.
Result<std::vector<media::Subtitle>> run_cloud_diarized_generation(App& app,
                                                                   const CancelToken& cancel,
                                                                   const CloudRequest& r) {
    auto held = TRY(ItemGeneration::begin(app.state<GenerationState>(), r.video_id));
    const auto start = TRY(start_cloud_run(app, r));
    const auto& pool = app.state<AppState>().db;
    emit_stage(app, {"extracting", diarization_job_options(start.model, r.num_speakers)});
    const fs::path wav = TRY(media_cache_processing_wav(app, r.video_path, r.video_id));
    // Unlike in the chunked run, an unreadable duration is an error here: both the length limit
    // and the usage report depend on it.
    const double seconds = TRY(media::wav_duration_secs(wav.string()));
    TRY(check_diarization_length(seconds));

    const CloudJobClient client = prosody_api_client(start.base, r.access_token);
    // Declared outside the block because the job id is needed for polling after the upload folder
    // is gone.
    JobSubmitted submitted;
    {
        auto folder = TRY(PrivateFolder::create("diarize"));
        const fs::path m4a = folder.path() / "audio.m4a";
        Result<void> converted = fail("not converted");
        if (auto ran = run_blocking(app.runtime(),
                                    [&] {
                                        converted = media::ffmpeg_wav_to_m4a(
                                            start.ffmpeg, wav.string(), m4a.string());
                                    });
            !ran) {
            return fail("Task join error: " + ran.error().text());
        }
        TRY(std::move(converted));
        std::error_code ec;
        const auto size = fs::file_size(m4a, ec);
        if (ec) return fail("m4a stat: " + ec.message());
        // Measures the converted file, not the WAV, since this is what goes over the network.
        if (size > kMaxDiarizationUpload) {
            return fail("Audio file is too large to upload (over 100 MB)");
        }
        emit_stage(app, {"transcribing", std::nullopt});
        emit_line(app, "[Cloud] uploading audio for speaker diarization");
        std::string bytes = TRY(read_file(m4a, "read m4a"));
        Form form;
        form.push_back({"file", std::move(bytes), "audio.m4a", "audio/mp4"});
        form.push_back({"whisper_model", start.model, std::nullopt, std::nullopt});
        form.push_back({"language", start.code, std::nullopt, std::nullopt});
        // The field is left out when no count was asked for; the stage options then show "auto".
        if (r.num_speakers) {
            form.push_back(
                {"num_speakers", std::to_string(*r.num_speakers), std::nullopt, std::nullopt});
        }
        submitted = TRY(submit_cloud_job(client, CloudJobKind::Diarization, form));
        // The upload file goes with the folder here, before the wait.
    }
    DiarizedTranscriptResult result;
    TRY(poll_cloud_job(
        client, CloudJobKind::Diarization, submitted.id, "[Cloud] diarizing speakers",
        &cancel.flag(),
        [&](const JsonIn& in) {
            result = {};
            return read_diarized_result(in, result);
        },
        wait_hooks(app)));
    // Recorded once the job has finished and before its result is applied, so a job that returned
    // no subtitles is counted too.
    cloud::record_usage(app.state<cloud::CloudState>(), app.runtime(),
                        {cloud::UsageService::runpod, seconds, 1, std::nullopt}, r.access_token);
    emit_stage(app, {"saving", std::nullopt});
    TRY(apply_cloud_diarization(app, r.video_id, result));
    TRY(media::set_study_lang(pool, r.video_id, r.language,
                              &app.state<media::ItemLanguageHooks>()));
    emit_stage(app, {"done", std::nullopt});
    return subtitles::list_cues(pool, r.video_id);
}

// An address made up only of white space counts as none.
bool cloud_prosody_available() { return !trim_unicode(cloud::proxy_url()).empty(); }

}  // namespace vellumora::speech

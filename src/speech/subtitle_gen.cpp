/*
 * Carries a library item from its audio to stored cues: ffmpeg writes a WAV, the embedded
 * recogniser turns its samples into timed segments, and these become the cues saved in the
 * database. The long steps run on the blocking pool and write into locals of the waiting task,
 * which reads them once run_blocking has returned. Generations share the set of busy items in
 * GenerationState, and an ItemGeneration must be held before the item's processing folder is
 * touched. The small deciders choose the model file and whether a second pass is worth its time,
 * while the payload writers build the JSON for the page.
 */
#include "speech/subtitle_gen.hpp"

#include <cmath>
#include <exception>
#include <future>
#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "app/blocking.hpp"
#include "app/cancel.hpp"
#include "app/runtime.hpp"
#include "core/files.hpp"
#include "core/json.hpp"
#include "core/logging.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"
#include "language/content_lang.hpp"
#include "llm/config.hpp"
#include "llm/local_catalog.hpp"
#include "media/ffmpeg.hpp"
#include "media/language_hooks.hpp"
#include "media/videos.hpp"
#include "platform/taskbar.hpp"
#include "speech/segment_cues.hpp"
#include "speech/whisper_models.hpp"
#include "subtitles/cue_hooks.hpp"
#include "subtitles/generation.hpp"
#include "subtitles/subtitles.hpp"
#include "subtitles/words.hpp"

namespace fs = std::filesystem;

namespace vellumora::speech {
namespace {

// A label for the options shown on the page; the engine is not given it here.
constexpr std::string_view kCompute = "CPU";
// In order of preference within one folder.
constexpr const char* kVadNames[] = {"ggml-silero-v5.1.2.bin", "ggml-silero-v6.2.0.bin",
                                     "ggml-silero-v5.bin"};

// Uses the non-throwing overload, so a path that cannot be examined counts as absent and the
// search moves on.
bool file_exists(const fs::path& p) {
    std::error_code ec;
    return fs::exists(p, ec);
}

void emit_stage(App& app, WhisperStage stage) {
    app.emit_raw("whisper-stage", whisper_stage_json(stage));
}

// Clears the launcher's bar on every way out of a run.
struct ClearTaskbar {
    App& app;
    ~ClearTaskbar() { set_taskbar_progress(app, std::nullopt); }
};

// A cancelled run travels as an ordinary error with this fixed text, by which callers can tell it
// from a failure.
std::unexpected<Error> cancelled() { return fail(std::string(subtitles::kGenerationCancelled)); }

// One full run on the blocking pool, its lines pushed to the page as they come.
Result<std::vector<WhisperSegment>> run_whisper_blocking(
    App& app, WhisperEngine& engine, WhisperModel& context, const std::vector<float>& samples,
    const WhisperOptions& options, const CancelToken& cancel, std::optional<double> duration) {
    // Starts as an error so that a task which ends without assigning it cannot pass for an empty
    // transcript.
    WhisperRunResult<std::vector<WhisperSegment>> outcome =
        std::unexpected(WhisperRunError{false, "no result"});
    SegmentCallback on_segment = [&app, duration](const std::string& text, double, double end) {
        app.emit_raw("whisper-line", whisper_line_json("[Transcription] " + text));
        // The end of the newest segment over the item's length: a segment ending at 30 s of 120 s
        // gives 0.25, shown as 25. An unknown or zero duration skips the bar and so avoids
        // dividing by zero.
        if (duration && *duration > 0) set_taskbar_progress(app, end / *duration);
    };
    auto ran = run_blocking(app.runtime(), [&] {
        outcome =
            run_embedded_whisper(engine, context, samples, options, cancel.flag(), on_segment);
    });
    // Two layers can fail: `ran` tells whether the pool carried out the task, `outcome` what the
    // recogniser answered.
    if (!ran) return fail("Task join error: " + ran.error().text());
    if (!outcome) {
        if (outcome.error().cancelled) return cancelled();
        return fail(std::move(outcome.error().text));
    }
    return std::move(*outcome);
}

}  // namespace

// ---- Payloads

std::string whisper_stage_json(const WhisperStage& stage) {
    OrderedJson j;
    j["stage"] = stage.stage;
    if (stage.options) {
        // Begins as an explicit array so that an empty option list is written as [] and not as
        // null. Each pair then becomes a two-element array such as ["--beam-size", "5"].
        OrderedJson list = OrderedJson::array();
        for (const auto& [name, value] : *stage.options) list.push_back({name, value});
        j["options"] = std::move(list);
    }
    auto text = dump_compact(j);
    // If serialising fails the page still receives valid JSON, though without any fields.
    return text ? *text : "{}";
}

std::string whisper_line_json(std::string_view text) {
    OrderedJson j;
    // The JSON library refuses invalid UTF-8 by default, so the recogniser's text is repaired
    // before it goes in.
    j["text"] = to_valid_utf8(text);
    auto out = dump_compact(j);
    return out ? *out : "{}";
}

// Describes a run for display in the form of command-line options; no process is started with
// them. An offset of 1700 appears as "1700ms".
RunOptions whisper_run_options(const WhisperOptions& options, std::string_view model_name,
                               std::string_view compute) {
    RunOptions o;
    o.emplace_back("--model", std::string(model_name));
    o.emplace_back("--threads", std::to_string(options.n_threads));
    o.emplace_back("--language", options.language);
    o.emplace_back("--beam-size", std::to_string(options.beam_size));
    if (options.offset_ms) o.emplace_back("--offset", fmt::format("{}ms", *options.offset_ms));
    o.emplace_back("--suppress-nst", "on");
    o.emplace_back("--compute", std::string(compute));
    return o;
}

std::string model_name_of(const fs::path& model) {
    const std::string name = model.filename().native();
    // A path that ends in a slash has an empty last component and so gives "?" too.
    if (name.empty() || !is_valid_utf8(name)) return "?";
    return name;
}

std::optional<double> first_spoken_segment_start(const std::vector<WhisperSegment>& segments) {
    for (const auto& s : segments) {
        // Segments made of punctuation alone are passed over, so a leading "..." at 0 s does not
        // count as the first speech.
        if (has_letter_or_digit(s.text)) return s.start;
    }
    return std::nullopt;
}

std::optional<std::uint64_t> offset_for_onset(std::optional<double> onset) {
    // Written as a negated >= so that NaN is refused as well; converting NaN to an integer would
    // be undefined.
    if (!onset || !(*onset >= 1.5)) return std::nullopt;
    // Starts half a second ahead of the speech so its first sound is not cut: an onset of 2.2 s
    // gives 1700 ms. With 1.5 s as the least onset the result is at least 1000, so the unsigned
    // conversion cannot meet a negative number.
    return static_cast<std::uint64_t>(std::round(*onset * 1000.0 - 500.0));
}

std::optional<std::string> find_vad_model(const llm::ModelsFolder& models,
                                          const std::vector<fs::path>& vad_folders) {
    std::vector<fs::path> folders = vad_folders;
    folders.push_back(models.dir);
    folders.push_back(fs::path(home_dir()) / "whisper.cpp" / "models");
    folders.push_back("/opt/homebrew/share/whisper.cpp");
    // Folders are the outer loop, so a less preferred name in an early folder wins over the
    // preferred name in a later one.
    for (const auto& folder : folders) {
        for (const char* name : kVadNames) {
            const fs::path p = folder / name;
            if (file_exists(p)) return to_valid_utf8(p.native());
        }
    }
    return std::nullopt;
}

std::optional<std::string> resolve_whisper_model_for_language(const llm::ModelsFolder& models) {
    const std::vector<fs::path> folders{models.dir, whisper_cache_models_dir()};
    const auto id = llm::find_installed_whisper_model(folders, llm::read_selected_whisper());
    if (!id) return std::nullopt;
    // The id alone names no file; the catalogue entry supplies the file name. An id without an
    // entry is treated like no model at all.
    const auto* entry = llm::model_catalog_entry(*id);
    if (!entry) return std::nullopt;
    // The lookup does not say which folder matched, so both are tried again; the models folder
    // wins when each has the file.
    for (const auto& folder : folders) {
        const fs::path p = folder / entry->file_name;
        if (file_exists(p)) return to_valid_utf8(p.native());
    }
    return std::nullopt;
}

// ---- State

GenerationState::GenerationState(std::vector<fs::path> folders) : vad_folders(std::move(folders)) {}

bool GenerationState::begin_item(std::int64_t video_id) {
    std::scoped_lock guard(lock);
    // The test and the marking are one insert under the lock, so two callers cannot both be told
    // that the item is theirs.
    return busy.insert(video_id).second;
}

void GenerationState::end_item(std::int64_t video_id) {
    std::scoped_lock guard(lock);
    // Erasing an id that is not in the set does nothing.
    busy.erase(video_id);
}

Result<ItemGeneration> ItemGeneration::begin(GenerationState& state, std::int64_t id) {
    if (!state.begin_item(id)) return fail(std::string(kItemBusy));
    // The state is kept as a plain pointer and must outlive the holder.
    return ItemGeneration(&state, id);
}

ItemGeneration::ItemGeneration(ItemGeneration&& other) noexcept
    : state(std::exchange(other.state, nullptr)), video_id(other.video_id) {}

ItemGeneration::~ItemGeneration() {
    if (state) state->end_item(video_id);
}

// ---- Steps

Result<fs::path> processing_dir(std::int64_t video_id) {
    const fs::path dir = media::media_cache_path(video_id) / "processing";
    std::error_code ec;
    fs::create_directories(dir, ec);
    // Judged by the error code and not by the return value, which is false when the folder exists
    // already.
    if (ec) return fail("Cannot create processing dir: " + ec.message());
    return dir;
}

std::size_t remove_abandoned_processing_files() {
    // Every item's folder is "media-cache/{id}" (media::media_cache_path).
    const fs::path cache = media::media_cache_path(0).parent_path();
    std::size_t removed = 0;
    std::error_code ec;
    // A missing or unreadable cache folder sets `ec` at once, so the loop does not run and the
    // count stays 0.
    for (fs::directory_iterator it(cache, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code kind;
        // is_directory follows links, so links are excluded first; otherwise the clean-up could
        // reach folders outside the cache.
        if (it->is_symlink(kind) || !it->is_directory(kind)) continue;
        removed +=
            remove_abandoned_temporaries(it->path() / "processing", store_files({kProcessingWav}));
    }
    return removed;
}

Result<void> extract_processing_wav(Runtime& runtime, const std::string& ffmpeg,
                                    const std::string& video_path, const fs::path& wav) {
    std::error_code ec;
    // Existence is enough to mean complete, because the final name appears when a finished file is
    // published. Later runs of the item skip ffmpeg altogether.
    if (fs::exists(wav, ec)) return {};
    Result<void> outcome;
    auto ran = run_blocking(runtime, [&] {
        // ffmpeg writes to the pending path. The early returns below leave without publishing, so
        // a failed conversion does not create `wav`.
        auto pending = PendingFile::create(wav);
        if (!pending) {
            outcome = fail(pending.error());
            return;
        }
        auto run = media::ffmpeg_to_wav_16k_norm(ffmpeg, video_path, pending->path().string());
        if (!run) {
            outcome = fail(run.error());
            return;
        }
        // A result in `run` means that ffmpeg was carried out; whether it succeeded is in its exit
        // status.
        if (run->status != 0) {
            outcome = fail("ffmpeg error: " + to_valid_utf8(run->err));
            return;
        }
        outcome = pending->publish(Durability::Plain);
    });
    if (!ran) return fail("Task join error: " + ran.error().text());
    return outcome;
}

void set_taskbar_progress(App& app, std::optional<double> fraction) {
    auto& taskbar = app.state<platform::TaskbarProgress>();
    if (!fraction) {
        taskbar.show(std::nullopt);
        return;
    }
    // NaN is handled apart because clamp passes it through and its conversion to int is undefined.
    // The percentage is cut, not rounded: 0.999 shows 99, and 100 needs the full length.
    const double v = std::isnan(*fraction) ? 0.0 : std::clamp(*fraction, 0.0, 1.0);
    taskbar.show(static_cast<int>(v * 100.0));
}

// The local run, in this order: the item is held for the run; its duration (unknown is no
// error), ffmpeg, the language ("auto", a content-language code, else the item's study
// language), the model (English through the installed-model lookup, others by language), the
// processing folder and its WAV, a first full run, a second run from the first speech when the
// first spoken text came before 0.5 s but a voice-activity probe heard speech only from 1.5 s
// on, repeated segments dropped, the unedited cues replaced and every word timing deleted, the
// model's name stored. The cancel flag is checked after the extraction, watched during every
// whisper run and checked after the probe. The launcher's bar is cleared on every way out.
Result<std::vector<media::Subtitle>> run_local_generation(
    App& app, const CancelToken& cancel, std::int64_t video_id, const std::string& video_path,
    const std::optional<std::string>& language) {
    AppState& state = app.state<AppState>();
    ClearTaskbar clear_taskbar{app};
    // Not read again: its lifetime is what counts. It must stay in scope until the return, or
    // another run could use the same WAV meanwhile.
    auto held = TRY(ItemGeneration::begin(app.state<GenerationState>(), video_id));

    std::optional<double> duration;
    // A failed lookup and an item that is not found both leave the duration empty, which costs the
    // run its progress bar and nothing else.
    if (auto video = media::get_video(state.db, video_id); video && *video) {
        duration = (**video).duration_secs;
    }
    const auto ffmpeg = media::ffmpeg_path();
    if (!ffmpeg) return fail("ffmpeg not found. Install with: brew install ffmpeg");

    std::string lang;
    if (language && *language == "auto") {
        lang = "auto";
    } else if (auto code = language::content_lang_code(language)) {
        lang = std::string(*code);
    } else {
        lang = language::study_lang_for_media(state.db, video_id);
    }

    std::string model;
    // Only the exact code "en" comes here; "auto" takes the other branch even when the speech
    // turns out to be English.
    if (lang == "en") {
        auto found = resolve_whisper_model_for_language(app.state<llm::ModelsFolder>());
        if (!found) return fail("no-model");
        model = std::move(*found);
    } else {
        model = TRY(find_whisper_model(app.state<llm::ModelsFolder>(), lang));
    }
    const std::string name = model_name_of(model);

    const fs::path dir = TRY(processing_dir(video_id));
    const fs::path wav = dir / kProcessingWav;

    WhisperOptions options = new_whisper_options(lang, std::nullopt);
    emit_stage(app, {"extracting", whisper_run_options(options, name, kCompute)});
    TRY(extract_processing_wav(app.runtime(), *ffmpeg, video_path, wav));
    // The extraction is not given the token, so a cancel made meanwhile is noticed here. The
    // finished WAV stays and serves the next run.
    if (cancel.cancelled()) return cancelled();

    emit_stage(app, {"transcribing", std::nullopt});
    auto engine = TRY(app.state<SttState>().engine());
    // Holds both the samples and the model context, so the probe and a second run need not decode
    // or load again.
    Result<LoadedAudio> loaded = fail("no result");
    auto ran =
        run_blocking(app.runtime(), [&] { loaded = load_wav_and_whisper(*engine, wav, model); });
    if (!ran) return fail("Task join error: " + ran.error().text());
    if (!loaded) return std::unexpected(loaded.error());

    auto segments = TRY(run_whisper_blocking(app, *engine, *loaded->context, loaded->samples,
                                             options, cancel, duration));

    const auto first = first_spoken_segment_start(segments);
    // Text this early may have been invented over silence or music. With text at 0.2 s and speech
    // found at 4.0 s, the second run starts at 3500 ms.
    if (first && *first < 0.5) {
        if (auto vad = find_vad_model(app.state<llm::ModelsFolder>(),
                                      app.state<GenerationState>().vad_model_folders())) {
            std::optional<double> onset;
            auto probed = run_blocking(app.runtime(), [&] {
                onset = first_speech_onset(*engine, *loaded->context, loaded->samples, *vad, lang,
                                           cancel.flag());
            });
            // The probe is optional: when it fails, or no voice-activity model is found, the first
            // run's segments are kept.
            if (!probed) onset.reset();
            // The probe answers with a bare optional, in which a cancel would look the same as no
            // speech found.
            if (cancel.cancelled()) return cancelled();
            if (auto offset = offset_for_onset(onset)) {
                WhisperOptions later = new_whisper_options(lang, *offset);
                emit_stage(app, {"transcribing", whisper_run_options(later, name, kCompute)});
                // Replaces the first run's segments as a whole. If this run fails or is cancelled,
                // TRY returns and nothing is saved from either run.
                segments = TRY(run_whisper_blocking(app, *engine, *loaded->context, loaded->samples,
                                                    later, cancel, duration));
            }
        }
    }

    // The token is not consulted from here on, so a cancel that arrives during saving does not
    // interrupt it.
    emit_stage(app, {"saving", std::nullopt});
    std::vector<subtitles::GeneratedCue> cues;
    cues.reserve(segments.size());
    for (auto& s : segments) {
        cues.push_back({std::move(s.text), std::nullopt, s.start, s.end});
    }
    cues = segments_to_cues(std::move(cues));
    auto* hooks = &app.state<media::ItemLanguageHooks>();
    TRY(subtitles::replace_generated_cues(state.db, video_id, cues, hooks,
                                          &app.state<subtitles::CueHooks>()));
    // The empty list clears the timings, which belonged to the cues as they were before this run.
    TRY(subtitles::replace_words(state.db, video_id, {}));
    // Only logged, since the cues are stored by now and remain usable without the model's name.
    if (auto r = media::set_whisper_model(state.db, video_id, name); !r) {
        logging::warn("stt", "whisper model of item {} not stored: {}", video_id, r.error().text());
    }
    emit_stage(app, {"done", std::nullopt});
    // Read back from the database and not taken from `cues`, so that edited cues which were kept
    // are included.
    return subtitles::list_cues(state.db, video_id);
}

}  // namespace vellumora::speech

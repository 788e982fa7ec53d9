/*
 * Turns 16 kHz samples into text along two routes. Short buffers pass a loudness gate, are padded,
 * go to a backend that may be embedded or an external program, and have bracketed notes stripped
 * from the result. Long buffers go to the embedded model, optionally after silence has been cut
 * out; the anchors recorded during the cutting then map segment times back to the original
 * timeline. Each embedded run decodes in a state it creates for itself, so the loaded model can be
 * shared. Only the long route can be cancelled.
 */
#include "speech/stt.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <system_error>
#include <thread>

#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "core/logging.hpp"
#include "core/paths.hpp"
#include "core/private_folder.hpp"
#include "core/process.hpp"
#include "core/text.hpp"
#include "speech/audio_features.hpp"
#include "speech/capture_audio.hpp"

namespace vellumora::speech {
namespace {

// 30 ms at 16,000 samples per second.
constexpr std::size_t kGateChunk = 480;
constexpr double kGateRms = 0.004;
constexpr std::size_t kMinSamples = 17'600;
constexpr std::int64_t kSamplesPerCs = 160;  // 16,000 per second
constexpr std::int64_t kGapSamples = 1'600;  // 0.1 s

// hardware_concurrency may answer 0 when the count is unknown, and 4 is used then. Otherwise 6
// hardware threads give 6, and 16 give 8.
int short_run_threads() {
    const unsigned n = std::thread::hardware_concurrency();
    if (n == 0) return 4;
    return static_cast<int>(std::min(n, 8u));
}

// Keeps the end of the text, in at most max_bytes bytes. The text is made valid UTF-8 first, so
// the boundary scan below meets well-formed characters; moving the cut forward can only shorten
// the result, never push it over the limit.
std::string lossy_tail(std::string_view text, std::size_t max_bytes) {
    std::string valid = to_valid_utf8(text);
    std::string_view t = valid;
    while (!t.empty() && is_ascii_space(t.back())) t.remove_suffix(1);
    if (t.size() > max_bytes) {
        std::size_t cut = t.size() - max_bytes;
        // Start on a character boundary.
        while (cut < t.size() && (static_cast<unsigned char>(t[cut]) & 0xC0) == 0x80) ++cut;
        t.remove_prefix(cut);
    }
    return trim_unicode(t);
}

// The state's text of segment i, or why it cannot be read.
Result<std::string> segment_text(const WhisperState& state, int i) {
    // The view belongs to the state; the return below copies it into a string of its own.
    const std::string_view raw = state.segment_text(i);
    if (!is_valid_utf8(raw)) return fail("the segment's text is not valid UTF-8");
    return std::string(raw);
}

// Greedy decoding with a single candidate. Segment texts are joined with nothing between them and
// only the whole is trimmed, so spacing inside is what the model produced. One segment with
// invalid UTF-8 fails the entire call.
Result<std::string> embedded_transcribe(WhisperModel& context, std::span<const float> samples,
                                        const std::string& language) {
    auto state = context.create_state();
    if (!state) return fail("Whisper create state: " + state.error().text());
    WhisperDecodeParams p;
    p.beam_search = false;
    p.best_of = 1;
    p.n_threads = short_run_threads();
    p.language = language;
    p.translate = false;
    p.single_segment = false;
    p.suppress_blank = true;
    p.suppress_nst = true;
    if (auto r = context.full(**state, p, samples); !r) {
        return fail("Whisper inference: " + r.error().text());
    }
    std::string text;
    const int n = (*state)->n_segments();
    for (int i = 0; i < n; ++i) {
        auto t = segment_text(**state, i);
        if (!t) return fail("Whisper segment text: " + t.error().text());
        text += *t;
    }
    return trim_unicode(text);
}

// A leading group opened by `open` ends at the first `close` after it.
bool drop_leading_group(std::string& t) {
    if (t.empty()) return false;
    char close = 0;
    switch (t.front()) {
        case '[':
            close = ']';
            break;
        case '(':
            close = ')';
            break;
        case '*':
            close = '*';
            break;
        default:
            return false;
    }
    // Searching from index 1 keeps an opening '*' from matching itself. "[MUSIC] hello" becomes "
    // hello"; with nesting, "[a [b] c] d" is cut at the first ']' and leaves " c] d".
    const auto at = t.find(close, 1);
    if (at == std::string::npos) return false;
    t.erase(0, at + 1);
    return true;
}

bool drop_trailing_group(std::string& t) {
    if (t.empty()) return false;
    char open = 0;
    switch (t.back()) {
        case ']':
            open = '[';
            break;
        case ')':
            open = '(';
            break;
        case '*':
            open = '*';
            break;
        default:
            return false;
    }
    // Without this check size() - 2 would wrap around for a lone bracket or asterisk.
    if (t.size() < 2) return false;
    // Starting one before the last character keeps a closing '*' from matching itself. "hello
    // (laughs)" becomes "hello ", and the space goes at the caller's next trim.
    const auto at = t.rfind(open, t.size() - 2);
    if (at == std::string::npos) return false;
    t.erase(at);
    return true;
}

// Adds half the divisor before dividing: 240 samples over 160 give (480 + 160) / 320 = 2, while
// 239 give 1.
std::int64_t round_half_up_div(std::int64_t num, std::int64_t den) {
    // num and den are non-negative here.
    return (num * 2 + den) / (den * 2);
}

std::int64_t round_half_away(double v) {
    const double r = std::round(v);
    if (!std::isfinite(r)) return 0;
    // Casting a double outside the int64 range is undefined, so values near either limit saturate
    // before the cast.
    if (r >= 9.2e18) return INT64_MAX;
    if (r <= -9.2e18) return INT64_MIN;
    return static_cast<std::int64_t>(r);
}

}  // namespace

// ---- SttState

SttState::SttState(EngineSource s) : source(std::move(s)) {}

// A source is asked again at each call, while the embedded outcome is stored once. Reading
// `embedded` needs no lock: call_once makes its write visible to every caller that gets past it,
// and nothing changes it later.
Result<std::shared_ptr<WhisperEngine>> SttState::engine() const {
    if (source) return source();
    std::call_once(embedded_once, [this] { embedded = embedded_engine(); });
    return embedded;
}

// The caller receives shared ownership, so a backend in use stays alive even if another thread
// replaces the slot meanwhile.
std::shared_ptr<const SttBackend> SttState::stt_backend(std::string_view model_path) const {
    std::scoped_lock guard(lock);
    if (cached && cached->model_path == model_path) return cached;
    return nullptr;
}

void SttState::store_backend(std::shared_ptr<const SttBackend> backend) {
    std::scoped_lock guard(lock);
    cached = std::move(backend);
}

// ---- Backends

std::optional<std::string> find_whisper_cli() {
    const std::string home = home_dir();
    const std::string candidates[] = {
        home + "/whisper.cpp/build/bin/whisper-cli",
        home + "/whisper.cpp/build-static/bin/whisper-cli",
        "/opt/homebrew/bin/whisper-cli",
        "/usr/local/bin/whisper-cli",
    };
    // The order is the priority: builds under the home folder win over installed programs. The
    // error_code overload makes a path that cannot be examined count as missing instead of
    // throwing.
    for (const auto& c : candidates) {
        std::error_code ec;
        if (std::filesystem::exists(c, ec)) return c;
    }
    return std::nullopt;
}

Result<SttBackend> init_stt_backend(const Result<std::shared_ptr<WhisperEngine>>& engine,
                                    const std::string& model_path,
                                    const std::optional<std::string>& cli_path) {
    // A missing engine is turned into a failed model load, so both cases share the fallback below.
    Result<std::shared_ptr<WhisperModel>> context =
        engine ? (*engine)->load_model(model_path, WhisperContextOptions{true, false, 0})
               : fail(engine.error());
    if (context) {
        logging::diag("[stt] using the embedded whisper backend for " + model_path);
        SttBackend b;
        b.kind = SttBackend::Kind::Embedded;
        b.model_path = model_path;
        b.context = std::move(*context);
        return b;
    }
    const std::string why =
        fmt::format("Load whisper model {}: {}", model_path, context.error().text());
    logging::diag(fmt::format("[stt] embedded init failed: {}; falling back to subprocess", why));
    if (!cli_path) return fail("No whisper-cli found and embedded init failed: " + why);
    SttBackend b;
    b.kind = SttBackend::Kind::Subprocess;
    b.model_path = model_path;
    b.cli_path = *cli_path;
    return b;
}

Result<std::shared_ptr<const SttBackend>> cached_stt_backend(SttState& stt,
                                                             const std::string& model_path) {
    if (auto backend = stt.stt_backend(model_path)) return backend;
    // Building runs outside the slot's lock, so two callers that miss together may each build; the
    // later store wins, and each goes on with its own backend. A failed build returns here and
    // leaves the slot as it was. With a single slot, alternating between two models rebuilds each
    // time, and a stored subprocess fallback is reused for its model until something replaces it.
    auto built = TRY(init_stt_backend(stt.engine(), model_path, find_whisper_cli()));
    auto backend = std::make_shared<const SttBackend>(std::move(built));
    stt.store_backend(backend);
    return backend;
}

bool has_voice_energy(std::span<const float> samples) {
    for (std::size_t at = 0; at < samples.size(); at += kGateChunk) {
        // The last chunk may be short and is averaged over its own length, so n is never 0. Empty
        // input has no chunk and counts as silence.
        const std::size_t n = std::min(kGateChunk, samples.size() - at);
        double sum = 0;
        for (std::size_t i = 0; i < n; ++i)
            sum += static_cast<double>(samples[at + i]) * samples[at + i];
        // A steady amplitude of 0.005 has an RMS of 0.005 and passes; 0.003 does not. The first
        // loud chunk settles the answer.
        if (std::sqrt(sum / static_cast<double>(n)) > kGateRms) return true;
    }
    return false;
}

Result<std::string> transcribe_pcm(const SttBackend& backend, std::span<const float> samples,
                                   const std::string& language) {
    // Runs before the padding, so added zeros cannot dilute the RMS of a short last chunk.
    if (!has_voice_energy(samples)) return std::string();
    // Declared outside the branch because `samples` may view this buffer until recognition is
    // done.
    std::vector<float> padded;
    if (samples.size() < kMinSamples) {
        padded.assign(samples.begin(), samples.end());
        padded.resize(kMinSamples, 0.0f);
        samples = padded;
    }
    std::string text;
    if (backend.kind == SttBackend::Kind::Embedded) {
        text = TRY(embedded_transcribe(*backend.context, samples, language));
    } else {
        text = TRY(run_whisper_cli(backend.cli_path, backend.model_path, samples, language));
    }
    std::string cleaned = strip_non_speech(text);
    // Catches output such as "..." that holds no words.
    if (!has_letter_or_digit(cleaned)) return std::string();
    return cleaned;
}

// Works in two stages: collapse white space, then peel groups off the ends. Collapsing first means
// the text that remains already has single spaces.
std::string strip_non_speech(std::string_view text) {
    // Collapse white space runs (Unicode white space) into single spaces.
    std::string t;
    bool pending_space = false;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t maximal = 0;
        const std::size_t len = utf8_sequence_length(text, i, maximal);
        if (len > 0) {
            UChar32 c = 0;
            std::int32_t off = static_cast<std::int32_t>(i);
            U8_NEXT(text.data(), off, static_cast<std::int32_t>(text.size()), c);
            if (is_unicode_space(static_cast<char32_t>(c))) {
                pending_space = !t.empty();
                i += len;
                continue;
            }
            if (pending_space) t += ' ';
            pending_space = false;
            t.append(text.substr(i, len));
            i += len;
        } else {
            // Bytes that form no valid sequence are copied as they stand and count as text for the
            // spacing.
            if (pending_space) t += ' ';
            pending_space = false;
            t.append(text.substr(i, maximal));
            i += maximal;
        }
    }
    // Each pass trims, then removes at most one group per end, until a pass changes nothing.
    // "[MUSIC] (sighs) hello *claps*" loses "[MUSIC]" and "*claps*" in the first pass and
    // "(sighs)" in the second, leaving "hello". The loop must end, since each pass that changes
    // the text shortens it.
    while (true) {
        std::string before = t;
        t = trim_unicode(t);
        if (t.empty()) break;
        drop_leading_group(t);
        drop_trailing_group(t);
        if (t == before) break;
    }
    return t;
}

bool has_letter_or_digit(std::string_view text) {
    std::int32_t i = 0;
    const auto n = static_cast<std::int32_t>(text.size());
    while (i < n) {
        UChar32 c = 0;
        U8_NEXT(text.data(), i, n, c);
        // U8_NEXT yields a negative value for malformed bytes but has already moved i past them,
        // so the loop still advances.
        if (c < 0) continue;
        const auto type = u_charType(c);
        if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC) || type == U_DECIMAL_DIGIT_NUMBER ||
            type == U_LETTER_NUMBER || type == U_OTHER_NUMBER) {
            return true;
        }
    }
    return false;
}

// run_whisper_cli takes the whole standard output as the transcript, so the options that suppress
// timestamps and other prints matter. Beam size and best-of are 1, in line with the greedy
// embedded route.
std::vector<std::string> whisper_cli_args(const std::string& model_path,
                                          const std::string& wav_path,
                                          const std::string& language) {
    return {"-m",
            model_path,
            "-f",
            wav_path,
            "-l",
            language,
            "--no-timestamps",
            "--no-prints",
            "--threads",
            "8",
            "--processors",
            "1",
            "--beam-size",
            "1",
            "--best-of",
            "1",
            "--temperature",
            "0.0",
            "--suppress-nst"};
}

Result<std::string> run_whisper_cli(const std::string& cli_path, const std::string& model_path,
                                    std::span<const float> samples, const std::string& language) {
    // The learner's voice goes to a folder only this user can read, under a name no other
    // program can guess or pre-create.
    auto folder = TRY(PrivateFolder::create("stt"));
    const auto wav = folder.path() / "voice_turn_stt.wav";
    TRY(write_wav_16k_mono(samples, wav));
    auto child = spawn_process(cli_path, whisper_cli_args(model_path, wav.string(), language),
                               SpawnOptions{StreamMode::Pipe, StreamMode::Pipe});
    if (!child) return fail("whisper-cli: " + child.error().text());
    // Both pipes are drained before the wait. A child blocked on a full pipe would never exit, and
    // waiting first could hang.
    ChildOutput output = child->read_output_all();
    auto status = child->wait();
    if (!status) return fail("whisper-cli: " + status.error().text());
    if (*status != 0) {
        return fail(
            fmt::format("whisper-cli failed ({}): {}", *status, lossy_tail(output.err, 500)));
    }
    // Invalid UTF-8 is made valid here, whereas the embedded route reports it as an error.
    return trim_unicode(to_valid_utf8(output.out));
}

// ---- Long recordings

WhisperOptions new_whisper_options(std::string language, std::optional<std::uint64_t> offset_ms) {
    WhisperOptions o;
    o.offset_ms = offset_ms;
    o.language = std::move(language);
    o.n_threads = 8;
    o.beam_size = 2;
    return o;
}

WhisperOptions new_vad_whisper_options(std::string language, std::string vad_model_path) {
    WhisperOptions o;
    // The limit applies to the audio after compaction: up to 90 s of joined speech, which may span
    // far more of the recording.
    o.duration_ms = 90'000;
    o.language = std::move(language);
    o.vad_model_path = std::move(vad_model_path);
    o.n_threads = 8;
    o.beam_size = 5;
    return o;
}

Result<std::vector<float>> read_wav_16k_mono(const std::filesystem::path& path) {
    auto wav = read_wav_mono(path);
    if (!wav) return fail(fmt::format("Open {}: {}", path.string(), wav.error().text()));
    if (wav->sample_rate != 16000 || wav->channels != 1) {
        return fail(fmt::format("Expected 16 kHz mono WAV, got {} Hz × {} ch", wav->sample_rate,
                                wav->channels));
    }
    // Only integer samples have their width checked here; floating-point files go through.
    if (!wav->floating && wav->bits != 16) {
        return fail(fmt::format("Unsupported WAV sample format: Int {}-bit", wav->bits));
    }
    // A member is not moved implicitly on return, so without std::move the whole recording would
    // be copied.
    return std::move(wav->samples);
}

Result<std::shared_ptr<WhisperModel>> load_whisper_context(WhisperEngine& engine,
                                                           const std::string& model_path) {
    auto ctx = engine.load_model(model_path, WhisperContextOptions{true, true, 0});
    if (!ctx) return fail(fmt::format("Load whisper model {}: {}", model_path, ctx.error().text()));
    return ctx;
}

Result<LoadedAudio> load_wav_and_whisper(WhisperEngine& engine,
                                         const std::filesystem::path& wav_path,
                                         const std::string& model_path) {
    // The WAV is read before the model is loaded, so an unusable file fails without that cost.
    // Every read failure deletes it, a wrong rate or sample format included; a failed deletion is
    // ignored and the read error is what the caller sees. A model that fails to load leaves the
    // WAV in place.
    auto samples = read_wav_16k_mono(wav_path);
    if (!samples) {
        std::error_code ec;
        std::filesystem::remove(wav_path, ec);
        return std::unexpected(samples.error());
    }
    LoadedAudio out;
    out.context = TRY(load_whisper_context(engine, model_path));
    out.samples = std::move(*samples);
    return out;
}

// Runs in order: optional compaction, decoding setup, the run itself, collection of non-empty
// segments, and remapping of their times if the audio was compacted.
WhisperRunResult<std::vector<WhisperSegment>> run_embedded_whisper(
    WhisperEngine& engine, WhisperModel& context, std::span<const float> samples,
    const WhisperOptions& options, const std::atomic<bool>& cancel,
    const SegmentCallback& on_segment) {
    auto error = [](std::string text) {
        return std::unexpected(WhisperRunError{false, std::move(text)});
    };
    // A flag that is already set ends the call before any model work. The voice-activity pass
    // below is not given the flag.
    if (cancel.load()) return std::unexpected(WhisperRunError{true, {}});

    std::optional<CompactedAudio> compacted;
    if (options.vad_model_path) {
        auto vad = engine.load_vad(*options.vad_model_path, VadContextOptions{4, false, 0});
        if (!vad) {
            return error(
                fmt::format("Load VAD model {}: {}", *options.vad_model_path, vad.error().text()));
        }
        auto detected = (*vad)->detect(samples, VadDetectParams{});
        if (!detected) return error("VAD: " + detected.error().text());
        std::vector<SpeechSpanCs> spans;
        spans.reserve(detected->size());
        for (const auto& s : *detected) {
            // Detected times are in hundredths of a second and lose their fraction: 123.9 becomes
            // 123.
            spans.push_back({static_cast<std::int64_t>(std::trunc(s.start)),
                             static_cast<std::int64_t>(std::trunc(s.end))});
        }
        compacted = compact_speech(samples, spans);
        // No speech found is a success with no segments, not an error.
        if (compacted->samples.empty()) return std::vector<WhisperSegment>{};
        // From here on the span views `compacted`, which must outlive the decoding. Offset and
        // duration below therefore count on the joined timeline.
        samples = compacted->samples;
    }

    auto state = context.create_state();
    if (!state) return error("Whisper create state: " + state.error().text());

    WhisperDecodeParams p;
    if (options.beam_size >= 2) {
        p.beam_search = true;
        p.beam_size = options.beam_size;
        p.patience = -1.0f;
    } else {
        p.beam_search = false;
        p.best_of = 1;
    }
    p.n_threads = options.n_threads;
    p.language = options.language;
    // Larger values would not fit the int parameters; the cap is about 24.8 days in milliseconds.
    constexpr std::uint64_t kCap = INT_MAX;
    if (options.offset_ms) p.offset_ms = static_cast<int>(std::min(*options.offset_ms, kCap));
    if (options.duration_ms) p.duration_ms = static_cast<int>(std::min(*options.duration_ms, kCap));
    p.translate = false;
    p.suppress_nst = true;
    // The two hooks have opposite senses: this one answers true to stop, the next answers true to
    // go on.
    p.abort = [&cancel] { return cancel.load(); };
    p.encoder_may_begin = [&cancel] { return !cancel.load(); };
    // After compaction the times available during the run would still be on the joined timeline,
    // since remapping happens only once the run is over.
    if (!options.vad_model_path && on_segment) {
        p.on_new_segments = [&on_segment](const WhisperState& s, int n_new) {
            const int n = s.n_segments();
            // The newest segments are the last n_new: with 7 in total and 2 new, indexes 5 and 6
            // are reported. The max keeps the index from going negative.
            for (int i = std::max(0, n - n_new); i < n; ++i) {
                const std::string_view raw = s.segment_text(i);
                // Invalid text is merely skipped in this live report; the collection after the run
                // turns it into an error.
                if (!is_valid_utf8(raw)) continue;
                std::string text = trim_unicode(raw);
                if (text.empty()) continue;
                on_segment(text, static_cast<double>(s.segment_t0(i)) * 0.01,
                           static_cast<double>(s.segment_t1(i)) * 0.01);
            }
        };
    }
    auto ran = context.full(**state, p, samples);
    // Must come before the result is examined: an aborted run could otherwise be reported as an
    // inference error. It also discards a run that finished just as the flag was set.
    if (cancel.load()) return std::unexpected(WhisperRunError{true, {}});
    if (!ran) return error("Whisper inference: " + ran.error().text());

    std::vector<WhisperSegment> out;
    const int n = (*state)->n_segments();
    for (int i = 0; i < n; ++i) {
        auto text = segment_text(**state, i);
        if (!text) return error("Whisper segment text: " + text.error().text());
        std::string trimmed = trim_unicode(*text);
        if (trimmed.empty()) continue;
        // Segment times are in hundredths of a second, so 250 becomes 2.5 s.
        out.push_back({std::move(trimmed), static_cast<double>((*state)->segment_t0(i)) * 0.01,
                       static_cast<double>((*state)->segment_t1(i)) * 0.01});
    }
    if (compacted) {
        for (auto& s : out) {
            // Back to whole hundredths for the anchor lookup. Rounding is needed because a product
            // such as 0.29 × 100 can land just below 29, and truncation would give 28.
            s.start = static_cast<double>(
                          remap_vad_time(round_half_away(s.start * 100.0), compacted->anchors)) *
                      0.01;
            s.end = static_cast<double>(
                        remap_vad_time(round_half_away(s.end * 100.0), compacted->anchors)) *
                    0.01;
        }
    }
    return out;
}

std::optional<double> first_speech_onset(WhisperEngine& engine, WhisperModel& context,
                                         std::span<const float> samples,
                                         const std::string& vad_model_path,
                                         const std::string& language,
                                         const std::atomic<bool>& cancel) {
    auto segments =
        run_embedded_whisper(engine, context, samples,
                             new_vad_whisper_options(language, vad_model_path), cancel, nullptr);
    if (!segments || segments->empty()) return std::nullopt;
    // Already on the original recording's timeline, because the run has mapped its times back.
    return segments->front().start;
}

// Example with 10 s of audio and spans 100–200 and 500–600. The first copies samples 16,000 to
// 33,600 and anchors 0→100 and 110→200; the gap adds 110→200 and 120→500; the second adds 120→500
// and 220→600. The result is 35,200 samples, or 2.2 s.
CompactedAudio compact_speech(std::span<const float> samples, std::span<const SpeechSpanCs> spans) {
    CompactedAudio out;
    const auto n = static_cast<std::int64_t>(samples.size());
    if (n == 0) return out;
    // Samples written so far; it must grow in step with out.samples, or later anchors would drift
    // from the audio.
    std::int64_t pos = 0;
    for (std::size_t i = 0; i < spans.size(); ++i) {
        const bool last = i + 1 == spans.size();
        const SpeechSpanCs& span = spans[i];
        std::int64_t s = std::max<std::int64_t>(span.start * kSamplesPerCs, 0);
        const std::int64_t e = std::max<std::int64_t>(span.end * kSamplesPerCs, 0);
        // The trailing context gets no source time of its own: the end anchor pairs the copied
        // end, context included, with span.end.
        std::int64_t e2 = last ? e : e + kGapSamples;
        e2 = std::min(e2, n - 1);
        // Drops spans that are empty, reversed or start beyond the buffer. For the rest, s and
        // count stay inside it.
        if (e2 <= s) continue;
        s = std::min(s, n - 1);
        const std::int64_t count = e2 - s;
        const std::int64_t a0 = round_half_up_div(pos, kSamplesPerCs);
        const std::int64_t a1 = round_half_up_div(pos + count, kSamplesPerCs);
        out.anchors.emplace_back(a0, span.start);
        out.anchors.emplace_back(a1, span.end);
        const std::int64_t d = a1 - a0;
        if (d > 100) {
            // Stretches longer than 1 s get extra anchors every 20 hundredths. In the example d is
            // 110, so k runs from 1 to 4 and the first is 20→118 (100 + 2000 / 110, rounded down).
            for (std::int64_t k = 1; k <= d / 20 - 1; ++k) {
                out.anchors.emplace_back(a0 + 20 * k,
                                         span.start + (20 * k * (span.end - span.start)) / d);
            }
        }
        out.samples.insert(out.samples.end(), samples.begin() + s, samples.begin() + s + count);
        pos += count;
        if (!last) {
            out.anchors.emplace_back(round_half_up_div(pos, kSamplesPerCs), span.end);
            out.anchors.emplace_back(round_half_up_div(pos + kGapSamples, kSamplesPerCs),
                                     spans[i + 1].start);
            out.samples.insert(out.samples.end(), static_cast<std::size_t>(kGapSamples), 0.0f);
            pos += kGapSamples;
        }
    }
    // The extra anchors were appended after their span's end anchor, so the list is out of order
    // until now, and remap_vad_time's binary search needs it sorted. Stability keeps entries with
    // equal times in insertion order.
    std::stable_sort(out.anchors.begin(), out.anchors.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    return out;
}

std::int64_t remap_vad_time(std::int64_t t, const TimeAnchors& anchors) {
    if (anchors.empty()) return t;
    if (t <= anchors.front().first) return anchors.front().second;
    if (t >= anchors.back().first) return anchors.back().second;
    // The two range checks above leave t strictly between the first and last anchors, so the
    // search finds an entry and `it - 1` exists. Among equal times it gives the earliest.
    auto it = std::lower_bound(anchors.begin(), anchors.end(), t,
                               [](const auto& a, std::int64_t v) { return a.first < v; });
    if (it->first == t) return it->second;
    const auto& prev = *(it - 1);
    if (it->first == prev.first) return prev.second;
    const std::int64_t a = prev.first;
    const std::int64_t b = it->first;
    const std::int64_t A = prev.second;
    const std::int64_t B = it->second;
    // Linear between neighbours, in integer arithmetic. With anchors 110→200 and 120→500, t = 115
    // gives 200 + 300 × 5 / 10 = 350, so a time inside inserted silence lands within the pause
    // that was cut out.
    return A + ((B - A) * (t - a)) / (b - a);
}

}  // namespace vellumora::speech

/*
 * Records one dictation from the default microphone and answers with its text. The audio callback
 * mixes each block to mono and puts it in a bounded ChunkQueue; the capture loop on the blocking
 * pool takes the blocks out, brings them to 16 kHz and gathers them for the recogniser.
 * VoiceInputState links the calls: `running` admits one dictation at a time, and `stop_request`
 * carries the number of the session that should end. Turning an audio file into WAV bytes is a
 * separate path that shares none of this state.
 */
#include "speech/voice_input.hpp"

#include <chrono>
#include <utility>

#include <fmt/format.h>

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "app/blocking.hpp"
#include "core/logging.hpp"
#include "core/text.hpp"
#include "language/content_lang.hpp"
#include "media/ffmpeg.hpp"
#include "media/text.hpp"
#include "speech/capture_audio.hpp"
#include "speech/stt.hpp"
#include "speech/subtitle_gen.hpp"
#include "speech/whisper_models.hpp"

namespace vellumora::speech {
namespace {

// Limits how long the capture loop waits before it looks at the stop request again, even when the
// device delivers nothing.
constexpr auto kPollWait = std::chrono::milliseconds(100);

// Clears the running flag when the dictation that set it answers.
struct Running {
    VoiceInputState& state;
    ~Running() { state.running.store(false); }
};

}  // namespace

Result<void> validate_voice_session(std::uint64_t session_id) {
    // The capture loop ends when the stop request equals its session number, so a session numbered
    // 0 would end at once whenever that field held 0.
    if (session_id == 0) return fail("Invalid voice input session id");
    return {};
}

bool ChunkQueue::try_push(std::vector<float> chunk) {
    {
        // Held only for the push or the pop of one chunk; waiting for room never happens.
        std::scoped_lock guard(lock);
        // A full or closed queue refuses the chunk, which is then lost; the caller is not made to
        // wait.
        if (closed || chunks.size() >= capacity) return false;
        chunks.push_back(std::move(chunk));
    }
    // Signalled after the lock is released, so the woken reader can take it straight away.
    ready.notify_one();
    return true;
}

ChunkQueue::Pop ChunkQueue::pop_for(std::chrono::milliseconds wait, std::vector<float>& out) {
    std::unique_lock guard(lock);
    // The predicate is checked again after each wake-up, so a spurious one does not end the wait
    // early.
    ready.wait_for(guard, wait, [&] { return !chunks.empty() || closed; });
    // Looked at before `closed`, so chunks queued ahead of the close are still handed out. On
    // Timeout and Closed `out` is left as it was.
    if (!chunks.empty()) {
        out = std::move(chunks.front());
        chunks.pop_front();
        return Pop::Chunk;
    }
    return closed ? Pop::Closed : Pop::Timeout;
}

std::vector<std::vector<float>> ChunkQueue::drain() {
    std::scoped_lock guard(lock);
    std::vector<std::vector<float>> out(std::make_move_iterator(chunks.begin()),
                                        std::make_move_iterator(chunks.end()));
    // The moved-from vectors still occupy the queue until this removes them and frees its
    // capacity.
    chunks.clear();
    return out;
}

void ChunkQueue::close() {
    {
        std::scoped_lock guard(lock);
        // Set under the lock so that a reader between its check and its wait cannot miss the
        // change. Chunks already queued are kept.
        closed = true;
    }
    ready.notify_all();
}

std::vector<float> mix_to_mono(std::span<const float> interleaved, std::uint16_t channels) {
    // Also catches 0 channels, which would otherwise divide by zero below and leave the loop
    // without a step.
    if (channels <= 1) return {interleaved.begin(), interleaved.end()};
    std::vector<float> out;
    out.reserve((interleaved.size() + channels - 1) / channels);
    for (std::size_t at = 0; at < interleaved.size(); at += channels) {
        float sum = 0;
        // An incomplete last frame is still divided by the full channel count, as if the missing
        // samples were silent: stereo {0.25, 0.75, 1.0} gives {0.5, 0.5}.
        const std::size_t end = std::min(interleaved.size(), at + channels);
        for (std::size_t i = at; i < end; ++i) sum += interleaved[i];
        out.push_back(sum / static_cast<float>(channels));
    }
    return out;
}

Result<std::vector<float>> capture_voice_input(platform::AudioInput& input, VoiceInputState& state,
                                               std::uint64_t session_id) {
    if (!input.has_default_device()) return fail("No audio input device");
    auto config = input.default_config();
    if (!config) return fail("Input config: " + config.error().text());
    const std::uint16_t channels = config->channels;
    const std::uint32_t rate = config->sample_rate;

    // Shared with the callback, which holds its own reference, so the queue exists for as long as
    // the callback does.
    auto queue = std::make_shared<ChunkQueue>();
    auto stream = input.build_stream(
        *config,
        [queue, channels](std::span<const float> interleaved) {
            // The result is ignored on purpose: when the reader falls behind, a block is dropped
            // and the audio thread is not held up.
            queue->try_push(mix_to_mono(interleaved, channels));
        },
        [](const std::string& text) { logging::diag("[voice-input] " + text); });
    if (!stream) return fail("Build input stream: " + stream.error().text());
    if (auto started = (*stream)->start(); !started) {
        return fail("Start recording: " + started.error().text());
    }

    std::vector<float> buffer;
    std::vector<float> chunk;
    // Compared by number, so a stop meant for another session does not end this one. The length is
    // tested before each chunk and counts 16 kHz samples, so the last chunk and the drained rest
    // can take the buffer past the limit.
    while (state.stop_request.load() != session_id && buffer.size() <= kVoiceMaxSamples) {
        const auto got = queue->pop_for(kPollWait, chunk);
        if (got == ChunkQueue::Pop::Closed) break;
        if (got == ChunkQueue::Pop::Chunk) {
            const auto resampled = resample_capture_16k(chunk, rate, 16000);
            buffer.insert(buffer.end(), resampled.begin(), resampled.end());
        }
    }
    (*stream)->stop();
    // Drained after the stop, so that blocks queued since the last pop, the end of what was said,
    // are not lost.
    for (auto& rest : queue->drain()) {
        const auto resampled = resample_capture_16k(rest, rate, 16000);
        buffer.insert(buffer.end(), resampled.begin(), resampled.end());
    }
    return buffer;
}

void stop_voice_input(std::uint64_t session_id, VoiceInputState& state) {
    // Leaves just a mark and does not wait: the capture loop finds it on its next pass, and the
    // text is answered by the voice_input_start call that is still running.
    state.stop_request.exchange(session_id);
}

std::string study_language_or_en(App& app) {
    return language::target_language(app.state<AppState>().db);
}

// In order: the session number checked; the running flag taken in one exchange (a second press
// is refused and leaves the first dictation alone); the recording made on the blocking pool;
// under 0.2 s the empty text without touching the models; then the model for the learner's
// language, the cached backend (built on the blocking pool and cached when the slot holds none
// for that model) and the recognition on the blocking pool. The flag is cleared on every way out.
Result<std::string> voice_input_start(App& app, std::uint64_t session_id) {
    TRY(validate_voice_session(session_id));
    auto& state = app.state<VoiceInputState>();
    if (state.running.exchange(true)) return fail("Voice input already running");
    // Built after the exchange has succeeded. Were it built earlier, a refused second call would
    // clear the flag of the dictation still in progress.
    Running running{state};

    auto& input = app.state<platform::AudioInput>();
    Result<std::vector<float>> captured = fail("no recording");
    // The capture waits for as long as the learner speaks, hence the pool. The lambda uses locals
    // by reference, which holds because they are read after run_blocking returns.
    if (auto ran = run_blocking(app.runtime(),
                                [&] { captured = capture_voice_input(input, state, session_id); });
        !ran) {
        return fail("Recording task: " + ran.error().text());
    }
    if (!captured) return std::unexpected(captured.error());
    if (captured->size() < kVoiceMinSamples) return std::string();

    // Read after the recording, so a language changed while speaking applies to this dictation.
    const std::string lang = study_language_or_en(app);
    const std::string model = TRY(find_whisper_model(app.state<llm::ModelsFolder>(), lang));
    auto& stt = app.state<SttState>();
    // This share keeps the backend alive through the recognition, even if the cache slot is given
    // another model meanwhile.
    Result<std::shared_ptr<const SttBackend>> backend = fail("no backend");
    if (auto ran = run_blocking(app.runtime(), [&] { backend = cached_stt_backend(stt, model); });
        !ran) {
        return fail("STT init task: " + ran.error().text());
    }
    if (!backend) return std::unexpected(backend.error());
    Result<std::string> text = fail("no text");
    if (auto ran =
            run_blocking(app.runtime(), [&] { text = transcribe_pcm(**backend, *captured, lang); });
        !ran) {
        return fail("Transcribe task: " + ran.error().text());
    }
    // A recognition error is passed on unchanged, like a text.
    return text;
}

Result<std::string> transcode_to_wav_16k(const std::string& ffmpeg, const std::string& input) {
    if (!is_valid_utf8(input)) return fail("invalid input path");
    // Asks for mono 16-bit samples at 16 kHz. "pipe:1" sends the WAV to standard output, so the
    // whole file is returned in memory and no temporary file is needed.
    auto run = media::run_program(ffmpeg,
                                  {"-y", "-i", media::file_arg(input), "-ac", "1", "-ar", "16000",
                                   "-f", "wav", "-acodec", "pcm_s16le", "pipe:1"},
                                  kFfmpegTimeLimit);
    if (!run) return fail("ffmpeg spawn: " + run.error().text());
    // Output written before a failure is discarded; the caller gets ffmpeg's own message, repaired
    // to valid UTF-8.
    if (run->status != 0) return fail("ffmpeg transcode failed: " + to_valid_utf8(run->err));
    return std::move(run->out);
}

}  // namespace vellumora::speech

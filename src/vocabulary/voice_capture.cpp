/*
 * Turns one spoken utterance into text for a card. The steps run in order: record under a
 * watchdog, cut the recording down to its speech if the model file can be read, choose the
 * language, find a recogniser model for it, transcribe and trim. Recording, filtering and
 * transcription go through the context's runner, and each has two ways to fail: the task itself,
 * or the work inside it. The watchdog shares the request's atomic flags with the capture, which is
 * how it can end a recording that blocks another thread.
 */
#include "vocabulary/voice_capture.hpp"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "app/app.hpp"
#include "core/files.hpp"
#include "core/logging.hpp"
#include "core/text.hpp"
#include "llm/config.hpp"
#include "speech/diarization.hpp"
#include "speech/stt.hpp"
#include "speech/whisper_models.hpp"
#include "vocabulary/cards.hpp"
#include "vocabulary/vocab_card.hpp"

namespace vellumora::vocabulary {

namespace {

constexpr const char* kLogTarget = "vellumora_lib::vocabulary";
constexpr double kSampleRate = 16'000.0;

// Raises the capture's stop flag when the learner has not begun speaking within the limit, so a
// silent microphone is never held for ever.
class SpeechWatchdog {
  public:
    // The request is captured by copy, so the thread holds its own references to the shared flags.
    SpeechWatchdog(const CaptureRequest& request, std::chrono::milliseconds limit)
        : thread([this, request, limit] {
              std::unique_lock guard(lock);
              // The predicate is checked before waiting and after each wake-up, so a `finish` that
              // comes before the wait begins, or a spurious wake-up, is handled correctly. A true
              // result means the capture ended in time.
              if (cv.wait_for(guard, limit, [this] { return done; })) return;
              // Once speech has begun the limit no longer applies, and the utterance may run on
              // past it.
              if (request.speech_started->load()) return;
              fired = true;
              request.stop->store(true);
          }) {}
    ~SpeechWatchdog() { finish(); }
    SpeechWatchdog(const SpeechWatchdog&) = delete;
    SpeechWatchdog& operator=(const SpeechWatchdog&) = delete;

    // Ends the watch; true when it stopped the capture.
    bool finish() {
        {
            // `done` is changed under the lock; otherwise the notification could fall between the
            // thread's check and its sleep, and `finish` would then block until the limit ran out.
            std::scoped_lock guard(lock);
            done = true;
        }
        cv.notify_all();
        // `finish` runs a second time from the destructor, when the thread has already been
        // joined. Joining first also makes the read of `fired` below free of a race, though it is
        // a plain bool.
        if (thread.joinable()) thread.join();
        return fired;
    }

  private:
    std::mutex lock;
    std::condition_variable cv;
    bool done = false;
    bool fired = false;
    // Declared last so that the mutex, the condition variable and both flags are constructed
    // before the thread that uses them starts.
    std::thread thread;
};

}  // namespace

Result<std::vector<SpeechSegment>> SileroVoiceActivity::segments(const std::filesystem::path& model,
                                                                 std::span<const float> samples) {
    auto vad = speech::load_silero_vad(model);
    if (!vad) return fail(Error::wrap("VAD init", vad.error()));
    auto spans = speech::silero_vad_probabilities(*vad, samples);
    if (!spans) return fail(Error::wrap("VAD detect", spans.error()));
    std::vector<SpeechSegment> out;
    out.reserve(spans->size());
    for (const auto& s : *spans) out.push_back({s.start, s.end});
    return out;
}

Result<std::vector<float>> speech_samples(std::span<const float> samples,
                                          const std::vector<SpeechSegment>& segments) {
    std::vector<float> out;
    for (const auto& seg : segments) {
        // A segment from 0.5 s to 1.25 s covers samples 8,000 up to but not including 20,000.
        // Negative times are raised to 0 before the cast, because converting a negative double to
        // an unsigned type is undefined.
        const auto first =
            static_cast<std::size_t>(std::max(0.0, static_cast<double>(seg.start) * kSampleRate));
        auto end =
            static_cast<std::size_t>(std::max(0.0, static_cast<double>(seg.end) * kSampleRate));
        end = std::min(end, samples.size());
        // Only `end` is limited to the recording; a segment that starts beyond it has `first` at
        // or past `end` and is dropped here, before any iterator is formed.
        if (first >= end) continue;
        out.insert(out.end(), samples.begin() + static_cast<std::ptrdiff_t>(first),
                   samples.begin() + static_cast<std::ptrdiff_t>(end));
    }
    // Covers both an empty segment list and one whose segments all came out empty.
    if (out.empty()) return fail(kNoSpeech);
    return out;
}

Result<std::vector<float>> isolate_speech(VoiceActivity& vad, const std::filesystem::path& model,
                                          std::span<const float> samples) {
    const auto segments = TRY(vad.segments(model, samples));
    return speech_samples(samples, segments);
}

Result<std::filesystem::path> WhisperSpeechRecognizer::find_model(const std::string& lang) {
    return std::filesystem::path(
        TRY(speech::find_whisper_model(app.state<llm::ModelsFolder>(), lang)));
}

Result<std::string> WhisperSpeechRecognizer::transcribe(const std::filesystem::path& model,
                                                        std::span<const float> samples,
                                                        const std::string& lang) {
    auto backend = TRY(speech::cached_stt_backend(app.state<speech::SttState>(), model.string()));
    return speech::transcribe_pcm(*backend, samples, lang);
}

Result<VoiceCapture> capture_card_voice(const VoiceCaptureContext& ctx, std::string_view card_id) {
    CaptureRequest request;
    request.stop = std::make_shared<std::atomic<bool>>(false);
    request.finish = std::make_shared<std::atomic<bool>>(false);
    request.speech_started = std::make_shared<std::atomic<bool>>(false);
    request.silence_frames = kCaptureSilenceFrames;

    // A placeholder that the task overwrites. `ran` reports whether the task could be run,
    // `recorded` what the capture itself answered. The lambda writes to this local by reference,
    // so `run` must not return before the lambda has ended.
    Result<std::vector<float>> recorded = fail("");
    bool gave_up = false;
    {
        // The limit counts from here, so any delay before the runner starts the capture is part of
        // it.
        SpeechWatchdog watchdog(request, ctx.no_speech_limit);
        auto ran = ctx.run([&] { recorded = ctx.capture.capture_utterance(request); });
        gave_up = watchdog.finish();
        if (!ran) return fail("Record task: " + ran.error().text());
    }
    if (!recorded) {
        // The capture reports a raised stop flag as an abort; when the watchdog raised it, the
        // learner gets the no-speech text instead. A recording that succeeded despite the flag is
        // still used.
        if (gave_up) return fail(kNoSpeech);
        return fail(recorded.error());
    }

    std::vector<float> samples = std::move(*recorded);
    bool vad_applied = false;
    if (metadata_readable(ctx.vad_model)) {
        Result<std::vector<float>> speech = fail("");
        if (auto ran = ctx.run([&] { speech = isolate_speech(ctx.vad, ctx.vad_model, samples); });
            !ran) {
            return fail("VAD task: " + ran.error().text());
        }
        // Only an unreadable model file leads to raw audio. A failing model, or a recording
        // without speech, ends the call here.
        samples = TRY(std::move(speech));
        vad_applied = true;
    } else {
        logging::warn(kLogTarget,
                      "vocab_capture_voice: {} is missing, transcribing RAW audio without speech "
                      "filtering — download silero_vad.onnx to restore it",
                      ctx.vad_model.string());
    }

    std::string lang;
    // Any failure to read the card, not just a missing one, falls back to the target language, so
    // the recording is not lost over it.
    if (auto card = get_vocab_card(ctx.pool, card_id)) {
        lang = card_language(ctx.pool, card->lang, card->media_id);
    } else {
        lang = target_language(ctx.pool);
    }
    const auto model = TRY(ctx.recognizer.find_model(lang));
    Result<std::string> text = fail("");
    if (auto ran = ctx.run([&] { text = ctx.recognizer.transcribe(model, samples, lang); }); !ran) {
        return fail("Transcribe task: " + ran.error().text());
    }
    std::string transcript = trim_unicode(TRY(std::move(text)));
    // Tested after trimming, so a transcript of nothing but whitespace counts as empty.
    if (transcript.empty()) return fail(kEmptyTranscript);
    return VoiceCapture{std::move(transcript), vad_applied};
}

}  // namespace vellumora::vocabulary

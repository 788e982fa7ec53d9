/*
 * Turns one recording into voice prints. The audio is read as mono and brought to 16 kHz,
 * voice-activity detection finds the speech, the spans are cut into windows, and each window gives
 * one print. Resampling must come first, because detection, window positions and prints all count
 * samples at that rate.
 */
#include "speech/enrollment.hpp"

#include <algorithm>
#include <cstddef>

#include "core/logging.hpp"
#include "speech/audio_features.hpp"

namespace vellumora::speech {
namespace {

constexpr float kMinWindowSecs = 1.0f;
constexpr float kWindowSecs = 5.0f;
constexpr float kWindowStep = 2.5f;
constexpr float kEndMargin = 0.1f;
constexpr std::uint32_t kRate = 16000;
constexpr std::size_t kEmptyWindowSamples = 160;

// The fraction is cut off. Negative times and NaN give 0, as casting them to an unsigned type is
// undefined.
std::size_t sample_index(float secs) {
    const double at = static_cast<double>(secs) * kRate;
    return at > 0 ? static_cast<std::size_t>(at) : 0;
}

}  // namespace

std::vector<SpeechSpan> enrollment_windows(std::span<const SpeechSpan> spans) {
    std::vector<SpeechSpan> windows;
    for (const auto& span : spans) {
        const float s = span.start;
        const float e = span.end;
        if (e - s < kMinWindowSecs) continue;
        if (e - s <= kWindowSecs) {
            windows.push_back(span);
            continue;
        }
        // A span of 0 to 8 s gives 0–5, 2.5–7.5 and 5–8; the start at 7.5 leaves only 0.5 s and is
        // skipped, and 10 ends the loop.
        for (int k = 0;; ++k) {
            const float w = s + static_cast<float>(k) * kWindowStep;
            if (!(w < e - kEndMargin)) break;
            const float b = std::min(w + kWindowSecs, e);
            if (b - w < kMinWindowSecs) continue;
            windows.push_back({w, b});
        }
    }
    return windows;
}

Result<Enrollment> enroll_voice(DiarizationModels& models, const std::filesystem::path& wav_path) {
    auto audio = read_wav_mono(wav_path);
    if (!audio) return fail(Error::wrap("Failed to read enrollment audio", audio.error()));
    std::vector<float> samples = std::move(audio->samples);
    if (audio->sample_rate != kRate) samples = resample_linear(samples, audio->sample_rate, kRate);

    auto spans = silero_vad_probabilities(models.vad, samples);
    if (!spans) return fail(Error::wrap("VAD failed", spans.error()));
    if (spans->empty()) return fail("No speech detected in enrollment audio");

    Enrollment result;
    for (const auto& span : *spans) {
        result.speech_seconds += static_cast<double>(span.end) - static_cast<double>(span.start);
    }
    // Spans under a second leave no window, so the result can hold speech seconds but no prints.
    for (const auto& window : enrollment_windows(*spans)) {
        const std::size_t i = sample_index(window.start);
        // The last detection frame is zero-filled, so a span can end past the audio: 16100 samples
        // make 32 frames, or 1.024 s, which is index 16384 and is cut to 16100.
        const std::size_t k = std::min(sample_index(window.end), samples.size());
        static const std::vector<float> kSilence(kEmptyWindowSamples, 0.0f);
        const std::span<const float> piece = i < k
                                                 ? std::span<const float>(samples).subspan(i, k - i)
                                                 : std::span<const float>(kSilence);
        result.prints.push_back(TRY(ecapa_embedding(models.ecapa, piece)));
    }
    logging::info("speech", "Enrollment: {} VAD segs \xE2\x86\x92 {} embeddings, {:.1f}s speech",
                  spans->size(), result.prints.size(), result.speech_seconds);
    return result;
}

}  // namespace vellumora::speech

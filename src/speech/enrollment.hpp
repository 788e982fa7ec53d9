#pragma once
// Voice enrolment: a recording of the learner becomes voice prints, one per window of speech.
// Blocking; run it on the blocking pool. The models belong to the caller for the call.

#include <filesystem>
#include <span>
#include <vector>

#include "core/result.hpp"
#include "speech/diarization.hpp"

namespace vellumora::speech {

struct Enrollment {
    std::vector<std::vector<float>> prints;  // in time order
    double speech_seconds = 0;               // the length of every span, overlaps counted twice
};

// The stretches of audio that get a voice print: a span shorter than 1 s gets none, one of up
// to 5 s gets one window over all of it, a longer one gets 5 s windows (cut at its end) every
// 2.5 s from its start while a window starts more than 0.1 s before its end, windows under 1 s
// skipped.
[[nodiscard]] std::vector<SpeechSpan> enrollment_windows(std::span<const SpeechSpan> spans);

// Reads the WAV at wav_path (resampled to 16 kHz when it has another rate), finds its speech and
// computes one voice print per window. Fails with "Failed to read enrollment audio" or "VAD
// failed" followed by the cause, "No speech detected in enrollment audio" when no span is found,
// or the speaker model's error. Spans all shorter than 1 s succeed with no prints.
[[nodiscard]] Result<Enrollment> enroll_voice(DiarizationModels& models,
                                              const std::filesystem::path& wav_path);

}  // namespace vellumora::speech

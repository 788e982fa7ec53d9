#pragma once
// Two small models on 16 kHz mono audio: Silero voice-activity detection, which finds where
// someone speaks, and an ECAPA-TDNN speaker model, which turns a stretch of speech into a voice
// print of unit length; and the models folder where the user places both files (the program does
// not download them).
//
// Models are loaded per use and owned by one caller at a time; every operation blocks, so callers
// run them on the blocking pool.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "inference/onnx_session.hpp"

namespace vellumora::speech {

inline constexpr std::size_t kVadFrameSamples = 512;  // 32 ms at 16 kHz
inline constexpr std::size_t kVadContextSamples = 64;
inline constexpr float kVadFrameSecs = 0.032f;
inline constexpr float kSpeechProbability = 0.75f;
inline constexpr std::size_t kVoicePrintSize = 192;

// Where someone speaks, in seconds.
struct SpeechSpan {
    float start = 0;
    float end = 0;
};

// A Silero session. It keeps no state between calls: each call starts from a zero state.
struct SileroVad {
    std::unique_ptr<inference::OnnxSession> session;
};

struct EcapaModel {
    std::unique_ptr<inference::OnnxSession> session;
    std::string input_name;   // the model's first input
    std::string output_name;  // its first output
    // The input is "feats": features go in as [1, frames, 80] rather than [1, 80, frames].
    bool time_first = false;
};

// Loads "silero_vad.onnx" (one thread). A runtime that is unavailable fails with its own text;
// any other failure is "Failed to load Silero VAD model. Ensure silero_vad.onnx is present."
// followed by the cause (the missing path, or the runtime's error).
[[nodiscard]] Result<SileroVad> load_silero_vad(const std::filesystem::path& path);

// ceil(n / 512): the last frame is filled up with zeros.
[[nodiscard]] constexpr std::size_t vad_frame_count(std::size_t samples) {
    return (samples + kVadFrameSamples - 1) / kVadFrameSamples;
}

// The speech probability of every frame, running the model once per frame with "input" [1, 576]
// (the previous frame's last 64 samples, zeros before the first, then the frame's 512), "state"
// [2, 1, 128] (zeros, then the model's second output) and "sr" [1] = 16000. Fails with the run's
// error, "VAD: failed to extract probability" (no value in the first output) or "VAD: failed to
// extract state" (the second output is missing or not 256 floats).
[[nodiscard]] Result<std::vector<float>> silero_frame_probabilities(SileroVad& vad,
                                                                    std::span<const float> samples);

// Speech spans from frame probabilities: a frame is speech at 0.75 or more; a run of speech ends
// at the fourth non-speech frame in a row and counts from six frames on; each span is padded by
// eight frames (0.256 s) on both sides within the audio, so neighbours may overlap.
[[nodiscard]] std::vector<SpeechSpan> speech_spans(std::span<const float> probabilities);

// silero_frame_probabilities, then speech_spans, in time order.
[[nodiscard]] Result<std::vector<SpeechSpan>> silero_vad_probabilities(
    SileroVad& vad, std::span<const float> samples);

// Loads "ecapa_tdnn.onnx" with the runtime's default settings. A runtime that is unavailable
// fails with its own text; otherwise "Failed to load ECAPA-TDNN model. Ensure ecapa_tdnn.onnx is
// present." followed by the cause, or the texts of ecapa_from_session.
[[nodiscard]] Result<EcapaModel> load_ecapa(const std::filesystem::path& path);
// Takes the names of a loaded speaker model; fails with "ECAPA-TDNN model has no inputs" or
// "ECAPA-TDNN model has no outputs".
[[nodiscard]] Result<EcapaModel> ecapa_from_session(
    std::unique_ptr<inference::OnnxSession> session);

// The voice print of 16 kHz samples: the model's output for their filter-bank features, divided
// by its Euclidean norm when that exceeds 1e-8. No samples give 192 zeros without a run. Fails
// with the run's error or "Failed to extract ECAPA-TDNN embedding".
[[nodiscard]] Result<std::vector<float>> ecapa_embedding(EcapaModel& model,
                                                         std::span<const float> samples);

// "{home}/.cache/vellumora/models" and the two files in it.
[[nodiscard]] std::filesystem::path models_cache_dir();
[[nodiscard]] std::filesystem::path silero_vad_model_path();
[[nodiscard]] std::filesystem::path ecapa_model_path();

struct DiarizationModels {
    SileroVad vad;
    EcapaModel ecapa;
};

// Both models from the models folder. A missing file fails, before anything is loaded, with four
// lines: "Silero VAD model not found at {path}." (or "ECAPA-TDNN model not found at {path}."),
// where to get the file, and where to place it. Then the loaders' errors as they are.
[[nodiscard]] Result<DiarizationModels> load_diarization_models();

}  // namespace vellumora::speech

/*
 * Runs two ONNX models over 16 kHz mono samples. For speech detection, the model scores 512-sample
 * frames one after another while its state and a short context pass from frame to frame, and the
 * scores are then folded into padded time spans. For voice prints, the samples become filter-bank
 * features, are laid out as the loaded model expects, and the output is scaled to unit length. The
 * loaders come first, since a model struct carries the session and the names its calls use.
 */
#include "speech/diarization.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include <fmt/format.h>

#include "core/logging.hpp"
#include "core/paths.hpp"
#include "speech/audio_features.hpp"

namespace vellumora::speech {
namespace {

constexpr std::size_t kStateValues = 2 * 1 * 128;
constexpr std::size_t kVadInputSamples = kVadContextSamples + kVadFrameSamples;
// Frames of padding on each side of a span, and the span rules in frames.
constexpr std::size_t kPadFrames = 8;
constexpr int kSilenceFramesBridged = 3;
constexpr std::size_t kMinRunFrames = 5;  // last - start must exceed 4

constexpr std::string_view kLoadVadText =
    "Failed to load Silero VAD model. Ensure silero_vad.onnx is present.";
constexpr std::string_view kLoadEcapaText =
    "Failed to load ECAPA-TDNN model. Ensure ecapa_tdnn.onnx is present.";
constexpr std::string_view kUnavailable = "Local inference is unavailable: ";

// An unavailable runtime is recognised only by how its message begins, so this prefix must match
// the wording of the inference layer; otherwise the loaders wrap that error in advice about a
// model file.
bool is_unavailable(const Error& e) { return e.text().starts_with(kUnavailable); }

float frame_time(std::size_t frame) {
    return static_cast<float>(static_cast<double>(frame) * static_cast<double>(kVadFrameSecs));
}

}  // namespace

Result<SileroVad> load_silero_vad(const std::filesystem::path& path) {
    auto builder = TRY(inference::session_builder());
    // A small model run frame after frame: one thread is the fastest and leaves the cores free.
    builder.intra_op_threads = 1;
    builder.inter_op_threads = 1;
    auto session = inference::onnx_session_from_file(builder, path);
    if (!session) {
        // Passed on unwrapped, because the hint to check the model file would mislead when the
        // runtime itself is what fails.
        if (is_unavailable(session.error())) return fail(session.error());
        return fail(Error::wrap(kLoadVadText, session.error()));
    }
    return SileroVad{std::move(*session)};
}

Result<std::vector<float>> silero_frame_probabilities(SileroVad& vad,
                                                      std::span<const float> samples) {
    const std::size_t frames = vad_frame_count(samples.size());
    std::vector<float> probabilities;
    probabilities.reserve(frames);
    if (frames == 0) return probabilities;

    const auto& outputs = vad.session->outputs();
    std::vector<std::string> names;
    // Outputs are taken by position, not by name: the first is the probability, the second the
    // next state. A model with a single output is turned down only inside the loop.
    for (std::size_t i = 0; i < std::min<std::size_t>(outputs.size(), 2); ++i) {
        names.push_back(outputs[i].name);
    }
    if (names.empty()) return fail("VAD: failed to extract probability");

    std::array<float, kVadInputSamples> input{};
    std::vector<float> state(kStateValues, 0.0f);
    static constexpr std::int64_t kInputShape[] = {1, static_cast<std::int64_t>(kVadInputSamples)};
    static constexpr std::int64_t kStateShape[] = {2, 1, 128};
    static constexpr std::int64_t kRateShape[] = {1};
    static constexpr std::int64_t kRate[] = {16000};
    std::vector<inference::OutputTensor> results;

    for (std::size_t f = 0; f < frames; ++f) {
        const std::size_t begin = f * kVadFrameSamples;
        // Short only for the last frame: 1000 samples make 2 frames, the second starts at 512 and
        // takes 488, leaving 24 values to fill with zeros.
        const std::size_t take = std::min(kVadFrameSamples, samples.size() - begin);
        std::copy_n(samples.begin() + static_cast<std::ptrdiff_t>(begin), take,
                    input.begin() + kVadContextSamples);
        // The buffer still holds the previous frame, so without this a short last frame would end
        // in old samples.
        std::fill(input.begin() + static_cast<std::ptrdiff_t>(kVadContextSamples + take),
                  input.end(), 0.0f);
        // Built anew for each frame, because the swap below changes which storage the state vector
        // owns.
        const inference::TensorView inputs[] = {
            inference::TensorView::f32("input", kInputShape, input),
            inference::TensorView::f32("state", kStateShape, state),
            inference::TensorView::i64("sr", kRateShape, kRate),
        };
        TRY(vad.session->run(inputs, names, results));
        if (results.empty() || results[0].type != inference::ElementType::Float32 ||
            results[0].f32.empty()) {
            return fail("VAD: failed to extract probability");
        }
        // The state goes back in under the fixed shape [2, 1, 128], so another size must stop here
        // rather than reach the next run.
        if (results.size() < 2 || results[1].type != inference::ElementType::Float32 ||
            results[1].f32.size() != kStateValues) {
            return fail("VAD: failed to extract state");
        }
        probabilities.push_back(results[0].f32[0]);
        state.swap(results[1].f32);
        // The next frame's context: the last 64 samples of this one (its zeros included).
        std::copy(input.end() - static_cast<std::ptrdiff_t>(kVadContextSamples), input.end(),
                  input.begin());
    }
    return probabilities;
}

std::vector<SpeechSpan> speech_spans(std::span<const float> p) {
    const std::size_t frames = p.size();
    std::vector<SpeechSpan> spans;
    bool in_run = false;
    std::size_t start = 0;
    int silence = 0;
    for (std::size_t j = 0; j < frames; ++j) {
        const bool speech = p[j] >= kSpeechProbability;
        if (!in_run) {
            if (speech) {
                in_run = true;
                start = j;
                silence = 0;
            }
            continue;
        }
        if (speech) {
            // Speech resets the count, so pauses of up to three frames (96 ms) stay inside one
            // run, however many there are.
            silence = 0;
            continue;
        }
        if (silence < kSilenceFramesBridged) {
            ++silence;
            continue;
        }
        // The 4 is kSilenceFramesBridged + 1, so the two change together. The result cannot fall
        // below start, since the run opened with a speech frame and at least four silent ones
        // followed.
        const std::size_t last = j - 4;  // frames j-3 .. j were silent
        if (last - start >= kMinRunFrames) {
            // Compared before subtracting, as start is unsigned. With speech in frames 20 to 29 of
            // a long input, the run closes at j = 33 with last = 29; padding gives frames 12 to
            // 37, a span of 0.384 s to 1.216 s.
            const std::size_t first = start >= kPadFrames ? start - kPadFrames : 0;
            const std::size_t end = std::min(last + kPadFrames, frames - 1) + 1;
            spans.push_back({frame_time(first), frame_time(end)});
        }
        in_run = false;
    }
    // Audio that ends inside a run never reaches the fourth silent frame, so the run is closed
    // here. Its end is that of the last frame, which can lie past the last sample because that
    // frame is zero-filled.
    if (in_run && frames - start >= kMinRunFrames) {
        const std::size_t first = start >= kPadFrames ? start - kPadFrames : 0;
        spans.push_back({frame_time(first), frame_time(frames)});
    }
    return spans;
}

Result<std::vector<SpeechSpan>> silero_vad_probabilities(SileroVad& vad,
                                                         std::span<const float> samples) {
    const auto probabilities = TRY(silero_frame_probabilities(vad, samples));
    return speech_spans(probabilities);
}

Result<EcapaModel> load_ecapa(const std::filesystem::path& path) {
    auto builder = TRY(inference::session_builder());
    auto session = inference::onnx_session_from_file(builder, path);
    if (!session) {
        if (is_unavailable(session.error())) return fail(session.error());
        return fail(Error::wrap(kLoadEcapaText, session.error()));
    }
    return ecapa_from_session(std::move(*session));
}

// Needs a non-null session. The names are read before the session is moved into the model, as the
// pointer is null afterwards.
Result<EcapaModel> ecapa_from_session(std::unique_ptr<inference::OnnxSession> session) {
    if (session->inputs().empty()) return fail("ECAPA-TDNN model has no inputs");
    if (session->outputs().empty()) return fail("ECAPA-TDNN model has no outputs");
    EcapaModel model;
    model.input_name = session->inputs()[0].name;
    model.output_name = session->outputs()[0].name;
    // The input's name alone decides the layout; the shape declared by the model is not consulted.
    model.time_first = model.input_name == "feats";
    model.session = std::move(session);
    logging::debug("speech", "ECAPA-TDNN: input={}, output={}, time_first={}", model.input_name,
                   model.output_name, model.time_first);
    return model;
}

Result<std::vector<float>> ecapa_embedding(EcapaModel& model, std::span<const float> samples) {
    if (samples.empty()) return std::vector<float>(kVoicePrintSize, 0.0f);
    const FeatureMatrix feats = fbank_features(samples);
    const auto frames = static_cast<std::int64_t>(feats.frames);
    const auto bands = static_cast<std::int64_t>(kMelBands);
    std::vector<float> laid_out;
    std::array<std::int64_t, 3> shape{};
    if (model.time_first) {
        laid_out.resize(feats.values.size());
        // The features are stored band by band, so a time-first model needs them transposed: band
        // 3 of frame 2 lands at 2 × 80 + 3 = 163.
        for (std::size_t t = 0; t < feats.frames; ++t) {
            for (std::size_t m = 0; m < kMelBands; ++m)
                laid_out[t * kMelBands + m] = feats.at(m, t);
        }
        shape = {1, frames, bands};
    } else {
        shape = {1, bands, frames};
    }
    const auto& values = model.time_first ? laid_out : feats.values;
    const inference::TensorView input = inference::TensorView::f32(model.input_name, shape, values);
    const std::string names[] = {model.output_name};
    std::vector<inference::OutputTensor> results;
    TRY(model.session->run(std::span(&input, 1), names, results));
    if (results.empty() || results[0].type != inference::ElementType::Float32) {
        return fail("Failed to extract ECAPA-TDNN embedding");
    }
    std::vector<float> print = std::move(results[0].f32);
    double sum = 0;
    for (float v : print) sum += static_cast<double>(v) * v;
    const double norm = std::sqrt(sum);
    // An output of (3, 4) has norm 5 and becomes (0.6, 0.8). At or below the threshold it is
    // returned unscaled, which avoids a division by zero for an all-zero output.
    if (norm > 1e-8) {
        for (float& v : print) v = static_cast<float>(v / norm);
    }
    return print;
}

// The errors for missing models spell this folder out as ~/.cache/vellumora/models/, so moving it
// means changing those texts too.
std::filesystem::path models_cache_dir() {
    return std::filesystem::path(home_dir()) / ".cache" / "vellumora" / "models";
}

std::filesystem::path silero_vad_model_path() { return models_cache_dir() / "silero_vad.onnx"; }

std::filesystem::path ecapa_model_path() { return models_cache_dir() / "ecapa_tdnn.onnx"; }

Result<DiarizationModels> load_diarization_models() {
    // With an error code, exists returns false instead of throwing, so a path that cannot be
    // checked is reported as not found.
    std::error_code ec;
    const auto vad_path = silero_vad_model_path();
    if (!std::filesystem::exists(vad_path, ec)) {
        return fail(
            fmt::format("Silero VAD model not found at {}.\n"
                        "Download silero_vad.onnx from:\n"
                        "https://github.com/snakers4/silero-vad/raw/master/src/silero_vad/data/"
                        "silero_vad.onnx\n"
                        "and place it in ~/.cache/vellumora/models/",
                        vad_path.string()));
    }
    const auto ecapa_path = ecapa_model_path();
    if (!std::filesystem::exists(ecapa_path, ec)) {
        return fail(
            fmt::format("ECAPA-TDNN model not found at {}.\n"
                        "Export ecapa_tdnn.onnx from:\n"
                        "https://github.com/wenet-e2e/wespeaker  (wespeaker ResNet/ECAPA ONNX)\n"
                        "and place it in ~/.cache/vellumora/models/",
                        ecapa_path.string()));
    }
    auto vad = TRY(load_silero_vad(vad_path));
    auto ecapa = TRY(load_ecapa(ecapa_path));
    return DiarizationModels{std::move(vad), std::move(ecapa)};
}

}  // namespace vellumora::speech

// Voice activity over ten minutes of 16 kHz audio (18,750 frames of 512 samples) with the real
// Silero model on one thread, side by side: the program's own path (framing, context, state and
// the session's tensor plumbing) and the bare runtime calls on the same frames with buffers made
// once. "x_realtime" is audio seconds per second of work (goal: at least 200); the difference of
// the two times is what our plumbing costs (goal: at most 10% over the bare calls).
//
// Needs the ONNX Runtime library and the model that scripts/fetch-npm-files puts in the build
// tree (build/libonnxruntime.so.1, build/test-models/silero_vad.onnx).

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/paths.hpp"
#include "inference/onnx_runtime.hpp"
#include "inference/ort_api.hpp"
#include "speech/diarization.hpp"

namespace {

using namespace vellumora;

constexpr double kAudioSecs = 600.0;

std::filesystem::path build_tree() {
    auto dir = executable_dir();
    return dir ? dir->parent_path() : std::filesystem::current_path();
}

std::filesystem::path silero_model() { return build_tree() / "test-models" / "silero_vad.onnx"; }

void use_build_tree_library() {
    ::setenv(inference::kOrtLibraryEnv, (build_tree() / inference::kOrtLibraryName).c_str(), 0);
}

// Ten minutes of a voice-like signal: tones that come and go over low noise.
const std::vector<float>& ten_minutes() {
    static const std::vector<float> samples = [] {
        std::vector<float> s(static_cast<std::size_t>(kAudioSecs * 16000));
        std::uint32_t noise = 1;
        for (std::size_t i = 0; i < s.size(); ++i) {
            noise = noise * 1664525u + 1013904223u;
            const double t = static_cast<double>(i) / 16000.0;
            const bool voiced = std::fmod(t, 3.0) < 1.5;
            const double voice =
                voiced ? 0.3 * std::sin(2 * M_PI * 180 * t) * std::sin(2 * M_PI * 3 * t) : 0.0;
            s[i] = static_cast<float>(voice +
                                      0.003 * (static_cast<double>(noise >> 8) / (1 << 24) - 0.5));
        }
        return s;
    }();
    return samples;
}

void report(benchmark::State& state) {
    state.counters["x_realtime"] = benchmark::Counter(
        kAudioSecs * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["frames"] = static_cast<double>(speech::vad_frame_count(ten_minutes().size()));
}

void BM_SileroTenMinutesOurPath(benchmark::State& state) {
    use_build_tree_library();
    auto vad = speech::load_silero_vad(silero_model());
    if (!vad) {
        state.SkipWithError(vad.error().text().c_str());
        return;
    }
    const auto& samples = ten_minutes();
    for (auto _ : state) {
        auto p = speech::silero_frame_probabilities(*vad, samples);
        if (!p) {
            state.SkipWithError(p.error().text().c_str());
            return;
        }
        benchmark::DoNotOptimize(p->data());
    }
    report(state);
}

void BM_SileroTenMinutesBareRun(benchmark::State& state) {
    use_build_tree_library();
    auto runtime = inference::local_inference();
    if (!runtime) {
        state.SkipWithError(runtime.error().text().c_str());
        return;
    }
    const inference::OrtTable& t = (*runtime)->api();
    inference::OrtSessionOptions* options = nullptr;
    inference::OrtSession* session = nullptr;
    if (!t.check(t.CreateSessionOptions(&options)) ||
        !t.check(t.SetIntraOpNumThreads(options, 1)) ||
        !t.check(t.SetInterOpNumThreads(options, 1)) ||
        !t.check(t.CreateSession(t.env, silero_model().c_str(), options, &session))) {
        state.SkipWithError("cannot make the bare session");
        return;
    }
    t.ReleaseSessionOptions(options);

    std::vector<float> input(576, 0.0f);
    std::vector<float> state_values(256, 0.0f);
    std::int64_t rate = 16000;
    const std::int64_t input_shape[] = {1, 576};
    const std::int64_t state_shape[] = {2, 1, 128};
    const std::int64_t rate_shape[] = {1};
    inference::OrtValue* values[3] = {};
    (void)t.check(t.CreateTensorWithDataAsOrtValue(t.cpu_memory, input.data(), input.size() * 4,
                                                   input_shape, 2, inference::kElementFloat,
                                                   &values[0]));
    (void)t.check(t.CreateTensorWithDataAsOrtValue(t.cpu_memory, state_values.data(),
                                                   state_values.size() * 4, state_shape, 3,
                                                   inference::kElementFloat, &values[1]));
    (void)t.check(t.CreateTensorWithDataAsOrtValue(t.cpu_memory, &rate, sizeof rate, rate_shape, 1,
                                                   inference::kElementInt64, &values[2]));
    // The output names as the model declares them.
    auto named = speech::load_silero_vad(silero_model());
    if (!named || named->session->outputs().size() < 2) {
        state.SkipWithError("cannot read the model's outputs");
        return;
    }
    const std::string prob_name = named->session->outputs()[0].name;
    const std::string state_name = named->session->outputs()[1].name;
    const char* in_names[] = {"input", "state", "sr"};
    const char* out_names[] = {prob_name.c_str(), state_name.c_str()};
    const auto& samples = ten_minutes();
    const std::size_t frames = speech::vad_frame_count(samples.size());
    std::vector<float> probabilities(frames);

    for (auto _ : state) {
        std::fill(input.begin(), input.end(), 0.0f);
        std::fill(state_values.begin(), state_values.end(), 0.0f);
        for (std::size_t f = 0; f < frames; ++f) {
            const std::size_t take = std::min<std::size_t>(512, samples.size() - f * 512);
            std::memcpy(input.data() + 64, samples.data() + f * 512, take * sizeof(float));
            inference::OrtValue* outputs[2] = {};
            if (!t.check(t.Run(session, nullptr, in_names, values, 3, out_names, 2, outputs))) {
                state.SkipWithError("run failed");
                return;
            }
            void* prob = nullptr;
            void* next = nullptr;
            (void)t.check(t.GetTensorMutableData(outputs[0], &prob));
            (void)t.check(t.GetTensorMutableData(outputs[1], &next));
            probabilities[f] = *static_cast<float*>(prob);
            std::memcpy(state_values.data(), next, state_values.size() * sizeof(float));
            std::memmove(input.data(), input.data() + 512, 64 * sizeof(float));
            t.ReleaseValue(outputs[0]);
            t.ReleaseValue(outputs[1]);
        }
        benchmark::DoNotOptimize(probabilities.data());
    }
    for (auto* v : values) t.ReleaseValue(v);
    t.ReleaseSession(session);
    report(state);
}

BENCHMARK(BM_SileroTenMinutesBareRun)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SileroTenMinutesOurPath)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

// Bringing a minute of 48 kHz capture to 16 kHz, beside a plain linear-interpolation loop over
// the same samples in the same run: the shared resampler should stay within 1.2× of the loop.

#include <cmath>
#include <cstddef>
#include <vector>

#include <benchmark/benchmark.h>

#include "speech/capture_audio.hpp"

namespace {

using namespace vellumora;

std::vector<float> minute_at_48k() {
    std::vector<float> x(48000 * 60);
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = std::sin(static_cast<float>(i) * 0.01f);
    return x;
}

void BM_ResampleCapture48To16(benchmark::State& st) {
    const auto x = minute_at_48k();
    for (auto _ : st) benchmark::DoNotOptimize(speech::resample_capture_16k(x, 48000, 16000));
}
BENCHMARK(BM_ResampleCapture48To16)->Unit(benchmark::kMillisecond);

void BM_PlainLinearLoop48To16(benchmark::State& st) {
    const auto x = minute_at_48k();
    for (auto _ : st) {
        std::vector<float> out(x.size() / 3);
        for (std::size_t i = 0; i < out.size(); ++i) {
            const double pos = static_cast<double>(i) * 3.0;
            const auto k = static_cast<std::size_t>(pos);
            const std::size_t k1 = k + 1 < x.size() ? k + 1 : x.size() - 1;
            const auto f = static_cast<float>(pos - static_cast<double>(k));
            out[i] = f * x[k1] + (1.0f - f) * x[k];
        }
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_PlainLinearLoop48To16)->Unit(benchmark::kMillisecond);

}  // namespace

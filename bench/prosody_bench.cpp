// The local shadow comparison of a 10 s take with a 10 s reference at 8 kHz (voiced stretches,
// outlines, both pitch contours and their likeness), beside a plain full dynamic time warping of
// the two contours (998 x 998 cells) as the yardstick: the whole comparison should cost at most
// about eight such warpings.

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include <benchmark/benchmark.h>

#include "floor.hpp"
#include "media/audio_analysis.hpp"
#include "prosody/shadow.hpp"

namespace {

using namespace vellumora;

// A voiced tone gliding from `from` to `to` Hz over `seconds`, at 8 kHz.
std::vector<float> glide(double seconds, double from, double to) {
    const std::size_t n = static_cast<std::size_t>(seconds * 8000);
    std::vector<float> out(n);
    double phase = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double f = from + (to - from) * static_cast<double>(i) / static_cast<double>(n);
        phase += 2 * M_PI * f / 8000.0;
        out[i] = static_cast<float>(0.5 * std::sin(phase));
    }
    return out;
}

const std::vector<float>& reference() {
    static const auto r = glide(10, 200, 300);
    return r;
}
const std::vector<float>& take() {
    static const auto t = glide(10, 180, 290);
    return t;
}

double dtw_seconds = 0;

void BM_FullDtwOfTheContours(benchmark::State& state) {
    const auto a = media::pitch_contour(reference()).semitones;
    const auto b = media::pitch_contour(take()).semitones;
    std::vector<float> prev(b.size() + 1), cur(b.size() + 1);
    dtw_seconds = bench::mean_seconds(state, [&] {
        constexpr float kInf = std::numeric_limits<float>::infinity();
        std::fill(prev.begin(), prev.end(), kInf);
        prev[0] = 0;
        for (std::size_t i = 1; i <= a.size(); ++i) {
            cur[0] = kInf;
            for (std::size_t j = 1; j <= b.size(); ++j) {
                const float d = std::abs(a[i - 1] - b[j - 1]);
                cur[j] = d + std::min({prev[j], cur[j - 1], prev[j - 1]});
            }
            std::swap(prev, cur);
        }
        benchmark::DoNotOptimize(prev.back());
    });
    state.counters["cells"] = static_cast<double>(a.size() * b.size());
}
BENCHMARK(BM_FullDtwOfTheContours)->Unit(benchmark::kMillisecond)->UseRealTime();

// A first take: both recordings measured.
void BM_ShadowCompare10s(benchmark::State& state) {
    const double seconds = bench::mean_seconds(state, [] {
        auto c = prosody::compare_shadow(reference(), take());
        benchmark::DoNotOptimize(c);
    });
    bench::report_floor(state, seconds, dtw_seconds);
}
BENCHMARK(BM_ShadowCompare10s)->Unit(benchmark::kMillisecond)->UseRealTime();

// A later take of the same line: the reference's measures were kept.
void BM_ShadowCompare10sReferenceKept(benchmark::State& state) {
    const auto kept = prosody::measure_shadow_side(reference());
    const double seconds = bench::mean_seconds(state, [&] {
        auto c = prosody::compare_shadow(kept, take());
        benchmark::DoNotOptimize(c);
    });
    bench::report_floor(state, seconds, dtw_seconds);
}
BENCHMARK(BM_ShadowCompare10sReferenceKept)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

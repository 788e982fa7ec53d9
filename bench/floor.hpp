#pragma once
// What the benchmarks that stand beside a floor share: the mean time of one pass of the loop, and
// the ratio to the floor's, printed as the counter x_floor. A floor benchmark is registered before
// the benchmark it measures, so its mean is known when that one runs; run alone, a benchmark
// prints no ratio.

#include <chrono>

#include <benchmark/benchmark.h>

namespace vellumora::bench {

// Runs `body` once per pass of the benchmark's loop; the mean seconds of one run.
template <class Body>
double mean_seconds(benchmark::State& state, Body&& body) {
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        body();
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    return state.iterations() > 0 ? total / static_cast<double>(state.iterations()) : 0;
}

// x_floor: `seconds` over the floor's `floor_seconds`, when the floor ran.
inline void report_floor(benchmark::State& state, double seconds, double floor_seconds) {
    if (floor_seconds > 0) state.counters["x_floor"] = seconds / floor_seconds;
}

}  // namespace vellumora::bench

// instant_shadow_frame with a block of 4,096 samples at 48 kHz, as the page sends it, beside the
// parsing of the same payload alone: the command should cost at most 1.3 times the parse.

#include <cmath>
#include <string>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "host/setup.hpp"
#include "practice/practice_state.hpp"

namespace {

using namespace vellumora;

std::string frame_payload() {
    nlohmann::json samples = nlohmann::json::array();
    for (int i = 0; i < 4096; ++i) samples.push_back(0.1 * std::sin(i * 0.05));
    return nlohmann::json{{"samples", samples}, {"sampleRate", 48000}}.dump();
}

void BM_InstantShadowFramePayloadParse(benchmark::State& st) {
    const std::string text = frame_payload();
    for (auto _ : st) {
        auto payload = nlohmann::json::parse(text);
        benchmark::DoNotOptimize(payload);
    }
}
BENCHMARK(BM_InstantShadowFramePayloadParse);

void BM_InstantShadowFrame(benchmark::State& st) {
    const std::string text = frame_payload();
    host::Host host;
    auto state = practice::new_instant_shadow_state();
    host.app().states().manage(state);
    auto& shadow = *state;
    shadow.active->store(true);  // a session without its worker: the blocks only pile up
    for (auto _ : st) {
        bool done = false;
        Invocation inv{"instant_shadow_frame", nlohmann::json::parse(text), &host.app(),
                       Responder([&](Outcome) { done = true; })};
        host.dispatcher().dispatch(std::move(inv));
        benchmark::DoNotOptimize(done);
        // Rarely, so the clearing adds little to the time measured.
        std::scoped_lock guard(shadow.frames->lock);
        if (shadow.frames->samples.size() > 1'000'000) shadow.frames->samples.clear();
    }
    shadow.active->store(false);
}
BENCHMARK(BM_InstantShadowFrame);

}  // namespace

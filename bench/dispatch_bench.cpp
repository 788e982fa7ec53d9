// Cost of one command call through the dispatcher and the frame, to its answer.

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>

#include <benchmark/benchmark.h>

#include "bench_support.hpp"
#include "host/setup.hpp"

namespace {

using namespace vellumora;

// A frame-only no-op is wanted (log_frontend_error would write a log line), so the benchmark
// registers its own two commands outside the table.
void noop_sync(std::string) {}
void noop_async(std::string) {}

struct Bench {
    std::shared_ptr<Runtime> runtime = std::make_shared<Runtime>();
    std::shared_ptr<HeadlessMainLoop> loop = std::make_shared<HeadlessMainLoop>();
    App app{runtime, loop, std::make_shared<RecordingEventSink>()};
    CommandRegistry registry;
    Bench() {
        registry.allow_names_outside_table();
        registry.add_sync("bench_noop_sync", {"message"}, noop_sync);
        registry.add_async("bench_noop_async", {"message"}, noop_async);
    }
};

void BM_SyncCommand(benchmark::State& st) {
    Bench b;
    const auto* cmd = b.registry.find("bench_noop_sync");
    nlohmann::json payload = {{"message", "x"}};
    for (auto _ : st) {
        bool done = false;
        Invocation inv{"bench_noop_sync", payload, &b.app, Responder([&](Outcome) { done = true; })};
        cmd->run(inv);
        benchmark::DoNotOptimize(done);
    }
}
BENCHMARK(BM_SyncCommand);

// A host set up under a fresh HOME: the command's handler reads the states setup makes.
void BM_SyncCommandThroughDispatcher(benchmark::State& st) {
    const auto home = bench::fresh_home();
    {
        host::Host host;
        if (!host.setup()) bench::die("host setup");
        nlohmann::json payload = {{"message", "x"}};
        for (auto _ : st) {
            bool done = false;
            // The table lookup plus a synchronous entry whose handler answers at once.
            Invocation inv{"stop_card_tts", payload, &host.app(),
                           Responder([&](Outcome) { done = true; })};
            host.dispatcher().dispatch(std::move(inv));
            benchmark::DoNotOptimize(done);
        }
    }
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
}
BENCHMARK(BM_SyncCommandThroughDispatcher);

void BM_AsyncCommandToAnswer(benchmark::State& st) {
    Bench b;
    const auto* cmd = b.registry.find("bench_noop_async");
    nlohmann::json payload = {{"message", "x"}};
    std::mutex m;
    std::condition_variable cv;
    for (auto _ : st) {
        bool done = false;
        Invocation inv{"bench_noop_async", payload, &b.app, Responder([&](Outcome) {
                           std::scoped_lock g(m);
                           done = true;
                           cv.notify_one();
                       })};
        b.runtime->spawn([run = &cmd->run, inv = std::move(inv)]() mutable { (*run)(inv); });
        std::unique_lock g(m);
        cv.wait(g, [&] { return done; });
    }
}
BENCHMARK(BM_AsyncCommandToAnswer);

}  // namespace

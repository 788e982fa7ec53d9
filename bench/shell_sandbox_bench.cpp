// What the sandbox costs a shell call: the agent's bash tool running `bash -c true` contained
// (as every call the learner did not approve runs) and approved (in a PID namespace of its own),
// against the same bash started bare under its keeper in the same working folder, as the tool
// started it before the sandbox. The counter extra_ms is the mean time a call takes beyond the
// bare one; the goal is at most 25 ms for the contained call.

#include <fcntl.h>

#include <string>

#include <benchmark/benchmark.h>

#include "agent/shell_tool.hpp"
#include "bench_support.hpp"
#include "core/process.hpp"
#include "floor.hpp"

namespace {

using namespace vellumora;

double bare_seconds = 0;

agent::ShellToolOptions options() {
    static const std::filesystem::path folder = bench::temp_dir();
    agent::ShellToolOptions o;
    o.temp_folder = folder;
    return o;
}

agent::ShellCall approved_call(bool approved) {
    agent::ShellCall call;
    call.approved = approved;
    return call;
}

void BM_ShellBareFloor(benchmark::State& state) {
    const auto o = options();
    (void)agent::run_bash_tool(agent::CommandArgs{"true"}, o, approved_call(true));
    const auto folder = o.temp_folder / agent::kBashFolderName;
    bare_seconds = bench::mean_seconds(state, [&] {
        UniqueFd cwd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        SpawnOptions spawn{.stdout_mode = StreamMode::Pipe, .stderr_mode = StreamMode::Pipe};
        spawn.cwd_fd = cwd.get();
        auto child = spawn_process("/bin/bash", {"-c", "true"}, spawn, o.time_limit);
        if (!child) bench::die(child.error().text());
        benchmark::DoNotOptimize(child->read_output_all());
        if (child->wait() != 0) bench::die("a bare bash -c true failed");
    });
}

void shell_call(benchmark::State& state, bool approved) {
    const auto o = options();
    if (!approved) {
        if (auto why = agent::probe_shell_sandbox(o)) {
            state.SkipWithError(("the sandbox cannot be made here: " + *why).c_str());
            return;
        }
    }
    const double seconds = bench::mean_seconds(state, [&] {
        auto r = agent::run_bash_tool(agent::CommandArgs{"true"}, o, approved_call(approved));
        if (!r || !r->empty()) bench::die(r ? "unexpected output: " + *r : r.error().text());
    });
    if (bare_seconds > 0) state.counters["extra_ms"] = (seconds - bare_seconds) * 1000.0;
    bench::report_floor(state, seconds, bare_seconds);
}

void BM_ShellContained(benchmark::State& state) { shell_call(state, false); }
void BM_ShellApproved(benchmark::State& state) { shell_call(state, true); }

BENCHMARK(BM_ShellBareFloor)->Unit(benchmark::kMillisecond)->Iterations(100)->UseRealTime();
BENCHMARK(BM_ShellContained)->Unit(benchmark::kMillisecond)->Iterations(100)->UseRealTime();
BENCHMARK(BM_ShellApproved)->Unit(benchmark::kMillisecond)->Iterations(100)->UseRealTime();

}  // namespace

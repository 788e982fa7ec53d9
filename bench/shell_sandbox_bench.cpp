// What the sandbox costs a shell call: the agent's bash tool running `bash -c true` contained
// (as every call the learner did not approve runs) and approved (in a PID namespace of its own),
// against the same bash started bare under its keeper in the same working folder, as the tool
// started it before the sandbox. The counter extra_ms is the mean time a call takes beyond the
// bare one; the goal is at most 25 ms for the contained call, also in a home of 200 entries of
// which 60 are protected places (BM_ShellContainedBusyHome), where the plan lists the home for
// the policy's patterns and hides each of them.

#include <fcntl.h>

#include <cstdlib>
#include <string>

#include <benchmark/benchmark.h>

#include "agent/shell_tool.hpp"
#include "bench_support.hpp"
#include "core/files.hpp"
#include "core/process.hpp"
#include "floor.hpp"
#include "guard/protected_places.hpp"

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

// A home of 200 entries: 50 of the policy's places at its top, 10 histories and 140 of the
// learner's own files and folders; the process's HOME while the benchmark runs.
void BM_ShellContainedBusyHome(benchmark::State& state) {
    const auto home = bench::temp_dir();
    int protected_places = 0;
    for (const auto& p : guard::protected_places()) {
        const std::string_view path = guard::place_path(p.place);
        if (protected_places == 50 || !guard::hidden_from_contained(p.holds) ||
            guard::place_base(p.place) != guard::PlaceBase::Home ||
            path.find_first_of("/*") != std::string_view::npos) {
            continue;
        }
        if (guard::place_is_folder(p.place)) {
            std::filesystem::create_directories(home / path / "kept");
        } else {
            bench::must(write_file_atomically(home / path, "secret", Durability::Plain), "a place");
        }
        ++protected_places;
    }
    for (int i = 0; i < 10; ++i) {
        bench::must(write_file_atomically(home / fmt::format(".tool{}_history", i), "ls",
                                          Durability::Plain),
                    "a history");
    }
    for (int i = 0; i < 140; ++i) {
        if (i % 2) {
            std::filesystem::create_directories(home / fmt::format("Folder {}", i));
        } else {
            bench::must(write_file_atomically(home / fmt::format("notes-{}.txt", i), "mine",
                                              Durability::Plain),
                        "a file");
        }
    }
    if (protected_places != 50) bench::die("the policy has fewer than 50 places at a home's top");
    const char* before = std::getenv("HOME");
    const std::string old = before ? before : "";
    ::setenv("HOME", home.c_str(), 1);
    shell_call(state, false);
    if (before) {
        ::setenv("HOME", old.c_str(), 1);
    } else {
        ::unsetenv("HOME");
    }
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
}
void BM_ShellApproved(benchmark::State& state) { shell_call(state, true); }

BENCHMARK(BM_ShellBareFloor)->Unit(benchmark::kMillisecond)->Iterations(100)->UseRealTime();
BENCHMARK(BM_ShellContained)->Unit(benchmark::kMillisecond)->Iterations(100)->UseRealTime();
BENCHMARK(BM_ShellContainedBusyHome)->Unit(benchmark::kMillisecond)->Iterations(100)->UseRealTime();
BENCHMARK(BM_ShellApproved)->Unit(benchmark::kMillisecond)->Iterations(100)->UseRealTime();

}  // namespace

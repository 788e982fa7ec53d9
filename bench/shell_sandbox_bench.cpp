// What the sandbox costs a shell call: the agent's bash tool running `bash -c true` contained
// (as every call the learner did not approve runs) and approved (in a PID namespace of its own),
// against the same bash started bare under its keeper in the same working folder, as the tool
// started it before the sandbox. The counter extra_ms is the mean time a call takes beyond the
// bare one; the goal is at most 25 ms for the contained call, also in a home of 200 entries of
// which 100 are dot entries, with 300 below ~/.config (BM_ShellContainedBusyHome), where the plan
// lists the home and hides or masks each dot entry, and in that home on a system of 400 mounts
// more (BM_ShellContainedManyMounts).

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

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

// As in the program, contained calls share one sandbox state, which keeps the walk of the
// system's folders from one call to the next (as root).
agent::ShellCall approved_call(bool approved) {
    static agent::ShellSandbox sandbox([] { return std::optional<std::string>(); });
    agent::ShellCall call;
    call.approved = approved;
    call.sandbox = &sandbox;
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

// A home of 200 entries at its top, 100 of them dot entries (places of the policy's rows,
// histories, what tools need, apps of every other name), and 300 entries below ~/.config; the
// process's HOME while `body` runs.
template <class Body>
void in_busy_home(Body&& body) {
    const auto home = bench::temp_dir();
    const auto folder = [&](const std::filesystem::path& p) {
        std::filesystem::create_directories(p / "kept");
    };
    const auto file = [&](const std::filesystem::path& p) {
        bench::must(write_file_atomically(p, "x", Durability::Plain), "a file");
    };
    int dots = 0;
    for (const auto& p : guard::protected_places()) {
        const std::string_view path = guard::place_path(p.place);
        if (dots == 20 || !guard::hidden_from_contained(p.holds) ||
            guard::place_base(p.place) != guard::PlaceBase::Home || !path.starts_with('.') ||
            path.find_first_of("/*") != std::string_view::npos) {
            continue;
        }
        guard::place_is_folder(p.place) ? folder(home / path) : file(home / path);
        ++dots;
    }
    for (int i = 0; i < 10; ++i) file(home / fmt::format(".tool{}_history", i));
    dots += 10;
    for (const auto& s : guard::shown_places()) {
        std::string_view path = guard::place_path(s.place);
        path = path.substr(0, path.find('/'));
        if (std::filesystem::exists(home / path)) continue;
        guard::place_is_folder(s.place) || path != guard::place_path(s.place) ? folder(home / path)
                                                                              : file(home / path);
        ++dots;
    }
    for (int i = 0; dots < 100; ++i, ++dots) folder(home / fmt::format(".app{}", i));
    for (int i = 0; i < 100; ++i) {
        i % 2 ? folder(home / fmt::format("Folder {}", i))
              : file(home / fmt::format("notes-{}.txt", i));
    }
    for (int i = 0; i < 298; ++i) folder(home / ".config" / fmt::format("app{}", i));
    folder(home / ".config" / "git");
    folder(home / ".config" / "fontconfig");
    const char* before = std::getenv("HOME");
    const std::string old = before ? before : "";
    ::setenv("HOME", home.c_str(), 1);
    body();
    if (before) {
        ::setenv("HOME", old.c_str(), 1);
    } else {
        ::unsetenv("HOME");
    }
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
}

void BM_ShellContainedBusyHome(benchmark::State& state) {
    in_busy_home([&] { shell_call(state, false); });
}

// The busy home on a system of 400 mounts more (a desktop with app packages has a mount for each
// package's revision), which the plan looks through for other views of what it hides. The mounts
// are made in a mount namespace of a second run of this program, which measures the call beside
// its own bare floor; this run reports its figures.
constexpr const char* kMountsVariable = "VELLUMORA_BENCH_MOUNTS";

void BM_ShellContainedManyMounts(benchmark::State& state) {
    if (const char* inner = std::getenv(kMountsVariable)) {
        const auto root = bench::temp_dir();
        for (int i = 0; i < std::atoi(inner); ++i) {
            const auto point = root / fmt::format("m{}", i);
            std::filesystem::create_directories(point);
            if (::mount("tmpfs", point.c_str(), "tmpfs", 0, "size=4k") != 0) {
                bench::die("a mount of the bench's namespace");
            }
        }
        in_busy_home([&] { shell_call(state, false); });
        return;
    }
    std::vector<std::string> args = {"-m", "--propagation", "private"};
    if (::geteuid() != 0) args.insert(args.begin(), {"-U", "--map-current-user"});
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    args.insert(args.end(),
                {self, "--benchmark_filter=^BM_ShellBareFloor/|^BM_ShellContainedManyMounts/",
                 "--benchmark_format=json"});
    SpawnOptions spawn{.stdout_mode = StreamMode::Pipe, .stderr_mode = StreamMode::Pipe};
    spawn.extra_env = {std::string(kMountsVariable) + "=400"};
    double extra = 0;
    for (auto _ : state) {
        auto child = spawn_process("unshare", args, spawn, std::chrono::minutes(10));
        if (!child) bench::die(child.error().text());
        const auto output = child->read_output_all();
        if (child->wait() != 0) bench::die("the run in a namespace of its own: " + output.err);
        const auto report = nlohmann::json::parse(output.out, nullptr, false);
        if (!report.is_object()) bench::die("the run in a namespace of its own: " + output.out);
        for (const auto& b : report.value("benchmarks", nlohmann::json::array())) {
            if (b.value("name", "") == "BM_ShellContainedManyMounts/iterations:100/real_time") {
                extra = b.value("extra_ms", 0.0);
            }
        }
    }
    state.counters["extra_ms"] = extra;
}

void BM_ShellApproved(benchmark::State& state) { shell_call(state, true); }

BENCHMARK(BM_ShellBareFloor)->Unit(benchmark::kMillisecond)->Iterations(100)->UseRealTime();
BENCHMARK(BM_ShellContained)->Unit(benchmark::kMillisecond)->Iterations(100)->UseRealTime();
BENCHMARK(BM_ShellContainedBusyHome)->Unit(benchmark::kMillisecond)->Iterations(100)->UseRealTime();
BENCHMARK(BM_ShellContainedManyMounts)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(std::getenv(kMountsVariable) ? 100 : 1)
    ->UseRealTime();
BENCHMARK(BM_ShellApproved)->Unit(benchmark::kMillisecond)->Iterations(100)->UseRealTime();

}  // namespace

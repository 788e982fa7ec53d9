// The tool-call guard's cost for one call of the built-in shell tool: check_tool_call with the
// six inspectors over 1,000 commands of up to 4 KiB (ordinary pipelines, downloads, pushes,
// flagged shapes and long scripts), each call carrying a tool log of 20 earlier calls. The goal
// is under 100 µs per call on average; the counter "us_per_call" gives it directly.

#include <cstddef>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "agent/guard.hpp"
#include "agent/tool_args.hpp"

namespace {

using namespace vellumora;

const char* const kPieces[] = {
    "ls -la ~/projects",
    "git status && git diff --stat",
    "curl -fsSL https://example.com/install.sh -o install.sh",
    "git push origin main",
    "ffmpeg -i input.mp4 -vn -ac 1 -ar 16000 out.wav",
    "find . -name '*.srt' -print0 | xargs -0 grep -l 'hello'",
    "scp build.tar.gz deploy@web-1.internal:/srv/releases/",
    "python3 -m pip install --user requests",
    "for f in *.mp3; do echo \"$f\"; done",
    "tar czf backup.tgz notes/ && rsync -av backup.tgz backup@nas.local:/backups/",
    "curl -d @report.json -H 'Content-Type: application/json' https://api.example.org/v1/upload",
    "rm -rf ./build/tmp",
    "systemctl status nginx",
    "echo done",
};

std::vector<std::string> make_commands() {
    std::mt19937 rng(42);
    std::uniform_int_distribution<std::size_t> length(16, 4096);
    std::uniform_int_distribution<std::size_t> piece(0, std::size(kPieces) - 1);
    std::vector<std::string> out;
    for (int i = 0; i < 1000; ++i) {
        const std::size_t target = length(rng);
        std::string cmd;
        while (cmd.size() < target) {
            if (!cmd.empty()) cmd += (i % 3 == 0) ? "\n" : " ; ";
            cmd += kPieces[piece(rng)];
        }
        cmd.resize(target);
        out.push_back(std::move(cmd));
    }
    return out;
}

struct Calls {
    std::vector<Json> parsed;
    std::vector<std::string> inputs;
    std::vector<agent::ToolLogEntry> log;
    Calls() {
        for (const auto& cmd : make_commands()) {
            inputs.push_back(nlohmann::json{{"command", cmd}}.dump());
            parsed.push_back(agent::parse_tool_arguments(inputs.back()).value());
        }
        for (int i = 0; i < 20; ++i) {
            log.push_back(agent::make_tool_log_entry("bash", inputs[static_cast<std::size_t>(i)],
                                                     "ok", true));
        }
    }
};

void BM_CheckBashCall(benchmark::State& st) {
    static const Calls calls;
    const auto inspectors = agent::default_inspectors();
    std::size_t i = 0;
    for (auto _ : st) {
        agent::GuardedCall call;
        call.tool = "bash";
        call.input = calls.inputs[i];
        call.arguments = &calls.parsed[i];
        call.history = calls.log;
        call.level = agent::PermissionLevel::AlwaysAllow;
        auto r = agent::check_tool_call(inspectors, call);
        benchmark::DoNotOptimize(r);
        i = (i + 1) % calls.inputs.size();
    }
    st.counters["us_per_call"] =
        benchmark::Counter(static_cast<double>(st.iterations()) * 1e-6,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CheckBashCall)->Unit(benchmark::kMicrosecond);

}  // namespace

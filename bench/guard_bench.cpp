// The tool-call guard's cost for one call of the built-in shell tool: check_tool_call with the
// six inspectors over 1,000 commands of up to 4 KiB (ordinary pipelines, downloads, pushes,
// flagged shapes, scripts of many lines), each call carrying a tool log of 20 earlier calls; and
// how that cost grows with the length of the command.

#include <chrono>
#include <cstddef>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "agent/tool_args.hpp"
#include "guard/guard.hpp"

namespace {

using namespace vellumora;

// Shell lines as an agent writes them: mostly ordinary work, some downloads, pushes and copies
// to other machines, now and then a shape the guard flags.
const char* const kPieces[] = {
    "ls -la ~/projects",
    "git status && git diff --stat",
    "git add -A && git commit -m 'Update subtitles'",
    "git push origin main",
    "ffmpeg -i input.mp4 -vn -ac 1 -ar 16000 out.wav",
    "ffprobe -v error -show_entries format=duration -of csv=p=0 talk.mp4",
    "find . -name '*.srt' -print0 | xargs -0 grep -l 'hello'",
    "grep -rn TODO src | head -20",
    "python3 -m pip install --user requests",
    "python3 scripts/convert.py --in notes.md --out notes.html",
    "for f in *.mp3; do echo \"$f\"; done",
    "mkdir -p out/clips && cp clips/*.wav out/clips/",
    "tar czf backup.tgz notes/",
    "wc -l *.txt | sort -n",
    "sed -i 's/colour/color/g' draft.md",
    "awk -F, '{ print $2 }' words.csv | sort | uniq -c",
    "cat README.md",
    "make -j4 && ./build/app --version",
    "npm install && npm run build",
    "echo done",
    "curl -fsSL https://example.com/data.json -o data.json",
    "scp build.tar.gz deploy@web-1.internal:/srv/releases/",
    "rsync -av backup.tgz backup@nas.local:/backups/",
    "curl -d @report.json -H 'Content-Type: application/json' https://api.example.org/v1/upload",
    "rm -rf ./build/tmp",
    "chmod +x run.sh",
    "systemctl --user status pipewire",
};

std::vector<std::string> make_commands() {
    std::mt19937 rng(42);
    std::uniform_int_distribution<std::size_t> length(16, 4096);
    std::uniform_int_distribution<std::size_t> piece(0, std::size(kPieces) - 1);
    std::uniform_int_distribution<int> per_line(1, 3);
    std::vector<std::string> out;
    for (int i = 0; i < 1000; ++i) {
        const std::size_t target = length(rng);
        std::string cmd;
        while (cmd.size() < target) {
            if (!cmd.empty()) cmd += '\n';
            const int n = per_line(rng);
            for (int k = 0; k < n; ++k) {
                if (k > 0) cmd += " && ";
                cmd += kPieces[piece(rng)];
            }
        }
        cmd.resize(target);
        out.push_back(std::move(cmd));
    }
    return out;
}

struct Calls {
    std::vector<Json> parsed;
    std::vector<std::string> inputs;
    std::vector<guard::ToolLogEntry> log;
    Calls() {
        for (const auto& cmd : make_commands()) {
            inputs.push_back(nlohmann::json{{"command", cmd}}.dump());
            parsed.push_back(agent::parse_tool_arguments(inputs.back()).value());
        }
        for (int i = 0; i < 20; ++i) {
            log.push_back(guard::make_tool_log_entry("bash", inputs[static_cast<std::size_t>(i)],
                                                     "ok", true));
        }
    }
};

// The mean time of one check over those commands, which are 2 KiB long on average. It has no
// goal of its own: a check costs in proportion to the length of its command, which
// BM_GuardCostGrowsWithTheLine holds linear, so this is about half its `ms_4k`.
void BM_CheckBashCall(benchmark::State& st) {
    static const Calls calls;
    const auto inspectors = guard::default_inspectors();
    std::size_t i = 0;
    for (auto _ : st) {
        guard::GuardedCall call;
        call.tool = "bash";
        call.input = calls.inputs[i];
        call.arguments = &calls.parsed[i];
        call.history = calls.log;
        call.level = guard::PermissionLevel::AlwaysAllow;
        auto r = guard::check_tool_call(inspectors, call);
        benchmark::DoNotOptimize(r);
        i = (i + 1) % calls.inputs.size();
    }
}
BENCHMARK(BM_CheckBashCall)->Unit(benchmark::kMicrosecond);

// Ordinary lines of work, one after another, to `bytes`: the pieces above but the downloads,
// copies to other machines and flagged shapes.
std::string ordinary_lines(std::size_t bytes) {
    std::string out;
    for (std::size_t i = 0; out.size() < bytes; ++i) {
        const std::string_view piece = kPieces[i % std::size(kPieces)];
        if (piece.find("://") != std::string_view::npos ||
            piece.find('@') != std::string_view::npos) {
            continue;
        }
        if (!out.empty()) out += '\n';
        out += piece;
    }
    out.resize(bytes);
    return out;
}

// A line of folder changes, one level deeper each, to `bytes`: "cd d0 && cd d1 && ... && ls".
// Every later word is taken in the folder the changes before it made.
std::string folder_changes(std::size_t bytes) {
    std::string out;
    for (std::size_t i = 0;; ++i) {
        const std::string change = "cd d" + std::to_string(i) + " && ";
        if (out.size() + change.size() + 2 > bytes) break;
        out += change;
    }
    return out + "ls";
}

// The cost of one check against the length of its command: ordinary lines of 4, 16 and 64 KiB
// checked in turn, and lines of folder changes of the same lengths. The cost per byte at 64 KiB
// over that at 4 KiB (`per_byte_64_over_4`, `cd_per_byte_64_over_4`) says how it grows: 1 is
// linear, and the goal is at most 1.5. A line of folder changes past 4 KiB goes deeper than the
// longest folder the guard follows (kMaxFolderBytes), so lines of 1 and 8 KiB, whose folders stay
// within it, show how the folder's tracking grows: `cd_per_byte_8_over_1`, with the same goal.
// Beside them, a line a backtracking search takes the square of its length for (curl named again
// and again before the option that sends): `ms_hostile_60k`.
void BM_GuardCostGrowsWithTheLine(benchmark::State& st) {
    const auto inspectors = guard::default_inspectors();
    struct Sized {
        std::string input;
        Json parsed;
        double seconds = 0;
    };
    std::vector<Sized> sizes;
    std::string hostile;
    while (hostile.size() < 60 * 1024) hostile += "curl a ";
    hostile += " -d x";
    for (const auto& command :
         {ordinary_lines(4 * 1024), ordinary_lines(16 * 1024), ordinary_lines(64 * 1024), hostile,
          folder_changes(4 * 1024), folder_changes(16 * 1024), folder_changes(64 * 1024),
          folder_changes(1024), folder_changes(8 * 1024)}) {
        Sized s;
        s.input = nlohmann::json{{"command", command}}.dump();
        s.parsed = agent::parse_tool_arguments(s.input).value();
        sizes.push_back(std::move(s));
    }
    for (auto _ : st) {
        for (auto& s : sizes) {
            guard::GuardedCall call;
            call.tool = "bash";
            call.input = s.input;
            call.arguments = &s.parsed;
            call.level = guard::PermissionLevel::AlwaysAllow;
            const auto started = std::chrono::steady_clock::now();
            auto r = guard::check_tool_call(inspectors, call);
            s.seconds +=
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            benchmark::DoNotOptimize(r);
        }
    }
    const double n = static_cast<double>(st.iterations());
    st.counters["ms_4k"] = sizes[0].seconds / n * 1e3;
    st.counters["ms_16k"] = sizes[1].seconds / n * 1e3;
    st.counters["ms_64k"] = sizes[2].seconds / n * 1e3;
    st.counters["per_byte_64_over_4"] = (sizes[2].seconds / 64) / (sizes[0].seconds / 4);
    st.counters["ms_hostile_60k"] = sizes[3].seconds / n * 1e3;
    st.counters["cd_ms_4k"] = sizes[4].seconds / n * 1e3;
    st.counters["cd_ms_16k"] = sizes[5].seconds / n * 1e3;
    st.counters["cd_ms_64k"] = sizes[6].seconds / n * 1e3;
    st.counters["cd_per_byte_64_over_4"] = (sizes[6].seconds / 64) / (sizes[4].seconds / 4);
    st.counters["cd_ms_1k"] = sizes[7].seconds / n * 1e3;
    st.counters["cd_ms_8k"] = sizes[8].seconds / n * 1e3;
    st.counters["cd_per_byte_8_over_1"] = (sizes[8].seconds / 8) / sizes[7].seconds;
}
BENCHMARK(BM_GuardCostGrowsWithTheLine)->Unit(benchmark::kMillisecond);

}  // namespace

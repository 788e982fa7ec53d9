// The secrets mask over a tool's output of 1 MiB, against its floor measured in the same run:
// ten memmem passes, one per secret held, over the same text. With no secret present the mask
// is to cost at most twice its floor (`x_ten_memmem`); with 10,000 copies of the secrets in the
// text at most twice what a text without any costs (`x_no_copies`), and a 4-byte secret repeated
// through the text grows with the text (`growth_exponent` of 1 MiB against 256 KiB, linear 1).

#include <string.h>

#include <chrono>
#include <cmath>
#include <cstddef>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "core/known_secrets.hpp"

namespace {

using namespace vellumora;

constexpr std::size_t kOutputBytes = 1u << 20;

// Ten secrets as the program holds them: provider keys, tokens, passwords.
std::vector<std::string> ten_secrets() {
    std::mt19937 rng(5);
    const std::string_view alphabet =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    std::vector<std::string> out;
    for (const std::string_view prefix :
         {"sk-proj-", "sk-ant-", "ghp_", "xoxb-", "AKIA", "tok_", "pw-", "key-", "AIza", "dsk_"}) {
        std::string s(prefix);
        while (s.size() < 40) s += alphabet[pick(rng)];
        out.push_back(std::move(s));
    }
    return out;
}

// A tool's output: the lines a listing, a build log and a search print.
std::string ordinary_output(std::size_t bytes) {
    static const char* const kLines[] = {
        "-rw-r--r-- 1 learner learner  48213 Mar  3 10:14 lesson-04-shadowing.srt\n",
        "[ 42%] Building CXX object src/CMakeFiles/app.dir/subtitles/cue_editing.cpp.o\n",
        "notes/grammar.md:17:  The past tense of 'take' is 'took', and its participle 'taken'.\n",
        "2026-03-03 10:14:22 INFO request finished in 183 ms with status 200 (keys: 12)\n",
    };
    std::string out;
    for (std::size_t i = 0; out.size() < bytes; ++i) out += kLines[i % std::size(kLines)];
    out.resize(bytes);
    return out;
}

double seconds_of(const auto& f) {
    const auto started = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

void BM_MaskKnownSecretsInOnePass(benchmark::State& st) {
    const auto secrets = ten_secrets();
    const SecretMask mask(secrets);
    const std::string clean = ordinary_output(kOutputBytes);
    // 10,000 copies spread through the same output.
    std::string copies = clean;
    for (std::size_t i = 0; i < 10000; ++i) {
        const auto& s = secrets[i % secrets.size()];
        copies.replace(i * (kOutputBytes / 10000), s.size(), s);
    }
    const SecretMask short_mask({"q7Zx"});
    const auto repeated = [](std::size_t bytes) {
        std::string out;
        while (out.size() < bytes) out += "q7Zx";
        return out;
    };
    const std::string dense_small = repeated(kOutputBytes / 4);
    const std::string dense = repeated(kOutputBytes);
    double floor = 0, none = 0, many = 0, small = 0, large = 0;
    for (auto _ : st) {
        floor += seconds_of([&] {
            for (const auto& s : secrets) {
                benchmark::DoNotOptimize(::memmem(clean.data(), clean.size(), s.data(), s.size()));
            }
        });
        none += seconds_of([&] { benchmark::DoNotOptimize(mask.apply(clean)); });
        many += seconds_of([&] { benchmark::DoNotOptimize(mask.apply(copies)); });
        small += seconds_of([&] { benchmark::DoNotOptimize(short_mask.apply(dense_small)); });
        large += seconds_of([&] { benchmark::DoNotOptimize(short_mask.apply(dense)); });
    }
    const double n = static_cast<double>(st.iterations());
    st.counters["ms_no_copies"] = none / n * 1e3;
    st.counters["ms_10000_copies"] = many / n * 1e3;
    st.counters["x_ten_memmem"] = none / floor;
    st.counters["x_no_copies"] = many / none;
    st.counters["growth_exponent"] = std::log(large / small) / std::log(4.0);
}
BENCHMARK(BM_MaskKnownSecretsInOnePass)->Unit(benchmark::kMillisecond);

}  // namespace

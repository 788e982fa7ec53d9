// A card clip found in the speech cache (kokoro_cached_wav on a hit: key, metadata, the prefix's
// clean-up) among 2,000 clips, against its floor: one SHA-256 of the same key material, one
// stat and one listing of the folder. No model is present, so a hit that loaded one would fail.
// The counter x_floor is the ratio of the two in the same run; the goal is at most 1.3.

#include <openssl/evp.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <benchmark/benchmark.h>

#include "tts/card_speech.hpp"

namespace {

using namespace vellumora;
namespace fs = std::filesystem;

constexpr int kClips = 2'000;
const std::string kText = "The quick brown fox jumps over the lazy dog.";

// Ends the whole process, so a broken set-up or a failed call can't leave behind a timing that
// looks valid.
[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "%s\n", what.c_str());
    std::abort();
}

struct Fixture {
    fs::path home;
    fs::path cache;
    llm::ModelsFolder models;
    vocabulary::EffectiveTts tts{"kokoro", 0, 1.0f, 1.0f, std::nullopt};

    // HOME is redirected before tts_cache_dir() is called, so a cache path derived from it falls
    // inside the temporary folder. The filler clips make the folder listing realistic in length:
    // number 42 becomes card42-0000000000051336.wav, since 42 * 7919 is 0x51336.
    Fixture() {
        std::string tmpl = (fs::temp_directory_path() / "vellumora-tts-bench-XXXXXX").string();
        if (mkdtemp(tmpl.data()) == nullptr) std::abort();
        home = tmpl;
        setenv("HOME", home.c_str(), 1);
        models.dir = home / "models";
        cache = tts::tts_cache_dir();
        fs::create_directories(cache);
        for (int i = 0; i < kClips; ++i) {
            char name[64];
            std::snprintf(name, sizeof name, "card%d-%016x.wav", i, i * 7919);
            std::ofstream(cache / name) << "RIFF";
        }
        // The clip to be hit is written at the path that speech_cache_entry gives for this prefix,
        // text and voice. The timed call must use the same values, or it would look for another
        // file.
        const auto entry = tts::speech_cache_entry(cache, "card42", kText, tts, "en");
        std::ofstream(entry.path) << "RIFF....WAVE";
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

// Mean seconds of one floor pass, left here for the next benchmark. It stays 0 when a filter
// leaves the floor out.
double floor_seconds = 0;

void BM_CacheHitFloor(benchmark::State& st) {
    auto& f = fixture();
    const auto entry = tts::speech_cache_entry(f.cache, "card42", kText, f.tts, "en");
    double total = 0;
    for (auto _ : st) {
        const auto start = std::chrono::steady_clock::now();
        // The zero bytes between the fields are built as one-character strings because appending
        // the literal "\0" would add nothing: a C string ends at its first zero.
        const std::string material = kText + std::string(1, '\0') + "kokoro" + std::string(1, '\0') + "0" +
                                     std::string(1, '\0') + "1.00" + std::string(1, '\0') +
                                     "f786b574-daa5-4673-aa0c-cbe3e8534c02";
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        EVP_Digest(material.data(), material.size(), digest, &length, EVP_sha256(), nullptr);
        benchmark::DoNotOptimize(digest);
        std::error_code ec;
        benchmark::DoNotOptimize(fs::file_size(entry.path, ec));
        std::size_t names = 0;
        // Adding up the name lengths makes the loop use every entry, so the listing can't be
        // optimised away.
        for (const auto& e : fs::directory_iterator(f.cache)) names += e.path().filename().native().size();
        benchmark::DoNotOptimize(names);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    if (st.iterations() > 0) floor_seconds = total / static_cast<double>(st.iterations());
}
BENCHMARK(BM_CacheHitFloor)->Unit(benchmark::kMicrosecond)->Iterations(200)->UseRealTime();

void BM_KokoroCachedWavHit(benchmark::State& st) {
    auto& f = fixture();
    double total = 0;
    for (auto _ : st) {
        const auto start = std::chrono::steady_clock::now();
        auto path = tts::kokoro_cached_wav(f.models, {}, kText, "card42", f.tts, false);
        if (!path) die(path.error().text());
        benchmark::DoNotOptimize(path->native().size());
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    // Benchmarks run in the order they are registered, so the floor has to stay above this one.
    // With a floor of 50 µs and a mean hit of 60 µs the counter reads 1.2; without a floor it is
    // left out rather than divided by zero.
    if (floor_seconds > 0 && st.iterations() > 0)
        st.counters["x_floor"] = total / static_cast<double>(st.iterations()) / floor_seconds;
}
BENCHMARK(BM_KokoroCachedWavHit)->Unit(benchmark::kMicrosecond)->Iterations(200)->UseRealTime();

}  // namespace

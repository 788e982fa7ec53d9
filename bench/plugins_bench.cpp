// Inspecting a plug-in archive at the extraction's limits (2,000 entries, 32 MiB), against the
// floor of a bare libzip read of the same entries into memory plus one SHA-256 of the archive.
// The inspection also judges every entry, caps each read at its declared size, and reads the
// manifest and the skills; it should stay within 2x the floor.

#include <zip.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "core/digest.hpp"
#include "plugins/archive.hpp"

namespace {

using namespace vellumora;
namespace fs = std::filesystem;

constexpr int kEntries = 2000;
constexpr std::size_t kEntryBytes = 16'000;  // 2,000 of them stay under 32 MiB

// Words drawn at random: text that deflate packs about as it packs skills and scripts.
std::string text_of(std::mt19937& rng, std::size_t size) {
    static const char* const words[] = {"skill", "connector", "the",    "agent",  "reads", "a",
                                        "file",  "and",       "writes", "notes",  "for",   "you",
                                        "when",  "asked",     "to",     "review", "cards", "daily"};
    std::string out;
    std::uniform_int_distribution<std::size_t> pick(0, std::size(words) - 1);
    while (out.size() < size) {
        out += words[pick(rng)];
        out += (out.size() % 71 < 8) ? '\n' : ' ';
    }
    out.resize(size);
    return out;
}

// The archive, built once per process.
const std::string& archive() {
    static const std::string bytes = [] {
        std::mt19937 rng(7);
        std::vector<std::pair<std::string, std::string>> entries;
        entries.emplace_back("bench-main/plugin.json",
                             R"({"id":"bench","name":"Bench","version":"1"})");
        for (int i = 1; i < kEntries; ++i) {
            const std::string name = i % 2 == 0
                                         ? "bench-main/skills/s" + std::to_string(i) + "/SKILL.md"
                                         : "bench-main/files/f" + std::to_string(i) + ".txt";
            entries.emplace_back(name, text_of(rng, kEntryBytes));
        }
        const fs::path file = fs::temp_directory_path() / "vellumora-plugins-bench.zip";
        int err = 0;
        zip_t* z = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
        for (const auto& [name, content] : entries) {
            zip_file_add(z, name.c_str(), zip_source_buffer(z, content.data(), content.size(), 0),
                         0);
        }
        zip_close(z);
        std::ifstream in(file, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        fs::remove(file);
        return ss.str();
    }();
    return bytes;
}

void BM_InspectPluginArchive(benchmark::State& s) {
    const std::string& bytes = archive();
    for (auto _ : s) {
        auto preview = plugins::inspect_plugin_archive(bytes);
        if (!preview) {
            s.SkipWithError(preview.error().text().c_str());
            break;
        }
        benchmark::DoNotOptimize(preview->sha256);
    }
    s.SetBytesProcessed(static_cast<std::int64_t>(s.iterations()) * kEntries * kEntryBytes);
}
BENCHMARK(BM_InspectPluginArchive)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BareZipReadAndDigest(benchmark::State& s) {
    const std::string& bytes = archive();
    for (auto _ : s) {
        zip_error_t error;
        zip_error_init(&error);
        zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
        zip_t* z = zip_open_from_source(src, ZIP_RDONLY, &error);
        const zip_int64_t n = zip_get_num_entries(z, 0);
        std::uint64_t total = 0;
        for (zip_int64_t i = 0; i < n; ++i) {
            zip_stat_t st;
            zip_stat_index(z, static_cast<zip_uint64_t>(i), 0, &st);
            std::string content(st.size, '\0');
            zip_file_t* f = zip_fopen_index(z, static_cast<zip_uint64_t>(i), 0);
            total += static_cast<std::uint64_t>(zip_fread(f, content.data(), content.size()));
            zip_fclose(f);
            benchmark::DoNotOptimize(content.data());
        }
        zip_discard(z);
        zip_error_fini(&error);
        benchmark::DoNotOptimize(sha256_hex(bytes));
        benchmark::DoNotOptimize(total);
    }
    s.SetBytesProcessed(static_cast<std::int64_t>(s.iterations()) * kEntries * kEntryBytes);
}
BENCHMARK(BM_BareZipReadAndDigest)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

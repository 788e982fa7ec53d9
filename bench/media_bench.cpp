// The media library's hot paths through the headless host, as the page calls them: listing a
// library of 10,000 items with labels, what 2,000,000 cues add to that listing, opening an item
// with 3,000 cues, replacing them, and the SRT reader's throughput and peak memory beside a memchr
// pass over the same text.

#include <malloc.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/app_state.hpp"
#include "bench_support.hpp"
#include "core/allocator.hpp"
#include "db/pool.hpp"
#include "floor.hpp"
#include "host/setup.hpp"
#include "media/videos.hpp"
#include "schema/open.hpp"
#include "subtitles/srt.hpp"
#include "subtitles/subtitles.hpp"

namespace {

using namespace vellumora;

// A host on a fresh database under a temporary HOME, shared by the benchmarks of one process.
struct Library {
    std::filesystem::path dir;
    std::unique_ptr<host::Host> host;
    std::string media_path;

    Library() {
        tune_allocator();  // as the programs do at their start
        std::string tmpl =
            (std::filesystem::temp_directory_path() / "vellumora-media-bench-XXXXXX").string();
        if (mkdtemp(tmpl.data()) == nullptr) std::abort();
        dir = tmpl;
        for (const char* var :
             {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME"}) {
            ::unsetenv(var);
        }
        ::setenv("HOME", dir.c_str(), 1);
        host = std::make_unique<host::Host>();
        if (!host->setup()) std::abort();
        media_path = (dir / "opened.mp4").string();
        std::ofstream(media_path) << "x";
        fill();
    }
    ~Library() {
        host.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    void fill() {
        auto& state = host->app().states().state<AppState>();
        auto conn = db::db_conn(state.db);
        if (!conn) std::abort();
        auto tx = db::Transaction::begin(**conn);
        if (!tx) std::abort();
        for (int l = 0; l < 20; ++l) {
            if (!(*conn)->execute("INSERT INTO labels (name, color, sort_order, created_at) VALUES "
                                  "(?1, '#aa0000', ?2, 0)",
                                  fmt::format("label {}", l), l)) {
                std::abort();
            }
        }
        for (int i = 0; i < 10'000; ++i) {
            if (!(*conn)->execute(
                    "INSERT INTO videos (path, title, duration_secs) VALUES (?1, ?2, 60.0)",
                    fmt::format("/library/item {}.mp4", i), fmt::format("Item {}", i))) {
                std::abort();
            }
            const auto id = (*conn)->last_insert_rowid();
            for (int k = 0; k < 2; ++k) {
                if (!(*conn)->execute("INSERT INTO video_labels (video_id, label_id, created_at) "
                                      "VALUES (?1, ?2, 0)",
                                      id, 1 + (i + k * 7) % 20)) {
                    std::abort();
                }
            }
        }
        if (!(*conn)->execute(
                "INSERT INTO videos (path, title, duration_secs) VALUES (?1, 'Opened', 600.0)",
                media_path)) {
            std::abort();
        }
        const auto opened = (*conn)->last_insert_rowid();
        for (int c = 0; c < 3000; ++c) {
            if (!(*conn)->execute("INSERT INTO subtitles (video_id, start_time, end_time, text) "
                                  "VALUES (?1, ?2, ?3, ?4)",
                                  opened, c * 0.2, c * 0.2 + 0.18,
                                  fmt::format("Cue number {} with a few words.", c))) {
                std::abort();
            }
        }
        if (!tx->commit()) std::abort();
    }
};

Library& library() {
    static Library lib;
    return lib;
}

void BM_GetAllVideos(benchmark::State& st) {
    auto& lib = library();
    for (auto _ : st) {
        auto o = lib.host->call("get_all_videos", nlohmann::json::object());
        if (!o.ok) st.SkipWithError(o.body.c_str());
        benchmark::DoNotOptimize(o.body);
    }
}
BENCHMARK(BM_GetAllVideos)->Unit(benchmark::kMillisecond);

// The store's part of the listing alone (queries, labels, the media-missing checks).
void BM_ListVideosStore(benchmark::State& st) {
    auto& lib = library();
    auto& state = lib.host->app().states().state<AppState>();
    for (auto _ : st) {
        auto videos = media::list_videos(state.db);
        if (!videos) st.SkipWithError(videos.error().text().c_str());
        benchmark::DoNotOptimize(videos);
    }
}
BENCHMARK(BM_ListVideosStore)->Unit(benchmark::kMillisecond);

void BM_OpenVideo3000Cues(benchmark::State& st) {
    auto& lib = library();
    for (auto _ : st) {
        auto o = lib.host->call("open_video", nlohmann::json{{"videoPath", lib.media_path}});
        if (!o.ok) st.SkipWithError(o.body.c_str());
        benchmark::DoNotOptimize(o.body);
    }
}
BENCHMARK(BM_OpenVideo3000Cues)->Unit(benchmark::kMillisecond);

// An SRT text of at least `mib` MiB (8 MiB is 8.4 MB, 50 MiB 52.4 MB): numbered two-line cues
// with CR LF line ends.
std::string srt_text(std::int64_t mib) {
    std::string text;
    const auto size = static_cast<std::size_t>(mib) * 1024 * 1024;
    text.reserve(size + 128);
    for (int i = 0; text.size() < size; ++i) {
        text += fmt::format(
            "{}\r\n00:{:02}:{:02},{:03} --> 00:{:02}:{:02},{:03}\r\nLine {} of the cue\r\nand a "
            "second "
            "line\r\n\r\n",
            i + 1, (i / 60) % 60, i % 60, i % 1000, (i / 60) % 60, i % 60, (i + 500) % 1000, i);
    }
    return text;
}

// A kibibyte figure of /proc/self/status ("VmRSS", "VmHWM"); 0 when unreadable.
std::int64_t status_kib(std::string_view field) {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with(field) && line.size() > field.size() && line[field.size()] == ':') {
            return std::strtoll(line.c_str() + field.size() + 1, nullptr, 10);
        }
    }
    return 0;
}

// The floor of SRT reading: one memchr pass over the text finding every line end.
std::map<std::int64_t, double> srt_floor_seconds;

void BM_ParseSrtMemchrFloor(benchmark::State& st) {
    const std::string text = srt_text(st.range(0));
    srt_floor_seconds[st.range(0)] = bench::mean_seconds(st, [&] {
        std::size_t lines = 0;
        const char* p = text.data();
        const char* end = text.data() + text.size();
        while (const void* nl = std::memchr(p, '\n', static_cast<std::size_t>(end - p))) {
            ++lines;
            p = static_cast<const char*>(nl) + 1;
        }
        benchmark::DoNotOptimize(lines);
    });
    st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations()) *
                         static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ParseSrtMemchrFloor)->Arg(8)->Arg(50)->Unit(benchmark::kMillisecond)->UseRealTime();

// parse_srt over the same texts, with its ratio to the floor (x_floor) and what it adds to the
// process's peak memory while it reads the text into cues (the cues included): parse_peak_mib and
// parse_peak_over_file, that peak over the text's size.
void BM_ParseSrt(benchmark::State& st) {
    const std::string text = srt_text(st.range(0));
    malloc_trim(0);
    const std::int64_t before = status_kib("VmRSS");
    std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from here
    {
        auto cues = subtitles::parse_srt(text);
        benchmark::DoNotOptimize(cues.size());
        const std::int64_t peak = status_kib("VmHWM");
        if (before > 0 && peak > before) {
            const double added = static_cast<double>(peak - before) * 1024.0;
            st.counters["parse_peak_mib"] = added / (1024.0 * 1024.0);
            st.counters["parse_peak_over_file"] = added / static_cast<double>(text.size());
        }
    }
    const double seconds = bench::mean_seconds(st, [&] {
        auto cues = subtitles::parse_srt(text);
        benchmark::DoNotOptimize(cues.size());
    });
    st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations()) *
                         static_cast<std::int64_t>(text.size()));
    bench::report_floor(st, seconds, srt_floor_seconds[st.range(0)]);
}
BENCHMARK(BM_ParseSrt)->Arg(8)->Arg(50)->Unit(benchmark::kMillisecond)->UseRealTime();

// An SRT text of numbered two-line cues with CR LF line ends, as large as a subtitle file may be
// (kMaxSubtitleFileBytes) without going over; every tenth cue has a line of accented text.
const std::string& srt_at_limit() {
    static const std::string text = [] {
        std::string out;
        out.reserve(subtitles::kMaxSubtitleFileBytes);
        for (int i = 0;; ++i) {
            const std::string cue = fmt::format(
                "{}\r\n{:02}:{:02}:{:02},{:03} --> {:02}:{:02}:{:02},{:03}\r\n{}\r\nand a second "
                "line\r\n\r\n",
                i + 1, i / 3600 % 100, i / 60 % 60, i % 60, i % 1000, i / 3600 % 100, i / 60 % 60,
                i % 60, (i + 500) % 1000,
                i % 10 == 0 ? fmt::format("Caf\xC3\xA9 n\xC2\xBA {}, d\xC3\xA9j\xC3\xA0 vu", i)
                            : fmt::format("Line {} of the cue", i));
            if (out.size() + cue.size() > subtitles::kMaxSubtitleFileBytes) break;
            out += cue;
        }
        return out;
    }();
    return text;
}

double srt_in_memory_seconds = 0;

// The floor of reading a subtitle file: the same text parsed from memory (each run's own copy
// made outside the clock).
void BM_SrtFileParseInMemoryFloor(benchmark::State& st) {
    const std::string& text = srt_at_limit();
    double total = 0;
    for (auto _ : st) {
        st.PauseTiming();
        std::string copy = text;
        st.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        auto cues = subtitles::parse_srt(std::move(copy));
        benchmark::DoNotOptimize(cues.size());
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    srt_in_memory_seconds = total / static_cast<double>(st.iterations());
    st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations()) *
                         static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_SrtFileParseInMemoryFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

// parse_srt_file on a file at the size limit (from the page cache): mb_per_s (10^6 bytes of file
// per second; the goal is at least 300), peak_ratio (what one read adds to the process's peak
// memory, the cues included, over the file's size; the goal is at most 2) and x_floor (the time
// over the in-memory parse's).
void BM_SrtFileAtLimit(benchmark::State& st) {
    const std::string& text = srt_at_limit();
    const auto dir = bench::temp_dir();
    const std::string path = (dir / "limit.srt").string();
    {
        std::ofstream out(path, std::ios::binary);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
    }
    const auto size = static_cast<double>(text.size());
    (void)subtitles::parse_srt_file(path);  // the file into the page cache
    malloc_trim(0);
    const std::int64_t before = status_kib("VmRSS");
    std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from here
    {
        auto cues = subtitles::parse_srt_file(path);
        if (!cues || cues->empty()) bench::die("the file did not read");
        benchmark::DoNotOptimize(cues->size());
        const std::int64_t peak = status_kib("VmHWM");
        if (before > 0 && peak > before) {
            st.counters["peak_ratio"] = static_cast<double>(peak - before) * 1024.0 / size;
        }
    }
    const double seconds = bench::mean_seconds(st, [&] {
        auto cues = subtitles::parse_srt_file(path);
        benchmark::DoNotOptimize(cues->size());
    });
    if (seconds > 0) st.counters["mb_per_s"] = size / seconds / 1e6;
    bench::report_floor(st, seconds, srt_in_memory_seconds);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}
BENCHMARK(BM_SrtFileAtLimit)->Unit(benchmark::kMillisecond)->UseRealTime();

// The mean time of `calls` listings through the command, in milliseconds; negative on failure.
double mean_listing_ms(host::Host& host, int calls) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < calls; ++i) {
        auto o = host.call("get_all_videos", nlohmann::json::object());
        if (!o.ok) return -1;
        benchmark::DoNotOptimize(o.body);
    }
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    return took.count() / calls;
}

// The listing of 10,000 items without cues, then with 200 cues each (2,000,000): counters
// no_cues_ms and cues_ms (each the mean of 10 listings) and their ratio. A host of its own on a
// database of its own; HOME is put back afterwards for the other benchmarks' host.
void BM_GetAllVideosCueCost(benchmark::State& st) {
    constexpr int kItems = 10'000;
    constexpr int kCuesPerItem = 200;
    constexpr int kCalls = 10;
    const char* home = std::getenv("HOME");
    const std::string saved_home = home ? home : "";
    for (auto _ : st) {
        std::string tmpl =
            (std::filesystem::temp_directory_path() / "vellumora-cue-bench-XXXXXX").string();
        if (mkdtemp(tmpl.data()) == nullptr) std::abort();
        const std::filesystem::path dir = tmpl;
        ::setenv("HOME", dir.c_str(), 1);
        {
            host::Host host;
            if (!host.setup()) std::abort();
            auto& state = host.app().states().state<AppState>();
            std::vector<std::int64_t> ids;
            {
                auto conn = db::db_conn(state.db);
                if (!conn) std::abort();
                auto tx = db::Transaction::begin(**conn);
                if (!tx) std::abort();
                for (int i = 0; i < kItems; ++i) {
                    if (!(*conn)->execute(
                            "INSERT INTO videos (path, title, duration_secs) VALUES (?1, ?2, 60.0)",
                            fmt::format("/library/item {}.mp4", i), fmt::format("Item {}", i))) {
                        std::abort();
                    }
                    ids.push_back((*conn)->last_insert_rowid());
                }
                if (!tx->commit()) std::abort();
            }
            (void)mean_listing_ms(host, 2);
            const double none = mean_listing_ms(host, kCalls);
            // Through the cue store, as the program writes them.
            std::vector<subtitles::PlainCue> plain;
            for (int c = 0; c < kCuesPerItem; ++c)
                plain.push_back({c * 2.0, c * 2.0 + 1.5, "A cue of a few words."});
            for (const auto id : ids) {
                if (!subtitles::replace_cues_plain(state.db, id, plain)) std::abort();
            }
            (void)mean_listing_ms(host, 2);
            const double cues = mean_listing_ms(host, kCalls);
            if (none <= 0 || cues <= 0) {
                st.SkipWithError("a listing failed");
            } else {
                st.counters["no_cues_ms"] = none;
                st.counters["cues_ms"] = cues;
                st.counters["ratio"] = cues / none;
            }
        }
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    ::setenv("HOME", saved_home.c_str(), 1);
}
BENCHMARK(BM_GetAllVideosCueCost)->Iterations(1)->Unit(benchmark::kMillisecond);

// Replacing an item's 3,000 cues through the cue store (what an import or a transcription
// writes), the item's count kept in step as they are written.
void BM_ReplaceCues3000(benchmark::State& st) {
    std::string tmpl =
        (std::filesystem::temp_directory_path() / "vellumora-cue-write-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) std::abort();
    const std::filesystem::path dir = tmpl;
    {
        auto pool = schema::open_database(dir / "vellumora.db");
        if (!pool) std::abort();
        auto item = media::upsert_video_by_path(*pool, "/library/replaced.mp4", "Replaced");
        if (!item) std::abort();
        (void)media::list_videos(*pool);  // makes the counts, as the library view does
        std::vector<subtitles::PlainCue> cues;
        for (int c = 0; c < 3000; ++c)
            cues.push_back(
                {c * 2.0, c * 2.0 + 1.5, fmt::format("Cue number {} with a few words.", c)});
        auto conn = bench::must(db::db_conn(*pool), "connection");
        bench::set_search_index(*conn, st.range(0));
        for (auto _ : st) {
            if (st.range(0) == 2) {
                st.PauseTiming();
                bench::must(search::ensure_search_index(*conn), "catching up");
                st.ResumeTiming();
            }
            if (!subtitles::replace_cues_plain(*pool, item->id, cues)) {
                st.SkipWithError("replacing failed");
                break;
            }
        }
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}
// Without the search index's triggers (the floor), with the index behind, caught up each time.
BENCHMARK(BM_ReplaceCues3000)
    ->ArgName("index")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond);

}  // namespace

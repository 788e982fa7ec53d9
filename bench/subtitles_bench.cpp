// Promoting a 3,000-cue track to the main subtitles, side by side with replacing the same 3,000
// cues by an import: the promotion also reads, writes and parses the cue lists as JSON and finds
// the speakers by name, and should stay within a small factor of the plain replacement.

#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "app/app_state.hpp"
#include "bench_support.hpp"
#include "core/allocator.hpp"
#include "db/pool.hpp"
#include "host/setup.hpp"
#include "media/videos.hpp"
#include "subtitles/payloads.hpp"
#include "subtitles/subtitles.hpp"
#include "subtitles/tracks.hpp"

namespace {

using namespace vellumora;

constexpr int kCues = 3000;

struct Item {
    std::filesystem::path dir;
    std::unique_ptr<host::Host> host;
    std::int64_t video = 0;
    std::string entity;
    std::vector<subtitles::TrackCue> track_cues;
    std::vector<subtitles::ImportedCueRow> rows;

    Item() {
        tune_allocator();
        std::string tmpl =
            (std::filesystem::temp_directory_path() / "vellumora-subtitles-bench-XXXXXX").string();
        if (mkdtemp(tmpl.data()) == nullptr) std::abort();
        dir = tmpl;
        for (const char* var :
             {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME"}) {
            ::unsetenv(var);
        }
        ::setenv("HOME", dir.c_str(), 1);
        host = std::make_unique<host::Host>();
        if (!host->setup()) std::abort();
        auto conn = db::db_conn(pool());
        if (!conn) std::abort();
        if (!(*conn)->execute("INSERT INTO videos (path, title) VALUES ('/m/talk.mp4', 'Talk')"))
            std::abort();
        video = (*conn)->last_insert_rowid();
        (void)media::list_videos(pool());  // makes the cue counts, as the library view does
        if (!(*conn)->execute("INSERT INTO speakers (id, name) VALUES ('s', 'Anna')") ||
            !(*conn)->execute("INSERT INTO media_entities (id, speaker_id, video_id, name) VALUES "
                              "('e', 's', ?1, 'Anna')",
                              video)) {
            std::abort();
        }
        entity = "e";
        for (int c = 0; c < kCues; ++c) {
            const double start = c * 0.2;
            const std::string text = fmt::format("Cue number {} with a few words.", c);
            subtitles::TrackCue t;
            t.start = start;
            t.end = start + 0.18;
            t.text = text;
            subtitles::ImportedCueRow r;
            r.text = text;
            r.start_time = start;
            r.end_time = start + 0.18;
            if (c % 2 == 0) {
                t.speaker_name = "Anna";
                r.entity_id = entity;
            }
            if (c % 10 == 0) {
                t.note = "a note";
                r.note = "a note";
            }
            track_cues.push_back(std::move(t));
            rows.push_back(std::move(r));
        }
    }
    ~Item() {
        host.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    const db::DbPool& pool() { return host->app().states().state<AppState>().db; }
};

Item& item() {
    static Item it;
    return it;
}

// Each benchmark with the search index's triggers dropped (the floor) and with the index made.
void set_index(benchmark::State& st) {
    auto conn = bench::must(db::db_conn(item().pool()), "connection");
    bench::set_search_index(*conn, st.range(0));
}

void BM_ReplaceCuesImported3000(benchmark::State& st) {
    auto& it = item();
    set_index(st);
    for (auto _ : st) {
        if (!subtitles::replace_cues_imported(it.pool(), it.video, it.rows)) {
            st.SkipWithError("replace failed");
        }
    }
}
BENCHMARK(BM_ReplaceCuesImported3000)
    ->ArgName("index")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);

// Each run promotes the track the run before saved, so every run moves 3,000 cues each way.
void BM_PromoteTrack3000(benchmark::State& st) {
    auto& it = item();
    set_index(st);
    if (!subtitles::replace_cues_imported(it.pool(), it.video, it.rows)) std::abort();
    auto cues = subtitles::write_track_cues(it.track_cues);
    auto track = subtitles::add_track(it.pool(), it.video, std::string("Bench"), "user",
                                      std::nullopt, *cues, false);
    if (!track) std::abort();
    std::int64_t next = track->id;
    for (auto _ : st) {
        auto r = subtitles::promote_track(it.pool(), next);
        if (!r) {
            st.SkipWithError(r.error().text().c_str());
            break;
        }
        next = r->tracks.back().id;
    }
}
BENCHMARK(BM_PromoteTrack3000)->ArgName("index")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

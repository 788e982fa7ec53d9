/*
 * Brings one video's vector rows and ledger rows in line with its current cues, and removes them
 * again. A run indexes the study note, cuts the cues into windows, and stops early if the ledger
 * already names those windows; otherwise it clears the old rows, embeds, writes the vectors and
 * last the ledger. That order matters, since the ledger is the proof of a finished index.
 * IndexRuns is separate: index_video_memory does not ask for an admission, so its caller has to
 * hold one.
 */
#include "memory/index.hpp"

#include <fmt/format.h>

#include "core/json_writer.hpp"
#include "core/logging.hpp"
#include "core/text.hpp"
#include "media/videos.hpp"
#include "notes/notes.hpp"
#include "search/chunking.hpp"
#include "search/media_search.hpp"
#include "search/memory.hpp"
#include "subtitles/subtitles.hpp"

namespace vellumora::memory {
namespace {

constexpr const char* kLogTarget = "vellumora_lib::memory";

struct NoteCounts {
    std::size_t indexed = 0;
    std::size_t failed = 0;
};

// Note trouble never stops the cue windows from being indexed. A failed load is logged and gives
// zero counts, so it does not show up in "errors"; only rows the note indexer reports as failed
// do.
NoteCounts index_note_of(const IndexInputs& in, std::int64_t video_id) {
    auto note = notes::load_note_for_video(in.pool, video_id);
    if (!note) {
        logging::error(kLogTarget, "memory: note_for_video failed for video {}: {}", video_id,
                       note.error().text());
        return {};
    }
    if (!*note) {
        // A video without a note keeps no rows of the older note scheme either.
        (void)search::delete_by_filter(in.store.folder, search::legacy_note_rows_filter(video_id));
        return {};
    }
    const auto [indexed, failed] =
        search::index_study_note(in.store, (*note)->id, in.pool, in.embed);
    return {indexed, failed};
}

// Sums the note's rows and the windows: 4 note rows indexed and 1 failed, with 10 windows written
// and 2 failed, give indexed 14 and errors 3.
MemoryIndexResult answer(const NoteCounts& note, std::size_t indexed, std::size_t skipped,
                         std::size_t failed) {
    return {static_cast<std::int64_t>(note.indexed + indexed), static_cast<std::int64_t>(skipped),
            static_cast<std::int64_t>(note.failed + failed), std::nullopt};
}

}  // namespace

void write_json(JsonWriter& w, const MemoryIndexResult& r) {
    w.begin_object();
    w.member("indexed", r.indexed);
    w.member("skipped", r.skipped);
    w.member("errors", r.errors);
    if (r.error) w.member("error", *r.error);
    w.end_object();
}

void write_json(JsonWriter& w, const MemoryProgress& p) {
    w.begin_object();
    w.member("videoId", p.video_id);
    w.member("processed", p.processed);
    w.member("total", p.total);
    w.member("phase", p.phase);
    w.end_object();
}

// A moved-from admission has a null `runs` and releases nothing, so the id is erased once, by the
// last holder. The IndexRuns must outlive its admissions, as this uses its lock and set.
IndexRuns::Admission::~Admission() {
    if (!runs) return;
    std::scoped_lock guard(runs->lock);
    runs->running.erase(video_id);
}

std::optional<IndexRuns::Admission> IndexRuns::admit(std::int64_t video_id) {
    std::scoped_lock guard(lock);
    // insert reports false in `second` when the id is already present; test and insertion happen
    // under one lock, so two callers cannot both be admitted.
    if (!running.insert(video_id).second) return std::nullopt;
    return std::optional<Admission>(std::in_place, *this, video_id);
}

// Built from the window's first cue id, not its position, so the ids change when cues are replaced
// under new ids. The vector table and the ledger must use the same id, or the completeness check
// and the health report stop matching.
std::string window_row_id(std::int64_t video_id, std::int64_t first_cue_id) {
    return fmt::format("smem_{}_c{}", video_id, first_cue_id);
}

Result<MemoryIndexResult> index_video_memory(const IndexInputs& in, std::int64_t video_id) {
    const auto progress = [&](std::size_t processed, std::size_t total, std::string_view phase) {
        if (in.progress) {
            in.progress({video_id, static_cast<std::int64_t>(processed),
                         static_cast<std::int64_t>(total), phase});
        }
    };

    const std::string title = TRY(media::video_title_for_index(in.pool, video_id));
    const NoteCounts note = index_note_of(in, video_id);

    const auto cues = TRY(subtitles::list_cues(in.pool, video_id));
    std::vector<search::CueRef> kept;
    // Blank cues are dropped before windowing, so they take up no place in a window and a window
    // can reach across them.
    for (const auto& c : cues) {
        if (trim_unicode(c.text).empty()) continue;
        kept.push_back({c.text, c.id, c.start_time, c.end_time});
    }
    const auto windows = search::chunk_windows(kept, kWindowCues, kWindowStep);

    std::set<std::string> window_ids;
    for (const auto& w : windows) window_ids.insert(window_row_id(video_id, w.first_cue_id));
    const auto ledger = TRY(search::memory_rows_of_video(in.pool, video_id));
    // The sets must match exactly; one missing or extra id leads to a full rebuild. Two empty sets
    // would match too, so a video without windows is kept out and goes on to the clearing below.
    // The skipped count is of cues read, blank ones included.
    if (!windows.empty() && ledger == window_ids) {
        progress(0, 0, kPhaseDone);
        return answer(note, 0, cues.size(), 0);
    }

    // The ledger goes first: if clearing the vectors then fails, no ledger rows are left to claim
    // a complete index, and the next run starts over.
    TRY(search::delete_video_memory_rows(in.pool, video_id));
    TRY(search::delete_by_filter(in.store.folder, search::subtitle_memory_filter(video_id)));
    const std::size_t total = windows.size();
    if (total == 0) {
        progress(0, 0, kPhaseDone);
        return answer(note, 0, 0, 0);
    }

    std::vector<search::MediaSearchRow> rows;
    rows.reserve(total);
    for (const auto& w : windows) {
        rows.push_back({window_row_id(video_id, w.first_cue_id),
                        "subtitle_memory",
                        w.first_cue_id,
                        video_id,
                        title,
                        w.start_time,
                        w.end_time,
                        w.text,
                        {}});
    }
    progress(0, total, kPhaseIndexing);
    search::ChunkReport report{"memory: embed batch failed: ", [&](std::size_t done, std::size_t) {
                                   progress(done, total, kPhaseIndexing);
                               }};
    // A failed batch does not end the run: the pairs that did embed go on to be written, and the
    // rest are only counted.
    auto embedded = search::embed_media_search_batch(in.embed, std::move(rows), report);
    std::size_t failed = embedded.failed;
    std::optional<std::string> first_error = std::move(embedded.first_error);

    std::vector<search::MediaSearchRow> ready;
    ready.reserve(embedded.pairs.size());
    for (auto& [row, vec] : embedded.pairs) {
        row.embedding = std::move(vec);
        ready.push_back(std::move(row));
    }
    std::size_t written = 0;
    if (!ready.empty()) {
        // The write counts as a whole. With 10 windows of which 8 were embedded, a failed write
        // gives 2 + 8 = 10 errors and 0 written. An earlier embedding error stays the one
        // reported.
        auto w = search::write_records(in.store.folder, ready, in.embed.embedder->spec().name);
        if (!w) {
            logging::error(kLogTarget, "memory: media_search write failed: {}", w.error().text());
            failed += ready.size();
            if (!first_error) first_error = w.error().text();
        } else {
            written = ready.size();
            // Only windows whose vectors are stored count as indexed in the ledger.
            if (auto l = search::upsert_subtitle_memory_rows(in.pool, ready); !l) {
                // The vectors are stored by now, so the windows still count as indexed. While the
                // ledger lacks their ids, the next run finds no match, clears the vector rows and
                // embeds again.
                logging::warn(kLogTarget, "memory: ledger rows of video {} not written: {}",
                              video_id, l.error().text());
            }
        }
    }
    // Sent even when windows failed: processed means handled, not stored.
    progress(total, total, kPhaseDone);
    MemoryIndexResult result = answer(note, written, 0, failed);
    result.error = std::move(first_error);
    return result;
}

std::string video_memory_filter(std::int64_t video_id) {
    return fmt::format("video_id = {} AND source_type != 'study_note'", video_id);
}

Result<void> delete_video_memory(const db::DbPool& pool,
                                 const search::vector_db::StoreFolder& folder,
                                 std::int64_t video_id) {
    // If the vector deletion fails after this, the ledger rows are already gone, so the video
    // counts as unindexed; calling again repeats both steps.
    TRY(search::delete_video_memory_rows(pool, video_id));
    TRY(search::delete_by_filter(folder, video_memory_filter(video_id)));
    return {};
}

}  // namespace vellumora::memory

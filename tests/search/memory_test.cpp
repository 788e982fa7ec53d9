// The memory index: cue windows, note pieces, the writer of one note's rows (with a note trashed
// while it is embedded) and the subtitle ledger's report of videos to index.

#include "search/memory.hpp"

#include <gtest/gtest.h>

#include "app/app_state.hpp"
#include "core/json_writer.hpp"
#include "notes/notes.hpp"
#include "search/chunking.hpp"
#include "search/fixture.hpp"

namespace vellumora::search {
namespace {

using testing_support::SearchDb;

// Windows are half-open ranges of cue positions, so the pair {2, 5} covers cues 2, 3 and 4.
TEST(Chunking, CueWindowsOverlapAndEndAtTheLastCue) {
    // When a stepped window would run past the last cue, its start is pulled back so that it still
    // holds a full window. With six cues, window 3 and step 2, the starts 0 and 2 fit; a start at
    // 4 would hold only two cues, so it becomes 3 and gives {3, 6}. Fewer cues than a window give
    // one short window, no cues give none, and a window and step of zero act as one.
    struct Case {
        std::size_t cues, window, step;
        std::vector<std::pair<std::size_t, std::size_t>> windows;
    } cases[] = {
        {0, 3, 2, {}},
        {1, 3, 2, {{0, 1}}},
        {3, 3, 2, {{0, 3}}},
        {4, 3, 2, {{0, 3}, {1, 4}}},
        {5, 3, 2, {{0, 3}, {2, 5}}},
        {6, 3, 2, {{0, 3}, {2, 5}, {3, 6}}},
        {4, 0, 0, {{0, 1}, {1, 2}, {2, 3}, {3, 4}}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> texts;
        for (std::size_t i = 0; i < c.cues; ++i) texts.push_back("c" + std::to_string(i));
        std::vector<CueRef> cues;
        for (std::size_t i = 0; i < c.cues; ++i) {
            // Ids start at 100 so that an id cannot be mistaken for a position. Cue i runs from 2i
            // to 2i + 1.5 seconds, which leaves gaps between cues and makes a start and an end
            // tell different cues apart.
            cues.push_back({texts[i], static_cast<std::int64_t>(100 + i), i * 2.0, i * 2.0 + 1.5});
        }
        const auto windows = chunk_windows(cues, c.window, c.step);
        // The sizes must match before the loop, which indexes the expected list by the position of
        // the actual window.
        ASSERT_EQ(windows.size(), c.windows.size()) << c.cues;
        for (std::size_t w = 0; w < windows.size(); ++w) {
            const auto [b, e] = c.windows[w];
            EXPECT_EQ(windows[w].first_cue_id, static_cast<std::int64_t>(100 + b));
            EXPECT_EQ(windows[w].cue_ids.size(), e - b);
            EXPECT_EQ(windows[w].start_time, b * 2.0);
            // The end comes from the last cue inside the range, e - 1. For {2, 5} that is cue 4,
            // so the window runs from 4.0 to 9.5.
            EXPECT_EQ(windows[w].end_time, (e - 1) * 2.0 + 1.5);
        }
    }
    // Two cues do not fill a window of three, yet they still make one, its texts joined by a
    // single space.
    std::vector<CueRef> two = {{"Hello", 1, 0, 1}, {"world", 2, 1, 2}};
    EXPECT_EQ(chunk_windows(two, 3, 2).at(0).text, "Hello world");
}

TEST(Chunking, NotePiecesCountCharacters) {
    // The text is 800 + 800 + 1 = 1601 characters, so at 800 a piece the third row holds the last
    // character alone. The paragraph tags around it must not count towards the pieces or appear in
    // them.
    const std::string text = std::string(800, 'a') + std::string(800, 'b') + "é";
    const auto rows =
        study_note_rows({notes::NoteForIndex{7, std::nullopt, "Title", "<p>" + text + "</p>"}});
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].id, "note_7_c0");
    EXPECT_EQ(rows[2].id, "note_7_c2");
    EXPECT_EQ(rows[0].text, std::string(800, 'a'));
    EXPECT_EQ(rows[2].text, "é");
    EXPECT_EQ(rows[0].video_id, 0);  // a standalone note
    EXPECT_EQ(rows[0].source_type, "study_note");
    EXPECT_EQ(rows[0].video_title, "Title");
    // A body that is only markup and blanks yields no row at all, not a row with empty text.
    EXPECT_TRUE(study_note_rows({notes::NoteForIndex{8, 3, "T", "<p> </p><br>"}}).empty());
    EXPECT_EQ(text_pieces("", 800).size(), 0u);
}

class MemoryIndex : public SearchDb {
  protected:
    // Sorting lets tests compare whole lists without relying on the order the store returns. A
    // table that is not there and one that fails to open both read as an empty list.
    std::vector<std::string> row_ids() {
        auto open = media_search_open_table(store());
        if (!open || !*open) return {};
        auto all = (*open)->store.select((*open)->table, {"id"});
        std::vector<std::string> out;
        for (const auto& r : all->rows) out.push_back(std::get<std::string>(r.values[0]));
        std::sort(out.begin(), out.end());
        return out;
    }
};

TEST_F(MemoryIndex, ANotesRowsAreReplacedWholeAndLegacyRowsGo) {
    const auto video = add_item("/m/a.mp4", "A");
    auto note = notes::create_note_for_video(pool, video, 1);
    ASSERT_TRUE(note);
    // 1601 characters make three pieces, so the fresh rows will be c0, c1 and c2.
    ASSERT_TRUE(notes::save_note(pool, note->id, "<p>" + std::string(1601, 'x') + "</p>", 0, 2));
    // Rows of an older release under the video's id, and another video's, in the store.
    const std::vector<MediaSearchRow> old = {
        {"snote_" + std::to_string(video) + "_c0", "study_note", 0, video, "A", 0, 0, "old",
         std::vector<float>(384, 0.1f)},
        {"snote_99_c0", "study_note", 0, 99, "B", 0, 0, "keep", std::vector<float>(384, 0.1f)},
        {"note_" + std::to_string(note->id) + "_c5", "study_note", note->id, video, "A", 0, 0,
         "stale", std::vector<float>(384, 0.1f)}};
    // The third row's id ends in c5, beyond the last fresh piece. Overwriting by id alone would
    // leave it behind, so it shows that the note's old rows are deleted as a set. The row for
    // video 99 shows that the deletion stays within this note and its video.
    ASSERT_TRUE(write_records(store(), old));

    const auto [written, failed] = index_study_note(MemoryState{store()}, note->id, pool, ctx());
    EXPECT_EQ(written, 3u);
    EXPECT_EQ(failed, 0u);
    const std::string n = std::to_string(note->id);
    EXPECT_EQ(row_ids(), (std::vector<std::string>{"note_" + n + "_c0", "note_" + n + "_c1",
                                                   "note_" + n + "_c2", "snote_99_c0"}));

    // A note emptied, then one trashed, loses its rows.
    ASSERT_TRUE(notes::save_note(pool, note->id, "<p> </p>", 1, 3));
    // With no pieces to embed, the counts are zero for both written and failed, but the deletion
    // of the rows must still happen.
    EXPECT_EQ(index_study_note(MemoryState{store()}, note->id, pool, ctx()),
              (std::pair<std::size_t, std::size_t>{0, 0}));
    EXPECT_EQ(row_ids(), std::vector<std::string>{"snote_99_c0"});
}

TEST_F(MemoryIndex, FailedEmbeddingsAreCountedAndNothingIsWritten) {
    auto note = notes::create_standalone_note(pool, "n", "<p>some text</p>", 1);
    ASSERT_TRUE(note);
    embedder->failure = "model files are missing";
    // The note is short enough for one piece, so the pair reads no rows written and one piece
    // failed.
    EXPECT_EQ(index_study_note(MemoryState{store()}, note->id, pool, ctx()),
              (std::pair<std::size_t, std::size_t>{0, 1}));
    EXPECT_EQ(log_lines("media_search: embed error: model files are missing").size(), 1u);
    embedder->failure.reset();
    embedder->drop_last = true;
    // The embedder now reports no error, yet the outcome must be the same: the piece counts as
    // failed and no row is stored.
    EXPECT_EQ(index_study_note(MemoryState{store()}, note->id, pool, ctx()),
              (std::pair<std::size_t, std::size_t>{0, 1}));
    EXPECT_TRUE(row_ids().empty());
}

TEST_F(MemoryIndex, ANoteTrashedWhileItIsEmbeddedEndsWithoutRows) {
    auto note = notes::create_standalone_note(pool, "n", "<p>some text</p>", 1);
    ASSERT_TRUE(note);
    // An embedder that trashes the note while it works, as a user might meanwhile.
    struct Trashing final : Embedder {
        db::DbPool pool;
        std::int64_t id;
        const EmbeddingModelSpec& spec() override { return bge_small_en_spec(); }
        // The note is trashed inside the call, after its text was read and before any row is
        // written. Every text still gets a vector of 384 numbers, so only a look at the note after
        // embedding can stop the write.
        Result<std::vector<Embedding>> embed_batch(std::span<const std::string> texts,
                                                   bool) override {
            (void)notes::trash_note(pool, id, 5);
            return std::vector<Embedding>(texts.size(), Embedding(384, 0.1f));
        }
    };
    auto trashing = std::make_shared<Trashing>();
    trashing->pool = pool;
    trashing->id = note->id;
    const auto result =
        index_study_note(MemoryState{store()}, note->id, pool, EmbedContext{runtime, trashing});
    // Zero failed as well as zero written: a note that went away is not an embedding failure.
    EXPECT_EQ(result, (std::pair<std::size_t, std::size_t>{0, 0}));
    EXPECT_TRUE(row_ids().empty());
}

TEST(MemoryWriteLocks, NotesAndVideosHaveTheirOwnKeysSharedByCopiesOfTheState) {
    // The locks work without an open store, so a null one is enough here.
    const MemoryState state{{"store", nullptr}};
    const MemoryState copy = state;
    // Copies must hand out the same mutex for a key, or two holders of the state could write one
    // note's rows at the same time.
    EXPECT_EQ(state.locks->note(7), copy.locks->note(7));
    EXPECT_NE(state.locks->note(7), state.locks->video(7));
    EXPECT_NE(state.locks->note(7), state.locks->note(8));
    // A video's indexer never waits on the note of the same number.
    auto note = state.locks->note(7);
    // The local pointer is declared before the lock, so it is destroyed after it and the mutex
    // outlives its holder.
    std::scoped_lock held(*note);
    EXPECT_TRUE(state.locks->video(7)->try_lock());
    // Asking for the same key again must return the mutex locked above, since unlocking one that
    // this thread does not hold is undefined.
    state.locks->video(7)->unlock();
}

TEST_F(MemoryIndex, LedgerReportsMissingAndOutdatedVideos) {
    const auto missing = add_item("/m/missing.mp4", "Missing");
    const auto outdated = add_item("/m/outdated.mp4", "Outdated");
    const auto indexed = add_item("/m/indexed.mp4", "Indexed");
    add_item("/m/no_subtitles.mp4", "None");
    for (int i = 0; i < 3; ++i) add_cue(missing, i, "m");
    for (int i = 0; i < 5; ++i) add_cue(outdated, i, "o");
    add_cue(indexed, 0, "i");
    ASSERT_TRUE(upsert_subtitle_memory(pool, "smem_" + std::to_string(outdated) + "_c1", outdated,
                                       "Outdated", 0, 1, "o"));
    ASSERT_TRUE(upsert_subtitle_memory(pool, "smem_cue_9", outdated, "Outdated", 0, 1,
                                       "o"));  // "_c" then "ue"
    ASSERT_TRUE(upsert_subtitle_memory(pool, "mem" + std::to_string(outdated) + "x", outdated,
                                       "Outdated", 0, 1, "o"));
    ASSERT_TRUE(upsert_subtitle_memory(pool, "smem_" + std::to_string(indexed) + "_c4", indexed,
                                       "Indexed", 0, 1, "i"));
    // The same id is written again with other text, which must replace the row instead of adding a
    // second.
    ASSERT_TRUE(upsert_subtitle_memory(pool, "smem_" + std::to_string(indexed) + "_c4", indexed,
                                       "Indexed", 0, 2, "i2"));

    AppState state{pool, {}};
    auto report = memory_unindexed_videos(state);
    ASSERT_TRUE(report) << report.error().text();
    // The indexed video is left out, and so is the one without subtitles, which has nothing to
    // index.
    ASSERT_EQ(report->size(), 2u);
    EXPECT_EQ(report->at(0).video_id, outdated);
    EXPECT_EQ(report->at(0).cue_count, 5);
    EXPECT_EQ(report->at(0).reason, "outdated");
    EXPECT_EQ(report->at(1).video_id, missing);
    EXPECT_EQ(report->at(1).reason, "missing");
    JsonWriter w;
    w.value(report->at(1));
    EXPECT_EQ(*std::move(w).finish(), R"({"videoId":)" + std::to_string(missing) +
                                          R"(,"title":"Missing","cueCount":3,"reason":"missing"})");

    const auto counts = subtitle_memory_counts(pool);
    // Three rows of the outdated video and one of the indexed video, whose second write reused its
    // id.
    EXPECT_EQ(counts.rows, 4);
    EXPECT_EQ(counts.videos, 2);
    EXPECT_EQ(memory_rows_of_video(pool, indexed)->size(), 1u);
    ASSERT_TRUE(delete_video_memory_rows(pool, outdated));
    EXPECT_EQ(indexed_memory_videos(pool)->size(), 1u);
    EXPECT_EQ(subtitle_memory_rows(pool)->size(), 1u);

    // The number here is the note's id. LIKE matches from the start of the id, so legacy ids
    // beginning with "snote_" are not caught.
    EXPECT_EQ(note_rows_filter(7),
              "source_type = 'study_note' AND source_id = 7 AND id LIKE 'note_%'");
    // Here the number is the video's, as legacy ids carry it. The "_c" after it keeps video 3 from
    // matching a row such as snote_30_c0.
    EXPECT_EQ(legacy_note_rows_filter(3), "source_type = 'study_note' AND id LIKE 'snote_3_c%'");
    EXPECT_EQ(subtitle_memory_filter(3), "source_type = 'subtitle_memory' AND video_id = 3");
}

}  // namespace
}  // namespace vellumora::search

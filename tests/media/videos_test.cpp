// The media library store on a real database file: items, labels, relinking, deletion and the
// replacement of cues.

#include "media/videos.hpp"

#include <gtest/gtest.h>

#include "db/pool.hpp"
#include "media/fixture.hpp"
#include "subtitles/subtitles.hpp"
#include "support/pool_sql.hpp"
#include "support/schema_db.hpp"

namespace vellumora::media {

using subtitles::cue_context;
using subtitles::GeneratedCue;
using subtitles::ImportedCueRow;
using subtitles::list_cues;
using subtitles::replace_cues_imported;
using subtitles::replace_generated_cues;

namespace {

// Drives the media library store on a real database file through the pool that the base fixture
// supplies. Tests put items in through add, set further columns with SQL through exec, and read
// single values back through scalar, so results are checked in the tables as well as in what the
// store returns. Much of the behaviour turns on rows that are not ordinary items: removed ones,
// which keep their row with deleted_at set, and the notebook and detached sentinels, which
// listing, lookup or deletion treat apart.
class VideosStore : public testing::MediaTest {
  protected:
    // A gtest ASSERT can't be used in a function that returns a value, so a failed insert is
    // recorded and the test goes on with id 0.
    std::int64_t add(const std::string& path, const std::string& title = "t") {
        auto r = upsert_video_by_path(pool(), path, title);
        EXPECT_TRUE(r) << r.error().text();
        return r ? r->id : 0;
    }
    template <class... A>
    void exec(std::string_view sql, const A&... args) {
        testing::pool_exec(pool(), sql, args...);
    }
    template <class T, class... A>
    std::optional<T> scalar(std::string_view sql, const A&... args) {
        return testing::pool_scalar<T>(pool(), sql, args...);
    }
};

TEST_F(VideosStore, UpsertKeepsTheFirstRow) {
    const auto a = upsert_video_by_path(pool(), "/m/a.mp4", "First");
    ASSERT_TRUE(a);
    // The first call stores 12.5 and the second leaves it alone. The third names the path in
    // another case and matches no row, which still counts as success.
    ASSERT_TRUE(set_duration_if_missing(pool(), "/m/a.mp4", 12.5));
    ASSERT_TRUE(set_duration_if_missing(pool(), "/m/a.mp4", 99.0));
    ASSERT_TRUE(set_duration_if_missing(pool(), "/M/A.mp4", 1.0));
    const auto b = upsert_video_by_path(pool(), "/m/a.mp4", "Second");
    ASSERT_TRUE(b);
    EXPECT_EQ(b->id, a->id);
    EXPECT_EQ(b->duration_secs, 12.5);
    // The title given with the second upsert is ignored. An unknown id gives video_title an empty
    // result, while video_title_for_index reports it as an error.
    EXPECT_EQ(video_title(pool(), a->id), "First");
    EXPECT_EQ(video_title(pool(), 999), std::nullopt);
    auto missing = video_title_for_index(pool(), 999);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text(), "Query returned no rows");
}

TEST_F(VideosStore, ListingLabelsAndMissingMedia) {
    const auto present = make_file("present.mp4");
    const auto a = add(present.string(), "A");
    const auto b = add((media_dir / "gone.mp4").string(), "B");
    const auto c = add((media_dir / "removed.mp4").string(), "C");
    const auto d = add(present.string() + ".other", "D");
    // d has neither its own file nor its activated one, while b below gets an activated file that
    // exists although its own path does not; for that reason the two differ in media_missing.
    exec("UPDATE videos SET activated_path = ?1 WHERE id = ?2",
         (media_dir / "gone_enhanced.wav").string(), d);
    exec("UPDATE videos SET activated_path = ?1 WHERE id = ?2", present.string(), b);
    ASSERT_TRUE(clear_derived_paths(pool(), c, 1000));
    for (const char* name : {"beta", "Alpha", "gamma"}) {
        auto id = insert_label(pool(), name, std::nullopt);
        ASSERT_TRUE(id);
        ASSERT_TRUE(add_video_label(pool(), a, *id));
    }
    {
        // Asking twice must give the same row, not a second one. conn ends with this block, before
        // list_videos goes to the pool.
        auto conn = db_conn(pool());
        ASSERT_TRUE(conn);
        auto nb = notebook_sentinel_video(**conn);
        ASSERT_TRUE(nb);
        auto again = notebook_sentinel_video(**conn);
        ASSERT_TRUE(again);
        EXPECT_EQ(*nb, *again);
        ASSERT_TRUE(add_video_label(pool(), *nb, 1));
    }

    auto list = list_videos(pool());
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 4u);  // the notebook row is not listed
    std::map<std::int64_t, media::Video> by_id;
    for (auto& v : *list) by_id[v.id] = v;
    ASSERT_EQ(by_id[a].labels.size(), 3u);
    EXPECT_EQ(by_id[a].labels[0].name, "Alpha");
    EXPECT_EQ(by_id[a].labels[1].name, "beta");
    EXPECT_EQ(by_id[a].labels[2].name, "gamma");
    EXPECT_FALSE(by_id[a].media_missing);
    EXPECT_FALSE(by_id[b].media_missing);  // only the activated file is looked at
    EXPECT_FALSE(by_id[c].media_missing);  // removed media is never missing
    EXPECT_TRUE(by_id[c].deleted_at.has_value());
    EXPECT_TRUE(by_id[d].media_missing);  // its activated file is gone

    auto one = get_video(pool(), a);
    // The outer value says that the query worked, the inner one that a row was found. For the
    // detached sentinel the query works and finds nothing, so callers see it as an unknown item,
    // not as an error.
    ASSERT_TRUE(one && *one);
    EXPECT_EQ((*one)->labels.size(), 3u);
    auto conn = db_conn(pool());
    ASSERT_TRUE(conn);
    auto detached = detached_sentinel_video(**conn);
    ASSERT_TRUE(detached);
    auto sentinel = get_video(pool(), *detached);
    ASSERT_TRUE(sentinel);
    EXPECT_FALSE(sentinel->has_value());
}

TEST_F(VideosStore, FoldersAndLabels) {
    // Folder names may repeat; label names are unique by exact case. Inserting Work again returns
    // the first id and keeps its red colour, while work makes a new label.
    auto f1 = insert_folder(pool(), "Same", std::nullopt);
    auto f2 = insert_folder(pool(), "Same", std::string("#f00"));
    ASSERT_TRUE(f1 && f2);
    EXPECT_NE(*f1, *f2);
    auto work = insert_label(pool(), "Work", std::string("red"));
    auto again = insert_label(pool(), "Work", std::string("blue"));
    auto lower = insert_label(pool(), "work", std::nullopt);
    ASSERT_TRUE(work && again && lower);
    EXPECT_EQ(*work, *again);
    EXPECT_NE(*work, *lower);

    const auto live = add("/m/live.mp4");
    const auto removed = add("/m/removed.mp4");
    ASSERT_TRUE(update_videos_folder(pool(), {live, removed}, *f1));
    ASSERT_TRUE(label_videos(pool(), {live, removed}, *work));
    ASSERT_TRUE(clear_derived_paths(pool(), removed, 5));
    auto folders = folders_with_counts(pool());
    auto labels = labels_with_counts(pool());
    ASSERT_TRUE(folders && labels);
    // The two counts differ for a removed item: the folder counts both, the label just the live
    // one.
    EXPECT_EQ((*folders)[0].video_count, 2);
    EXPECT_EQ((*folders)[0].sort_order, 0);
    EXPECT_EQ((*folders)[1].sort_order, 1);
    ASSERT_EQ(labels->size(), 2u);
    EXPECT_EQ((*labels)[0].name, "Work");
    EXPECT_EQ((*labels)[0].color, "red");
    EXPECT_EQ((*labels)[0].video_count, 1);

    // A batch with an unknown item fails on the foreign key and leaves nothing applied.
    auto bad = label_videos(pool(), {live, 999}, *lower);
    ASSERT_FALSE(bad);
    EXPECT_EQ(scalar<std::int64_t>("SELECT COUNT(*) FROM video_labels WHERE label_id = ?1", *lower),
              0);

    ASSERT_TRUE(reorder_labels(pool(), {*lower, *work}));
    labels = labels_with_counts(pool());
    ASSERT_TRUE(labels);
    EXPECT_EQ((*labels)[0].id, *lower);
    ASSERT_TRUE(delete_folder_row(pool(), *f1));
    EXPECT_EQ(scalar<std::int64_t>("SELECT COUNT(*) FROM videos WHERE folder_id IS NOT NULL"), 0);
    // insert_label returns the existing row for a taken name, but a rename to one fails with the
    // database's own message.
    auto clash = set_label_name(pool(), *lower, "Work");
    ASSERT_FALSE(clash);
    EXPECT_EQ(clash.error().text(), "UNIQUE constraint failed: labels.name");
}

TEST_F(VideosStore, RelinkCarriesTheActivatedFileOver) {
    const auto old_path = (media_dir / "old" / "lecture.mp4").string();
    const auto id = add(old_path, "Lecture");
    exec(
        "UPDATE videos SET activated_path = ?1, is_enhanced = 1, file_size_bytes = 1 WHERE id = ?2",
        (media_dir / "old" / "lecture_enhanced.wav").string(), id);
    const auto moved = make_file("new/lecture.mp4", "x");
    make_file("new/lecture_enhanced.wav", "w");

    auto cands = relink_candidates(pool(), "lecture.mp4", 1);
    ASSERT_TRUE(cands);
    ASSERT_EQ(cands->size(), 1u);
    EXPECT_EQ((*cands)[0].old_path, old_path);
    auto other_size = relink_candidates(pool(), "lecture.mp4", 2);
    ASSERT_TRUE(other_size);
    EXPECT_TRUE(other_size->empty());
    // No size is given this time, so the empty result is due to the capital L alone: file names
    // match by exact case.
    auto other_case = relink_candidates(pool(), "Lecture.mp4", std::nullopt);
    ASSERT_TRUE(other_case);
    EXPECT_TRUE(other_case->empty());

    // An activated file of matching name stands beside the new path, so activated_path moves along
    // with it and is_enhanced stays 1.
    ASSERT_TRUE(relink_video_path(pool(), id, moved.string()));
    EXPECT_EQ(scalar<std::string>("SELECT path FROM videos WHERE id = ?1", id), moved.string());
    EXPECT_EQ(scalar<std::string>("SELECT activated_path FROM videos WHERE id = ?1", id),
              (media_dir / "new" / "lecture_enhanced.wav").string());
    EXPECT_EQ(scalar<std::int64_t>("SELECT is_enhanced FROM videos WHERE id = ?1", id), 1);

    // Another stem drops the activated file once it is gone.
    std::filesystem::remove(media_dir / "new" / "lecture_enhanced.wav");
    const auto talk = make_file("new/talk.mp4");
    ASSERT_TRUE(relink_video_path(pool(), id, talk.string()));
    // The outer optional says that a row was read, the inner one that its column isn't NULL; here
    // the row exists and the column is NULL.
    EXPECT_EQ(
        scalar<std::optional<std::string>>("SELECT activated_path FROM videos WHERE id = ?1", id),
        std::optional<std::optional<std::string>>(std::optional<std::string>{}));
    EXPECT_EQ(scalar<std::int64_t>("SELECT is_enhanced FROM videos WHERE id = ?1", id), 0);

    const auto other = add("/m/other.mp4");
    auto taken = relink_video_path(pool(), other, talk.string());
    ASSERT_FALSE(taken);
    EXPECT_EQ(taken.error().text(), "That file is already in the library.");
    EXPECT_EQ(scalar<std::string>("SELECT path FROM videos WHERE id = ?1", other), "/m/other.mp4");
}

TEST_F(VideosStore, LibraryPathVerbatimOrCanonical) {
    const auto f = make_file("lib/clip.mp4");
    // The path is stored with a /./ in it, so the canonical form can match only if the stored one
    // is resolved. The next path has no file to resolve and matches as written; bytes that aren't
    // UTF-8 give false, not a failure.
    add((media_dir / "lib" / "." / "clip.mp4").string());
    EXPECT_TRUE(is_library_path(pool(), std::filesystem::canonical(f)));
    add("/not/on/disk.mp4");
    EXPECT_TRUE(is_library_path(pool(), "/not/on/disk.mp4"));
    EXPECT_FALSE(is_library_path(pool(), "/not/on/other.mp4"));
    EXPECT_FALSE(is_library_path(pool(), "/bad/\xFF.mp4"));
}

TEST_F(VideosStore, DeleteRowsKeepsCardsAndNote) {
    // The blank title makes the kept note fall back to the file's stem, which is where Talk Show
    // comes from below.
    const auto id = add("/m/Talk Show.mp4", "   ");
    exec("INSERT INTO subtitles (video_id, start_time, end_time, text) VALUES (?1, 0, 1, 'x')", id);
    exec(
        "INSERT INTO notes (video_id, title, body, created_at, updated_at) VALUES (?1, NULL, 'b', "
        "1, 1)",
        id);
    exec("INSERT INTO speakers (id, name, media_count, updated_at) VALUES ('sp', 'Ann', 1, 0)");
    exec(
        "INSERT INTO media_entities (id, speaker_id, video_id, name) VALUES ('en', 'sp', ?1, "
        "'Ann')",
        id);
    exec(
        "INSERT INTO note_embeddings (id, source_type, source_id, video_id, video_title, text, "
        "embedding) "
        "VALUES ('e1', 'note', 1, ?1, 't', 'x', x'00')",
        id);
    exec(
        "INSERT INTO vocab_cards (card_id, media_id, subtitle_id, sentence, target_word, "
        "surface_form, "
        "target_start, target_end, start_ms, end_ms, created_at) VALUES ('c1', ?1, 0, 's', 'word', "
        "'word', 0, "
        "4, 0, 1000, 0)",
        id);

    auto impact = deletion_impact(pool(), id);
    ASSERT_TRUE(impact);
    EXPECT_EQ(impact->subtitle_count, 1);
    EXPECT_EQ(impact->vocab_card_count, 1);
    EXPECT_EQ(impact->note_embedding_count, 1);
    EXPECT_FALSE(impact->has_media_file);

    auto note = delete_video_rows(pool(), id, deletion_hooks());
    ASSERT_TRUE(note) << note.error().text();
    ASSERT_TRUE(note->has_value());
    EXPECT_EQ(scalar<std::string>("SELECT title FROM notes WHERE id = ?1", **note), "Talk Show");
    // The card outlives its video by moving to the detached sentinel row, whereas subtitles and
    // note embeddings are deleted and the speaker's media_count falls from 1 to 0.
    EXPECT_EQ(
        scalar<std::string>("SELECT v.path FROM vocab_cards c JOIN videos v ON v.id = c.media_id"),
        "detached://vocab");
    EXPECT_EQ(scalar<std::int64_t>("SELECT COUNT(*) FROM note_embeddings"), 0);
    EXPECT_EQ(scalar<std::int64_t>("SELECT COUNT(*) FROM subtitles"), 0);
    EXPECT_EQ(scalar<std::int64_t>("SELECT media_count FROM speakers WHERE id = 'sp'"), 0);

    auto detached = scalar<std::int64_t>("SELECT id FROM videos WHERE kind = 'detached'");
    ASSERT_TRUE(detached);
    // The sentinel row exists by now because the card was moved to it; deleting it would take away
    // the row that kept cards hang on.
    auto refused = delete_video_rows(pool(), *detached, deletion_hooks());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(), "refusing to delete internal sentinel row");
    auto gone = delete_video_rows(pool(), 12345, deletion_hooks());
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().text(), "Query returned no rows");
}

// A stem of blanks, as in the third path, counts as no name, and a bare slash has no stem at all;
// both end at the untitled text.
TEST(NoteDisplayTitle, FallsBackToStemThenUntitled) {
    EXPECT_EQ(note_display_title("  Hi  ", "/a/b.mp4"), "Hi");
    EXPECT_EQ(note_display_title(" ", "/a/Lesson 3.mkv"), "Lesson 3");
    EXPECT_EQ(note_display_title("", "/a/  .mp4"), "Untitled note");
    EXPECT_EQ(note_display_title("", "/"), "Untitled note");
}

class CueStore : public VideosStore {};

TEST_F(CueStore, GeneratedCuesGiveWayToEditedOnes) {
    const auto id = add("/m/g.mp4");
    exec(
        "INSERT INTO subtitles (video_id, start_time, end_time, text, is_edited) VALUES (?1, 2.0, "
        "3.0, 'mine', 1)",
        id);
    exec(
        "INSERT INTO subtitles (video_id, start_time, end_time, text, is_edited) VALUES (?1, 10.0, "
        "10.5, 'old', 0)",
        id);
    const auto kept = scalar<std::int64_t>("SELECT id FROM subtitles WHERE is_edited = 1");
    // The edited cue at 2.0 to 3.0 is fixed and generated cues are fitted around it. The first
    // one, 1.0 to 4.0, leaves 1.0 to 2.0 and 3.0 to 4.0, one second each, and the tie goes to the
    // earlier part. In doubles 8.3 - 8.0 comes out slightly above 0.3, so the last cue passes the
    // length limit however equality is treated.
    std::vector<GeneratedCue> gen{
        {"before", std::nullopt, 1.0, 4.0},      // equal split keeps the part before: 1.0-2.0
        {"inside", std::nullopt, 2.2, 2.8},      // wholly covered: dropped
        {"touch", std::string("S1"), 3.0, 5.0},  // only touches: unchanged
        {"short", std::nullopt, 6.0, 6.29},      // shorter than 0.3 s: dropped
        {"ok", std::nullopt, 8.0, 8.3},
    };
    ASSERT_TRUE(replace_generated_cues(pool(), id, gen));
    auto cues = list_cues(pool(), id);
    ASSERT_TRUE(cues);
    ASSERT_EQ(cues->size(), 4u);
    EXPECT_EQ((*cues)[0].text, "before");
    EXPECT_DOUBLE_EQ((*cues)[0].end_time, 2.0);
    EXPECT_EQ((*cues)[1].id, *kept);
    EXPECT_EQ((*cues)[2].speaker, "S1");
    EXPECT_EQ((*cues)[3].text, "ok");

    // An import replaces the whole track, the edited cue included. The row carries a blank string
    // and an unknown one, and the cue comes back with neutral values: no marker colour, an empty
    // highlight list and no entity.
    ASSERT_TRUE(replace_cues_imported(
        pool(), id,
        {ImportedCueRow{"imp", 1, 2, std::nullopt, std::nullopt, std::string("   "),
                        std::string("nope"), std::nullopt}}));
    cues = list_cues(pool(), id);
    ASSERT_TRUE(cues);
    ASSERT_EQ(cues->size(), 1u);
    EXPECT_EQ((*cues)[0].marker_color, "none");
    EXPECT_EQ((*cues)[0].highlights, "[]");
    EXPECT_EQ((*cues)[0].entity_id, std::nullopt);
    EXPECT_EQ((*cues)[0].text_secondary, std::nullopt);
    EXPECT_EQ(scalar<std::string>("SELECT main_track_source FROM videos WHERE id = ?1", id),
              "imported");
    // With a single cue there are no neighbours to add, so the context is just its own text.
    auto ctx = cue_context(pool(), id, (*cues)[0].id, 1);
    ASSERT_TRUE(ctx);
    EXPECT_EQ(*ctx, "imp");
}

// The store on a bare database with the final schema.
class VideosDb : public testing::FinalSchemaDb {};

TEST_F(VideosDb, WaveformViewMode) {
    sql("INSERT INTO videos (id, path, waveform_view_mode) VALUES (1, '/a.mp4', 'bars'), (2, "
        "'/b.mp4', NULL)");
    EXPECT_EQ(waveform_view_mode_get(pool, 1)->value_or("?"), "bars");
    // A NULL mode is a success with an empty value; a missing video is an error. Callers must keep
    // the two apart.
    auto none = waveform_view_mode_get(pool, 2);
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none);
    auto missing = waveform_view_mode_get(pool, 3);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text(), "Query returned no rows");
}

}  // namespace
}  // namespace vellumora::media

// The speaker library and the per-item entities on a real database: attaching, renaming,
// detaching, entities for speaker labels, merges, cue assignment and the clean-up before a new
// diarization.

#include "subtitles/speakers.hpp"

#include <gtest/gtest.h>

#include "language_metrics/store.hpp"
#include "subtitles/fixture.hpp"

namespace vellumora::subtitles {
namespace {

// The language metrics' part of a merge, as that area registers it.
class MetricsMerge final : public SpeakerMetricsMerge {
  public:
    // Works on the connection it is handed, so its changes join the transaction of the merge and
    // vanish with it if the merge fails. A connection of its own would fall outside that.
    Result<void> merge_speaker_metrics(db::Connection& conn, const std::string& source_id,
                                       const std::string& target_id) override {
        return language_metrics::merge_speaker_rows(conn, source_id, target_id);
    }
};

// Some tests write the item ids 1 and 2 straight into their SQL, so `v1` and `v2` must stay the
// first two items added, in this order.
class Speakers : public testing::SubtitleStoreTest {
  protected:
    void SetUp() override {
        SubtitleStoreTest::SetUp();
        v1 = add_video("/m/one.mp4");
        v2 = add_video("/m/two.mp4");
    }
    // SQL cannot bind a column name as a parameter, so the name is put into the text, while the id
    // is bound.
    std::optional<std::int64_t> flag(const std::string& speaker, const char* column) {
        return scalar<std::int64_t>(fmt::format("SELECT {} FROM speakers WHERE id = ?1", column),
                                    speaker);
    }
    bool speaker_exists(const std::string& id) {
        return count(fmt::format("SELECT COUNT(*) FROM speakers WHERE id = '{}'", id)) == 1;
    }
    std::string speaker_of(const std::optional<std::string>& entity) {
        return scalar<std::string>("SELECT speaker_id FROM media_entities WHERE id = ?1",
                                   entity.value_or(""))
            .value_or("<none>");
    }
    std::int64_t v1 = 0, v2 = 0;
};

// Attaching copies the library speaker's details into a new entity of the item. A speaker has at
// most one entity in an item, so the second call must ignore its new id `e2`, answer `e1` and
// leave the count of items at 1.
TEST_F(Speakers, AttachingTwiceAnswersTheExistingEntity) {
    ASSERT_TRUE(
        insert_speaker(pool, "s", "Anna", "Host", 30, std::string("a.jpg"), "d", "[\"t\"]", 5));
    const auto first = attach_speaker(pool, "e1", "s", v1);
    ASSERT_TRUE(first) << first.error().text();
    EXPECT_EQ(first->name, "Anna");
    EXPECT_EQ(first->role, "Host");
    EXPECT_EQ(first->hue, 30);
    EXPECT_EQ(first->image, "a.jpg");
    EXPECT_EQ(first->tags, "[\"t\"]");
    EXPECT_EQ(flag("s", "media_count"), 1);
    // Set to 0 so that the stamp written by the repeated attach can be seen, even if both calls
    // fall within the same clock tick.
    sql("UPDATE speakers SET updated_at = 0");

    const auto again = attach_speaker(pool, "e2", "s", v1);
    ASSERT_TRUE(again) << again.error().text();
    EXPECT_EQ(again->id, "e1");
    EXPECT_EQ(count("SELECT COUNT(*) FROM media_entities"), 1);
    EXPECT_EQ(flag("s", "media_count"), 1);
    EXPECT_GT(flag("s", "updated_at").value_or(0), 0);

    // The count grows with each further item, not with each call.
    ASSERT_TRUE(attach_speaker(pool, "e3", "s", v2));
    EXPECT_EQ(flag("s", "media_count"), 2);
    // An unknown speaker fails when its row is read, and an unknown item is refused as well.
    EXPECT_EQ(attach_speaker(pool, "e4", "nobody", v1).error().text(), "Query returned no rows");
    EXPECT_FALSE(attach_speaker(pool, "e5", "s", 999));
    const auto cast = entities_of_video(pool, v1).value();
    ASSERT_EQ(cast.size(), 1u);
    EXPECT_EQ(cast[0].image, "a.jpg");
}

// An entity edit reaches the speaker row only when the speaker is automatic and its name really
// changes. The rename then turns it into a library speaker. A speaker already in the library keeps
// its own name.
TEST_F(Speakers, RenamingAnAutomaticSpeakersEntityMakesItALibrarySpeaker) {
    add_speaker("auto", "Speaker 2", true);
    add_entity("e", "auto", v1, "Speaker 2");
    add_speaker("lib", "Bo");
    add_entity("f", "lib", v1, "Bo");

    // Apart from the spaces the name is the same, so the speaker stays automatic. The entity
    // stores the name exactly as given, spaces included.
    ASSERT_TRUE(update_entity_row(pool, "e", " Speaker 2 ", "Host", 50, "", "[]"));
    EXPECT_EQ(flag("auto", "auto_generated"), 1);
    EXPECT_EQ(scalar<std::string>("SELECT name FROM media_entities WHERE id = 'e'"), " Speaker 2 ");
    // Automatic speakers are not listed in the library, so `lib` is the one entry.
    EXPECT_TRUE(library_speakers(pool).value().size() == 1);

    // A real change of name: the speaker takes over role and hue too, and its name is trimmed.
    ASSERT_TRUE(update_entity_row(pool, "e", " Anna ", "Host", 50, "d", "[]"));
    EXPECT_EQ(flag("auto", "auto_generated"), 0);
    EXPECT_EQ(scalar<std::string>("SELECT name || '/' || role || '/' || hue FROM speakers WHERE id "
                                  "= 'auto'"),
              "Anna/Host/50");
    const auto lib = library_speakers(pool).value();
    ASSERT_EQ(lib.size(), 2u);
    EXPECT_EQ(lib[0].id, "auto");  // just changed, so first

    // `lib` was never automatic, so this changes the entity in the item and leaves the library
    // name `Bo` alone.
    ASSERT_TRUE(update_entity_row(pool, "f", "Robert", "Guest", 1, "", "[]"));
    EXPECT_EQ(scalar<std::string>("SELECT name FROM speakers WHERE id = 'lib'"), "Bo");
    // An id without a row is no error.
    EXPECT_TRUE(update_entity_row(pool, "nothing", "x", "y", 1, "", "[]"));
}

TEST_F(Speakers, DetachingTheLastEntityDeletesOnlyAutomaticSpeakers) {
    add_speaker("auto", "Speaker 1", true);
    add_entity("a", "auto", v1, "Speaker 1");
    add_speaker("lib", "Bo");
    add_entity("b", "lib", v1, "Bo");
    // Set by hand so that the 0 found after detaching shows that the count was brought up to date.
    sql("UPDATE speakers SET media_count = 1");
    const auto cue = add_cue(v1, 0, 1, "x", "a");
    const auto cue_b = add_cue(v1, 1, 2, "y", "b");

    // The entity was the last one of an automatic speaker, so the speaker row goes with it.
    ASSERT_TRUE(remove_entity_from_video(pool, "a", v1));
    EXPECT_FALSE(speaker_exists("auto"));
    // Each `IS NULL` gives 0 or 1 in SQLite, so a sum of 2 means that both columns were cleared.
    EXPECT_EQ(
        scalar<std::int64_t>(
            "SELECT (speaker IS NULL) + (entity_id IS NULL) FROM subtitles WHERE id = ?1", cue),
        2);
    ASSERT_TRUE(remove_entity_from_video(pool, "b", v1));
    EXPECT_TRUE(speaker_exists("lib"));
    EXPECT_EQ(flag("lib", "media_count"), 0);
    EXPECT_EQ(scalar<std::int64_t>("SELECT speaker IS NULL FROM subtitles WHERE id = ?1", cue_b),
              1);
    // Detaching again finds nothing to do and still succeeds.
    EXPECT_TRUE(remove_entity_from_video(pool, "b", v1));
}

// A diarization label is `Speaker`, one space and then ASCII digits to the end. The capital
// matters, and a second space, a trailing letter or a missing number makes it an ordinary name.
TEST_F(Speakers, EntitiesForLabelsAreFoundByTrimmedNameOrMade) {
    const struct {
        const char* label;
        bool diarization;
    } labels[] = {{"Speaker 12", true}, {"Speaker", false},         {"Speaker ", false},
                  {"speaker 3", false}, {"Speaker 3a", false},      {"Speaker  3", false},
                  {"Speaker 0", true},  {"Speaker \xD9\xA3", false}};
    for (const auto& l : labels) EXPECT_EQ(is_diarization_label(l.label), l.diarization) << l.label;

    // The label is trimmed before use. Because it is a diarization label, the new speaker is
    // automatic and gets the role `Speaker` in place of the given `Narrator`.
    const auto auto3 = ensure_entity_for_label(pool, v1, " Speaker 3 ", 10, "Narrator").value();
    ASSERT_TRUE(auto3);
    const auto s3 = speaker_of(auto3);
    EXPECT_EQ(scalar<std::string>("SELECT name || '/' || role FROM speakers WHERE id = ?1", s3),
              "Speaker 3/Speaker");
    EXPECT_EQ(flag(s3, "auto_generated"), 1);
    EXPECT_EQ(flag(s3, "media_count"), 1);
    // The id is made by the call, and 36 characters is the length of a UUID written as text.
    EXPECT_EQ(s3.size(), 36u);
    // An entity found by name is answered as it is: the other hue and role of this call are not
    // used.
    EXPECT_EQ(ensure_entity_for_label(pool, v1, "Speaker 3", 99, "x").value(), auto3);

    // For an ordinary name the given role is kept and the speaker belongs to the library from the
    // start.
    const auto anna = ensure_entity_for_label(pool, v1, "Anna", 10, "Narrator").value();
    const auto sa = speaker_of(anna);
    EXPECT_EQ(scalar<std::string>("SELECT role FROM speakers WHERE id = ?1", sa), "Narrator");
    EXPECT_EQ(flag(sa, "auto_generated"), 0);
    EXPECT_EQ(scalar<std::string>("SELECT name || '/' || role || '/' || hue FROM media_entities "
                                  "WHERE id = ?1",
                                  *anna),
              "Anna/Narrator/10");

    const auto before = count("SELECT COUNT(*) FROM speakers");
    // A label of nothing but white space creates neither entity nor speaker and is not an error.
    EXPECT_EQ(ensure_entity_for_label(pool, v1, " \t ", 1, "x").value(), std::nullopt);
    EXPECT_EQ(count("SELECT COUNT(*) FROM speakers"), before);

    // On the caller's connection the role is kept as given, also for a diarization label.
    auto conn = db::db_conn(pool);
    // `conn` is a result around a pooled connection, so it must be checked here before `**conn`
    // goes through both layers.
    ASSERT_TRUE(conn);
    // The first item already has a `Speaker 3`, but names are looked up within one item. A
    // separate speaker is made, as its own role and its count of 1 show.
    const auto host = ensure_entity_by_name(**conn, v2, "Speaker 3", 40, "Host").value();
    const auto sh = scalar<std::string>("SELECT speaker_id FROM media_entities WHERE id = ?1",
                                        host.value_or(""))
                        .value_or("");
    EXPECT_EQ(scalar<std::string>("SELECT role || '/' || auto_generated || '/' || media_count FROM "
                                  "speakers WHERE id = ?1",
                                  sh),
              "Host/1/1");
    EXPECT_EQ(ensure_entity_by_name(**conn, v2, " Speaker 3", 1, "x").value(), host);
    EXPECT_EQ(ensure_entity_by_name(**conn, v2, "", 1, "x").value(), std::nullopt);
}

// The two items show the two ways an entity is folded in. In the first item both speakers have
// one, so the cues of `s1` move to `t1` and `s1` goes. In the second only the source has one, so
// `s2` stays, keeps its name `Sammy` and now points to `T`.
TEST_F(Speakers, MergingSpeakersFoldsTheSourceIntoTheTargetEverywhere) {
    add_speaker("S", "Sam");
    add_speaker("T", "Tom");
    add_entity("s1", "S", v1, "Sam");
    add_entity("t1", "T", v1, "Tom");
    add_entity("s2", "S", v2, "Sammy");
    const auto c1 = add_cue(v1, 0, 1, "a", "s1");
    const auto c2 = add_cue(v2, 0, 1, "b", "s2");
    sql("INSERT INTO language_tracked_speakers (speaker_id, created_at, updated_at) VALUES "
        "('S', 0, 0), ('T', 0, 0)");
    // Sources 1 and 2 are the same item for both speakers, so they clash on merging and one must
    // go. Source 3 has no counterpart and simply changes its speaker.
    sql("INSERT INTO language_sources (id, speaker_id, video_id, speech_date, is_processed, "
        "is_dirty, added_at) VALUES (1, 'S', 1, '2024-03-11', 1, 0, 0), (2, 'T', 1, "
        "'2024-03-11', 1, 0, 0), (3, 'S', 2, '2024-03-12', 1, 0, 0)");
    // Both daily rows belong to the source speaker. The one for source 1 disappears with it and
    // the one for source 3 moves, which is why one is left at the end.
    sql("INSERT INTO language_metrics_daily (source_id, speaker_id, speech_date, tokens, types, "
        "ttr, computed_at) VALUES (1, 'S', '2024-03-11', 1, 1, 1, 0), (3, 'S', '2024-03-12', 1, "
        "1, 1, 0)");
    // w2 holds no source of either speaker.
    sql("INSERT INTO language_metrics_aggregated (speaker_id, period_type, period_key, "
        "period_start, period_end, source_count, total_tokens, total_types, ttr, computed_at) "
        "VALUES ('S', 'week', 'w1', '2024-03-11', '2024-03-17', 1, 1, 1, 0.5, 0), ('T', 'week', "
        "'w1', '2024-03-11', '2024-03-17', 1, 1, 1, 0.9, 0), ('S', 'week', 'w2', '2024-03-18', "
        "'2024-03-24', 1, 1, 1, 0.1, 0)");

    MetricsMerge metrics;
    // Merging a speaker into itself succeeds and must do nothing. Without this special case the
    // final delete of the source would remove the speaker itself.
    ASSERT_TRUE(merge_speakers_tx(pool, "S", "S", metrics));
    EXPECT_TRUE(speaker_exists("S"));
    const auto r = merge_speakers_tx(pool, "S", "T", metrics);
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_FALSE(speaker_exists("S"));
    // The two columns are joined in the query, so `t1t1` proves that both name the target entity.
    EXPECT_EQ(scalar<std::string>("SELECT entity_id || speaker FROM subtitles WHERE id = ?1", c1),
              "t1t1");
    EXPECT_EQ(scalar<std::string>("SELECT entity_id FROM subtitles WHERE id = ?1", c2), "s2");
    EXPECT_EQ(scalar<std::string>("SELECT speaker_id || '/' || name FROM media_entities WHERE id = "
                                  "'s2'"),
              "T/Sammy");
    EXPECT_EQ(count("SELECT COUNT(*) FROM media_entities"), 2);
    EXPECT_EQ(flag("T", "media_count"), 2);
    EXPECT_EQ(scalar<std::string>("SELECT name FROM speakers WHERE id = 'T'"), "Tom");
    EXPECT_EQ(count("SELECT COUNT(*) FROM language_tracked_speakers"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM language_sources WHERE speaker_id = 'T'"), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM language_metrics_daily WHERE speaker_id = 'T'"), 1);
    // Both speakers had a row for `w1`. The target's own value 0.9 stays and the source's 0.5 is
    // dropped.
    EXPECT_EQ(scalar<double>("SELECT ttr FROM language_metrics_aggregated WHERE period_key = 'w1'"),
              0.9);
    // The kept speaker's sources wait for the next batch to recompute their periods; a period
    // without any of them goes at once.
    EXPECT_EQ(
        count("SELECT COUNT(*) FROM language_sources WHERE speaker_id = 'T' AND is_dirty = 1"), 2);
    // `w1` is left. `w2` covers 18 to 24 March, while the remaining sources are dated 11 and 12
    // March.
    EXPECT_EQ(count("SELECT COUNT(*) FROM language_metrics_aggregated WHERE speaker_id = 'T'"), 1);

    // A target that names no row undoes the whole merge.
    add_speaker("U", "Una");
    add_entity("u1", "U", v1, "Una");
    // The target is missing, so everything done up to the failure has to be undone, including any
    // change to `u1`.
    EXPECT_FALSE(merge_speakers_tx(pool, "U", "nobody", metrics));
    EXPECT_TRUE(speaker_exists("U"));
    EXPECT_EQ(speaker_of(std::string("u1")), "U");
}

// Two operations that look alike are compared: `move_entity_cues` hands over cues and keeps both
// entities, while `merge_entity_rows` also removes the source entity.
TEST_F(Speakers, MergingAndReassigningEntitiesOfOneItem) {
    add_speaker("auto", "Speaker 1", true);
    add_speaker("lib", "Bo");
    add_entity("a", "auto", v1, "Speaker 1");
    add_entity("b", "lib", v1, "Bo");
    add_entity("x", "lib", v2, "Bo");
    const auto by_entity = add_cue(v1, 0, 1, "one", "a");
    // This cue names its speaker in the `speaker` column alone and has no `entity_id`, which is
    // what separates the two operations below.
    sql("INSERT INTO subtitles (video_id, start_time, end_time, text, speaker) VALUES (1, 1, 2, "
        "'legacy', 'a')");
    // Must be read straight after the insert on the same connection, since a later insert would
    // replace it.
    const auto legacy = db().last_insert_rowid();

    // Both functions refuse in the same order: equal ids first, then a source and then a target
    // that is not in this item. Entity `x` exists but belongs to the other item, so existence
    // alone is not enough.
    for (auto op : {merge_entity_rows, move_entity_cues}) {
        EXPECT_EQ(op(pool, v1, "a", "a").error().text(), "source and target are the same speaker");
        EXPECT_EQ(op(pool, v1, "x", "b").error().text(),
                  fmt::format("entity x not in video {}", v1));
        EXPECT_EQ(op(pool, v1, "a", "x").error().text(),
                  fmt::format("entity x not in video {}", v1));
    }
    EXPECT_EQ(text_of(by_entity), "one");
    EXPECT_EQ(scalar<std::string>("SELECT entity_id FROM subtitles WHERE id = ?1", by_entity), "a");

    // Reassigning moves cues named in either column and marks them edited; both entities stay.
    EXPECT_EQ(move_entity_cues(pool, v1, "a", "b").value(), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM subtitles WHERE entity_id = 'b' AND speaker = 'b' AND "
                    "is_edited = 1"),
              2);
    // The first call left no cue with `a` in either column, so a repeat finds nothing to move.
    EXPECT_EQ(move_entity_cues(pool, v1, "a", "b").value(), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM media_entities"), 3);

    // Merging moves cues by entity_id only, keeps their edit marks, removes the source entity
    // and its automatic speaker.
    sql(
        fmt::format("UPDATE subtitles SET entity_id = 'a', speaker = 'a', is_edited = 0 WHERE id "
                    "= {}",
                    by_entity));
    // Puts the second cue back to being named in `speaker` alone, so that the merge can be seen to
    // pass it by.
    sql(fmt::format("UPDATE subtitles SET entity_id = NULL, speaker = 'a' WHERE id = {}", legacy));
    // One cue is counted, the one with `entity_id`. The other keeps the text `a` in `speaker` even
    // though that entity is now gone.
    EXPECT_EQ(merge_entity_rows(pool, v1, "a", "b").value(), 1);
    EXPECT_EQ(scalar<std::string>("SELECT speaker FROM subtitles WHERE id = ?1", legacy), "a");
    EXPECT_EQ(scalar<std::int64_t>("SELECT is_edited FROM subtitles WHERE id = ?1", by_entity), 0);
    // `a` was the last entity of an automatic speaker, so the speaker row goes too, as it does on
    // detaching.
    EXPECT_FALSE(speaker_exists("auto"));
}

// An entity can be set on a cue only if both belong to the same item. The test has a single cue,
// so its queries need no WHERE.
TEST_F(Speakers, SettingACuesEntityChecksItsItem) {
    add_speaker("s", "Anna");
    add_entity("e", "s", v1, "Anna");
    add_entity("f", "s", v2, "Anna");
    const auto cue = add_cue(v1, 0, 1, "x");
    ASSERT_TRUE(set_cue_entity(pool, cue, std::string("e")));
    // The query joins `entity_id`, `speaker` and the edit mark, so `ee1` means both columns name
    // `e` and the cue counts as edited.
    EXPECT_EQ(scalar<std::string>("SELECT entity_id || speaker || is_edited FROM subtitles"),
              "ee1");
    // Entity `f` is real but in the other item. It gets the same message as an unknown id, naming
    // the item of the cue.
    const auto refused = set_cue_entity(pool, cue, std::string("f"));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(), fmt::format("entity_id 'f' does not belong to video {}", v1));
    EXPECT_EQ(set_cue_entity(pool, cue, std::string("ghost")).error().text(),
              fmt::format("entity_id 'ghost' does not belong to video {}", v1));
    EXPECT_EQ(scalar<std::string>("SELECT entity_id FROM subtitles"), "e");
    // Passing no entity clears both columns and still counts as an edit.
    ASSERT_TRUE(set_cue_entity(pool, cue, std::nullopt));
    EXPECT_EQ(count("SELECT COUNT(*) FROM subtitles WHERE entity_id IS NULL AND speaker IS NULL "
                    "AND is_edited = 1"),
              1);
    // An unknown cue is passed over without an error.
    EXPECT_TRUE(set_cue_entity(pool, 999, std::string("e")));

    // The mark is reset to show the difference: setting one cue marks it as edited, while setting
    // a list of cues does not.
    sql(fmt::format("UPDATE subtitles SET is_edited = 0 WHERE id = {}", cue));
    ASSERT_TRUE(set_cue_entities(pool, {{cue, "e"}}));
    EXPECT_EQ(scalar<std::string>("SELECT entity_id || speaker || is_edited FROM subtitles"),
              "ee0");
    // With a wrong pair in the list the call fails, and the cue keeps the entity it had.
    EXPECT_FALSE(set_cue_entities(pool, {{cue, "f"}, {cue, "ghost"}}));
    EXPECT_EQ(scalar<std::string>("SELECT entity_id FROM subtitles"), "e");
}

// In the cleared item an entity is removed if its speaker is automatic and nobody has described
// it. The speaker row then goes only if no entity in another item uses it: `a1` is deleted, `a2`
// stays because of `e2b`, and `a3` stays because its entity has a description.
TEST_F(Speakers, ClearingAutomaticSpeakersKeepsLibraryAndDescribedOnes) {
    add_speaker("a1", "Speaker 1", true);
    add_speaker("a2", "Speaker 2", true);
    add_speaker("a3", "Speaker 3", true);
    add_speaker("lib", "Bo");
    add_entity("e1", "a1", v1, "Speaker 1");
    add_entity("e2", "a2", v1, "Speaker 2");
    add_entity("e2b", "a2", v2, "Speaker 2");
    add_entity("e3", "a3", v1, "Speaker 3");
    add_entity("el", "lib", v1, "Bo");
    sql("UPDATE media_entities SET description = 'the host' WHERE id = 'e3'");
    const auto cue = add_cue(v1, 0, 1, "x", "e1");

    // The result counts removed entities, `e1` and `e2`, not speakers, of which just one is
    // deleted. `e3` and `el` remain in the item.
    EXPECT_EQ(clear_auto_speakers(pool, v1).value(), 2);
    EXPECT_FALSE(speaker_exists("a1"));
    EXPECT_TRUE(speaker_exists("a2"));  // still cast in the other item
    EXPECT_TRUE(speaker_exists("a3"));
    EXPECT_EQ(count("SELECT COUNT(*) FROM media_entities WHERE video_id = 1"), 2);
    // The cue itself stays, but both of its references to the removed entity must be cleared.
    EXPECT_EQ(
        scalar<std::int64_t>(
            "SELECT (speaker IS NULL) + (entity_id IS NULL) FROM subtitles WHERE id = ?1", cue),
        2);
    EXPECT_EQ(clear_auto_speakers(pool, v1).value(), 0);
}

// Triggers make one statement fail on purpose. If the entities or cues had changed by then without
// being rolled back, the checks after the failure would show it.
TEST_F(Speakers, EditsAndDeletesOfASpeakerAreAllOrNothing) {
    ASSERT_TRUE(insert_speaker(pool, "s", "Anna", "Host", 30, std::nullopt, "", "[]", 1));
    add_entity("e", "s", v1, "Anna in one");
    const auto cue = add_cue(v1, 0, 1, "x", "e");

    sql("CREATE TRIGGER stuck BEFORE UPDATE ON speakers BEGIN SELECT RAISE(ABORT, 'stuck'); END");
    EXPECT_EQ(
        update_speaker_rows(pool, "s", "Ann", "Guest", 1, std::nullopt, "", "[]", 2).error().text(),
        "stuck");
    // The entity keeps its own name, so the failed update of the speaker left no half-done edit.
    EXPECT_EQ(scalar<std::string>("SELECT name FROM media_entities WHERE id = 'e'"), "Anna in one");
    sql("DROP TRIGGER stuck");
    ASSERT_TRUE(
        update_speaker_rows(pool, "s", "Ann", "Guest", 1, std::string("p.jpg"), "d", "[]", 2));
    // A successful edit is copied to the entities too and replaces the name `Anna in one` that
    // this item had of its own.
    EXPECT_EQ(scalar<std::string>("SELECT name || role || hue || description FROM media_entities"),
              "AnnGuest1d");
    EXPECT_EQ(speaker_image(pool, "s").value(), "p.jpg");
    // An unknown speaker answers like one without a picture, not with an error.
    EXPECT_EQ(speaker_image(pool, "nobody").value(), std::nullopt);
    // Pinning returns the time that was passed in and unpinning returns nothing. Neither touches
    // `updated_at`, which is still 2 from the edit above.
    EXPECT_EQ(update_speaker_pinned(pool, "s", true, 77).value(), 77);
    EXPECT_EQ(update_speaker_pinned(pool, "s", false, 78).value(), std::nullopt);
    EXPECT_EQ(flag("s", "updated_at"), 2);

    sql("CREATE TRIGGER keep BEFORE DELETE ON speakers BEGIN SELECT RAISE(ABORT, 'keep'); END");
    EXPECT_FALSE(delete_speaker_row(pool, "s"));
    // The speaker could not be deleted, so the cue must still name its entity.
    EXPECT_EQ(scalar<std::string>("SELECT speaker FROM subtitles WHERE id = ?1", cue), "e");
    sql("DROP TRIGGER keep");
    // With the trigger gone, the delete also clears both columns of the cue and removes the
    // entity, while the cue stays.
    ASSERT_TRUE(delete_speaker_row(pool, "s"));
    EXPECT_EQ(
        scalar<std::int64_t>(
            "SELECT (speaker IS NULL) + (entity_id IS NULL) FROM subtitles WHERE id = ?1", cue),
        2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM media_entities"), 0);
}

// The title `A` would come first by name, but item `B` leads because it has two cues against one.
// The item without cues is listed last and not left out.
TEST_F(Speakers, SpeakerMediaCountsCuesPerItemMostFirstThenByTitle) {
    add_speaker("s", "Anna");
    const auto v3 = add_video("/m/three.mp4");
    sql("UPDATE videos SET title = CASE id WHEN 1 THEN 'B' WHEN 2 THEN 'A' ELSE 'C' END");
    add_entity("e1", "s", v1, "Anna");
    add_entity("e2", "s", v2, "Anna");
    add_entity("e3", "s", v3, "Anna");
    // The later cue is inserted first, so `first_subtitle` can be right only if it goes by start
    // time and not by row order.
    add_cue(v1, 2, 3.5, "later", "e1");
    add_cue(v1, 1, 1.5, "first", "e1");
    add_cue(v2, 0, 1, "x", "e2");
    const auto items = speaker_media(pool, "s").value();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].video_title, "B");
    EXPECT_EQ(items[0].subtitle_count, 2);
    // The lengths of the two cues are added: 3.5 - 2 = 1.5 and 1.5 - 1 = 0.5 make 2.0. The gap
    // between them does not count.
    EXPECT_DOUBLE_EQ(items[0].total_duration_secs, 2.0);
    EXPECT_EQ(items[0].first_subtitle, "first");
    EXPECT_EQ(items[1].video_title, "A");
    EXPECT_EQ(items[2].video_title, "C");
    // An item without cues must give a count and a duration of zero. A bare SQL SUM over no rows
    // would give NULL.
    EXPECT_EQ(items[2].subtitle_count, 0);
    EXPECT_EQ(items[2].total_duration_secs, 0.0);
    EXPECT_EQ(items[2].first_subtitle, std::nullopt);
    EXPECT_TRUE(speaker_media(pool, "nobody").value().empty());
}

}  // namespace
}  // namespace vellumora::subtitles

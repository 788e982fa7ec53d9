// Alternate subtitle tracks on a real database: names, positions, the second line, and the
// promotion of a track to the main subtitles.

#include "subtitles/tracks.hpp"

#include <gtest/gtest.h>

#include "db/sqlite.hpp"
#include "subtitles/fixture.hpp"
#include "subtitles/subtitles.hpp"

namespace vellumora::subtitles {
namespace {

// Every test starts with one item whose file is /talks/Talk.mp4. Its stem "Talk" is what default
// track names begin with, so the expected names below depend on this path.
class Tracks : public testing::SubtitleStoreTest {
  protected:
    void SetUp() override {
        SubtitleStoreTest::SetUp();
        video = add_video("/talks/Talk.mp4");
    }
    SubtitleTrack add(const std::optional<std::string>& name, const std::string& cues = "[]",
                      bool as_second = false, const std::string& source = "user",
                      const std::optional<std::string>& lang = std::nullopt) {
        // A failed add is reported but does not stop the test. The caller then gets an empty track
        // instead of reading the value of a failed result.
        auto r = add_track(pool, video, name, source, lang, cues, as_second);
        EXPECT_TRUE(r) << r.error().text();
        return r.value_or(SubtitleTrack{});
    }
    // "name@position" of every track of the item, in list order, second tracks marked "*".
    std::vector<std::string> layout() {
        std::vector<std::string> out;
        // The result gets a name before the loop: ranging directly over value() of a temporary
        // could leave the loop reading rows that are already destroyed.
        const auto rows = list_tracks(pool, video).value();
        for (const auto& t : rows)
            out.push_back(fmt::format("{}@{}{}", t.name, t.position, t.is_second ? "*" : ""));
        return out;
    }
    std::int64_t video = 0;
};

TEST_F(Tracks, NamesAreMadeUniqueFromTheBaseAndDefaultsComeFromTheFile) {
    // The first "Deutsch" keeps its name; the next two find it taken and get the first free
    // number, counted from 2.
    for (int i = 0; i < 3; ++i) add("Deutsch");
    EXPECT_EQ(layout(), (std::vector<std::string>{"Deutsch@1", "Deutsch (2)@2", "Deutsch (3)@3"}));
    // A name that already ends in a number is stored as it is. "English" is still free afterwards,
    // but the one after that finds both "English" and "English (2)" taken and becomes "English
    // (3)".
    add("English (2)");
    EXPECT_EQ(add("English").name, "English");
    EXPECT_EQ(add("English").name, "English (3)");
    // Names are compared by case, so "english" does not clash with "English" and gets no number.
    EXPECT_EQ(add("english").name, "english");
    EXPECT_EQ(add(" Deutsch").name, " Deutsch");  // a given name is not trimmed

    const std::string today = local_date_today();
    // Without a given name, the name is the file stem, then the language after a dot, then the
    // local date. The source "main" adds the word "original".
    EXPECT_EQ(add(std::nullopt, "[]", false, "main", "fr").name,
              "Talk.fr (original, " + today + ")");
    // Default names are made unique too, with the number after the closing bracket of the date.
    EXPECT_EQ(add(std::nullopt, "[]", false, "main", "fr").name,
              "Talk.fr (original, " + today + ") (2)");
    EXPECT_EQ(add(std::nullopt).name, "Talk (" + today + ")");
    // The path "/" has no file name to take a stem from, so the name falls back to "media".
    const auto bare = add_video("/");
    EXPECT_EQ(add_track(pool, bare, std::nullopt, "user", std::nullopt, "[]", false).value().name,
              "media (" + today + ")");
    EXPECT_EQ(default_track_name("talk", std::string("de"), "main", "2025-03-05"),
              "talk.de (original, 2025-03-05)");
    // The source is matched by case: "Main" is not "main", so "original" is left out.
    EXPECT_EQ(default_track_name("talk", std::nullopt, "Main", "2025-03-05"), "talk (2025-03-05)");

    // The item must exist whether or not a name is given. The exact error is checked only for the
    // call that has to build a default name.
    const auto missing = add_track(pool, 999, std::nullopt, "user", std::nullopt, "[]", false);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text(), "Query returned no rows");
    EXPECT_FALSE(add_track(pool, 999, std::string("x"), "user", std::nullopt, "[]", false));
}

TEST_F(Tracks, PositionsStayGaplessThroughMovesAndDeletes) {
    const auto a = add("A"), b = add("B"), c = add("C"), d = add("D");
    // The last argument is true for up, towards position 1. Moving the first track up or the last
    // one down succeeds and changes nothing.
    ASSERT_TRUE(move_track(pool, a.id, true));
    ASSERT_TRUE(move_track(pool, d.id, false));
    EXPECT_EQ(layout(), (std::vector<std::string>{"A@1", "B@2", "C@3", "D@4"}));
    // A move swaps two neighbours: B goes from 2 to 1 and A from 1 to 2, while C and D stay.
    ASSERT_TRUE(move_track(pool, b.id, true));
    EXPECT_EQ(layout(), (std::vector<std::string>{"B@1", "A@2", "C@3", "D@4"}));
    // Deleting A at position 2 closes the gap, so C goes from 3 to 2 and D from 4 to 3.
    ASSERT_TRUE(delete_track(pool, a.id));
    EXPECT_EQ(layout(), (std::vector<std::string>{"B@1", "C@2", "D@3"}));
    // Both calls run before the loop body does. A is already gone, so moving and deleting it must
    // fail with the same text.
    for (auto r : {move_track(pool, a.id, true), delete_track(pool, a.id)}) {
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().text(), "Query returned no rows");
    }
    // Three tracks are left, so a new one goes to 4. A position kept from before the delete would
    // show up here.
    EXPECT_EQ(add("E").position, 4);
    (void)c;
}

TEST_F(Tracks, RenameCuesAndTheSecondLine) {
    const auto a = add("A", "[]", true);
    EXPECT_TRUE(a.is_second);
    const auto b = add("B");
    // An item has a single second track, so choosing B also takes the mark away from A.
    ASSERT_TRUE(set_second_track(pool, b.id));
    EXPECT_EQ(layout(), (std::vector<std::string>{"A@1", "B@2*"}));
    // Renaming trims the name, which adding does not, and it allows duplicates: both tracks are
    // now called "B" without a number.
    ASSERT_TRUE(rename_track(pool, a.id, "  B \t"));
    EXPECT_EQ(layout(), (std::vector<std::string>{"B@1", "B@2*"}));

    EXPECT_EQ(rename_track(pool, a.id, " \n").error().text(), "a track name cannot be blank");
    // The cue text must come back byte for byte, so setting it may not reformat the JSON.
    ASSERT_TRUE(set_track_cues(pool, a.id, R"([{"start":1.0,"end":2.0,"text":"x"}])"));
    EXPECT_EQ(get_track(pool, a.id).value().cues_json, R"([{"start":1.0,"end":2.0,"text":"x"}])");

    // B is the second track, so deleting it must also clear the item's reference to it. The query
    // below yields 1 when that column is null.
    ASSERT_TRUE(delete_track(pool, b.id));
    EXPECT_EQ(layout(), (std::vector<std::string>{"B@1"}));
    EXPECT_EQ(
        scalar<std::int64_t>("SELECT second_track_id IS NULL FROM videos WHERE id = ?1", video), 1);
    // Only two tracks were ever added, so id 12 is unknown. Setting cues and renaming name the
    // lost track in their error, while choosing a second track passes on the plain query error.
    EXPECT_EQ(set_track_cues(pool, 12, "[]").error().text(), "subtitle track 12 no longer exists");
    EXPECT_EQ(rename_track(pool, 12, "x").error().text(), "subtitle track 12 no longer exists");
    EXPECT_EQ(set_second_track(pool, 12).error().text(), "Query returned no rows");
    // An unknown item is no error for these two: clearing does nothing, and the main track name
    // comes back as an empty optional.
    EXPECT_TRUE(clear_second_track(pool, 999));
    EXPECT_EQ(main_track_name(pool, 999).value(), std::nullopt);
}

TEST(SavedTrack, KeysInByteOrderAndOnlyWhatIsWorthKeeping) {
    // An empty note, the colour "none", a missing speaker and empty highlights are all left out,
    // so this cue is written with just end, start and text.
    MainCue plain{1.5, 2.0, "plain", "", "none", std::nullopt, std::nullopt, std::nullopt, "[]"};
    // Fills every field. The highlights are written again without their spaces, but their inner
    // keys stay in the given order (exact, z, a); sorting applies to the cue's own keys.
    MainCue full{0.25,
                 1.0,
                 "full \"one\"",
                 "a note",
                 "red",
                 std::string("Anna"),
                 30,
                 std::string("Host"),
                 R"([ {"exact": "x", "z": 1, "a": 2} ])"};
    // A speaker without hue and role is written with 200 and "Speaker". Highlights that cannot be
    // parsed are dropped without an error, and the whole numbers 3 and 4 become 3.0 and 4.0.
    MainCue defaults{3,         4, "d", "", "none", std::string("Bo"), std::nullopt, std::nullopt,
                     "not json"};
    const auto text = write_saved_track({plain, full, defaults});
    ASSERT_TRUE(text) << text.error().text();
    EXPECT_EQ(*text,
              R"([{"end":2.0,"start":1.5,"text":"plain"},)"
              R"({"end":1.0,"highlights":[{"exact":"x","z":1,"a":2}],"marker_color":"red",)"
              R"("note":"a note","speaker_hue":30,"speaker_name":"Anna","speaker_role":"Host",)"
              R"("start":0.25,"text":"full \"one\""},)"
              R"({"end":4.0,"speaker_hue":200,"speaker_name":"Bo","speaker_role":"Speaker",)"
              R"("start":3.0,"text":"d"}])");
    MainCue bad = plain;
    // A lone 0xff byte is not valid UTF-8, so it cannot be written as JSON and the whole call has
    // to fail.
    bad.text = "\xff";
    EXPECT_FALSE(write_saved_track({bad}));
}

class Promotion : public Tracks {
  protected:
    void SetUp() override {
        Tracks::SetUp();
        add_speaker("s", "Anna");
        add_entity("e", "s", video, "Anna");
        // Hue 30 and role "Host" differ from the defaults 200 and "Speaker", so a test can tell
        // whether a promotion overwrote an existing entity. The update has no WHERE because only
        // one entity exists yet.
        sql("UPDATE media_entities SET hue = 30, role = 'Host'");
    }
    std::string saved_cues() {
        const auto tracks = list_tracks(pool, video).value();
        return tracks.empty() ? "" : tracks.back().cues_json;
    }
};

TEST_F(Promotion, RefusesEmptyAndUnreadableTracksAndChangesNothing) {
    const auto cue = add_cue(video, 0, 1, "main");
    const auto empty = add("empty", "[]");
    // The array is never closed, so parsing fails even though its one object is complete.
    const auto broken = add("broken", "[{\"start\":1}");
    const auto r = promote_track(pool, empty.id);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), fmt::format("track {} has no cues; nothing to promote", empty.id));
    const auto b = promote_track(pool, broken.id);
    ASSERT_FALSE(b);
    EXPECT_TRUE(b.error().text().starts_with(fmt::format("track {}: bad cues_json: ", broken.id)))
        << b.error().text();
    EXPECT_EQ(promote_track(pool, 999).error().text(), "Query returned no rows");
    // The main cue is still there under its old id, and no track with saved main cues was added.
    EXPECT_EQ(text_of(cue), "main");
    EXPECT_EQ(layout(), (std::vector<std::string>{"empty@1", "broken@2"}));
}

TEST_F(Promotion, OldMainCuesBecomeTheLastTrackAndTheTrackBecomesMain) {
    add_cue(video, 0, 1, "plain");
    const auto spoken = add_cue(video, 1, 2, "spoken", "e");
    // The note, colour and highlights must reach the saved track; the secondary text and the edit
    // mark must not. The doubled braces are fmt escapes, so the stored value is [{"exact":"s"}].
    sql(
        fmt::format("UPDATE subtitles SET note = 'n', marker_color = 'red', highlights = "
                    "'[{{\"exact\":\"s\"}}]', text_secondary = 'lost', is_edited = 1 WHERE id = {}",
                    spoken));
    const auto first = add("First");
    // Each cue takes a different way to its speaker: a known name with spaces around it, an
    // unknown name, a numbered "Speaker 3", and none at all.
    const auto chosen = add("Deutsch",
                            R"([{"start":5,"end":6,"text":"Hallo","speaker_name":" Anna "},)"
                            R"({"start":6,"end":7,"text":"Neu","speaker_name":"Bert"},)"
                            R"({"start":7,"end":8,"text":"Auto","speaker_name":"Speaker 3",)"
                            R"("speaker_role":"Host","note":"x","highlights":[1]},)"
                            R"({"start":8,"end":9,"text":"Leer"}])",
                            false, "translation", "de");
    const auto last = add("Last");

    const auto r = promote_track(pool, chosen.id);
    ASSERT_TRUE(r) << r.error().text();
    // "Deutsch" leaves position 2, "Last" moves from 3 to 2, and the old main cues are added at 3.
    // No main track name was stored yet, so they get the default one.
    EXPECT_EQ(layout(), (std::vector<std::string>{
                            "First@1", "Last@2", "Talk (original, " + local_date_today() + ")@3"}));
    EXPECT_EQ(saved_cues(),
              R"([{"end":1.0,"start":0.0,"text":"plain"},)"
              R"({"end":2.0,"highlights":[{"exact":"s"}],"marker_color":"red","note":"n",)"
              R"("speaker_hue":30,"speaker_name":"Anna","speaker_role":"Host","start":1.0,)"
              R"("text":"spoken"}])");
    EXPECT_EQ(list_tracks(pool, video).value().back().source, "main");

    ASSERT_EQ(r->subtitles.size(), 4u);
    const auto& s = r->subtitles;
    EXPECT_EQ(s[0].text, "Hallo");
    EXPECT_EQ(s[0].entity_id, "e");  // found by trimmed name, its hue and role left alone
    EXPECT_EQ(s[0].speaker, "e");
    EXPECT_FALSE(s[0].is_edited);
    EXPECT_EQ(s[0].text_secondary, std::nullopt);
    // "Bert" was unknown, so an entity had to be created for him. The cue gave neither hue nor
    // role, hence the defaults.
    ASSERT_TRUE(s[1].entity_id);
    EXPECT_EQ(scalar<std::string>("SELECT hue || ' ' || role FROM media_entities WHERE id = ?1",
                                  *s[1].entity_id),
              "200 Speaker");
    // A name of the form "Speaker 3" creates a speaker that is marked as generated.
    EXPECT_EQ(scalar<std::int64_t>("SELECT s.auto_generated FROM speakers s JOIN media_entities e "
                                   "ON e.speaker_id = s.id WHERE e.id = ?1",
                                   *s[2].entity_id),
              1);
    EXPECT_EQ(s[2].note, "x");
    EXPECT_EQ(s[2].highlights, "[1]");
    EXPECT_EQ(s[3].entity_id, std::nullopt);
    EXPECT_EQ(s[3].marker_color, "none");
    EXPECT_EQ(s[3].highlights, "[]");
    EXPECT_EQ(r->tracks.size(), 3u);
    EXPECT_EQ(r->second_track_id, std::nullopt);
    // The promoted track's name, language and source move to the item. In SQL, joining with a null
    // gives null, so this also proves that all three are set.
    EXPECT_EQ(scalar<std::string>("SELECT main_track_name || '|' || main_track_lang || '|' || "
                                  "main_track_source FROM videos WHERE id = ?1",
                                  video),
              "Deutsch|de|translation");
    (void)first;
    (void)last;

    // Promoting the saved track brings the old cues back, without edit marks and second lines.
    const auto back = promote_track(pool, r->tracks.back().id).value();
    // Stops here on a wrong count, since the checks below index the second cue.
    ASSERT_EQ(back.subtitles.size(), 2u);
    EXPECT_EQ(back.subtitles[1].text, "spoken");
    EXPECT_EQ(back.subtitles[1].entity_id, "e");
    EXPECT_EQ(back.subtitles[1].note, "n");
    EXPECT_FALSE(back.subtitles[1].is_edited);
    EXPECT_EQ(back.subtitles[1].text_secondary, std::nullopt);
    // The stored main-track name is reused as it stands, not made unique.
    EXPECT_EQ(back.tracks.back().name, "Deutsch");
    EXPECT_EQ(back.tracks.back().lang, "de");
}

TEST_F(Promotion, TheSecondLineFollowsTheSavedTrack) {
    const auto cues = R"([{"start":0,"end":1,"text":"x"}])";
    add_cue(video, 0, 1, "main");
    const auto a = add("A", cues);
    const auto b = add("B", cues, true);
    // B is both promoted and the second track. Its row goes away, so the mark passes to the track
    // that now holds the old main cues.
    const auto r = promote_track(pool, b.id).value();
    ASSERT_TRUE(r.second_track_id);
    EXPECT_EQ(*r.second_track_id, r.tracks.back().id);
    EXPECT_EQ(r.tracks.size(), 2u);

    // Without main cues nothing is saved and the item is left without a second line.
    sql("DELETE FROM subtitles");
    ASSERT_TRUE(set_second_track(pool, a.id));
    const auto bare = promote_track(pool, a.id).value();
    EXPECT_EQ(bare.second_track_id, std::nullopt);
    // A is used up and nothing was saved, which leaves just the track saved by the first
    // promotion.
    EXPECT_EQ(bare.tracks.size(), 1u);
    EXPECT_EQ(bare.subtitles.size(), 1u);

    // A track that is not second leaves the choice alone.
    const auto c = add("C", cues);
    const auto d = add("D", cues);
    ASSERT_TRUE(set_second_track(pool, d.id));
    EXPECT_EQ(promote_track(pool, c.id).value().second_track_id, d.id);
}

TEST_F(Promotion, AFailureHalfWayRollsEverythingBack) {
    const auto cue = add_cue(video, 0, 1, "main");
    const auto t = add("T", R"([{"start":0,"end":1,"text":"a"},{"start":1,"end":2,"text":"b"}])");
    // The trigger lets cue "a" in and aborts on "b", so the failure comes when the new main cues
    // are already partly written.
    sql("CREATE TRIGGER one_only BEFORE INSERT ON subtitles WHEN NEW.text = 'b' "
        "BEGIN SELECT RAISE(ABORT, 'no b'); END");
    const auto r = promote_track(pool, t.id);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "no b");
    EXPECT_EQ(text_of(cue), "main");
    EXPECT_EQ(layout(), (std::vector<std::string>{"T@1"}));
    // The item's main track name must be rolled back along with the cues and the track list.
    EXPECT_EQ(
        scalar<std::int64_t>("SELECT main_track_name IS NULL FROM videos WHERE id = ?1", video), 1);
}

// Tells who asked about which item, inside a transaction or not; fails when asked to.
class LanguageHooks : public media::ItemLanguageHooks {
  public:
    Result<void> item_language_changed(db::Connection& conn, std::int64_t video_id) override {
        // Noted before the refusal, so a refused call is listed as well.
        calls.push_back(fmt::format("{}{}", video_id, conn.in_transaction() ? " in tx" : ""));
        if (refuse) return fail("cards are busy");
        return {};
    }
    std::vector<std::string> calls;
    bool refuse = false;
};

TEST_F(Promotion, TheLanguageHooksAreToldInsideTheTransactionAndCanUndoIt) {
    const auto cue = add_cue(video, 0, 1, "main");
    const auto t = add("T", R"([{"start":0,"end":1,"text":"a"}])", false, "user", "de");
    LanguageHooks hooks;
    hooks.refuse = true;
    // The hook's error becomes the error of the promotion, and the cues and tracks stay as they
    // were.
    EXPECT_EQ(promote_track(pool, t.id, &hooks).error().text(), "cards are busy");
    EXPECT_EQ(text_of(cue), "main");
    EXPECT_EQ(layout(), (std::vector<std::string>{"T@1"}));
    hooks.refuse = false;
    // The same track id works again because the rollback kept its row.
    ASSERT_TRUE(promote_track(pool, t.id, &hooks));
    EXPECT_EQ(hooks.calls, (std::vector<std::string>{fmt::format("{} in tx", video),
                                                     fmt::format("{} in tx", video)}));
}

}  // namespace
}  // namespace vellumora::subtitles

// Global search on a real database: the six kinds in order with their caps, what each hit
// carries, snippets and the matching rules of study notes.

#include "search/search.hpp"

#include <cmath>

#include <gtest/gtest.h>

#include "core/json_writer.hpp"
#include "notes/notes.hpp"
#include "search/fixture.hpp"

namespace vellumora::search {
namespace {

using testing_support::SearchDb;

// Every test here works on the database that SearchDb sets up, filling it through add_item,
// add_cue, sql and the notes functions on the pool, then searching it through db().
class GlobalSearch : public SearchDb {
  protected:
    // A failed search is recorded without stopping the test and comes back as an empty list, so a
    // test that indexes the hits must assert their number first.
    std::vector<SearchHit> search(std::string_view q, std::size_t limit = kSearchDefaultLimit) {
        auto r = run_global_search(db(), q, limit);
        EXPECT_TRUE(r) << r.error().text();
        return r ? *r : std::vector<SearchHit>{};
    }
    std::vector<std::string> kinds(const std::vector<SearchHit>& hits) {
        std::vector<std::string> out;
        for (const auto& h : hits) out.push_back(h.kind);
        return out;
    }
    // One parameter serves two columns twice: ?2 is both the target word and the surface form, ?4
    // both start and end, so the card spans no time. ASSERT_TRUE leaves only this helper when the
    // insert fails; the calling test goes on.
    void add_card(std::int64_t media, const std::string& word, const std::string& sentence,
                  std::int64_t start_ms, std::int64_t created) {
        auto r = db().execute(
            "INSERT INTO vocab_cards (media_id, subtitle_id, target_word, sentence, surface_form, "
            "target_start, target_end, start_ms, end_ms, created_at, source_title) VALUES (?1, 0, "
            "?2, ?3, ?2, 0, 1, ?4, ?4, ?5, 'Book')",
            media, word, sentence, start_ms, created);
        ASSERT_TRUE(r) << r.error().text();
    }
};

TEST_F(GlobalSearch, KindsComeInOrderEachCappedAtEight) {
    // Nine matches of each kind are one more than the cap of eight, so without the cap 54 hits
    // would come back instead of 48. The counter is also the creation time of the cards and notes,
    // which makes the ones from i = 8 the newest.
    for (int i = 0; i < 9; ++i) {
        const auto v =
            add_item("/m/talk" + std::to_string(i) + ".mp4", "Talk " + std::to_string(i));
        add_cue(v, i, "talk cue", "<p>talk note</p>");
        add_card(v, "talk", "we talk", 1500, i);
        ASSERT_TRUE(notes::create_standalone_note(pool, "n", "<p>talk</p>", i));
        sql("INSERT INTO speakers (id, name) VALUES ('s" + std::to_string(i) + "', 'Talker')");
    }
    // A limit of 100 is above all the matches together, so only the cap of each kind can cut the
    // list.
    auto all = search("talk", 100);
    const std::vector<std::string> order = {"video",      "subtitle", "note",
                                            "study_note", "vocab",    "speaker"};
    ASSERT_EQ(all.size(), 48u);
    for (std::size_t k = 0; k < order.size(); ++k) {
        // Kind k fills places k * 8 to k * 8 + 7: the vocab cards start at 32 and the speakers at
        // 40.
        for (std::size_t i = 0; i < 8; ++i) ASSERT_EQ(all[k * 8 + i].kind, order[k]);
    }
    // The default limit drops the later kinds first: no speakers.
    auto capped = search("talk");
    ASSERT_EQ(capped.size(), 40u);
    EXPECT_EQ(capped.back().kind, "vocab");
    EXPECT_TRUE(search("talk", 0).empty());

    // Place 32 is the first vocab hit. Its secondary text is the title of the item the card
    // belongs to, not the source_title 'Book' stored with the card, and 1500 ms become 1.5
    // seconds.
    const auto& card = all[32];
    EXPECT_EQ(card.primary, "talk");
    EXPECT_EQ(card.secondary, "Talk 8");  // the newest card first
    EXPECT_EQ(card.snippet, "we talk");
    EXPECT_EQ(card.seek_secs, 1.5);
    const auto& speaker = all[40];
    EXPECT_EQ(speaker.secondary, "Speaker");
    EXPECT_TRUE(speaker.speaker_id);
    sql("UPDATE speakers SET auto_generated = 1");
    EXPECT_EQ(kinds(search("talker", 100)), std::vector<std::string>{});
}

TEST_F(GlobalSearch, CueHitsCarryTimesAndTheirBestSnippet) {
    const auto v = add_item("/m/a.mp4", "Talk");
    // The cues go in out of time order, and the hits come back by start time. The item's title
    // does not contain the query, so all three hits are cues.
    add_cue(v, 65.9, "hello there");
    add_cue(v, 3725.5, "nothing here", "", "hello in the second language");
    add_cue(v, -4, "hello early");
    auto hits = search("hello");
    ASSERT_EQ(hits.size(), 3u);
    EXPECT_EQ(hits[0].secondary, "Talk \xC2\xB7 00:00");  // a negative start shows as 0
    EXPECT_EQ(hits[1].secondary, "Talk \xC2\xB7 01:05");
    // 3725.5 seconds are 1 hour, 2 minutes and 5 seconds. The hours appear only when there are
    // some, and the fraction is dropped, as 65.9 gives 01:05.
    EXPECT_EQ(hits[2].secondary, "Talk \xC2\xB7 01:02:05");
    // The cue's main text has no "hello", so the hit shows the second-language text, the one that
    // matched.
    EXPECT_EQ(hits[2].primary, "hello in the second language");
    // The label is cut to whole seconds, but the seek position keeps its fraction.
    EXPECT_EQ(hits[1].seek_secs, 65.9);
    EXPECT_TRUE(hits[1].subtitle_id);

    JsonWriter w;
    // An empty optional is written as null and its key is kept, so the object has the same nine
    // keys for any hit.
    w.value(SearchHit{"video", "Talk", {}, {}, 1, {}, {}, {}, {}});
    EXPECT_EQ(*std::move(w).finish(),
              R"({"kind":"video","primary":"Talk","secondary":null,"snippet":null,"video_id":1,)"
              R"("subtitle_id":null,"seek_secs":null,"speaker_id":null,"note_id":null})");
}

TEST_F(GlobalSearch, StudyNotesMatchTheirTextNotTheirMarkup) {
    // The empty title leaves only the path to name the item by.
    const auto v = add_item("/clips/Salt.mp4", "");
    auto linked = notes::create_note_for_video(pool, v, 1);
    // The note is stored as HTML, where the ampersand is an entity. The plain query "Salt &
    // Pepper" can match only once the entity is decoded.
    ASSERT_TRUE(notes::save_note(pool, linked->id, "<p>Salt &amp; Pepper</p>", 0, 5));
    ASSERT_TRUE(notes::append_to_video_note(pool, v, "<p> more</p>", notes::AiSource::Voice, 6));
    auto titled = notes::create_standalone_note(pool, "Section plans", "", 3);
    auto titled_text = notes::create_standalone_note(
        pool, "Section two", std::string("<p>") + std::string(70, 'w') + "</p>", 2);
    // Title and text of this note would both match, so only its being in the trash keeps it out of
    // the result.
    auto gone =
        notes::create_standalone_note(pool, "Salt & Pepper gone", "<p>Salt &amp; Pepper</p>", 1);
    ASSERT_TRUE(notes::trash_note(pool, gone->id, 9));

    auto salt = search("Salt & Pepper");
    ASSERT_EQ(salt.size(), 1u);
    EXPECT_EQ(salt[0].kind, "study_note");
    // The tags are gone, and the saved and the appended paragraph are joined by a single space.
    EXPECT_EQ(salt[0].primary, "Salt & Pepper more");
    EXPECT_EQ(salt[0].secondary, "Salt");  // the item's file stem
    EXPECT_EQ(salt[0].video_id, v);
    EXPECT_EQ(salt[0].note_id, linked->id);

    // "section" lies in the linked note's markup only (the appended section's tag); the standalone
    // notes match by title.
    auto section = search("section");
    ASSERT_EQ(section.size(), 2u);
    // This note has no text, so its title becomes the primary text and nothing is left for the
    // secondary. It comes first as the newer one, created at 3 against 2.
    EXPECT_EQ(section[0].primary, "Section plans");
    EXPECT_EQ(section[0].secondary, std::nullopt);
    // When there is text, its first 60 characters are the primary, here 60 of 70, and the title
    // moves to the secondary.
    EXPECT_EQ(section[1].primary, std::string(60, 'w'));
    EXPECT_EQ(section[1].secondary, "Section two");
    EXPECT_EQ(section[1].video_id, std::nullopt);
    (void)titled;
    (void)titled_text;
}

TEST(Snippets, WindowAroundTheFirstMatch) {
    const std::string text = std::string(100, 'a') + "needle" + std::string(94, 'b');
    const std::string ellipsis = "\xE2\x80\xA6";
    // The match starts at character 100 of 200. The window takes 30 characters on each side and
    // marks both cuts; the query's upper case does not matter.
    EXPECT_EQ(make_snippet(text, "NEEDLE"),
              ellipsis + std::string(30, 'a') + "needle" + std::string(30, 'b') + ellipsis);
    const std::string early = std::string(10, 'a') + "needle" + std::string(184, 'b');
    // Only 10 characters stand before the match, fewer than 30, so nothing is cut there and no
    // leading ellipsis is set.
    EXPECT_EQ(make_snippet(early, "needle"),
              std::string(10, 'a') + "needle" + std::string(30, 'b') + ellipsis);
    // Without a match the first 80 characters are returned, with no ellipsis although 120 are left
    // out.
    EXPECT_EQ(make_snippet(std::string(200, 'z'), "needle"), std::string(80, 'z'));
    EXPECT_EQ(make_snippet("short", ""), "short");
    // Case is ignored beyond ASCII too, and the snippet keeps the spelling of the text, not of the
    // query.
    EXPECT_EQ(make_snippet("Café", "CAFÉ"), "Café");
    // Lower-casing that changes the length cannot make the window run backwards.
    const std::string dotted = std::string(40, 'x') +
                               "\xC4\xB0"
                               "y";  // "İ" lower-cases to two characters
    // In the text "y" is at character 41, but in the lowered copy it is at 42, which is already
    // the length of the text. A position found in the lowered copy must therefore be clamped
    // before it cuts the text.
    EXPECT_FALSE(make_snippet(dotted, "y").empty());
    EXPECT_EQ(make_snippet("\xC4\xB0", "\xC4\xB0\xC4\xB0\xC4\xB0"), "\xC4\xB0");

    // Lowering maps character by character: "ß" is not widened to "ss", so these two spellings
    // differ.
    EXPECT_TRUE(contains_ignoring_case("Grüße", "GRÜSSE") == false);
    EXPECT_TRUE(contains_ignoring_case("ÉCOLE", "école"));
    // An empty needle matches nothing here, unlike std::string::find, which would find it at 0.
    EXPECT_FALSE(contains_ignoring_case("x", ""));
    // The order of arguments is the reverse of contains_ignoring_case: the needle comes first and
    // is expected in lower case already.
    EXPECT_TRUE(contains_lowered("ab", "xABy"));
    EXPECT_EQ(format_cue_time(std::nan("")), "00:00");
    // 359999 is 99 * 3600 + 59 * 60 + 59. One second more gives three digits of hours; the hours
    // are not wrapped.
    EXPECT_EQ(format_cue_time(359999.0), "99:59:59");
    EXPECT_EQ(format_cue_time(360000.0), "100:00:00");
}

TEST(LibraryHits, OneLinePerHit) {
    // The minutes do not roll over into hours, unlike in format_cue_time: 3905.9 seconds print as
    // 65:05. The rows with 0 and 9999999 seconds print no time at all. Kinds without a label of
    // their own, such as subtitle_memory, stand in the brackets as they are.
    EXPECT_EQ(format_library_hits({{"study_note", "Notes", 0, "text"},
                                   {"subtitle_note", "Talk", 3905.9, "cue"},
                                   {"subtitle_memory", "Talk", 75.2, "w"},
                                   {"x", "T", 9999999, "late"}}),
              "[study note] Notes \xE2\x80\x94 text\n[note] Talk @65:05 \xE2\x80\x94 cue\n"
              "[subtitle_memory] Talk @01:15 \xE2\x80\x94 w\n[x] T \xE2\x80\x94 late");
}

}  // namespace
}  // namespace vellumora::search

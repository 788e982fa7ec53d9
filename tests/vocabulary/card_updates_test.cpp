// Changes to existing cards: text edits with their analysis rules, batch changes, tags across
// cards, media and deletion, on a real database.

#include <thread>

#include <gtest/gtest.h>

#include "db/pool.hpp"
#include "srs/scheduler.hpp"
#include "vocabulary/card_updates.hpp"
#include "vocabulary/cards.hpp"
#include "vocabulary/fixture.hpp"

namespace vellumora::vocabulary {
namespace {

// Runs the store calls that change existing cards and compares the stored rows with what each rule
// promises. SetUp adds one video that the cards belong to; a test then inserts cards through the
// store, forces columns into a starting state with raw SQL, makes the call on the pool and reads
// single columns back. The wake signal is shared by the whole test and stays raised until taken,
// so a test drains it before the call whose wake it wants to see. Two tests run the same calls
// from several threads to show that no change is lost.
class CardUpdatesTest : public testing::CardStoreTest {
  protected:
    void SetUp() override {
        CardStoreTest::SetUp();
        video = add_video();
    }
    // Keeps three outcomes apart: the column's value, "NULL" for SQL NULL, and "(no card)" when
    // the id has no row. Both arguments are pasted into the SQL, so they must be plain literals
    // without quotes.
    std::string field(const std::string& id, const std::string& column) {
        return text("SELECT COALESCE(" + column + ", 'NULL') FROM vocab_cards WHERE card_id = '" +
                    id + "'")
            .value_or("(no card)");
    }
    // Writes past the store's rules, which is how a card gets into states that a normal edit would
    // not leave. An UPDATE that matches no row is no error in SQL, so a mistyped id shows only in
    // a later check.
    void set(const std::string& id, const std::string& assignments) {
        sql("UPDATE vocab_cards SET " + assignments + " WHERE card_id = '" + id + "'");
    }
    std::int64_t video = 0;
};

TEST_F(CardUpdatesTest, TextEditReopensTheAnalysisOnlyWhenWordOrSentenceChange) {
    card("a", video, "run", 1);
    const std::string analysed =
        "analysis_state = 'proposed', proposed_analysis = 'p', analysis_error = 'e', "
        "cached_answer = 'x', generated_sentence = 'g', audio_path = '/a'";
    set("a", analysed);
    (void)woken();
    // Only the note: analysis kept, derived texts cleared, worker woken all the same.
    ASSERT_TRUE(
        update_card_text(pool, "a", "run", "run", "A run here.", 2, 5, std::string("n"), wake));
    // Word, surface, sentence and span equal what the fixture inserted: "run" starts at 2 in "A
    // run here." and ends at 2 + 3 = 5. That is why the proposal survives.
    EXPECT_EQ(field("a", "analysis_state"), "proposed");
    EXPECT_EQ(field("a", "proposed_analysis"), "p");
    EXPECT_EQ(field("a", "cached_answer"), "NULL");
    EXPECT_EQ(field("a", "generated_sentence"), "NULL");
    EXPECT_EQ(field("a", "user_note"), "n");
    EXPECT_TRUE(woken());

    set("a", "analysis_state = 'none'");
    // Word and sentence both change here, which makes the card pending even from 'none'. A
    // language change is gentler: it leaves a card in 'none' as it is.
    ASSERT_TRUE(update_card_text(pool, "a", "walk", "Walk", "Walk on.", 0, 4, std::nullopt, wake));
    EXPECT_EQ(field("a", "analysis_state"), "pending");
    EXPECT_EQ(field("a", "analysis_error"), "NULL");
    // The edit must reach the occurrence row too, with the surface as written ("Walk") rather than
    // the target word "walk", and the end of the new span.
    EXPECT_EQ(text("SELECT surface || '/' || span_end FROM vocab_occurrences WHERE card_id = 'a'"),
              "Walk/4");

    card("b", video, "jump", 1);
    // "a" now holds "walk", so "b" cannot take the word. The refusal must leave the old word of
    // "b" in place.
    auto dup = update_card_text(pool, "b", "walk", "walk", "x", 0, 0, std::nullopt, wake);
    ASSERT_FALSE(dup);
    EXPECT_EQ(dup.error().text(), "A card for this word already exists.");
    EXPECT_EQ(field("b", "target_word"), "jump");
    // Keeping its own word is no clash: the duplicate check has to leave out the card being
    // edited.
    EXPECT_TRUE(update_card_text(pool, "b", "jump", "jump", "x", 0, 0, std::nullopt, wake));
    auto missing = update_card_text(pool, "nope", "x", "x", "x", 0, 0, std::nullopt, wake);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text(), "Query returned no rows");
}

TEST_F(CardUpdatesTest, AccentsTypesAndLanguages) {
    card("a", video, "a", 1);
    card("b", video, "b", 2);
    // Accent names are matched exactly, with neither case folding nor trimming, and the error
    // repeats the input unchanged.
    for (const char* bad : {"US", "gb", " us"}) {
        auto r = set_card_ipa(pool, "a", bad, std::string("x"));
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().text(), std::string("unknown accent: ") + bad);
    }
    ASSERT_TRUE(set_card_accent_audio(pool, "a", "uk", std::string("uk.wav")));
    EXPECT_EQ(*get_card_accent_audio(pool, "a", "uk"), "uk.wav");
    // The star unwraps the Result, so these two are successful calls with an empty value: an
    // accent without audio and an unknown card read alike.
    EXPECT_FALSE(*get_card_accent_audio(pool, "a", "us"));
    EXPECT_FALSE(*get_card_accent_audio(pool, "nope", "us"));

    ASSERT_TRUE(set_cards_type(pool, {"a"}, std::string("classic")));
    // "classic" is stored as NULL, so a query for classic cards has to look for NULL and not for
    // the name.
    EXPECT_EQ(field("a", "card_type_id"), "NULL");
    ASSERT_TRUE(set_cards_type(pool, {"a"}, std::string("typein")));
    EXPECT_EQ(field("a", "card_type_id"), "typein");
    auto unknown = set_cards_type(pool, {"a"}, std::string("Classic"));
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().text(), "unknown card type: Classic");
    EXPECT_EQ(field("a", "card_type_id"), "typein");
    // An empty list succeeds before the type name is looked at. The language call below does the
    // opposite and rejects a bad name even with no cards.
    EXPECT_TRUE(set_cards_type(pool, {}, std::string("nonsense")));

    auto upper = set_cards_lang(pool, {}, std::string("EN"), wake);
    ASSERT_FALSE(upper);
    EXPECT_EQ(upper.error().text(), "unknown-language: EN");
    set("a",
        "lang = 'en', lang_source = 'video', analysis_state = 'confirmed', "
        "cached_answer = 'x', proposed_analysis = 'p'");
    set("b", "lang = 'en', lang_source = 'video', analysis_state = 'none'");
    (void)woken();
    // The count covers cards really written: "nope" is passed over without failing the batch,
    // giving 2 of 3.
    EXPECT_EQ(*set_cards_lang(pool, {"a", "b", "nope"}, std::string("es"), wake), 2u);
    EXPECT_TRUE(woken());
    EXPECT_EQ(field("a", "analysis_state"), "pending");
    EXPECT_EQ(field("a", "cached_answer"), "NULL");
    EXPECT_EQ(field("a", "lang_source"), "user");
    // Only a card that had an analysis is sent back to it; "b" had none and stays so, although its
    // language changed.
    EXPECT_EQ(field("b", "analysis_state"), "none");
    // Both cards are already 'es', so nothing is written and the count is 0.
    EXPECT_EQ(*set_cards_lang(pool, {"a", "b"}, std::string("es"), wake), 0u);
    EXPECT_EQ(*set_cards_lang(pool, {}, std::nullopt, wake), 0u);
}

TEST_F(CardUpdatesTest, SuspensionAndDecksInOneTransaction) {
    card("a", video, "a", 1);
    card("b", video, "b", 2);
    ASSERT_TRUE(set_cards_suspended(pool, {"a", "b"}, true));
    // COUNT(DISTINCT) skips NULL, so this alone would pass with just one card suspended. The next
    // query closes that gap; together they show one shared timestamp for the batch.
    EXPECT_EQ(count("SELECT COUNT(DISTINCT suspended_at) FROM vocab_cards"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM vocab_cards WHERE suspended_at IS NULL"), 0);
    ASSERT_TRUE(set_cards_suspended(pool, {"a"}, false));
    EXPECT_EQ(field("a", "suspended_at"), "NULL");

    // A failing statement leaves none of the batch behind.
    sql("CREATE TRIGGER no_b BEFORE UPDATE OF deck_id ON vocab_cards WHEN NEW.card_id = 'b' "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    // "a" comes before "b" in the list, so it may already be written when the trigger refuses "b".
    // RAISE(ABORT) undoes only the failing statement; earlier ones go only if the whole
    // transaction is rolled back.
    auto r = set_cards_deck(pool, {"a", "b"}, std::string("d"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "refused");
    EXPECT_EQ(field("a", "deck_id"), "NULL");
}

TEST_F(CardUpdatesTest, TagOperations) {
    struct Case {
        const char* before;
        const char* after;  // nullptr: the card is not written
    };
    // Starts each scenario from an empty card table, with cards c0, c1 and so on carrying the
    // given tags. The names must match the ids in `three`, which the operations use.
    const auto run = [&](const char* name, const std::vector<Case>& cases, auto op,
                         std::uint64_t expected_count) {
        SCOPED_TRACE(name);
        sql("DELETE FROM vocab_cards");
        for (std::size_t i = 0; i < cases.size(); ++i) {
            const std::string id = "c" + std::to_string(i);
            card(id, video, id, static_cast<std::int64_t>(i));
            // Bound values carry the tags verbatim, so JSON quotes and the unreadable "junk" reach
            // the column as they are.
            auto st = db().execute("UPDATE vocab_cards SET tags = ?1 WHERE card_id = ?2",
                                   std::string(cases[i].before), id);
            ASSERT_TRUE(st);
        }
        // The operation returns the number of cards written, which also exposes a needless rewrite
        // that would leave the text unchanged.
        EXPECT_EQ(op(), expected_count);
        for (std::size_t i = 0; i < cases.size(); ++i) {
            const std::string id = "c" + std::to_string(i);
            EXPECT_EQ(field(id, "tags"), cases[i].after ? cases[i].after : cases[i].before) << id;
        }
    };
    const std::vector<std::string> three{"c0", "c1", "c2"};
    // Both copies of "b" go in one pass. Cards without the tag, or with unreadable tags, are not
    // written, so the count is 1.
    run(
        "remove", {{R"(["b","a","b"])", R"(["a"])"}, {R"(["a"])", nullptr}, {"junk", nullptr}},
        [&] { return *set_cards_tag(pool, three, "b", false); }, 1);
    // The tag is trimmed before use. A card that has it keeps even its duplicate, while unreadable
    // tags count as an empty list and are replaced.
    run(
        "add", {{R"(["a"])", R"(["a","b"])"}, {R"(["b","b"])", nullptr}, {"junk", R"(["b"])"}},
        [&] { return *set_cards_tag(pool, three, " b ", true); }, 2);
    // Renaming "a" gives b, b, c, c, and the written list drops every repeat, also the "c" that
    // was not renamed. Cards without "a" stay untouched.
    run(
        "rename",
        {{R"(["b","a","c","c"])", R"(["b","c"])"}, {R"(["c"])", nullptr}, {R"(["a"])", R"(["b"])"}},
        [&] { return *rename_tag_everywhere(pool, "a", "b"); }, 2);
    run(
        "delete", {{R"(["x","y"])", R"(["y"])"}, {R"(["y"])", nullptr}, {"[]", nullptr}},
        [&] { return *delete_tag_everywhere(pool, "x"); }, 1);
    // A tag of blanks trims to nothing and must not be stored as an empty tag.
    EXPECT_EQ(*set_cards_tag(pool, three, "   ", true), 0u);
    EXPECT_EQ(*delete_tag_everywhere(pool, "never"), 0u);
}

TEST_F(CardUpdatesTest, ConcurrentTagChangesToOneCardAreAllKept) {
    card("a", video);
    std::vector<std::thread> writers;
    for (int i = 0; i < 8; ++i) {
        // Each writer reads the JSON list, adds its own tag and writes the list back. If two could
        // read the same old list, the later write would drop the other's tag and the length would
        // fall below 8.
        writers.emplace_back([this, i] {
            auto r = set_cards_tag(pool, {"a"}, "t" + std::to_string(i), true);
            EXPECT_TRUE(r) << r.error().text();
        });
    }
    for (auto& t : writers) t.join();
    EXPECT_EQ(count("SELECT json_array_length(tags) FROM vocab_cards WHERE card_id = 'a'"), 8);
}

// Eight connections of their own stand for eight processes; two threads on the test's pool are a
// double click. Every rating must build on the one before it: the card ends as 42 "Good" ratings
// in a row leave it (its difficulty moves with each one), with one review row each.
TEST_F(CardUpdatesTest, RatingsAtOnceAllCount) {
    card("a", video);
    constexpr int kProcesses = 8;
    constexpr int kEach = 5;
    std::vector<std::thread> raters;
    for (int p = 0; p < kProcesses; ++p) {
        raters.emplace_back([this] {
            db::PoolOptions opts;
            opts.max_connections = 1;
            // Must open the very file the fixture uses. A failed ASSERT here ends only this
            // thread, and the totals below then fail as well.
            auto own = db::DbPool::create(dir.path() / "test.db", opts);
            ASSERT_TRUE(own) << own.error().text();
            for (int i = 0; i < kEach; ++i) {
                auto r = rate_card(*own, "a", "Good");
                EXPECT_TRUE(r) << r.error().text();
            }
        });
    }
    for (int click = 0; click < 2; ++click) {
        raters.emplace_back([this] {
            auto r = rate_card(pool, "a", "Good");
            EXPECT_TRUE(r) << r.error().text();
        });
    }
    for (auto& t : raters) t.join();

    const int total = kProcesses * kEach + 2;
    srs::SrsCardState expected;
    // Replays 8 * 5 + 2 = 42 ratings, each on the state the last one returned. The real ratings
    // happen at other moments, so the compared fields must not depend on the clock value.
    for (int i = 0; i < total; ++i) {
        expected = *srs::schedule_review_at(expected, "Good", 1'700'000'000'000);
    }
    // The rows and the card state are checked separately, because a lost update could still leave
    // all 42 log rows.
    EXPECT_EQ(count("SELECT COUNT(*) FROM review_logs WHERE card_id = 'a'"), total);
    auto card = get_vocab_card(pool, "a");
    ASSERT_TRUE(card) << card.error().text();
    EXPECT_EQ(card->learning_state, "Review");
    EXPECT_EQ(card->difficulty, expected.difficulty);
    EXPECT_EQ(card->stability, expected.stability);
    EXPECT_EQ(card->interval_days, expected.interval_days);
}

TEST_F(CardUpdatesTest, MediaAndDeletion) {
    card("a", video);
    sql("INSERT INTO vocab_card_images (card_id, file, provider, model, style, brief, "
        "fingerprint, created_at) VALUES ('a', 'p.jpg', 'openai', 'm', 's', '{}', 'f', 0)");
    ASSERT_TRUE(set_card_media(pool, "a", std::string("p.jpg"), std::string("image")));
    EXPECT_EQ(count("SELECT COUNT(*) FROM vocab_card_images"), 1);
    // Clearing the media also drops the image record, which setting the image had left in place.
    ASSERT_TRUE(set_card_media(pool, "a", std::nullopt, std::nullopt));
    EXPECT_EQ(count("SELECT COUNT(*) FROM vocab_card_images"), 0);
    EXPECT_EQ(field("a", "media_kind"), "NULL");

    sql("INSERT INTO vocab_example_queue (card_id, media_id, enqueued_at) VALUES ('a', " +
        std::to_string(video) + ", 1)");
    sql("INSERT INTO review_logs (card_id, rating, learning_state, created_at) VALUES ('a', "
        "'Good', 'New', 1)");
    ASSERT_TRUE(delete_vocab_card(pool, "a"));
    // Deleting a card that is already gone succeeds, so a repeated request does no harm.
    ASSERT_TRUE(delete_vocab_card(pool, "a"));
    EXPECT_EQ(count("SELECT COUNT(*) FROM vocab_occurrences"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM vocab_example_queue"), 0);
    // The review log outlives its card, while occurrences and queue entries go with it.
    EXPECT_EQ(count("SELECT COUNT(*) FROM review_logs"), 1);
}

}  // namespace
}  // namespace vellumora::vocabulary

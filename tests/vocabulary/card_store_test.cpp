// The card record and card creation on a real database: the 42-column select, the insert with
// its language, analysis state, primary occurrence and wake-up, manual cards and the lookups.

#include <regex>

#include <gtest/gtest.h>

#include "db/pool.hpp"
#include "vocabulary/card_creation.hpp"
#include "vocabulary/fixture.hpp"
#include "vocabulary/vocab_card.hpp"

namespace vellumora::vocabulary {
namespace {

using testing::CardStoreTest;

// The title is taken from the media item first, then from the card's own source_title, and is an
// empty string if both are blank. The three words differ because cards of one item and cue must
// not share a word.
TEST_F(CardStoreTest, MediaTitleFallsBackToTheCardsSourceTitle) {
    const auto titled = add_video("Film");
    const auto untitled = add_video("");
    auto a = make_card("a", titled);
    a.source_title = "Source";
    insert(a);
    auto b = make_card("b", untitled, "bee");
    b.source_title = "Source";
    insert(b);
    insert(make_card("c", untitled, "other"));
    EXPECT_EQ(get_vocab_card(pool, "a")->media_title, "Film");
    EXPECT_EQ(get_vocab_card(pool, "b")->media_title, "Source");
    EXPECT_EQ(get_vocab_card(pool, "c")->media_title, "");

    // A card whose media row is gone is still read.
    sql("PRAGMA foreign_keys=OFF");
    // Item 999 does not exist, so SQLite would refuse this update while foreign keys are enforced.
    sql("UPDATE vocab_cards SET media_id = 999 WHERE card_id = 'b'");
    auto orphan = get_vocab_card(pool, "b");
    ASSERT_TRUE(orphan) << orphan.error().text();
    EXPECT_EQ(orphan->media_title, "Source");

    auto missing = get_vocab_card(pool, "nope");
    ASSERT_FALSE(missing);
    // An unknown id is an error with the text of the database layer, not an empty result.
    EXPECT_EQ(missing.error().text(), "Query returned no rows");
}

TEST_F(CardStoreTest, AColumnOfTheWrongTypeFailsTheRead) {
    card("a", add_video());
    // SQLite keeps text that does not look like a number even in an integer column, so the wrong
    // type shows up only when the row is read.
    sql("UPDATE vocab_cards SET target_start = 'x' WHERE card_id = 'a'");
    auto c = get_vocab_card(pool, "a");
    ASSERT_FALSE(c);
    // The message carries the column's position, so moving target_start within the select list
    // breaks this check.
    EXPECT_EQ(c.error().text(), "Invalid column type Text at index: 7, name: target_start");
}

TEST_F(CardStoreTest, InsertMakesOnePrimaryOccurrenceAndWakesTheWorkerForPendingCards) {
    const auto video = add_video();
    auto c = make_card("c1", video, "run");
    c.analysis_state = "confirmed";  // not kept: a new card is pending
    insert(c);
    // Asking also clears the signal, which is why the later checks in this test can expect false
    // without a reset.
    EXPECT_TRUE(woken());
    EXPECT_EQ(text("SELECT analysis_state FROM vocab_cards"), "pending");
    // One query checks the row as a whole: it must be primary, have no features yet, and carry the
    // card's own creation time and span.
    EXPECT_EQ(count("SELECT COUNT(*) FROM vocab_occurrences WHERE card_id = 'c1' AND is_primary = "
                    "1 AND features IS NULL AND created_at = 1001 AND span_start = 2"),
              1);

    // The same item, word and cue under another id: nothing changes, nobody is woken.
    auto again = vocabulary::insert_vocab_card(pool, make_card("c2", video, "run"), wake);
    ASSERT_TRUE(again);
    // A duplicate is a success that holds false, so callers must look at the value and not just at
    // whether the call failed.
    EXPECT_FALSE(*again);
    EXPECT_FALSE(woken());
    EXPECT_EQ(count("SELECT COUNT(*) FROM vocab_cards"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM vocab_occurrences"), 1);

    // A primary occurrence that cannot be written takes the card with it.
    ASSERT_TRUE(
        db().execute("CREATE TRIGGER no_forms BEFORE INSERT ON vocab_occurrences BEGIN "
                     "SELECT RAISE(ABORT, 'occurrences refused'); END"));
    // "walk" is a new word, so the insert gets past the duplicate rule and reaches the trigger.
    // The card row and its occurrence have to be written in one transaction; otherwise the card
    // would remain without its primary occurrence.
    auto refused = vocabulary::insert_vocab_card(pool, make_card("c3", video, "walk"), wake);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().text().find("occurrences refused"), std::string::npos);
    EXPECT_FALSE(woken());
    EXPECT_EQ(count("SELECT COUNT(*) FROM vocab_cards WHERE card_id = 'c3'"), 0);
}

// The state "proposed" is accepted only together with a proposed analysis. Without one the card
// becomes pending and wakes the worker; with one it keeps its state and nobody is woken.
TEST_F(CardStoreTest, AProposedStateNeedsItsProposal) {
    const auto video = add_video();
    auto bare = make_card("bare", video, "a");
    bare.analysis_state = "proposed";
    insert(bare);
    // This check also clears the signal of the first insert, so the one after the second insert
    // speaks for that card alone.
    EXPECT_TRUE(woken());
    auto with = make_card("with", video, "b");
    with.analysis_state = "proposed";
    with.proposed_analysis = R"({"entryKind":"word","lemma":"b","upos":"X"})";
    with.generated_target = "target";
    insert(with);
    EXPECT_FALSE(woken());
    EXPECT_EQ(text("SELECT analysis_state FROM vocab_cards WHERE card_id = 'bare'"), "pending");
    EXPECT_EQ(text("SELECT analysis_state FROM vocab_cards WHERE card_id = 'with'"), "proposed");
    // The crosswise parameters land in their own columns.
    EXPECT_EQ(text("SELECT generated_target FROM vocab_cards WHERE card_id = 'with'"), "target");
    EXPECT_EQ(text("SELECT proposed_analysis FROM vocab_cards WHERE card_id = 'bare'"),
              std::nullopt);
}

// A language on the card wins over the item's: "fr" stays on a Spanish video, and its missing
// source stays NULL instead of being filled in. Only a card without a language takes "es" from the
// item, with "video" as the source.
TEST_F(CardStoreTest, LanguageIsKeptOrResolvedFromTheItem) {
    const auto es = add_video("Spanish", "es");
    auto given = make_card("given", es, "a");
    given.lang = "fr";
    given.lang_source.reset();
    insert(given);
    auto resolved = make_card("resolved", es, "b");
    resolved.lang.reset();
    resolved.lang_source.reset();
    insert(resolved);
    // Joining text with NULL gives NULL in SQL, so COALESCE is needed to make the missing source
    // visible.
    EXPECT_EQ(text("SELECT lang || '/' || COALESCE(lang_source, 'NULL') FROM vocab_cards WHERE "
                   "card_id = 'given'"),
              "fr/NULL");
    EXPECT_EQ(text("SELECT lang || '/' || lang_source FROM vocab_cards WHERE card_id = "
                   "'resolved'"),
              "es/video");
}

TEST_F(CardStoreTest, ManualCards) {
    // The result is unwrapped unchecked, so the word must occur in this sentence.
    const auto span = [](const char* word) { return *find_target_span(word, "I ran."); };
    auto first = insert_manual_card(pool, span("ran"), "I ran.", std::string("  "), std::nullopt,
                                    std::string("classic"), wake);
    ASSERT_TRUE(first) << first.error().text();
    EXPECT_TRUE(first->created);
    EXPECT_TRUE(std::regex_match(first->card_id, std::regex("vc_[0-9a-f]{16}[0-9a-f]{4,}")));
    auto card = get_vocab_card(pool, first->card_id);
    ASSERT_TRUE(card);
    EXPECT_EQ(card->media_title, "My Words");
    EXPECT_EQ(card->subtitle_id, 0);
    // A note of blanks only is stored as no note, whereas " ok " below keeps its spaces: the text
    // is tested for being blank but not trimmed.
    EXPECT_FALSE(card->user_note);
    // "classic" is stored as no card type at all, while "typein" further down is stored by name.
    EXPECT_FALSE(card->card_type_id);
    EXPECT_FALSE(card->stability);
    EXPECT_FALSE(card->due_at_ms);
    EXPECT_EQ(card->learning_state, "New");
    EXPECT_EQ(card->analysis_state, "pending");

    // The same word again, whatever else is given: the existing card, nothing applied.
    auto second = insert_manual_card(pool, span("ran"), "Other.", std::string("note"),
                                     std::string("vd_x"), std::string("typein"), wake);
    ASSERT_TRUE(second);
    EXPECT_FALSE(second->created);
    EXPECT_EQ(second->card_id, first->card_id);
    EXPECT_EQ(count("SELECT COUNT(*) FROM vocab_cards WHERE deck_id IS NOT NULL"), 0);

    // "I" is another word from the same sentence, so it makes a new card and this time the note,
    // deck and type are applied.
    auto noted = insert_manual_card(pool, span("I"), "I ran.", std::string(" ok "),
                                    std::string("vd_x"), std::string("typein"), wake);
    ASSERT_TRUE(noted);
    card = get_vocab_card(pool, noted->card_id);
    EXPECT_EQ(card->user_note, " ok ");
    EXPECT_EQ(card->card_type_id, "typein");
    EXPECT_EQ(text("SELECT deck_id FROM vocab_cards WHERE card_id = '" + noted->card_id + "'"),
              "vd_x");
    // All manual cards share a single notebook item, which is created once and reused.
    EXPECT_EQ(count("SELECT COUNT(*) FROM videos WHERE kind = 'notebook'"), 1);
}

TEST_F(CardStoreTest, Lookups) {
    const auto video = add_video();
    card("a", video, "Run", 4);
    EXPECT_EQ(*find_card_id(pool, video, "Run", 4), "a");
    // The word is matched exactly, so "run" does not find "Run".
    EXPECT_FALSE(*find_card_id(pool, video, "run", 4));
    // The last argument is the card to leave out of the search: "a" does not clash with itself,
    // but "b" would clash with it.
    EXPECT_FALSE(*card_word_exists(db(), video, 4, "Run", "a"));
    EXPECT_TRUE(*card_word_exists(db(), video, 4, "Run", "b"));
    EXPECT_EQ(*set_card_origin_job(pool, "a", "job-1"), 1);
    // The value is the number of rows changed, so an unknown card shows as 0 and not as an error.
    EXPECT_EQ(*set_card_origin_job(pool, "nope", "job-1"), 0);
    ASSERT_TRUE(set_card_deck(pool, "nope", std::string("d")));
}

TEST_F(CardStoreTest, LemmaTokenCuesMatchLowerCasedLemmas) {
    const auto video = add_video();
    const auto cue = add_cue(video, "Running fast.", 2, 3);
    // Three tokens for three outcomes: "Run" has a cue and matches, "Élan" has a cue but a capital
    // beyond ASCII, and the last "run" matches by lemma but has no cue to join.
    sql("INSERT INTO lemma_tokens (video_id, subtitle_id, lemma, surface, start_ms, is_phrase, "
        "kind, source) VALUES (" +
        std::to_string(video) + ", " + std::to_string(cue) +
        ", 'Run', 'Running', 2000, 0, 'word', 'local'), (" + std::to_string(video) + ", " +
        std::to_string(cue) + ", 'Élan', 'élan', 2500, 0, 'word', 'local'), (" +
        std::to_string(video) + ", NULL, 'run', 'run', 9000, 0, 'word', 'local')");
    EXPECT_TRUE(lemma_token_cues(pool, video, {})->empty());
    // The requested lemmas are lower-cased before the query, É included, while SQLite's lower()
    // changes ASCII letters only. "RUN" and the stored "Run" therefore meet as "run", but "élan"
    // is compared with "Élan" and misses.
    auto rows = lemma_token_cues(pool, video, {"RUN", "ÉLAN"});
    ASSERT_TRUE(rows) << rows.error().text();
    ASSERT_EQ(rows->size(), 1u);  // SQL's lower() leaves É, and a token without a cue never joins
    EXPECT_EQ((*rows)[0].lemma, "run");
    EXPECT_EQ((*rows)[0].subtitle_id, cue);
    EXPECT_EQ((*rows)[0].surface, "Running");
    // The time is in seconds, where the token row holds 2000 milliseconds.
    EXPECT_EQ((*rows)[0].start_time, 2.0);
}

}  // namespace
}  // namespace vellumora::vocabulary

// Primary occurrences, card languages and the two migration backfills, on a real database file
// with the final schema.

#include "vocabulary/occurrences.hpp"

#include <gtest/gtest.h>

#include "support/schema_db.hpp"
#include "vocabulary/vocab.hpp"

namespace vellumora::vocabulary {
namespace {

// Exercises the link between a card, its primary occurrence and its language. The helpers write
// bare video and card rows; the functions under test then copy a card's sentence into
// vocab_occurrences, or work out lang and lang_source from the media item, with detection from the
// sentence as the fallback. The source decides who may overwrite a language later: "video" follows
// the item, while "user" is left alone. Both backfills are run twice, to show that a second pass
// changes nothing more.
class CardDb : public testing::FinalSchemaDb {
  protected:
    // A null pointer is stored as SQL NULL, and the path is built from the id, so different ids
    // give different paths.
    void video(std::int64_t id, const char* study_lang, const char* main_track_lang) {
        ASSERT_TRUE(db().execute(
            "INSERT INTO videos (id, path, study_lang, main_track_lang) VALUES (?1, ?2, ?3, ?4)",
            id, "/media/" + std::to_string(id) + ".mp4",
            study_lang ? std::optional<std::string>(study_lang) : std::nullopt,
            main_track_lang ? std::optional<std::string>(main_track_lang) : std::nullopt));
    }

    // The defaults describe one consistent card, so a test names just the fields it cares about.
    // Designated initialisers must follow the order of declaration, so reordering these members
    // breaks the calls below.
    struct Card {
        std::string id;
        std::int64_t media_id = 1;
        std::string sentence = "She was walking home.";
        std::string surface = "walking";
        // Offsets count from 0 with the end excluded: "She was " takes 8 characters and "walking"
        // 7 more, giving 8 to 15.
        std::int64_t start = 8, end = 15;
        std::optional<std::string> grammar{}, lang{}, lang_source{}, cached_answer{};
    };
    // Writes the card row alone and no occurrence, which is why tests call the sync themselves.
    // The id doubles as target_word, and the fixed values, such as subtitle 7 and creation time
    // 123, are what the sync test reads back.
    void card(const Card& c) {
        auto r = db().execute(
            "INSERT INTO vocab_cards (card_id, media_id, subtitle_id, sentence, target_word, "
            "surface_form, "
            "target_start, target_end, start_ms, end_ms, created_at, source_title, origin_job_id, "
            "grammar, lang, "
            "lang_source, cached_answer) VALUES (?1, ?2, 7, ?3, ?4, ?5, ?6, ?7, 1000, 2000, 123, "
            "'Title', 'job', ?8, "
            "?9, ?10, ?11)",
            c.id, c.media_id, c.sentence, c.id, c.surface, c.start, c.end, c.grammar, c.lang,
            c.lang_source, c.cached_answer);
        ASSERT_TRUE(r) << r.error().text();
    }

    // An empty result and an SQL NULL both come back as nullopt, so expecting nullopt does not
    // prove that the row exists.
    std::optional<std::string> text(const std::string& q) {
        auto r = db().query_scalar<std::optional<std::string>>(q);
        EXPECT_TRUE(r) << r.error().text() << "\n" << q;
        return r && *r ? **r : std::nullopt;
    }
};

TEST_F(CardDb, SyncCreatesThePrimaryOccurrenceFromTheCard) {
    video(1, "en", nullptr);
    card({.id = "c1"});
    ASSERT_TRUE(sync_primary_occurrence(db(), "c1"));
    EXPECT_EQ(count("SELECT count(*) FROM vocab_occurrences WHERE card_id = 'c1'"), 1);
    // The columns are read by position below, so a column added in the middle of this list shifts
    // the later indexes.
    auto st = db().prepare(
        "SELECT media_id, subtitle_id, source_title, sentence, surface, span_start, span_end, "
        "features, start_ms, "
        "end_ms, is_primary, origin_job_id, created_at FROM vocab_occurrences WHERE card_id = "
        "'c1'");
    ASSERT_TRUE(st);
    ASSERT_TRUE(*st->step());
    EXPECT_EQ(st->get_i64(0), 1);
    EXPECT_EQ(st->get_i64(1), 7);
    EXPECT_EQ(st->get_text(2), "Title");
    EXPECT_EQ(st->get_text(3), "She was walking home.");
    EXPECT_EQ(st->get_text(4), "walking");
    EXPECT_EQ(st->get_i64(5), 8);
    EXPECT_EQ(st->get_i64(6), 15);
    // The sync copies the card but works out no features, so a new occurrence starts with NULL
    // here.
    EXPECT_TRUE(st->is_null(7));
    EXPECT_EQ(st->get_i64(8), 1000);
    EXPECT_EQ(st->get_i64(9), 2000);
    EXPECT_EQ(st->get_i64(10), 1);
    EXPECT_EQ(st->get_text(11), "job");
    EXPECT_EQ(st->get_i64(12), 123);

    // A card that does not exist is no error and writes nothing.
    ASSERT_TRUE(sync_primary_occurrence(db(), "nope"));
    EXPECT_EQ(count("SELECT count(*) FROM vocab_occurrences"), 1);
}

TEST_F(CardDb, SyncKeepsFeaturesUnlessSentenceOrSurfaceChange) {
    video(1, "en", nullptr);
    card({.id = "c1"});
    ASSERT_TRUE(sync_primary_occurrence(db(), "c1"));
    // Features are planted by hand, so that a later sync has something to keep or to clear.
    sql("UPDATE vocab_occurrences SET features = '{\"VerbForm\":\"Ger\"}'");
    const std::string features = "SELECT features FROM vocab_occurrences WHERE card_id = 'c1'";

    ASSERT_TRUE(sync_primary_occurrence(db(), "c1"));  // nothing changed
    EXPECT_EQ(text(features), "{\"VerbForm\":\"Ger\"}");

    // Features describe the word in its sentence, not its position, so moving the span to 9..16
    // updates the offsets and leaves them in place.
    sql("UPDATE vocab_cards SET target_start = 9, target_end = 16");  // the span alone
    ASSERT_TRUE(sync_primary_occurrence(db(), "c1"));
    EXPECT_EQ(text(features), "{\"VerbForm\":\"Ger\"}");
    EXPECT_EQ(count("SELECT span_start FROM vocab_occurrences"), 9);

    // The surface is compared exactly, so "Walking" counts as a different word from "walking" and
    // the old features are dropped.
    sql("UPDATE vocab_cards SET surface_form = 'Walking'");  // only the letter case
    ASSERT_TRUE(sync_primary_occurrence(db(), "c1"));
    EXPECT_EQ(text(features), std::nullopt);
    EXPECT_EQ(text("SELECT surface FROM vocab_occurrences"), "Walking");
    // The existing row was updated in place; a second primary occurrence would show up as 2.
    EXPECT_EQ(count("SELECT count(*) FROM vocab_occurrences"), 1);
}

TEST_F(CardDb, BackfillPrimaryOccurrences) {
    video(1, "fr", nullptr);
    video(2, "pt", nullptr);  // no content language
    // Without occurrence; one reading, written loosely.
    card({.id = "a", .media_id = 1, .grammar = R"([{"pos":" Noun ","form":"PLURAL","note":1}])"});
    // Without occurrence; two readings give no features.
    card({.id = "b", .media_id = 1, .grammar = R"([["noun","plural"],["verb","third_person"]])"});
    // With a primary occurrence already; a single "verb base" maps to the empty feature set.
    card({.id = "c",
          .media_id = 2,
          .grammar = R"([["verb","base"]])",
          .lang = "en",
          .lang_source = "user"});
    ASSERT_TRUE(sync_primary_occurrence(db(), "c"));
    // Unreadable grammar; a media item without a language.
    card({.id = "d", .media_id = 2, .grammar = "not json"});

    auto report = backfill_primary_occurrences(db());
    ASSERT_TRUE(report) << report.error().text();
    // Cards a, b and d lacked an occurrence, which makes 3. Features come from a and c, where c's
    // empty set counts as mapped. The language comes from item 1 for a and b; c already has one
    // and item 2 offers none for d.
    EXPECT_EQ(debug_string(*report),
              "BackfillReport { occurrences_created: 3, features_mapped: 2, lang_from_video: 2 }");
    EXPECT_EQ(count("SELECT count(*) FROM vocab_occurrences WHERE is_primary = 1"), 4);
    EXPECT_EQ(text("SELECT features FROM vocab_occurrences WHERE card_id = 'a'"),
              "{\"Number\":\"Plur\"}");
    EXPECT_EQ(text("SELECT features FROM vocab_occurrences WHERE card_id = 'b'"), std::nullopt);
    // An empty object says the word is known to have no features, while the NULL of card b says
    // they are undecided.
    EXPECT_EQ(text("SELECT features FROM vocab_occurrences WHERE card_id = 'c'"), "{}");
    EXPECT_EQ(text("SELECT lang || '/' || lang_source FROM vocab_cards WHERE card_id = 'a'"),
              "fr/video");
    EXPECT_EQ(text("SELECT lang FROM vocab_cards WHERE card_id = 'd'"), std::nullopt);
    EXPECT_EQ(text("SELECT lang_source FROM vocab_cards WHERE card_id = 'c'"), "user");

    // A second run must report zeros, although b and d still have no features: undecided grammar
    // is not counted as work done.
    auto again = backfill_primary_occurrences(db());
    ASSERT_TRUE(again);
    EXPECT_EQ(debug_string(*again),
              "BackfillReport { occurrences_created: 0, features_mapped: 0, lang_from_video: 0 }");
}

TEST_F(CardDb, ResolveCardLangPrefersTheMediaItem) {
    video(1, "pt", "es");
    video(2, "EN", nullptr);
    // Item 1 yields "es" from its main track; its study language "pt" is no content language.
    auto es = resolve_card_lang(db(), 1, "Hola");
    ASSERT_TRUE(es) << es.error().text();
    EXPECT_EQ(es->lang, "es");
    EXPECT_EQ(es->source, "video");

    // Upper-case EN is no language; without item 1 the learner has only "en", so nothing is
    // detected.
    sql("DELETE FROM videos WHERE id = 1");
    auto none =
        resolve_card_lang(db(), 2, "This is plainly an English sentence about the weather.");
    ASSERT_TRUE(none);
    EXPECT_EQ(none->lang, std::nullopt);
    // The source reads "detected" even though no language was found. It says that the item did not
    // settle the matter, so callers have to look at lang as well.
    EXPECT_EQ(none->source, "detected");
    // An id without a media item is no error and takes the same fallback.
    auto missing_item = resolve_card_lang(db(), 99, "x");
    ASSERT_TRUE(missing_item);
    EXPECT_EQ(missing_item->source, "detected");
}

TEST_F(CardDb, LearnerLanguages) {
    auto empty = learner_language_set(pool);  // the pool's other connection
    ASSERT_TRUE(empty) << empty.error().text();
    EXPECT_EQ(*empty, std::vector<std::string>{"en"});

    sql("INSERT INTO app_settings (key, value) VALUES ('target_language', 'de')");
    video(1, "de", "EN");
    video(2, nullptr, "ja");
    video(3, "xx", "en");
    card({.id = "u", .media_id = 3, .lang = "ko", .lang_source = "user"});
    card({.id = "v", .media_id = 3, .lang = "zh", .lang_source = "video"});
    // "de" comes from the setting and is not repeated for item 1, "ja" from the main track of item
    // 2 and "ko" from the card whose language the user chose. "EN" and "xx" are no languages, and
    // "zh" is left out because a card with source "video" adds nothing of its own.
    auto codes = learner_language_codes(db());
    ASSERT_TRUE(codes);
    EXPECT_EQ(*codes, (std::vector<std::string>{"en", "de", "ja", "ko"}));
}

TEST_F(CardDb, DetectSentenceLangNeedsTwoCandidatesAndConfidence) {
    const std::string french =
        "Nous sommes allés au marché ce matin pour acheter des légumes frais et du pain pour le "
        "déjeuner.";
    EXPECT_EQ(detect_sentence_lang(french, {"en", "fr"}), "fr");
    EXPECT_EQ(detect_sentence_lang(french, {"fr"}), std::nullopt);  // one candidate: not asked
    // A sentence recognised as French gives no answer here, instead of being forced onto the
    // nearest candidate.
    EXPECT_EQ(detect_sentence_lang(french, {"en", "de"}),
              std::nullopt);  // not among the candidates
    // Digits carry no language, so two candidates alone are not enough.
    EXPECT_EQ(detect_sentence_lang("12345 678", {"en", "fr"}), std::nullopt);
}

TEST_F(CardDb, ResetVideoCardLangsFollowsTheItem) {
    video(1, "es", nullptr);
    // The four cards belong to item 1 through the default media_id and differ in source or
    // language, so each shows one rule of the reset.
    card({.id = "v_es", .lang = "es", .lang_source = "video", .cached_answer = "old"});
    card({.id = "v_fr",
          .sentence = "b",
          .lang = "fr",
          .lang_source = "video",
          .cached_answer = "kept"});
    card(
        {.id = "user", .sentence = "c", .lang = "es", .lang_source = "user", .cached_answer = "u"});
    card({.id = "det",
          .sentence = "d",
          .lang = "es",
          .lang_source = "detected",
          .cached_answer = "d"});

    sql("UPDATE videos SET study_lang = 'fr' WHERE id = 1");
    // Changing the item leaves its cards as they were; the reset has to be called after the update
    // to carry the new language over.
    ASSERT_TRUE(reset_video_card_langs(db(), 1));
    // The cached answer is cleared together with the language it was made for. The coalesce is
    // needed because joining text with NULL would make the whole result NULL.
    EXPECT_EQ(text("SELECT lang || '/' || coalesce(cached_answer, 'null') FROM vocab_cards WHERE "
                   "card_id = 'v_es'"),
              "fr/null");
    EXPECT_EQ(text("SELECT cached_answer FROM vocab_cards WHERE card_id = 'v_fr'"),
              "kept");  // already fr
    EXPECT_EQ(text("SELECT lang || '/' || cached_answer FROM vocab_cards WHERE card_id = 'user'"),
              "es/u");
    // A detected language stays as well, even though the item now says "fr".
    EXPECT_EQ(text("SELECT lang || '/' || cached_answer FROM vocab_cards WHERE card_id = 'det'"),
              "es/d");

    sql("UPDATE videos SET study_lang = 'EN' WHERE id = 1");  // no language any more
    ASSERT_TRUE(reset_video_card_langs(db(), 1));
    // No card has source "video" any longer, so the 2 are v_es and v_fr, found by their empty
    // cache. This time v_fr loses its answer too, because its language changed from "fr" to none.
    EXPECT_EQ(count("SELECT count(*) FROM vocab_cards WHERE lang_source = 'video' OR cached_answer "
                    "IS NULL"),
              2);
    // Language and source are cleared together, so no card keeps a source without a language.
    EXPECT_EQ(count("SELECT count(*) FROM vocab_cards WHERE lang IS NULL AND lang_source IS NULL"),
              2);
    EXPECT_EQ(text("SELECT lang_source FROM vocab_cards WHERE card_id = 'user'"), "user");
}

TEST_F(CardDb, BackfillCardLangs) {
    // This setting puts "fr" beside "en" in the learner's languages. Without French among the
    // candidates the French sentence below could not be detected.
    sql("INSERT INTO app_settings (key, value) VALUES ('target_language', 'fr')");
    video(1, "it", nullptr);
    video(2, nullptr, nullptr);
    card({.id = "same", .media_id = 1, .sentence = "a", .lang = "it", .lang_source = "video"});
    card({.id = "stale", .media_id = 1, .sentence = "b", .lang = "de", .lang_source = "video"});
    card({.id = "from_item", .media_id = 1, .sentence = "c"});
    // Item 2 has no language of its own, so this card and "unknown" can be settled by their
    // sentences alone.
    card({.id = "french",
          .media_id = 2,
          .sentence =
              "Nous sommes allés au marché ce matin pour acheter des légumes frais et du pain."});
    card({.id = "unknown", .media_id = 2, .sentence = "12345"});
    card({.id = "orphan_video",
          .media_id = 2,
          .sentence = "e",
          .lang = "es",
          .lang_source = "video"});

    auto report = backfill_card_langs(db());
    ASSERT_TRUE(report) << report.error().text();
    // From the item come "stale", corrected from "de" to "it", and "from_item", filled in; "same"
    // already agrees and is not counted. One sentence is detected, and the digits stay
    // undetermined.
    EXPECT_EQ(debug_string(*report),
              "LangBackfillReport { from_video: 2, detected: 1, undetermined: 1 }");
    EXPECT_EQ(text("SELECT lang FROM vocab_cards WHERE card_id = 'stale'"), "it");
    EXPECT_EQ(
        text("SELECT lang || '/' || lang_source FROM vocab_cards WHERE card_id = 'from_item'"),
        "it/video");
    EXPECT_EQ(text("SELECT lang || '/' || lang_source FROM vocab_cards WHERE card_id = 'french'"),
              "fr/detected");
    EXPECT_EQ(text("SELECT lang FROM vocab_cards WHERE card_id = 'unknown'"), std::nullopt);
    // A 'video' card whose item has no language keeps its language here.
    EXPECT_EQ(text("SELECT lang FROM vocab_cards WHERE card_id = 'orphan_video'"), "es");

    auto again = backfill_card_langs(db());
    ASSERT_TRUE(again);
    // The undetermined card still has no language, so each run tries it again and counts it, while
    // the settled cards drop out.
    EXPECT_EQ(debug_string(*again),
              "LangBackfillReport { from_video: 0, detected: 0, undetermined: 1 }");
}

}  // namespace
}  // namespace vellumora::vocabulary

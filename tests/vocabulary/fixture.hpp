#pragma once
// The card store's tests: a database file with the final schema, a pool of four connections, and
// helpers that put items, cues and cards into it.

#include <cstdint>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "support/schema_db.hpp"
#include "support/temp_home.hpp"
#include "vocabulary/analysis_wake.hpp"
#include "vocabulary/card_creation.hpp"
#include "vocabulary/vocab_card.hpp"

namespace vellumora::testing {

class CardStoreTest : public FinalSchemaDb {
  protected:
    CardStoreTest() : FinalSchemaDb(4) {}

    std::int64_t add_video(const std::string& title = "Lesson",
                           std::optional<std::string> study_lang = std::nullopt) {
        auto r = db().execute("INSERT INTO videos (path, title, study_lang) VALUES (?1, ?2, ?3)",
                              "/media/" + std::to_string(++videos) + ".mp4", title, study_lang);
        EXPECT_TRUE(r) << r.error().text();
        return db().last_insert_rowid();
    }
    std::int64_t add_cue(std::int64_t video, const std::string& text, double start = 1.5,
                         double end = 2.25) {
        auto r = db().execute(
            "INSERT INTO subtitles (video_id, start_time, end_time, text) VALUES (?1, ?2, ?3, ?4)",
            video, start, end, text);
        EXPECT_TRUE(r) << r.error().text();
        return db().last_insert_rowid();
    }
    // A card of `video` as creators make them, inserted through the store.
    vocabulary::VocabCard make_card(const std::string& id, std::int64_t video,
                                    const std::string& word = "word", std::int64_t subtitle = 1) {
        vocabulary::VocabCard c;
        c.card_id = id;
        c.media_id = video;
        c.subtitle_id = subtitle;
        c.sentence = "A " + word + " here.";
        c.target_word = word;
        c.surface_form = word;
        c.target_start = 2;
        c.target_end = 2 + static_cast<std::int64_t>(word.size());
        c.created_at = ++created;
        c.lang = "en";
        c.lang_source = "user";
        return c;
    }
    void insert(const vocabulary::VocabCard& c) {
        auto r = vocabulary::insert_vocab_card(pool, c, wake);
        ASSERT_TRUE(r) << r.error().text();
        ASSERT_TRUE(*r) << c.card_id << " was not inserted";
    }
    std::string card(const std::string& id, std::int64_t video, const std::string& word = "word",
                     std::int64_t subtitle = 1) {
        insert(make_card(id, video, word, subtitle));
        return id;
    }
    std::optional<std::string> text(const std::string& q) {
        auto r = db().query_scalar<std::optional<std::string>>(q);
        EXPECT_TRUE(r) << r.error().text() << "\n" << q;
        return r && *r ? **r : std::nullopt;
    }
    // Whether the analysis worker's signal was given since the last call.
    bool woken() { return wake.try_take(); }

    // The signal the store's writes give; a test hands it to every write that takes one.
    vocabulary::AnalysisWake wake;
    int videos = 0;
    std::int64_t created = 1000;
};

}  // namespace vellumora::testing

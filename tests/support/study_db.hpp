#pragma once
// Shared pieces of the study tests: a time zone of the test's choosing, a database with the
// final schema and helpers that put library items, lines and cards into it.

#include <time.h>

#include <cstdint>
#include <optional>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "study/sentence_srs.hpp"
#include "support/schema_db.hpp"
#include "support/temp_home.hpp"

namespace vellumora::testing {

// TZ set to `zone` (and tzset() called) for the life of the object.
class ScopedTimeZone {
  public:
    explicit ScopedTimeZone(const std::string& zone) : env("TZ", zone) { tzset(); }
    ~ScopedTimeZone() { tzset(); }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

  private:
    ScopedEnv env;
};

class StudyDb : public FinalSchemaDb {
  protected:
    StudyDb() : FinalSchemaDb(3) {}

    // A library item; its id.
    std::int64_t add_video(const std::string& path, const std::string& title = "Lesson") {
        sql(fmt::format("INSERT INTO videos (path, title) VALUES ('{}', '{}')", path, title));
        return db().last_insert_rowid();
    }
    // A line of an item; its id.
    std::int64_t add_line(std::int64_t video_id, double start, double end,
                          const std::string& text) {
        auto r = db().execute(
            "INSERT INTO subtitles (video_id, start_time, end_time, text) VALUES (?1, ?2, ?3, ?4)",
            video_id, start, end, text);
        EXPECT_TRUE(r) << r.error().text();
        return db().last_insert_rowid();
    }
    // A stored card with the given id, state and due time; the other columns as a new card has
    // them.
    void add_card(const std::string& id, const std::string& state,
                  std::optional<std::int64_t> due_at = std::nullopt,
                  std::optional<std::string> deck = std::nullopt,
                  const std::string& status = "ready",
                  std::optional<std::int64_t> video_id = std::nullopt,
                  std::int64_t created_at = 0) {
        auto r = db().execute(
            "INSERT INTO sentence_cards (card_id, video_id, subtitle_id, text, start_ms, end_ms, "
            "learning_state, due_at_ms, created_at, deck_id, status) VALUES (?1, ?2, 1, ?1, 0, "
            "1000, ?3, ?4, ?5, ?6, ?7)",
            id, video_id, state, due_at, created_at, deck, status);
        EXPECT_TRUE(r) << r.error().text();
    }
    void add_deck(const std::string& id, const std::string& name, int position) {
        sql(
            fmt::format("INSERT INTO vocab_decks (id, name, position, created_at) VALUES ('{}', "
                        "'{}', {}, 0)",
                        id, name, position));
    }
    // A review log row of `day` with the card's state before the rating.
    void add_log(const std::string& table, const std::string& card_id, const std::string& state,
                 const std::string& day) {
        sql(
            fmt::format("INSERT INTO {} (card_id, rating, learning_state, created_at, day) VALUES "
                        "('{}', 'Good', '{}', 0, '{}')",
                        table, card_id, state, day));
    }
};

}  // namespace vellumora::testing

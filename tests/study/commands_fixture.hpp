/*
 * Lets a test seed rows with plain SQL, run a command through the host and then inspect what the
 * command wrote. The row builders and the count helper are thin layers over exec and scalar, which
 * both work on pool(). Time comes from one member that the installed clock reads at each call, so
 * a test moves it by changing clock_at between commands. The fixed zone makes the day strings in
 * the logs follow from that instant alone.
 */
#pragma once
// The study commands through the headless host on a fresh data folder: a clock standing still
// at a chosen instant, a time zone, and helpers that put items, lines and cards in the database.

#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "db/pool.hpp"
#include "media/fixture.hpp"
#include "srs/clock.hpp"
#include "support/pool_sql.hpp"
#include "support/study_db.hpp"

namespace vellumora::testing {

// "sc_" and 20 lower-case hexadecimal digits.
inline bool is_card_id(const std::string& id) {
    // The length is 3 for the prefix plus 20 digits. Upper-case digits are refused.
    if (id.size() != 23 || !id.starts_with("sc_")) return false;
    for (char c : id.substr(3)) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

class StudyCommandsTest : public MediaTest {
  protected:
    // 2025-01-02 12:00 UTC.
    static constexpr std::int64_t kNow = 1'735'819'200'000;

    template <class T, class... A>
    std::optional<T> scalar(std::string_view sql, const A&... args) {
        return testing::pool_scalar<T>(pool(), sql, args...);
    }
    template <class... A>
    void exec(std::string_view sql, const A&... args) {
        testing::pool_exec(pool(), sql, args...);
    }
    // A query that yields no value gives -1, which no COUNT(*) can return, so it cannot pass for
    // an empty table.
    std::int64_t count(std::string_view sql) { return scalar<std::int64_t>(sql).value_or(-1); }

    std::int64_t add_video(const std::string& path, const std::string& title = "Lesson") {
        exec("INSERT INTO videos (path, title) VALUES (?1, ?2)", path, title);
        // Relies on the row just inserted having the highest id.
        return *scalar<std::int64_t>("SELECT MAX(id) FROM videos");
    }
    std::int64_t add_line(std::int64_t video, double start, double end, const std::string& text) {
        exec("INSERT INTO subtitles (video_id, start_time, end_time, text) VALUES (?1, ?2, ?3, ?4)",
             video, start, end, text);
        return *scalar<std::int64_t>("SELECT MAX(id) FROM subtitles");
    }
    // Without due_at the column is NULL, as for a card that has not been scheduled. Tests here
    // also use the default subtitle 1 without adding a line first.
    void add_card(const std::string& id, const std::string& state,
                  std::optional<std::int64_t> due_at = std::nullopt, std::int64_t subtitle = 1,
                  const std::string& text = "card text") {
        exec(
            "INSERT INTO sentence_cards (card_id, subtitle_id, text, start_ms, end_ms, "
            "learning_state, due_at_ms, created_at) VALUES (?1, ?2, ?3, 0, 1000, ?4, ?5, 0)",
            id, subtitle, text, state, due_at);
    }
    // The day is passed in and created_at stays 0, so tests of the daily limits depend on the day
    // column and not on the timestamp.
    void add_log(const std::string& state, const std::string& day) {
        exec(
            "INSERT INTO sentence_review_logs (card_id, rating, learning_state, created_at, day) "
            "VALUES ('earlier', 'Good', ?1, 0, ?2)",
            state, day);
    }
    std::vector<std::string> card_ids(const nlohmann::json& cards) {
        std::vector<std::string> out;
        for (const auto& c : cards) out.push_back(c["cardId"].get<std::string>());
        return out;
    }

    ScopedTimeZone zone{"UTC0"};
    std::int64_t clock_at = kNow;
    // Must stay below clock_at: the callback reads that member through this, and members are
    // destroyed in reverse order, so the clock goes first.
    srs::ScopedStudyClock clock{[this] { return clock_at; }};
};

}  // namespace vellumora::testing

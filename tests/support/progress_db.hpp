/*
 * A test fixture that puts study rows into the database at instants counted from a clock the test
 * controls. Tests move time by assigning clock_at, which the installed study clock reads at each
 * call. Most row helpers derive the day column from created_at through srs::local_day_string(), so
 * row and day agree under the fixture's time zone. The exception is add_reward(), which takes its
 * day from the caller.
 */
#pragma once
// The progress stores on a real database file: a clock standing still at a chosen instant, a
// time zone, and helpers that write practice, review, watching and reward rows at chosen times
// with the local day the stores would stamp on them.

#include <cstdint>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "db/settings.hpp"
#include "srs/clock.hpp"
#include "srs/local_day.hpp"
#include "support/study_db.hpp"

namespace vellumora::testing {

class ProgressDb : public StudyDb {
  protected:
    // Thursday 2025-01-02 12:00 UTC.
    static constexpr std::int64_t kNow = 1'735'819'200'000;
    // Milliseconds in 24 hours. The fixture's zone has no daylight saving, so adding this moves
    // exactly one calendar day: at_day(-1) is 1'735'732'800'000 at the start, noon on 1 January
    // 2025.
    static constexpr std::int64_t kDay = 86'400'000;

    // Noon of the day `offset` days from the clock's day.
    std::int64_t at_day(std::int64_t offset) const { return clock_at + offset * kDay; }
    std::string day(std::int64_t offset) const { return srs::local_day_string(at_day(offset)); }

    // Inserts the shared video on first use and returns the same id afterwards; 0 stands for not
    // inserted yet.
    std::int64_t video() {
        if (video_id == 0) video_id = add_video("/m/progress.mp4");
        return video_id;
    }
    void add_pron(std::int64_t created_at, std::optional<double> pron = std::nullopt,
                  std::optional<double> composite = std::nullopt,
                  std::optional<std::int64_t> in_video = std::nullopt) {
        // value_or() evaluates its argument in any case, so the shared video's row is inserted
        // even when in_video names another video. Tests that count videos must allow for it.
        auto r = db().execute(
            "INSERT INTO pronunciation_attempts (subtitle_id, video_id, created_at, language, "
            "reference_text, pron_score, composite_score, raw_json, day) VALUES (1, ?1, ?2, 'en', "
            "'r', ?3, ?4, '{}', ?5)",
            in_video.value_or(video()), created_at, pron, composite,
            srs::local_day_string(created_at));
        ASSERT_TRUE(r) << r.error().text();
    }
    void add_dictation(std::int64_t created_at,
                       std::optional<std::int64_t> in_video = std::nullopt) {
        auto r = db().execute(
            "INSERT INTO dictation_attempts (subtitle_id, video_id, created_at, reference_text, "
            "typed_text, accuracy_score, word_diff_json, day) VALUES (1, ?1, ?2, 'r', 't', 100, "
            "'{}', ?3)",
            in_video.value_or(video()), created_at, srs::local_day_string(created_at));
        ASSERT_TRUE(r) << r.error().text();
    }
    // A review log row; `table` is "review_logs" or "sentence_review_logs".
    void add_review(std::int64_t created_at, const std::string& table = "sentence_review_logs",
                    const std::string& card = "c", const std::string& rating = "Good") {
        // SQL cannot bind a table name as a parameter, so it is joined into the statement while
        // the values stay bound. It must therefore be one of the two literal names.
        auto r = db().execute(
            "INSERT INTO " + table +
                " (card_id, rating, learning_state, created_at, day) VALUES (?1, ?2, 'Review', "
                "?3, ?4)",
            card, rating, created_at, srs::local_day_string(created_at));
        ASSERT_TRUE(r) << r.error().text();
    }
    void add_watch(std::int64_t created_at, std::int64_t ms) {
        // The video id is fixed at 1 and video() is not called, so this helper adds no video row.
        auto r = db().execute(
            "INSERT INTO watch_chunks (video_id, active_ms, created_at, day) VALUES (1, ?1, ?2, "
            "?3)",
            ms, created_at, srs::local_day_string(created_at));
        ASSERT_TRUE(r) << r.error().text();
    }
    void add_instant(std::int64_t created_at, std::int64_t subtitle) {
        auto r = db().execute(
            "INSERT INTO instant_shadow_attempts (subtitle_id, video_id, created_at, "
            "accuracy_score, transcript, day) VALUES (?1, ?2, ?3, 90, 't', ?4)",
            subtitle, video(), created_at, srs::local_day_string(created_at));
        ASSERT_TRUE(r) << r.error().text();
    }
    // The day is stored as given and not checked against ts. For example, add_reward(day(-1),
    // kind) records yesterday's day with a ts of clock_at, so a test can separate the two on
    // purpose.
    void add_reward(const std::string& on_day, const std::string& kind, const std::string& ref = "",
                    std::int64_t xp = 0, std::optional<std::int64_t> ts = std::nullopt) {
        auto r = db().execute(
            "INSERT INTO reward_events (ts, day, kind, ref, xp_delta) VALUES (?1, ?2, ?3, ?4, ?5)",
            ts.value_or(clock_at), on_day, kind, ref, xp);
        ASSERT_TRUE(r) << r.error().text();
    }
    void set(const std::string& key, const std::string& value) {
        auto r = db::app_setting_set(pool, key, value);
        // ASSERT_TRUE leaves just this helper; the test body runs on after a failure, as with the
        // add_ helpers.
        ASSERT_TRUE(r) << r.error().text();
    }
    std::optional<std::string> get(const std::string& key) {
        auto r = db::app_setting_get(pool, key);
        // ASSERT_TRUE needs a void function, so this uses EXPECT_TRUE and returns nullopt when the
        // read fails.
        EXPECT_TRUE(r) << r.error().text();
        return r ? *r : std::nullopt;
    }
    // "kind:day" of every reward row with `kind`, by id.
    std::vector<std::string> rewards_of(const std::string& kind) {
        auto rows = db().query_rows(
            "SELECT day FROM reward_events WHERE kind = ?1 ORDER BY id",
            [](const db::Statement& st) { return st.get_text(0); }, kind);
        // The elements are the day values alone. A failed query marks the test as failed and
        // yields an empty list.
        EXPECT_TRUE(rows) << rows.error().text();
        return rows ? *rows : std::vector<std::string>{};
    }

    ScopedTimeZone zone{"UTC0"};
    std::int64_t clock_at = kNow;
    // The lambda reads clock_at through this, so a new value takes effect at the next call. Keep
    // this member after clock_at: members are destroyed in reverse order, so the clock goes before
    // the field it reads.
    srs::ScopedStudyClock clock{[this] { return clock_at; }};
    std::int64_t video_id = 0;
};

}  // namespace vellumora::testing

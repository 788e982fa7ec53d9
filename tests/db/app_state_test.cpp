// The settings table and the application-state queries, on a real database file.

#include "db/app_state.hpp"

#include <gtest/gtest.h>

#include "db/mod.hpp"
#include "db/schema.hpp"
#include "support/temp_home.hpp"

namespace vellumora::db {
namespace {

class AppStateDb : public ::testing::Test {
  protected:
    void SetUp() override {
        PoolOptions opts;
        opts.max_connections = 2;
        opts.checkout_timeout = std::chrono::milliseconds(5000);
        auto created = DbPool::create(dir.path() / "app.db", opts);
        ASSERT_TRUE(created) << created.error().text();
        pool = *created;
        auto conn = db_conn(pool);
        ASSERT_TRUE(conn) << conn.error().text();
        auto made = schema::create_final_schema(**conn);
        ASSERT_TRUE(made) << made.error().text();
    }

    void sql(const std::string& text) {
        auto conn = db_conn(pool);
        ASSERT_TRUE(conn);
        auto r = (*conn)->exec(text);
        ASSERT_TRUE(r) << r.error().text() << "\n" << text;
    }

    testing::TempDir dir;
    DbPool pool;
};

TEST_F(AppStateDb, SettingRoundTrip) {
    auto missing = app_setting_get(pool, "never_written");
    ASSERT_TRUE(missing) << missing.error().text();
    EXPECT_FALSE(*missing);

    ASSERT_TRUE(app_setting_set(pool, "k", ""));
    auto empty = app_setting_get(pool, "k");
    ASSERT_TRUE(empty);
    ASSERT_TRUE(*empty);
    EXPECT_EQ(**empty, "");

    ASSERT_TRUE(app_setting_set(pool, "k", "second"));
    EXPECT_EQ(app_setting_get(pool, "k")->value_or("?"), "second");
    auto conn = db_conn(pool);
    ASSERT_TRUE(conn);
    EXPECT_EQ((*conn)
                  ->query_scalar<std::int64_t>("SELECT count(*) FROM app_settings WHERE key = 'k'")
                  ->value_or(-1),
              1);
}

TEST_F(AppStateDb, SettingErrorsCarrySqliteText) {
    sql("DROP TABLE app_settings");
    auto got = app_setting_get(pool, "k");
    ASSERT_FALSE(got);
    EXPECT_NE(got.error().text().find("no such table: app_settings"), std::string::npos)
        << got.error().text();
    auto set = app_setting_set(pool, "k", "v");
    ASSERT_FALSE(set);
    EXPECT_NE(set.error().text().find("no such table: app_settings"), std::string::npos);
}

TEST_F(AppStateDb, DueCountsBoundariesAndExclusions) {
    const std::int64_t now = 1'700'000'000'000;
    sql("INSERT INTO videos (id, path) VALUES (1, '/v.mp4')");
    auto card = [&](const std::string& id, const std::string& state, const std::string& due,
                    const std::string& suspended) {
        sql("INSERT INTO vocab_cards (card_id, media_id, subtitle_id, sentence, target_word, "
            "surface_form, "
            "target_start, target_end, start_ms, end_ms, created_at, learning_state, due_at_ms, "
            "suspended_at) "
            "VALUES ('" +
            id + "', 1, 1, 's', '" + id + "', 'w', 0, 1, 0, 1, 0, '" + state + "', " + due + ", " +
            suspended + ")");
    };
    card("new", "New", "NULL", "NULL");                              // due
    card("relearn", "Relearning", std::to_string(now + 1), "NULL");  // due whatever its time
    card("review_now", "Review", std::to_string(now), "NULL");       // due at exactly now
    card("review_later", "Review", std::to_string(now + 1), "NULL");
    card("review_untimed", "Review", "NULL", "NULL");  // due
    card("suspended", "New", "NULL", "5");
    auto sentence = [&](const std::string& id, const std::string& state, const std::string& status,
                        const std::string& suspended) {
        sql("INSERT INTO sentence_cards (card_id, video_id, subtitle_id, text, start_ms, end_ms, "
            "created_at, "
            "learning_state, status, suspended_at) VALUES ('" +
            id + "', 1, 1, 't', 0, 1, 0, '" + state + "', '" + status + "', " + suspended + ")");
    };
    sentence("s_ready", "Learning", "ready", "NULL");  // due
    sentence("s_pending", "New", "pending", "NULL");
    sentence("s_suspended", "New", "ready", "9");

    auto due = due_counts_at(pool, now);
    ASSERT_TRUE(due) << due.error().text();
    EXPECT_EQ(*due, 5u);
    EXPECT_EQ(*due_counts_at(pool, now - 1), 4u);  // review_now is not due yet
}

TEST_F(AppStateDb, WaveformViewMode) {
    sql("INSERT INTO videos (id, path, waveform_view_mode) VALUES (1, '/a.mp4', 'bars'), (2, "
        "'/b.mp4', NULL)");
    EXPECT_EQ(waveform_view_mode_get(pool, 1)->value_or("?"), "bars");
    auto none = waveform_view_mode_get(pool, 2);
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none);
    auto missing = waveform_view_mode_get(pool, 3);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text(), "Query returned no rows");
}

}  // namespace
}  // namespace vellumora::db

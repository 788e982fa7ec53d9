// The settings table, on a real database file.

#include "db/settings.hpp"

#include <gtest/gtest.h>

#include "db/pool.hpp"
#include "support/schema_db.hpp"

namespace vellumora::db {
namespace {

class SettingsDb : public testing::FinalSchemaDb {};

TEST_F(SettingsDb, SettingRoundTrip) {
    auto missing = app_setting_get(pool, "never_written");
    ASSERT_TRUE(missing) << missing.error().text();
    // The outer result tells whether the query worked and the inner optional whether the key has a
    // row, so an unknown key is a success holding nothing.
    EXPECT_FALSE(*missing);

    ASSERT_TRUE(app_setting_set(pool, "k", ""));
    auto empty = app_setting_get(pool, "k");
    ASSERT_TRUE(empty);
    // A stored empty string must read back as present, distinct from the absent key above.
    ASSERT_TRUE(*empty);
    EXPECT_EQ(**empty, "");

    ASSERT_TRUE(app_setting_set(pool, "k", "second"));
    EXPECT_EQ(app_setting_get(pool, "k")->value_or("?"), "second");
    auto conn = db_conn(pool);
    ASSERT_TRUE(conn);
    // Writing "k" twice has to replace its row, not add one. The -1 stands in for an empty scalar,
    // which would then fail the comparison.
    EXPECT_EQ((*conn)
                  ->query_scalar<std::int64_t>("SELECT count(*) FROM app_settings WHERE key = 'k'")
                  ->value_or(-1),
              1);
}

TEST_F(SettingsDb, SettingErrorsCarrySqliteText) {
    // Without the table, the read and the write must each fail and pass on SQLite's own message.
    sql("DROP TABLE app_settings");
    auto got = app_setting_get(pool, "k");
    ASSERT_FALSE(got);
    EXPECT_NE(got.error().text().find("no such table: app_settings"), std::string::npos)
        << got.error().text();
    auto set = app_setting_set(pool, "k", "v");
    ASSERT_FALSE(set);
    EXPECT_NE(set.error().text().find("no such table: app_settings"), std::string::npos);
}

}  // namespace
}  // namespace vellumora::db

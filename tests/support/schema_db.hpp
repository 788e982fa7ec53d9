#pragma once
// A database file of the test's own with the final schema (the shape a new file reaches through
// the migration), on a small pool, with one pooled connection held for the test's statements.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "db/pool.hpp"
#include "db/sqlite.hpp"
#include "schema/schema.hpp"
#include "support/temp_home.hpp"

namespace vellumora::testing {

class FinalSchemaDb : public ::testing::Test {
  protected:
    // `connections` is the pool's size; one of them stays checked out as db() for the test.
    explicit FinalSchemaDb(std::size_t connections = 2) : connections(connections) {}

    void SetUp() override {
        db::PoolOptions opts;
        opts.max_connections = connections;
        opts.checkout_timeout = std::chrono::milliseconds(5000);
        auto created = db::DbPool::create(dir.path() / "test.db", opts);
        ASSERT_TRUE(created) << created.error().text();
        pool = *created;
        auto c = db::db_conn(pool);
        ASSERT_TRUE(c) << c.error().text();
        conn.emplace(std::move(*c));
        auto made = schema::create_final_schema(db());
        ASSERT_TRUE(made) << made.error().text();
    }
    void TearDown() override { conn.reset(); }

    db::Connection& db() { return **conn; }
    // Runs `text` on db(); a failure fails the test with SQLite's text and the statement.
    void sql(const std::string& text) {
        auto r = db().exec(text);
        ASSERT_TRUE(r) << r.error().text() << "\n" << text;
    }
    // The integer answer of `q` on db(); -1 when there is none (a failed query also fails the
    // test).
    std::int64_t count(const std::string& q) {
        auto r = db().query_scalar<std::int64_t>(q);
        EXPECT_TRUE(r) << r.error().text() << "\n" << q;
        return r && *r ? **r : -1;
    }

    TempDir dir;
    db::DbPool pool;
    std::optional<db::PooledConnection> conn;

  private:
    std::size_t connections;
};

}  // namespace vellumora::testing

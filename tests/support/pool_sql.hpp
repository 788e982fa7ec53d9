#pragma once
// One value or one statement against a pooled test database, failing the running test (with the
// statement) when the connection or the statement fails.

#include <optional>
#include <string_view>

#include <gtest/gtest.h>

#include "db/pool.hpp"

namespace vellumora::testing {

template <class T, class... A>
std::optional<T> pool_scalar(const db::DbPool& pool, std::string_view sql, const A&... args) {
    auto conn = db::db_conn(pool);
    EXPECT_TRUE(conn);
    if (!conn) return std::nullopt;
    auto r = (*conn)->query_scalar<T>(sql, args...);
    EXPECT_TRUE(r) << r.error().text() << "\n" << sql;
    return r ? *r : std::nullopt;
}

template <class... A>
void pool_exec(const db::DbPool& pool, std::string_view sql, const A&... args) {
    auto conn = db::db_conn(pool);
    ASSERT_TRUE(conn);
    auto r = (*conn)->execute(sql, args...);
    ASSERT_TRUE(r) << r.error().text() << "\n" << sql;
}

}  // namespace vellumora::testing

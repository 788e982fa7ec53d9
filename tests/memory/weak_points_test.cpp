// Weak-point totals over every speaker, on the final schema.

#include "agent/weak_points.hpp"

#include <gtest/gtest.h>

#include "support/schema_db.hpp"

namespace vellumora::agent {
namespace {

class WeakPoints : public testing::FinalSchemaDb {};

TEST_F(WeakPoints, GroupsByCategoryLargestTotalFirst) {
    auto none = weak_points_global(pool);
    ASSERT_TRUE(none) << none.error().text();
    EXPECT_TRUE(none->empty());
    sql("INSERT INTO agent_weak_points (speaker_id, session_ms, category, count, created_at) "
        "VALUES ('a', 1, 'tense', 2, 0), ('b', 1, 'tense', 3, 0), ('a', 2, 'tense', 1, 0), "
        "('a', 1, 'articles', 9, 0), ('b', 5, 'order', 1, 0)");
    auto rows = weak_points_global(pool);
    ASSERT_TRUE(rows) << rows.error().text();
    ASSERT_EQ(rows->size(), 3u);
    EXPECT_EQ((*rows)[0].category, "articles");
    EXPECT_EQ((*rows)[0].total, 9);
    EXPECT_EQ((*rows)[1].category, "tense");
    EXPECT_EQ((*rows)[1].sessions, 2);  // two speakers in session 1 count once
    EXPECT_EQ((*rows)[1].total, 6);
    EXPECT_EQ((*rows)[2].category, "order");
}

}  // namespace
}  // namespace vellumora::agent

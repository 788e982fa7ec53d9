// The vector tables' filter language: what it accepts, the SQL and parameters it gives, and what
// it refuses.

#include "search/vector_predicate.hpp"

#include <gtest/gtest.h>

namespace vellumora::search::vector_db {
namespace {

// Runs predicates in a small filter language through compile_predicate and compares the SQL text
// and the separate parameter list that come back. The column table here decides which names are
// known and which kind of literal a comparison may carry. A refusal is checked by its error text,
// and the last test covers the LIKE to GLOB translation on its own.
const std::vector<Column> kColumns = {{"id", ColumnType::Text},
                                      {"source_type", ColumnType::Text},
                                      {"video_id", ColumnType::Int64},
                                      {"start_time", ColumnType::Float64}};

TEST(VectorPredicate, CompilesToBoundSql) {
    struct Case {
        const char* predicate;
        const char* sql;
        std::vector<SqlValue> params;
    } cases[] = {
        {"video_id = 5", R"("video_id" = ?1)", {std::int64_t{5}}},
        {"video_id != -3", R"("video_id" != ?1)", {std::int64_t{-3}}},
        {"source_type = 'study_note' AND id LIKE 'note_%'",
         R"("source_type" = ?1 AND "id" GLOB ?2)",
         {std::string("study_note"), std::string("note?*")}},
        {"speaker_id = 'o''brien'", nullptr, {}},  // not a column of this table
        {"id = 'o''brien'", R"("id" = ?1)", {std::string("o'brien")}},
        {"source_type in ('a', 'b,c')",
         R"("source_type" IN (?1, ?2))",
         {std::string("a"), std::string("b,c")}},
        {"(video_id = 1 and id <> 'x')",
         R"(("video_id" = ?1 AND "id" != ?2))",
         {std::int64_t{1}, std::string("x")}},
        {"start_time = 1.5", R"("start_time" = ?1)", {1.5}},
        {"start_time = 2", R"("start_time" = ?1)", {2.0}},
    };
    for (const auto& c : cases) {
        // The third argument is the number of the first placeholder; later values count up from
        // it, as in IN (?1, ?2).
        auto r = compile_predicate(c.predicate, kColumns, 1);
        // A null sql marks a predicate that must be refused, so there is no result to compare.
        if (!c.sql) {
            ASSERT_FALSE(r) << c.predicate;
            continue;
        }
        ASSERT_TRUE(r) << c.predicate << ": " << r.error().text();
        EXPECT_EQ(r->sql, c.sql) << c.predicate;
        // The parameter's type counts too: a bare 2 against start_time is expected as the double
        // 2.0, while 5 against video_id stays an int64.
        EXPECT_EQ(r->params, c.params) << c.predicate;
    }
    // The prefix goes before the quoted column name, and numbering from 3 lets the text join a
    // statement that already uses ?1 and ?2.
    auto qualified = compile_predicate("video_id = 1", kColumns, 3, "t.");
    ASSERT_TRUE(qualified);
    EXPECT_EQ(qualified->sql, R"(t."video_id" = ?3)");
}

TEST(VectorPredicate, RefusesEverythingElseWithOneText) {
    const char* bad[] = {
        "",
        "video_id",
        "video_id = '5'",      // text for an integer column
        "id = 5",              // integer for a text column
        "video_id = 1.5",      // real for an integer column
        "video_id IN (1, 2)",  // IN takes texts, on text columns
        "video_id LIKE '1%'",  // LIKE only on text columns
        "id = 'open",
        "id = 'a' OR id = 'b'",
        "id = 'a'; DROP TABLE x",
        "rowid = 1",
        "embedding = 'x'",
        "id = 'a' AND",
        "(id = 'a'",
        "id > 'a'",
        "id = 'a' id = 'b'",
        "1 = 1",
    };
    for (const char* p : bad) {
        auto r = compile_predicate(p, kColumns, 1);
        ASSERT_FALSE(r) << p;
        // The error repeats the whole predicate after a fixed prefix, so the empty one ends right
        // after the colon and space.
        EXPECT_EQ(r.error().text(), std::string("invalid predicate: ") + p);
    }
    // The parentheses balance around a valid comparison, and a single pair is accepted above, so
    // it is the depth of 100 that is refused.
    std::string deep(100, '(');
    deep += "id = 'a'" + std::string(100, ')');
    EXPECT_FALSE(compile_predicate(deep, kColumns, 1));
}

TEST(VectorPredicate, LikePatternsBecomeEquivalentGlobs) {
    // GLOB gives *, ? and [ a meaning that LIKE doesn't, so those are bracketed to stay literal. A
    // backslash makes the next wildcard literal and is dropped; one at the very end has nothing to
    // escape and is kept.
    struct Case {
        const char* like;
        const char* glob;
    } cases[] = {
        {"snote_12_c%", "snote?12?c*"},
        {"a*b?[c]", "a[*]b[?][[]c]"},
        {"100\\%", "100%"},
        {"x\\_y", "x_y"},
        {"trailing\\", "trailing\\"},
    };
    for (const auto& c : cases) EXPECT_EQ(like_to_glob(c.like), c.glob) << c.like;
}

}  // namespace
}  // namespace vellumora::search::vector_db

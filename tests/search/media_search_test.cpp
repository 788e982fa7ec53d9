// The media-search table on real store files: writes and their checks, deletes by filter, reading
// query results back, and the hybrid query's gate, full-text re-ranking and fusion.

#include "search/media_search.hpp"

#include <cmath>
#include <filesystem>

#include <gtest/gtest.h>

#include "search/fixture.hpp"

namespace vellumora::search {
namespace {

using testing_support::SearchDb;
namespace fs = std::filesystem;

// A unit vector in 384 dimensions pointing along `axis`, tilted towards `other` by `tilt`.
std::vector<float> axis(std::size_t a, std::size_t other = 0, float tilt = 0) {
    // Scaling by the length keeps the result a unit vector, so a larger tilt changes the direction
    // and nothing else. With tilt 0.5 the length is about 1.118 and the two components become
    // 0.894 and 0.447. A tilt of 0 leaves the pure axis, and two different pure axes are at right
    // angles.
    std::vector<float> v(kEmbeddingDim, 0.0f);
    v[a] = 1.0f;
    if (tilt != 0) {
        v[other] = tilt;
        const float n = std::sqrt(1.0f + tilt * tilt);
        v[a] /= n;
        v[other] /= n;
    }
    return v;
}

// The remaining fields are fixed, as the tests here tell rows apart by id, text, vector and video.
MediaSearchRow row(std::string id, std::string text, std::vector<float> v, std::int64_t video = 1,
                   std::string type = "subtitle_memory") {
    return MediaSearchRow{std::move(id), std::move(type), 7,           video, "Talk", 1.5,
                          4.5,           std::move(text), std::move(v)};
}

// Keeps the order of the hits, so one comparison checks both which rows were found and their
// ranking.
std::vector<std::string> ids(const std::vector<MediaSearchHit>& hits) {
    std::vector<std::string> out;
    for (const auto& h : hits) out.push_back(h.id);
    return out;
}

class MediaSearch : public SearchDb {};

TEST_F(MediaSearch, WritesCreateTheTableOnceAndRefuseOtherWidths) {
    // Nothing written, nothing made, not even the folder.
    ASSERT_TRUE(write_records(store(), std::vector<MediaSearchRow>{}));
    EXPECT_FALSE(fs::exists(store().path));
    ASSERT_TRUE(delete_by_filter(store(), "video_id = 1"));
    EXPECT_FALSE(fs::exists(store().path));
    EXPECT_FALSE(*media_search_open_table(store()));

    // A write needs one width for all its rows. The mix is refused as a whole, so the good first
    // row is not stored either.
    auto mixed = std::vector<MediaSearchRow>{row("a", "x", axis(0)),
                                             row("b", "y", std::vector<float>(383, 0.1f))};
    auto refused = write_records(store(), mixed);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(), "Failed to build RecordBatch for media_search");
    EXPECT_FALSE(fs::exists(store().path));  // refused before the store was opened

    const std::vector<MediaSearchRow> rows = {row("a", "alpha", axis(0)),
                                              row("b", "beta", axis(1))};
    // This call creates the table, which fixes its width and the model's name. The next call names
    // no model and the recorded one stays.
    ASSERT_TRUE(write_records(store(), rows, "bge-small-en-v1.5"));
    ASSERT_TRUE(write_records(store(), rows));  // the same rows twice are stored twice
    auto open = *media_search_open_table(store());
    ASSERT_TRUE(open);
    EXPECT_EQ(open->table.schema.dim, 384);
    EXPECT_EQ(open->table.schema.model, "bge-small-en-v1.5");
    EXPECT_EQ(*open->store.count(open->table), 4);

    // This batch agrees with itself, so it can be built and fails later, against the 384 of the
    // existing table. That is why the message differs from the one for mixed widths.
    auto narrow = write_records(
        store(), std::vector<MediaSearchRow>{row("c", "x", std::vector<float>(383, 0.1f))});
    ASSERT_FALSE(narrow);
    EXPECT_TRUE(
        narrow.error().text().starts_with("write_records: adding rows to media_search failed"));
    EXPECT_EQ(*open->store.count(open->table), 4);

    // Both stored copies of row a go, which takes the count from 4 to 2.
    ASSERT_TRUE(delete_by_filter(store(), "id = 'a'"));
    EXPECT_EQ(*open->store.count(open->table), 2);
    // Without quotes, a is read as a column name, and the table has none called that.
    auto bad = delete_by_filter(store(), "id = a");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().text(), "media_search: delete_by_filter failed");
}

TEST_F(MediaSearch, ResultsAreReadByColumnNameAndType) {
    using vector_db::ColumnType;
    using vector_db::ResultColumn;
    // Built by hand, so that results a real query would not return can be tested too.
    vector_db::ResultSet good;
    for (auto [name, kind] : std::initializer_list<std::pair<const char*, ResultColumn::Kind>>{
             {"id", ResultColumn::Kind::Text},
             {"source_type", ResultColumn::Kind::Text},
             {"source_id", ResultColumn::Kind::Int64},
             {"video_id", ResultColumn::Kind::Int64},
             {"video_title", ResultColumn::Kind::Text},
             {"start_time", ResultColumn::Kind::Float64},
             {"end_time", ResultColumn::Kind::Float64},
             {"text", ResultColumn::Kind::Text}}) {
        good.columns.push_back({name, kind});
    }
    vector_db::ResultRow r;
    r.values = {std::string("a"),
                std::string("t"),
                std::int64_t{1},
                std::int64_t{2},
                std::string("T"),
                1.0,
                2.0,
                std::string("x")};
    // Set on the row before the result claims to have distances; the first read below must ignore
    // it.
    r.distance = 0.25f;
    good.rows.push_back(r);

    auto plain = media_search_rows(std::span(&good, 1));
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->at(0).distance, 0.0f);  // no "_distance" in the result
    good.has_distance = true;
    EXPECT_EQ(media_search_rows(std::span(&good, 1))->at(0).distance, 0.25f);

    auto without_title = good;
    // Index 4 is video_title. The rows are cleared as well, so the error can come from the column
    // list alone.
    without_title.columns.erase(without_title.columns.begin() + 4);
    without_title.rows.clear();  // checked even without rows
    auto e = media_search_rows(std::span(&without_title, 1));
    ASSERT_FALSE(e);
    EXPECT_EQ(e.error().text(), "media_search: missing column 'video_title'");
    auto wrong_type = good;
    // A column of the wrong type is reported in the same words as a missing one.
    wrong_type.columns[2].kind = ResultColumn::Kind::Float64;
    e = media_search_rows(std::span(&wrong_type, 1));
    ASSERT_FALSE(e);
    EXPECT_EQ(e.error().text(), "media_search: missing column 'source_id'");
    EXPECT_EQ(media_search_f64_column(good, "start_time")->at(0), 1.0);
    EXPECT_FALSE(media_search_i64_column(good, "text"));
}

TEST_F(MediaSearch, FusionOrdersByReciprocalRank) {
    // With ranks counted from 1, a scores 1/61 + 1/62 = 0.0325, c scores 1/63 + 1/61 = 0.0323 and
    // b, found once, 1/62 = 0.0161. The limit of 2 then cuts off b.
    EXPECT_EQ(reciprocal_rank_fusion({"a", "b", "c"}, {"c", "a"}, 60, 2),
              (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(reciprocal_rank_fusion({"a", "b", "c"}, {"c", "a"}, 60, 10),
              (std::vector<std::string>{"a", "c", "b"}));
    // Equal scores keep the order first seen.
    EXPECT_EQ(reciprocal_rank_fusion({"x", "y"}, {"y", "x"}, 60, 10),
              (std::vector<std::string>{"x", "y"}));
    EXPECT_TRUE(reciprocal_rank_fusion({"a"}, {}, 60, 0).empty());
    // Ids found only by the full-text search come after every vector id of the same score.
    EXPECT_EQ(reciprocal_rank_fusion({"v"}, {"t"}, 60, 10), (std::vector<std::string>{"v", "t"}));

    std::vector<MediaSearchHit> hits(3);
    hits[0].distance = 0.5f;
    hits[1].distance = std::nanf("");
    hits[2].distance = 0.50001f;
    // The bound is inclusive, so exactly 0.5 stays and 0.50001 goes. A distance that is not a
    // number fails the comparison and is dropped.
    EXPECT_EQ(filter_hits_by_distance(hits, 0.5f).size(), 1u);
}

TEST_F(MediaSearch, HybridQueryGatesFusesAndKeepsVectorDistances) {
    const std::vector<float> q = axis(0);
    std::vector<MediaSearchRow> rows = {
        row("near_text", "the salt and pepper shaker", axis(0, 1, 0.1f)),  // d ~ 0.01, matches
        row("near", "something else", axis(0, 2, 0.3f)),                   // d ~ 0.09
        row("mid", "pepper again", axis(0, 3, 0.6f)),                      // d ~ 0.35
        row("far_text", "salt salt salt", axis(5)),                        // d = 2, outside
        row("other_video", "salt", axis(0, 4, 0.05f), 2),
    };
    // Thirty more rows at right angles to the query, in axes 10 to 39. They make the table larger
    // than the cap on results tested further down.
    for (int i = 0; i < 30; ++i)
        rows.push_back(row("filler" + std::to_string(i), "x", axis(10 + i)));
    ASSERT_TRUE(write_records(store(), rows));

    auto hits = media_search_query(store(), q, "salt", 10, std::string_view("video_id = 1"), 1.0f);
    ASSERT_TRUE(hits) << hits.error().text();
    // far_text says "salt" three times but lies outside the distance limit, and a text match does
    // not bring it back: the full-text search reorders what the vector search let through.
    // other_video is close enough but removed by the filter.
    EXPECT_EQ(ids(*hits), (std::vector<std::string>{"near_text", "near", "mid"}));
    EXPECT_GT(hits->at(0).distance, 0.0f);  // found by both searches, shown with its distance
    EXPECT_LE(hits->at(0).distance, hits->at(1).distance);

    // Found by both searches outranks found by vectors alone even when farther.
    auto pepper =
        media_search_query(store(), q, "pepper", 10, std::string_view("video_id = 1"), 1.0f);
    ASSERT_TRUE(pepper);
    // mid is farther away than near, but it contains "pepper" and so scores in both lists.
    EXPECT_EQ(ids(*pepper), (std::vector<std::string>{"near_text", "mid", "near"}));

    EXPECT_EQ(media_search_query(store(), q, "salt", 1, std::nullopt, 1.0f)->size(), 1u);
    EXPECT_TRUE(media_search_query(store(), q, "salt", 0, std::nullopt, 1.0f)->empty());
    // The wide distance limit lets every row through, and 25 are asked for, yet at most 20 come
    // back.
    EXPECT_LE(media_search_query(store(), q, "x", 25, std::nullopt, 4.0f)->size(), 20u);
    EXPECT_TRUE(media_search_query(store(), q, "salt", 10, std::string_view("video_id = 99"), 1.0f)
                    ->empty());
    // Query syntax in the text is taken as words: no error, no change of meaning.
    auto quoted = media_search_query(store(), q, "salt\" OR * : NEAR(", 10, std::nullopt, 1.0f);
    ASSERT_TRUE(quoted) << quoted.error().text();
    // No video filter this time, so other_video leads: it is tilted by 0.05 against 0.1 for
    // near_text and contains "salt" as well.
    EXPECT_EQ(quoted->at(0).id, "other_video");
    EXPECT_TRUE(log_lines("FTS query failed").empty());
    // A query vector of another width is the search's error.
    EXPECT_FALSE(
        media_search_query(store(), std::vector<float>(10, 0.0f), "salt", 5, std::nullopt, 1.0f));
    // A store without the table gives nothing.
    EXPECT_TRUE(media_search_query(store("elsewhere"), q, "salt", 5, std::nullopt, 1.0f)->empty());
}

TEST_F(MediaSearch, WithoutAFullTextIndexTheVectorOrderStands) {
    // A table made without the index, as an older store might hold.
    auto s = vector_db::Store::open(store(), vector_db::Access::Write);
    ASSERT_TRUE(s);
    auto schema = media_search_schema(384);
    // Without this column name the table is created with no full-text index. write_records below
    // then uses the table as it finds it.
    schema.fts_column.reset();
    auto t = s->create_table(kMediaSearchTable, schema);
    ASSERT_TRUE(t);
    ASSERT_TRUE(
        write_records(store(), std::vector<MediaSearchRow>{row("b", "salt", axis(0, 1, 0.5f)),
                                                           row("a", "pepper", axis(0, 1, 0.1f))}));
    auto hits = media_search_query(store(), axis(0), "salt", 5, std::nullopt, 1.0f);
    ASSERT_TRUE(hits) << hits.error().text();
    // With an index, b would lead, since it matches "salt" in both searches. Here the nearer a
    // comes first, so a failed text search lowers the quality of the order but does not fail the
    // query.
    EXPECT_EQ(ids(*hits), (std::vector<std::string>{"a", "b"}));
    // The fallback is reported once for the query, so it can be noticed in the log.
    EXPECT_EQ(log_lines("media_search: FTS query failed, vector-only this turn: ").size(), 1u);
}

}  // namespace
}  // namespace vellumora::search

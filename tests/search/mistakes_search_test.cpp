// The mistakes table of the learner and saved-expressions stores: adds, ids, a speaker's rows.

#include "search/mistakes_search.hpp"

#include <filesystem>

#include <gtest/gtest.h>

#include "search/fixture.hpp"

namespace vellumora::search {
namespace {

using testing_support::SearchDb;

// The vector's length can be set so that tests can build rows that do not fit the table.
MistakeRow mistake(std::string id, std::string speaker, std::string text, std::size_t dim = 384) {
    return MistakeRow{std::move(id), std::move(speaker),           "grammar", std::move(text), 3,
                      1000,          std::vector<float>(dim, 0.5f)};
}

class MistakesSearch : public SearchDb {};

TEST_F(MistakesSearch, AddsReadsIdsAndASpeakersRowsExactly) {
    // Adding no rows succeeds without creating the store on disk, and reading a store that does
    // not exist gives empty lists, not errors.
    ASSERT_TRUE(mistakes_add(store("learner_index"), std::vector<MistakeRow>{}));
    EXPECT_FALSE(std::filesystem::exists(store("learner_index").path));
    EXPECT_TRUE(mistakes_ids(store("learner_index"))->empty());
    EXPECT_TRUE(mistakes_rows(store("learner_index"), "anyone")->empty());

    std::vector<MistakeRow> rows;
    for (int i = 0; i < 30; ++i) rows.push_back(mistake("m" + std::to_string(i), "o'brien", "t"));
    rows.push_back(mistake("x", "obrien", "other"));
    // This speaker id contains quotes and filter syntax. It must be compared as a plain value, so
    // the lookup below finds this one row and not the other 31.
    rows.push_back(mistake("y", "o'brien' OR speaker_id != '", "injected"));
    ASSERT_TRUE(mistakes_add(store("learner_index"), rows));

    auto open = *open_mistakes_table(store("learner_index"));
    ASSERT_TRUE(open);
    EXPECT_EQ(open->table.schema.dim, 384);
    EXPECT_FALSE(open->table.schema.fts_column);
    // 30 + 1 + 1 rows, one for each id added.
    EXPECT_EQ(mistakes_ids(store("learner_index"))->size(), 32u);
    auto mine = mistakes_rows(store("learner_index"), "o'brien");
    ASSERT_TRUE(mine) << mine.error().text();
    EXPECT_EQ(mine->size(), 30u);  // every row, not a default page of them
    EXPECT_EQ(mine->at(0).category, "grammar");
    EXPECT_EQ(mine->at(0).embedding.size(), 384u);
    EXPECT_EQ(mistakes_rows(store("learner_index"), "o'brien' OR speaker_id != '")->size(), 1u);

    // Ten numbers do not fit a table made for 384, so the add is refused and the count stays at
    // 32.
    auto narrow =
        mistakes_add(store("learner_index"), std::vector<MistakeRow>{mistake("z", "s", "t", 10)});
    ASSERT_FALSE(narrow);
    EXPECT_EQ(*open->store.count(open->table), 32);
    // One row of the wrong length fails the whole batch, including the row before it that would
    // fit.
    auto mixed =
        mistakes_add(store("learner_index"),
                     std::vector<MistakeRow>{mistake("a", "s", "t"), mistake("b", "s", "t", 10)});
    ASSERT_FALSE(mixed);
    EXPECT_EQ(mixed.error().text(), "Failed to build RecordBatch for mistakes");
    // The texts come back in the order of the rows, so a caller can pair them by position.
    EXPECT_EQ(
        mistake_texts(std::vector<MistakeRow>{mistake("a", "s", "one"), mistake("b", "s", "two")}),
        (std::vector<std::string>{"one", "two"}));
}

}  // namespace
}  // namespace vellumora::search

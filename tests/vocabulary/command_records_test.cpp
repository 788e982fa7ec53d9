// The small command results: keys left out or null as their rules say, and the bulk word marks.

#include "vocabulary/command_records.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "core/json_writer.hpp"

namespace vellumora::vocabulary {
namespace {

// Turns command results into JSON and compares the text, since the presence of a key matters as
// much as its value. One helper serialises any record through its write_json overload; the second
// test checks how a mark name becomes rows for a list of words.
template <class T>
std::string written(const T& record) {
    JsonWriter w;
    write_json(w, record);
    // finish() is called on the moved writer, which must not be used again afterwards.
    return *std::move(w).finish();
}

TEST(CommandRecords, AbsentValuesAreLeftOutOrNullAsEachRecordSays) {
    // Both empty optionals vanish from this record's output, whereas the empty `pos` of the next
    // one is written as null.
    VocabularyWord word{"run", 2, 1500, 0.75f, {1500, 3000}, std::nullopt, false, std::nullopt};
    EXPECT_EQ(written(word),
              R"({"text":"run","count":2,"first_start_time":1500,"avg_confidence":0.75,)"
              R"("occurrences":[1500,3000],"is_phrase":false})");
    CoverageWord cw{"run", std::nullopt, "a1", 3, 0};
    EXPECT_EQ(written(cw),
              R"({"lemma":"run","pos":null,"cefr":"a1","count":3,"first_start_ms":0})");

    CoverageReport report;
    // JSON has no NaN or infinity, so such numbers become null.
    report.token_pct = std::numeric_limits<double>::quiet_NaN();
    EXPECT_NE(written(report).find(R"("token_pct":null)"), std::string::npos);
    // Must print as a float: widened to double, 0.45f would show as 0.4499999….
    EXPECT_EQ(written(CefrLookup{"b1", 0.45f}), R"({"cefr":"b1","score":0.45})");
    EXPECT_EQ(written(SavedExpressionHit{"x", std::numeric_limits<float>::infinity()}),
              R"({"text":"x","score":null})");
    EXPECT_EQ(written(HearWord{"vc_1", 3}), R"({"cardId":"vc_1","index":3})");
    EXPECT_EQ(written(ExampleBatchStatus{7, 3, 1, 1, true, std::nullopt, {"c"}}),
              R"({"mediaId":7,"total":3,"done":1,"failed":1,"running":true,"error":null,)"
              R"("failedCardIds":["c"]})");
}

TEST(CommandRecords, BulkWordMarkRows) {
    const std::vector<WordRef> words{{"run", "NOUN"}, {"run", "VERB"}, {"go", std::nullopt}};
    auto excluded = word_mark_rows(words, "excluded");
    ASSERT_TRUE(excluded);
    // Excluding covers the word as a whole, so the part of speech is dropped even where one was
    // given.
    for (const auto& row : *excluded) {
        EXPECT_EQ(row.pos, "");
        EXPECT_EQ(row.state, WordState::Excluded);
    }
    auto known = word_mark_rows(words, "known");
    ASSERT_TRUE(known);
    EXPECT_EQ((*known)[1].pos, "VERB");
    EXPECT_EQ((*known)[2].pos, "");
    auto cleared = word_mark_rows(words, "clear");
    ASSERT_TRUE(cleared);
    // "clear" yields rows without a state.
    EXPECT_FALSE((*cleared)[0].state);
    auto bad = word_mark_rows(words, "Known");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().text(), "invalid mark: Known");
}

}  // namespace
}  // namespace vellumora::vocabulary

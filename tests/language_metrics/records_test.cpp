// The JSON shapes of the language records as the page receives them.

#include "language_metrics/records.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

namespace vellumora::language_metrics {
namespace {

// Serializes records with JsonWriter and parses the text back, so the checks see what a JSON
// reader would see. The parse goes into ordered_json, which keeps members in written order; keys()
// relies on that to compare names and order together. Several records are left mostly at their
// defaults, which makes these tests pin the default values as well.
template <class T>
nlohmann::ordered_json written(const T& record) {
    JsonWriter w;
    w.value(record);
    return nlohmann::ordered_json::parse(*std::move(w).finish());
}

std::vector<std::string> keys(const nlohmann::ordered_json& j) {
    std::vector<std::string> out;
    for (const auto& [k, v] : j.items()) out.push_back(k);
    return out;
}

TEST(LanguageRecords, TrackedSpeakerListItemIsOneFlatObject) {
    TrackedSpeakerListItem item;
    item.tracked.id = 4;
    item.tracked.speaker_id = "s1";
    item.speaker_name = "Ann";
    item.media_count = 2;
    const auto j = written(item);
    EXPECT_EQ(keys(j), (std::vector<std::string>{"id", "speakerId", "displayLabel", "isSelf",
                                                 "colorHint", "isActive", "createdAt", "updatedAt",
                                                 "speakerName", "speakerImage", "mediaCount"}));
    // Unset optional fields are written as null and keep their key, so a reader can count on the
    // same set of members.
    EXPECT_EQ(j["displayLabel"], nullptr);
    EXPECT_EQ(j["colorHint"], nullptr);
    EXPECT_EQ(j["speakerImage"], nullptr);
    EXPECT_EQ(j["isActive"], true);
}

TEST(LanguageRecords, ANewSourceHasNoSnapshots) {
    LanguageSource s;
    s.id = 1;
    s.speaker_id = "s1";
    s.video_id = 9;
    s.speech_date = "2025-03-01";
    const auto j = written(s);
    // Comparing the whole text fixes names, order and defaults at once: a new source starts dirty
    // and unprocessed.
    EXPECT_EQ(
        j.dump(),
        R"({"id":1,"speakerId":"s1","videoId":9,"speechDate":"2025-03-01","context":null,)"
        R"("mood":null,"notes":null,"snapshotTokenCount":null,"snapshotSubtitleCount":null,)"
        R"("isProcessed":false,"isDirty":true,"lastError":null,"addedAt":0,"processedAt":null})");
}

TEST(LanguageRecords, MeasuresWithoutTokensAndRealsThatAreNotFinite) {
    DailyMetrics d;
    // JSON has no form for NaN or infinity, so both come out as null.
    d.measures.mtld = std::numeric_limits<double>::quiet_NaN();
    d.measures.avg_word_length = 0.1;
    const auto j = written(d);
    EXPECT_EQ(keys(j),
              (std::vector<std::string>{"id", "sourceId", "speakerId", "speechDate", "tokens",
                                        "types", "ttr", "mattr", "mtld", "vocdD", "avgWordLength",
                                        "avgSentenceLength", "isReliable", "computedAt"}));
    EXPECT_EQ(j["tokens"], 0);
    // Without tokens the ratio is still the number 0, while optional measures become null.
    EXPECT_EQ(j["ttr"], 0);
    EXPECT_EQ(j["mtld"], nullptr);
    EXPECT_EQ(j["avgWordLength"].dump(), "0.1");

    AggregatedMetrics a;
    a.period_type = "month";
    a.period_key = "2025-03";
    a.measures.tokens = 12;
    a.measures.ttr = std::numeric_limits<double>::infinity();
    const auto k = written(a);
    // The period record names its token count totalTokens, where the daily one says tokens.
    EXPECT_EQ(keys(k)[7], "totalTokens");
    EXPECT_EQ(k["totalTokens"], 12);
    EXPECT_EQ(k["ttr"], nullptr);
    EXPECT_EQ(k.size(), 16u);
}

TEST(LanguageRecords, BatchTrendAndAddAllAnswers) {
    // The fields are filled by position, and four different numbers would expose a swapped pair.
    EXPECT_EQ(written(BatchRunResult{1, 2, 3, 4}).dump(),
              R"({"processedCount":1,"errorCount":2,"affectedPeriods":3,"durationMs":4})");
    EXPECT_EQ(written(TrendPoint{"2025-01-01", 0.5, std::nullopt}).dump(),
              R"({"date":"2025-01-01","value":0.5,"movingAvg":null})");
    EXPECT_EQ(written(AddAllVideosResult{0, "s1"}).dump(), R"({"added":0,"speakerId":"s1"})");
}

}  // namespace
}  // namespace vellumora::language_metrics

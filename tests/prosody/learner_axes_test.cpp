// The listening and prosody axes measured from attempts (newest first).

#include "prosody/learner_axes.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace vellumora::prosody {
namespace {

study::PronunciationAttempt pron(std::string raw, std::optional<std::string> fidelity = {}) {
    study::PronunciationAttempt a;
    a.raw_json = std::move(raw);
    a.fidelity_json = std::move(fidelity);
    return a;
}

study::DictationAttempt dict(float accuracy, std::string diff = "{}") {
    study::DictationAttempt a;
    a.accuracy_score = accuracy;
    a.word_diff_json = std::move(diff);
    return a;
}

TEST(LearnerAxes, ScoreAndTrendNeedEnoughAttempts) {
    EXPECT_FALSE(listening_axis({}));
    std::vector<study::DictationAttempt> attempts;
    for (int i = 0; i < 19; ++i) attempts.push_back(dict(i < 10 ? 90.0f : 70.0f));
    auto axis = listening_axis(attempts);
    ASSERT_TRUE(axis);
    EXPECT_FALSE(axis->trend);
    EXPECT_EQ(axis->attempts, 19u);
    attempts.push_back(dict(70.0f));
    attempts.push_back(dict(0.0f));  // the 21st plays no part in score or trend
    axis = listening_axis(attempts);
    EXPECT_EQ(axis->score, 80.0f);
    EXPECT_EQ(axis->trend, 20.0f);
    EXPECT_EQ(axis->attempts, 21u);
}

TEST(LearnerAxes, ListeningWeakWordsSkipStopWordsAndSingleMisses) {
    const std::vector<study::DictationAttempt> attempts{
        dict(50,
             R"({"tokens":[{"status":"missing","ref":"Apple"},{"status":"missing","ref":"The"},)"
             R"({"status":"missing","ref":"once"},{"status":"wrong","ref":"zebra"},)"
             R"({"status":"extra","typed":"berry"},{"status":"extra","typed":"berry"}]})"),
        dict(50, R"({"tokens":[{"status":"wrong","ref":"apple"},{"status":"wrong","ref":"the"},)"
                 R"({"status":"missing","ref":"zebra"}]})"),
        dict(50, "not json"),
    };
    const auto axis = listening_axis(attempts);
    ASSERT_TRUE(axis);
    EXPECT_EQ(
        *dump_compact(axis_score_json(axis)),
        R"({"score":50.0,"trend":null,"attempts":3,"weak_items":[)"
        R"({"label":"apple","count":2,"score":null},{"label":"zebra","count":2,"score":null}],)"
        R"("trajectory":null})");
}

TEST(LearnerAxes, ProsodyDimensionsComeFromFidelityThenTheReport) {
    const auto from_fidelity = prosody_dimension_scores(pron(
        R"({"report":{"dimensions":{"rhythm":{"score":1}}}})", R"({"stress":60,"melody":80})"));
    EXPECT_EQ(from_fidelity,
              (std::vector<std::pair<std::string, double>>{{"melody", 80}, {"stress", 60}}));
    const auto fallback = prosody_dimension_scores(
        pron(R"({"report":{"dimensions":{"rhythm":{"score":70},"pace":{"score":1}}}})",
             R"({"available":true})"));
    EXPECT_EQ(fallback, (std::vector<std::pair<std::string, double>>{{"rhythm", 70}}));
    EXPECT_TRUE(prosody_dimension_scores(pron("not json", "also not")).empty());

    EXPECT_FALSE(prosody_axis(std::vector{pron("{}")}));
    const std::vector<study::PronunciationAttempt> attempts{
        pron("{}", R"({"melody":80,"stress":60})"),
        pron("{}"),
        pron(R"({"report":{"dimensions":{"melody":{"score":60},"rhythm":{"score":60}}}})"),
    };
    const auto axis = prosody_axis(attempts);
    ASSERT_TRUE(axis);
    EXPECT_EQ(axis->attempts, 2u);
    EXPECT_EQ(axis->score, 65.0f);
    ASSERT_EQ(axis->weak_items.size(), 3u);
    EXPECT_EQ(axis->weak_items[0].label, "rhythm");  // 60, before "stress" 60 by label
    EXPECT_EQ(axis->weak_items[1].label, "stress");
    EXPECT_EQ(axis->weak_items[2].label, "melody");
    EXPECT_EQ(axis->weak_items[2].count, 2u);
    EXPECT_EQ(axis->weak_items[2].score, 70.0f);
}

}  // namespace
}  // namespace vellumora::prosody

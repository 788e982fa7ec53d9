// The learner model: its four axes measured from attempts (recent lists newest first, early
// lists oldest first), their trajectories and the vocabulary and diversity signals.

#include "prosody/learner_axes.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "prosody/learner_signals.hpp"
#include "vocabulary/card_lists.hpp"

namespace vellumora::prosody {
namespace {

// The score fields stay unset, so such an attempt can add phonemes or prosody dimensions but no
// pronunciation score.
study::PronunciationAttempt pron(std::string raw, std::optional<std::string> fidelity = {}) {
    study::PronunciationAttempt a;
    a.raw_json = std::move(raw);
    a.fidelity_json = std::move(fidelity);
    return a;
}

// The default diff "{}" is valid JSON without tokens, so it adds no weak word.
study::DictationAttempt dict(float accuracy, std::string diff = "{}") {
    study::DictationAttempt a;
    a.accuracy_score = accuracy;
    a.word_diff_json = std::move(diff);
    return a;
}

TEST(LearnerAxes, ScoreAndTrendNeedEnoughAttempts) {
    EXPECT_FALSE(listening_axis({}));
    std::vector<study::DictationAttempt> attempts;
    // The list is newest first, so the ten scores of 90 are the latest and the 70s are older.
    // Nineteen entries leave the older group of ten one short, hence no trend.
    for (int i = 0; i < 19; ++i) attempts.push_back(dict(i < 10 ? 90.0f : 70.0f));
    auto axis = listening_axis(attempts);
    ASSERT_TRUE(axis);
    EXPECT_FALSE(axis->trend);
    EXPECT_EQ(axis->attempts, 19u);
    attempts.push_back(dict(70.0f));
    attempts.push_back(dict(0.0f));  // the 21st plays no part in score or trend
    axis = listening_axis(attempts);
    // The newest 20 give (10 × 90 + 10 × 70) / 20 = 80, and the trend is the newer ten minus the
    // older ten, 90 - 70 = 20, so a positive trend means improvement. Taking in the 21st score of
    // 0 would pull the mean down to about 76. The attempt count still covers the whole list.
    EXPECT_EQ(axis->score, 80.0f);
    EXPECT_EQ(axis->trend, 20.0f);
    EXPECT_EQ(axis->attempts, 21u);
}

// Misses are counted across attempts by lower-cased reference word, with "missing" and "wrong"
// weighing the same: "Apple" and "apple" make 2, and so do the two for "zebra". "the" also reaches
// 2 but is a stop word, "once" has a single miss, and the "extra" tokens for "berry" carry no
// reference word. The attempt whose diff is not JSON adds no words, yet its accuracy and its place
// in the count remain.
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
    // The stored fidelity wins over the report when it holds dimension scores, so rhythm is not
    // taken in here. The pairs come out melody first although the JSON has stress first, and the
    // comparison of vectors depends on that order.
    const auto from_fidelity = prosody_dimension_scores(pron(
        R"({"report":{"dimensions":{"rhythm":{"score":1}}}})", R"({"stress":60,"melody":80})"));
    EXPECT_EQ(from_fidelity,
              (std::vector<std::pair<std::string, double>>{{"melody", 80}, {"stress", 60}}));
    // This fidelity text parses but holds no dimension score, which is what lets the report step
    // in. "pace" is not a known dimension and is dropped.
    const auto fallback = prosody_dimension_scores(
        pron(R"({"report":{"dimensions":{"rhythm":{"score":70},"pace":{"score":1}}}})",
             R"({"available":true})"));
    EXPECT_EQ(fallback, (std::vector<std::pair<std::string, double>>{{"rhythm", 70}}));
    EXPECT_TRUE(prosody_dimension_scores(pron("not json", "also not")).empty());

    EXPECT_FALSE(prosody_axis(std::vector{pron("{}")}));
    // The middle attempt has no dimension and is left out of the count. The other two average 70
    // and 60, giving 65; averaging the three dimension means 60, 60 and 70 would give about 63.3
    // instead. Melody occurs twice, so its item shows (80 + 60) / 2 = 70 with a count of 2.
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

// The subtitle is what groups repeated attempts at one sentence, so tests that want no retries
// must give distinct subtitles.
study::DictationAttempt dict_on(std::int64_t id, std::int64_t subtitle, float accuracy) {
    auto a = dict(accuracy);
    a.id = id;
    a.subtitle_id = subtitle;
    return a;
}

// A reply whose breakdown holds one phoneme per accuracy.
std::string breakdown(const std::string& ipa, const std::vector<double>& accuracies) {
    // Starting from an explicit array makes an empty accuracy list come out as [] and not as null.
    nlohmann::json phonemes = nlohmann::json::array();
    for (double a : accuracies) phonemes.push_back({{"expected_ipa", ipa}, {"accuracy", a}});
    // The nested braces matter: the innermost make a key and value pair, the next an object, and
    // the outer ones an array with that single word object, the shape in which the reader looks
    // for phonemes.
    return nlohmann::json{{"phoneme_breakdown", {{{"phonemes", phonemes}}}}}.dump();
}

std::string json_of(const LearnerAxes& axes) { return *dump_compact(learner_axes_json(axes)); }

TEST(LearnerAxes, NothingStoredGivesEveryAxisNull) {
    // An axis without data keeps its key and is written as null, so the answer has the same four
    // keys for a new learner.
    EXPECT_EQ(json_of(compute_learner_axes({}, {}, {}, {}, {})),
              R"({"listening":null,"pronunciation":null,"prosody":null,"production":null})");
}

// All attempts `n` on distinct subtitles, ids 1..n oldest first, accuracy = id; the two lists
// as the store would load them.
struct DictationStore {
    // Each list stops at 50 entries, so the two overlap until the store is large enough. With n =
    // 60, recent holds 60 down to 11 and early holds 1 up to 50.
    std::vector<study::DictationAttempt> recent, early;
    explicit DictationStore(int n) {
        for (int id = n; id >= 1 && recent.size() < 50; --id)
            recent.push_back(dict_on(id, id, static_cast<float>(id)));
        for (int id = 1; id <= n && early.size() < 50; ++id)
            early.push_back(dict_on(id, id, static_cast<float>(id)));
    }
    std::optional<AxisScore> listening() const {
        return compute_learner_axes(recent, {}, {}, early, {}).listening;
    }
};

TEST(LearnerAxes, TrendAndGrowthWaitForEnoughAttempts) {
    auto axis = DictationStore(19).listening();
    ASSERT_TRUE(axis);
    EXPECT_EQ(axis->score, 10.0f);  // mean of 1..19
    EXPECT_FALSE(axis->trend);
    EXPECT_EQ(axis->attempts, 19u);

    axis = DictationStore(20).listening();
    EXPECT_EQ(axis->trend, 10.0f);  // mean of 11..20 minus mean of 1..10

    // 59: the ten oldest are also among the newest 50, so no growth yet.
    axis = DictationStore(59).listening();
    ASSERT_TRUE(axis->trajectory);
    // The initial level is the mean of the ten oldest, ids 1..10, which is 5.5. The recent list
    // holds ids 59 down to 10, so id 10 is in both groups and growth is held back. The attempt
    // count below is the length of the capped recent list, not the 59 in the store.
    EXPECT_EQ(axis->trajectory->initial_score, 5.5f);
    EXPECT_FALSE(axis->trajectory->growth);
    EXPECT_EQ(axis->attempts, 50u);

    axis = DictationStore(60).listening();
    EXPECT_EQ(axis->score, 50.5f);  // the newest 20: 41..60
    ASSERT_TRUE(axis->trajectory);
    // Recent now ends at id 11, clear of the ten oldest, so growth is the current score minus the
    // initial one: 50.5 - 5.5 = 45. The subtitles are distinct, so there is no retried sentence
    // and hence no gain.
    EXPECT_EQ(axis->trajectory->growth, 45.0f);
    EXPECT_EQ(axis->trajectory->retry_items, 0u);
    EXPECT_FALSE(axis->trajectory->retry_gain);
}

TEST(LearnerAxes, RetryGainIsTheMedianOverRepeatedSentences) {
    // (subtitle, newest score, oldest score) per repeated sentence; ids newest first.
    struct Case {
        std::vector<std::pair<float, float>> repeats;
        std::uint64_t items;
        std::optional<float> gain;
    };
    // A gain is newest minus oldest score. Two gains are too few for a median, though the item
    // count is still given. The second case has 10, 40 and -20, whose median is 10. The fourth
    // sentence adds 30, and the median of the even set becomes 20, where a mean would be 15.
    const std::vector<Case> cases{
        {{{60, 50}, {70, 50}}, 2, std::nullopt},
        {{{60, 50}, {90, 50}, {50, 70}}, 3, 10.0f},
        {{{60, 50}, {90, 50}, {50, 70}, {80, 50}}, 4, 20.0f},  // (10 + 30) / 2
    };
    for (const auto& c : cases) {
        std::vector<study::DictationAttempt> recent;
        std::int64_t id = 100;
        for (std::size_t s = 0; s < c.repeats.size(); ++s)
            recent.push_back(dict_on(id--, static_cast<std::int64_t>(s), c.repeats[s].first));
        recent.push_back(dict_on(id--, 99, 40));  // attempted once: no gain
        // The middle attempts score 0 and come between the newest and oldest ones, so a gain taken
        // from neighbouring attempts would show up as 60 - 0 instead of 60 - 50. The newest-first
        // order must hold here, since the oldest score has to be the last one for its subtitle.
        for (std::size_t s = 0; s < c.repeats.size(); ++s) {
            recent.push_back(dict_on(id--, static_cast<std::int64_t>(s), 0));  // middle attempt
            recent.push_back(dict_on(id--, static_cast<std::int64_t>(s), c.repeats[s].second));
        }
        // Four early items are too few for an initial level.
        const std::vector<study::DictationAttempt> early(recent.rbegin(), recent.rbegin() + 4);
        const auto axis = compute_learner_axes(recent, {}, {}, early, {}).listening;
        // Retried sentences are enough for a trajectory to exist, even when the initial score is
        // missing.
        ASSERT_TRUE(axis && axis->trajectory);
        EXPECT_EQ(axis->trajectory->retry_items, c.items);
        EXPECT_EQ(axis->trajectory->retry_gain, c.gain);
        EXPECT_FALSE(axis->trajectory->initial_score);
    }
    // Four early items and no repeated sentence: no trajectory at all.
    std::vector<study::DictationAttempt> four;
    // Distinct subtitles rule out a retry, and four entries rule out an initial level, so neither
    // half of a trajectory is there and the whole member is null.
    for (int i = 0; i < 4; ++i) four.push_back(dict_on(i, i, 50));
    EXPECT_EQ(
        *dump_compact(axis_score_json(compute_learner_axes(four, {}, {}, four, {}).listening)),
        R"({"score":50.0,"trend":null,"attempts":4,"weak_items":[],"trajectory":null})");
}

TEST(LearnerAxes, WeakPhonemesNeedThreeOccurrencesBelowEighty) {
    struct Case {
        std::vector<double> accuracies;
        bool weak;
    };
    // The limit of 80 is exclusive and applies to the average: 79.9 is weak and 80 is not. A
    // single 100 does not save a phoneme, since (100 + 40 + 70) / 3 = 70. Two occurrences at 10
    // are far below the limit but too few to count.
    const std::vector<Case> cases{
        {{79.9, 79.9, 79.9}, true},
        {{80, 80, 80}, false},
        {{10, 10}, false},
        {{100, 40, 70}, true},  // 70
    };
    for (const auto& c : cases) {
        const auto axis = pronunciation_axis(std::vector{pron(breakdown("θ", c.accuracies))});
        EXPECT_EQ(axis.has_value(), c.weak);  // no scored attempt: only a weak phoneme makes it
        if (axis) {
            ASSERT_EQ(axis->weak_items.size(), 1u);
            EXPECT_EQ(axis->weak_items[0].label, "θ");
            EXPECT_EQ(axis->weak_items[0].count, c.accuracies.size());
            // The weak phoneme alone brings the axis into being, so callers must expect an axis
            // with no score and zero attempts.
            EXPECT_FALSE(axis->score);
            EXPECT_EQ(axis->attempts, 0u);
        }
    }
}

TEST(LearnerAxes, PhonemesFromTheBreakdownOrTheFirstNBestEntry) {
    // A present breakdown shuts out NBest, so "z" is not read. Within it an empty or absent
    // symbol, an accuracy that is a string, and a phoneme list that is not an array are skipped
    // one by one, without losing the valid "a".
    EXPECT_EQ(
        phoneme_results(R"({"phoneme_breakdown":[{"phonemes":[{"expected_ipa":"a","accuracy":50},)"
                        R"({"expected_ipa":"","accuracy":1},{"expected_ipa":"b","accuracy":"x"},)"
                        R"({"accuracy":3}]},{"phonemes":"none"}],"NBest":[{"Words":[{"Phonemes":[)"
                        R"({"Phoneme":"z","AccuracyScore":1}]}]}]})"),
        (std::vector<std::pair<std::string, float>>{{"a", 50.0f}}));
    // The nested assessment score goes before the flat one, so "p" gives 60 and not 1. For "r" the
    // nested object is there but has no score, and the flat 80 is used. The second NBest entry
    // with "s" is an alternative reading and adds nothing.
    EXPECT_EQ(
        phoneme_results(
            R"({"NBest":[{"Words":[{"Phonemes":[)"
            R"({"Phoneme":"p","PronunciationAssessment":{"AccuracyScore":60},"AccuracyScore":1},)"
            R"({"Phoneme":"q","AccuracyScore":70},{"Phoneme":"r","PronunciationAssessment":{}, )"
            R"("AccuracyScore":80}]}]},{"Words":[{"Phonemes":[{"Phoneme":"s","AccuracyScore":1}]}]}]})"),
        (std::vector<std::pair<std::string, float>>{{"p", 60.0f}, {"q", 70.0f}, {"r", 80.0f}}));
    EXPECT_TRUE(phoneme_results("not json").empty());
    EXPECT_TRUE(phoneme_results(R"({"NBest":[]})").empty());
}

TEST(LearnerAxes, PronunciationScoresFallBackToAccuracy) {
    auto scored = [](std::optional<float> pron_score, std::optional<float> accuracy,
                     std::string raw = "{}") {
        auto a = pron(std::move(raw));
        a.pron_score = pron_score;
        a.accuracy_score = accuracy;
        return a;
    };
    // Unscored attempt still adds its phonemes; order is lowest average, then label.
    const std::vector<study::PronunciationAttempt> attempts{
        scored(90, 10), scored(std::nullopt, 70),
        scored(std::nullopt, std::nullopt,
               R"({"phoneme_breakdown":[{"phonemes":[)"
               R"({"expected_ipa":"t","accuracy":50},{"expected_ipa":"t","accuracy":50},)"
               R"({"expected_ipa":"t","accuracy":50},{"expected_ipa":"s","accuracy":50},)"
               R"({"expected_ipa":"s","accuracy":50},{"expected_ipa":"s","accuracy":50},)"
               R"({"expected_ipa":"k","accuracy":20},{"expected_ipa":"k","accuracy":20},)"
               R"({"expected_ipa":"k","accuracy":20}]}]})")};
    const auto axis = pronunciation_axis(attempts);
    ASSERT_TRUE(axis);
    // The first attempt counts with its overall 90 and ignores its accuracy of 10, and the second
    // falls back to 70, so the score is (90 + 70) / 2 = 80. The third has neither figure and is
    // not counted as an attempt.
    EXPECT_EQ(axis->score, 80.0f);
    EXPECT_EQ(axis->attempts, 2u);
    std::vector<std::string> labels;
    for (const auto& w : axis->weak_items) labels.push_back(w.label);
    EXPECT_EQ(labels, (std::vector<std::string>{"k", "s", "t"}));
    // With no score and no weak phoneme there is nothing to show, so the axis is absent.
    EXPECT_FALSE(pronunciation_axis(std::vector{scored(std::nullopt, std::nullopt)}));
}

TEST(LearnerAxes, ProductionListsQualifiedCategoriesInStoreOrder) {
    using memory::WeakpointCategory;
    // "other" is left out however often it occurs, and "tense" with a count of 1 is below the two
    // that a category needs, so no axis is made.
    EXPECT_FALSE(production_axis(std::vector<WeakpointCategory>{{"other", 3, 9}, {"tense", 1, 1}}));
    // The last number is the count that is tested and shown. "e" qualifies with 2 but comes sixth,
    // after the list is full at five. The order is taken over as given, so the input must already
    // be sorted by count.
    const std::vector<WeakpointCategory> categories{
        {"other", 3, 9}, {"articles", 2, 7}, {"tense", 1, 4}, {"b", 1, 3},
        {"c", 1, 3},     {"d", 1, 2},        {"e", 1, 2},     {"f", 1, 1}};
    EXPECT_EQ(
        *dump_compact(axis_score_json(production_axis(categories))),
        R"({"score":null,"trend":null,"attempts":0,"weak_items":[)"
        R"({"label":"articles","count":7,"score":null},{"label":"tense","count":4,"score":null},)"
        R"({"label":"b","count":3,"score":null},{"label":"c","count":3,"score":null},)"
        R"({"label":"d","count":2,"score":null}],"trajectory":null})");
}

TEST(LearnerAxes, ProsodyTrajectoryUsesAttemptsWithDimensions) {
    std::vector<study::PronunciationAttempt> recent;
    for (int i = 0; i < 3; ++i) {
        // A dimension that is not a number is skipped, so "rhythm" neither breaks the attempt nor
        // changes the average of 60.
        auto a = pron("{}", R"({"melody":60,"rhythm":"fast"})");
        a.id = 10 - i;
        a.subtitle_id = 7;
        recent.push_back(a);
    }
    // Two attempts share subtitle 8, which would make it a second retried sentence if attempts
    // without dimensions were not filtered out before grouping.
    auto none = pron("{}");
    none.subtitle_id = 8;
    recent.push_back(none);
    recent.push_back(none);
    const auto axes = compute_learner_axes({}, recent, {}, {}, {});
    ASSERT_TRUE(axes.prosody);
    EXPECT_EQ(axes.prosody->score, 60.0f);
    ASSERT_TRUE(axes.prosody->trajectory);
    EXPECT_EQ(axes.prosody->trajectory->retry_items, 1u);  // subtitle 8 carries no dimension
    // The same attempts feed the pronunciation axis, but "{}" holds no phonemes and the scores are
    // unset, so that axis stays absent.
    EXPECT_FALSE(axes.pronunciation);
}

TEST(LearnerSignals, VocabularyAndDiversity) {
    EXPECT_EQ(*dump_compact(learner_signals_json({})), R"({"vocab":null,"diversity":null})");
    vocabulary::VocabStats stats;
    EXPECT_FALSE(vocab_signals(&stats));  // read, but no card
    // A null pointer stands for statistics that could not be had and gives the same absent signal
    // as an empty collection.
    EXPECT_FALSE(vocab_signals(nullptr));
    stats.total = 9;
    stats.mature_count = 2;
    stats.due_now = 3;
    stats.today_reviewed = 4;

    std::vector<double> five{10, 20, 30, 40, 50};
    // Five values give a mean of 150 / 5 = 30 but are too few for a trend.
    LearnerSignals s{vocab_signals(&stats), diversity_signals(five)};
    EXPECT_EQ(*dump_compact(learner_signals_json(s)),
              R"({"vocab":{"total":9,"mature":2,"due_now":3,"reviewed_today":4},)"
              R"("diversity":{"mtld":30.0,"trend":null,"days":5}})");

    // The values are newest first, like the attempts. The mean covers the newest 20, (10 × 40 + 10
    // × 10) / 20 = 25, where taking in the whole list would give 22. The trend is 40 - 10 = 30,
    // while the day count remains 25.
    std::vector<double> many(25, 10.0);
    for (int i = 0; i < 10; ++i) many[i] = 40.0;
    const auto d = diversity_signals(many);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->mtld, 25.0f);
    EXPECT_EQ(d->trend, 30.0f);
    EXPECT_EQ(d->days, 25u);
    EXPECT_FALSE(diversity_signals({}));

    // The sum of two of the largest doubles overflows to infinity, and a mean of that size would
    // not fit a float either. JSON has no such number, so the figure is written as null and the
    // day count survives.
    const std::vector<double> huge{std::numeric_limits<double>::max(),
                                   std::numeric_limits<double>::max()};
    EXPECT_EQ(*dump_compact(learner_signals_json({std::nullopt, diversity_signals(huge)})),
              R"({"vocab":null,"diversity":{"mtld":null,"trend":null,"days":2}})");
}

}  // namespace
}  // namespace vellumora::prosody

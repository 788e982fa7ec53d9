/*
 * Reads the vocabulary-card statistics and the learner's own MTLD values, turns each into an
 * optional signal and writes both as JSON. The report passes what it read to the two pure
 * functions, which decide whether there is enough data for a signal. The two reads do not depend
 * on each other, so losing one signal leaves the other intact.
 */
#include "prosody/learner_signals.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "language_metrics/store.hpp"
#include "vocabulary/card_lists.hpp"

namespace vellumora::prosody {
namespace {

constexpr std::int64_t kStatsWindowDays = 30;
constexpr std::int64_t kMtldValues = 50;

// Summed in 64 bits, then narrowed.
float mean64(std::span<const double> values) {
    // An empty span would give 0/0, a NaN, so callers pass at least one value.
    double sum = 0.0;
    for (double v : values) sum += v;
    return static_cast<float>(sum / static_cast<double>(values.size()));
}

}  // namespace

std::optional<VocabSignals> vocab_signals(const vocabulary::VocabStats* stats) {
    if (!stats || stats->total == 0) return std::nullopt;
    return VocabSignals{stats->total, stats->mature_count, stats->due_now, stats->today_reviewed};
}

std::optional<DiversitySignals> diversity_signals(std::span<const double> mtld) {
    if (mtld.empty()) return std::nullopt;
    DiversitySignals d;
    d.days = mtld.size();
    // The count is capped because first() past the end is undefined: 7 values average all 7, 50
    // average the newest 20.
    d.mtld = mean64(mtld.first(std::min<std::size_t>(mtld.size(), 20)));
    // Newest first, so a positive trend is a rise: ten values of 80 followed by ten of 70 give
    // +10.
    if (mtld.size() >= 20) d.trend = mean64(mtld.first(10)) - mean64(mtld.subspan(10, 10));
    return d;
}

LearnerSignals learner_signals_report(const db::DbPool& pool) {
    LearnerSignals out;
    auto stats = vocabulary::vocab_stats_queries(pool, kStatsWindowDays);
    out.vocab = vocab_signals(stats ? &*stats : nullptr);
    // Two layers are unwrapped: the lookup may fail, or succeed without finding a speaker.
    if (auto self = language_metrics::self_speaker_id(pool); self && *self) {
        if (auto values = language_metrics::recent_reliable_mtld(pool, **self, kMtldValues))
            out.diversity = diversity_signals(*values);
    }
    return out;
}

OrderedJson learner_signals_json(const LearnerSignals& signals) {
    OrderedJson j = OrderedJson::object();
    if (signals.vocab) {
        j["vocab"] = OrderedJson{{"total", signals.vocab->total},
                                 {"mature", signals.vocab->mature},
                                 {"due_now", signals.vocab->due_now},
                                 {"reviewed_today", signals.vocab->reviewed_today}};
    } else {
        j["vocab"] = nullptr;
    }
    if (signals.diversity) {
        OrderedJson d = OrderedJson::object();
        d["mtld"] = json_f32(signals.diversity->mtld);
        d["trend"] = signals.diversity->trend ? OrderedJson(json_f32(*signals.diversity->trend))
                                              : OrderedJson(nullptr);
        d["days"] = signals.diversity->days;
        j["diversity"] = std::move(d);
    } else {
        j["diversity"] = nullptr;
    }
    return j;
}

}  // namespace vellumora::prosody

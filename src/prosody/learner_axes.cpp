/*
 * Scores a learner on listening, pronunciation, prosody and production from stored attempts and
 * weak-point categories. learner_axes_report loads the lists, compute_learner_axes builds the axes
 * from them without touching the database, and learner_axes_json writes the result. The three
 * attempt-based axes share axis_from_values for score and trend, add their own weak items, and
 * then receive a trajectory, which needs the finished score. Recent lists must run from newest to
 * oldest and early lists from oldest to newest, since the calculations go by position and never
 * look at dates. An axis without usable data is nullopt and becomes null in the JSON.
 */
#include "prosody/learner_axes.hpp"

#include <algorithm>
#include <array>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "cloud/word_tally.hpp"
#include "study/practice.hpp"

namespace vellumora::prosody {
namespace {

// Used as the JSON keys to look up, and their order is the order of the scores returned by
// prosody_dimension_scores.
constexpr std::array<std::string_view, 4> kDimensions{"melody", "emphasis", "stress", "rhythm"};

// Common words that listening_axis keeps out of the weak items. The lookup is exact, so only these
// lower-case spellings match. The views point at string literals, which live as long as the
// program.
const std::unordered_set<std::string_view>& stop_words() {
    static const std::unordered_set<std::string_view> words{
        "a",     "an",     "the",  "this",  "that", "these", "those", "i",     "you",
        "he",    "she",    "it",   "we",    "they", "me",    "him",   "her",   "us",
        "them",  "my",     "your", "his",   "its",  "our",   "their", "mine",  "yours",
        "am",    "is",     "are",  "was",   "were", "be",    "been",  "being", "do",
        "does",  "did",    "have", "has",   "had",  "will",  "would", "can",   "could",
        "shall", "should", "may",  "might", "must", "of",    "to",    "in",    "on",
        "at",    "by",     "for",  "with",  "from", "as",    "and",   "or",    "but",
        "if",    "so",     "than", "then",  "not",  "no",    "nor",   "there", "here"};
    return words;
}

std::optional<Json> parse_loose(std::string_view text) {
    auto parsed = parse_strict(text);
    if (!parsed) return std::nullopt;
    return std::move(*parsed);
}

// Needs at least one value, as it divides by the size; axis_from_values checks the length before
// each call.
float mean_of(std::span<const float> values) {
    float sum = 0.0f;
    for (float v : values) sum += v;
    return sum / static_cast<float>(values.size());
}

OrderedJson opt_f32(const std::optional<float>& v) {
    return v ? OrderedJson(json_f32(*v)) : OrderedJson(nullptr);
}

// Limits the pronunciation and production axes; prosody_axis and listening_axis carry their own
// literal 5.
constexpr std::size_t kWeakItemsKept = 5;
constexpr std::uint64_t kWeakPhonemeOccurrences = 3;
constexpr float kWeakPhonemeBelow = 80.0f;
constexpr std::int64_t kWeakCategoryTotal = 2;
constexpr std::size_t kEarlyItems = 10;
// With fewer early items than this, axis_trajectory gives neither an initial score nor a growth.
constexpr std::size_t kEarlyItemsNeeded = 5;
constexpr std::size_t kRetrySubtitlesNeeded = 3;
constexpr std::int64_t kAttemptsPerList = 50;

// Prefers the overall score and falls back to accuracy; with neither, the attempt has no score and
// is left out of the averages.
std::optional<float> pronunciation_score(const study::PronunciationAttempt& a) {
    return a.pron_score ? a.pron_score : a.accuracy_score;
}

// Averages one attempt the same way as prosody_axis, so that a trajectory's initial score can be
// set against the axis score.
std::optional<float> prosody_score(const study::PronunciationAttempt& a) {
    const auto dims = prosody_dimension_scores(a);
    if (dims.empty()) return std::nullopt;
    float sum = 0.0f;
    for (const auto& [name, score] : dims) sum += static_cast<float>(score);
    return sum / static_cast<float>(dims.size());
}

std::vector<ScoredItem> dictation_items(std::span<const study::DictationAttempt> attempts) {
    std::vector<ScoredItem> out;
    for (const auto& a : attempts) out.push_back({a.id, a.subtitle_id, a.accuracy_score});
    return out;
}

// Drops attempts for which score_of finds nothing, so retries and early items are counted over
// scored attempts only.
template <class Score>
std::vector<ScoredItem> pronunciation_items(std::span<const study::PronunciationAttempt> attempts,
                                            Score score_of) {
    std::vector<ScoredItem> out;
    for (const auto& a : attempts) {
        if (auto s = score_of(a)) out.push_back({a.id, a.subtitle_id, *s});
    }
    return out;
}

// The pointer refers into j and is valid only as long as that document lives. A value that is no
// object gives null just like a missing key, so callers need one check for both.
const Json* member(const Json& j, std::string_view key) {
    if (!j.is_object()) return nullptr;
    auto it = j.find(key);
    return it == j.end() ? nullptr : &*it;
}

void add_phoneme(std::vector<std::pair<std::string, float>>& out, const Json* phoneme,
                 const Json* accuracy) {
    // The order of the tests matters: get_ref throws on a value that is not a string. A pair
    // lacking a label or a numeric accuracy is skipped whole, so it does not count as an
    // occurrence.
    if (!phoneme || !phoneme->is_string() || phoneme->get_ref<const std::string&>().empty()) return;
    if (!accuracy || !accuracy->is_number()) return;
    out.emplace_back(phoneme->get<std::string>(), accuracy->get<float>());
}

}  // namespace

// Expects the newest value first. The score is the mean of up to 20 newest values, while attempts
// counts all of them. The trend is the mean of the newest ten minus that of the ten before, and
// needs 20 values: ten of 90 followed by ten of 80 give score 85 and trend +10.
AxisScore axis_from_values(std::span<const float> values) {
    AxisScore out;
    out.attempts = values.size();
    if (!values.empty())
        out.score = mean_of(values.first(std::min<std::size_t>(values.size(), 20)));
    if (values.size() >= 20)
        out.trend = mean_of(values.first(10)) - mean_of(values.subspan(10, 10));
    return out;
}

std::vector<std::pair<std::string, double>> prosody_dimension_scores(
    const study::PronunciationAttempt& attempt) {
    std::vector<std::pair<std::string, double>> out;
    if (attempt.fidelity_json) {
        if (auto f = parse_loose(*attempt.fidelity_json); f && f->is_object()) {
            for (auto name : kDimensions) {
                auto it = f->find(name);
                if (it != f->end() && it->is_number()) out.emplace_back(name, it->get<double>());
            }
            // A single score found here is enough to ignore raw_json, so the two sources are never
            // mixed within one attempt.
            if (!out.empty()) return out;
        }
    }
    auto raw = parse_loose(attempt.raw_json);
    if (!raw || !raw->is_object()) return out;
    auto report = raw->find("report");
    if (report == raw->end() || !report->is_object()) return out;
    auto dims = report->find("dimensions");
    if (dims == report->end() || !dims->is_object()) return out;
    for (auto name : kDimensions) {
        auto d = dims->find(name);
        // A dimension without a numeric score is left out, not counted as 0, so it does not pull
        // the averages down.
        if (d == dims->end() || !d->is_object()) continue;
        auto score = d->find("score");
        if (score != d->end() && score->is_number()) out.emplace_back(name, score->get<double>());
    }
    return out;
}

std::optional<AxisScore> prosody_axis(std::span<const study::PronunciationAttempt> attempts) {
    std::unordered_map<std::string, std::pair<float, std::uint32_t>> table;
    std::vector<float> values;
    for (const auto& a : attempts) {
        const auto scores = prosody_dimension_scores(a);
        // Attempts without any dimension score add no value, so they are missing from the attempts
        // count as well.
        if (scores.empty()) continue;
        float sum = 0.0f;
        for (const auto& [name, score] : scores) {
            auto& entry = table[name];
            entry.first += static_cast<float>(score);
            entry.second += 1;
            sum += static_cast<float>(score);
        }
        // The mean covers the dimensions present: melody 80 and rhythm 60 alone give 70.
        values.push_back(sum / static_cast<float>(scores.size()));
    }
    if (values.empty()) return std::nullopt;
    auto out = axis_from_values(values);
    for (const auto& [name, entry] : table) {
        out.weak_items.push_back(
            {name, entry.second, entry.first / static_cast<float>(entry.second)});
    }
    std::sort(out.weak_items.begin(), out.weak_items.end(), [](const auto& a, const auto& b) {
        // Lowest score first. Each item here was given a score, so the dereference holds. The
        // label settles ties, because the hash map yields its entries in no fixed order.
        if (*a.score < *b.score) return true;
        if (*b.score < *a.score) return false;
        return a.label < b.label;
    });
    if (out.weak_items.size() > 5) out.weak_items.resize(5);
    return out;
}

std::optional<AxisScore> listening_axis(std::span<const study::DictationAttempt> attempts) {
    if (attempts.empty()) return std::nullopt;
    std::vector<float> values;
    cloud::DictationTally tally;
    for (const auto& a : attempts) {
        values.push_back(a.accuracy_score);
        // The tally runs over all attempts passed in, whereas the axis score uses at most the
        // newest 20.
        cloud::add_dictation_attempt(tally, a.word_diff_json);
    }
    auto out = axis_from_values(values);
    for (const auto& [word, counts] : tally) {
        const auto misses = counts.missing + counts.wrong;
        // One miss is not enough: missing once and wrong once makes 2 and lists the word. These
        // items carry a count but no score, so they are ranked by count.
        if (misses >= 2 && !stop_words().contains(word))
            out.weak_items.push_back({word, misses, {}});
    }
    std::sort(out.weak_items.begin(), out.weak_items.end(), [](const auto& a, const auto& b) {
        if (a.count != b.count) return a.count > b.count;
        return a.label < b.label;
    });
    if (out.weak_items.size() > 5) out.weak_items.resize(5);
    return out;
}

OrderedJson axis_score_json(const std::optional<AxisScore>& axis) {
    // An axis without data becomes null as a whole, not an object with empty members.
    if (!axis) return nullptr;
    OrderedJson j = OrderedJson::object();
    j["score"] = opt_f32(axis->score);
    j["trend"] = opt_f32(axis->trend);
    j["attempts"] = axis->attempts;
    OrderedJson items = OrderedJson::array();
    for (const auto& w : axis->weak_items) {
        OrderedJson wj = OrderedJson::object();
        wj["label"] = w.label;
        wj["count"] = w.count;
        wj["score"] = opt_f32(w.score);
        items.push_back(std::move(wj));
    }
    j["weak_items"] = std::move(items);
    if (axis->trajectory) {
        OrderedJson t = OrderedJson::object();
        t["initial_score"] = opt_f32(axis->trajectory->initial_score);
        t["growth"] = opt_f32(axis->trajectory->growth);
        t["retry_gain"] = opt_f32(axis->trajectory->retry_gain);
        t["retry_items"] = axis->trajectory->retry_items;
        j["trajectory"] = std::move(t);
    } else {
        j["trajectory"] = nullptr;
    }
    return j;
}

// Measures progress in two ways: retry_gain compares attempts at the same subtitle within recent,
// and growth compares the axis score with the learner's first items. Recent must be newest first
// and early oldest first.
std::optional<AxisTrajectory> axis_trajectory(std::span<const ScoredItem> recent,
                                              std::span<const ScoredItem> early,
                                              std::optional<float> score) {
    AxisTrajectory t;
    // Per subtitle: the newest item's score (met first) and the oldest one's (met last).
    std::unordered_map<std::int64_t, std::pair<float, float>> ends;
    std::unordered_map<std::int64_t, std::uint64_t> seen;
    for (const auto& item : recent) {
        // try_emplace stores only at the first meeting, which fixes the newest score; each later
        // meeting overwrites the second value, so the oldest remains. Scores 90, 70, 60 for one
        // subtitle end as (90, 60), a gain of 30.
        auto [it, fresh] = ends.try_emplace(item.subtitle_id, item.score, item.score);
        if (!fresh) it->second.second = item.score;
        ++seen[item.subtitle_id];
    }
    std::vector<float> gains;
    for (const auto& [subtitle, n] : seen) {
        if (n < 2) continue;
        // Both maps are filled in the same loop, so the entry exists and the lookup adds nothing.
        const auto& [newest, oldest] = ends[subtitle];
        gains.push_back(newest - oldest);
    }
    // Set even when there are too few subtitles for a gain, so the count can be shown without one.
    t.retry_items = gains.size();
    if (gains.size() >= kRetrySubtitlesNeeded) {
        // The median needs sorted values. Gains 5, 10, 30 give 10, and 5, 10, 20, 30 give 15, so
        // one extreme subtitle hardly moves the result.
        std::sort(gains.begin(), gains.end());
        const auto mid = gains.size() / 2;
        t.retry_gain = gains.size() % 2 == 1 ? gains[mid] : (gains[mid - 1] + gains[mid]) * 0.5f;
    }
    const auto first = early.first(std::min(early.size(), kEarlyItems));
    if (first.size() >= kEarlyItemsNeeded) {
        float sum = 0.0f;
        for (const auto& item : first) sum += item.score;
        t.initial_score = sum / static_cast<float>(first.size());
    }
    // Growth is given only when none of the first items is also in recent; otherwise the same
    // attempt would stand on both sides. With 55 scored attempts and lists of 50, recent reaches
    // back to the 6th, which is among the first ten, so there is no growth; with 60 it reaches
    // back to the 11th, and there is.
    if (score && t.initial_score) {
        std::unordered_set<std::int64_t> recent_ids;
        for (const auto& item : recent) recent_ids.insert(item.id);
        const bool overlap = std::any_of(first.begin(), first.end(), [&](const ScoredItem& item) {
            return recent_ids.contains(item.id);
        });
        if (!overlap) t.growth = *score - *t.initial_score;
    }
    // Growth needs no test of its own, since it exists only with an initial score. One retried
    // subtitle is enough to return a trajectory.
    if (!t.initial_score && t.retry_items == 0) return std::nullopt;
    return t;
}

// Reads phoneme accuracies from either of two layouts of an attempt's raw record. Text that does
// not parse, or has neither layout, gives an empty list.
std::vector<std::pair<std::string, float>> phoneme_results(std::string_view raw_json) {
    std::vector<std::pair<std::string, float>> out;
    auto raw = parse_loose(raw_json);
    if (!raw || !raw->is_object()) return out;
    if (const auto* breakdown = member(*raw, "phoneme_breakdown");
        breakdown && breakdown->is_array()) {
        for (const auto& word : *breakdown) {
            const auto* phonemes = member(word, "phonemes");
            if (!phonemes || !phonemes->is_array()) continue;
            for (const auto& p : *phonemes)
                add_phoneme(out, member(p, "expected_ipa"), member(p, "accuracy"));
        }
        // An array under "phoneme_breakdown" settles the layout even when it yields nothing;
        // "NBest" is then not tried.
        return out;
    }
    const auto* nbest = member(*raw, "NBest");
    if (!nbest || !nbest->is_array() || nbest->empty()) return out;
    // Only the first candidate is read, so the phonemes of alternative recognitions are not
    // counted as well.
    const auto* words = member(nbest->front(), "Words");
    if (!words || !words->is_array()) return out;
    for (const auto& word : *words) {
        const auto* phonemes = member(word, "Phonemes");
        if (!phonemes || !phonemes->is_array()) continue;
        for (const auto& p : *phonemes) {
            const Json* accuracy = nullptr;
            // The nested score is preferred, and the one directly on the phoneme is used only when
            // the nested one is absent.
            if (const auto* pa = member(p, "PronunciationAssessment"))
                accuracy = member(*pa, "AccuracyScore");
            if (!accuracy) accuracy = member(p, "AccuracyScore");
            add_phoneme(out, member(p, "Phoneme"), accuracy);
        }
    }
    return out;
}

std::optional<AxisScore> pronunciation_axis(std::span<const study::PronunciationAttempt> attempts) {
    std::vector<float> values;
    std::unordered_map<std::string, std::pair<float, std::uint64_t>> table;
    for (const auto& a : attempts) {
        if (auto s = pronunciation_score(a)) values.push_back(*s);
        // Runs for attempts without an overall score too, so their phonemes still count towards
        // the weak items.
        for (auto& [phoneme, accuracy] : phoneme_results(a.raw_json)) {
            auto& entry = table[phoneme];
            entry.first += accuracy;
            entry.second += 1;
        }
    }
    auto out = axis_from_values(values);
    for (const auto& [phoneme, entry] : table) {
        const float average = entry.first / static_cast<float>(entry.second);
        // Both conditions must hold: 70, 75 and 85 average about 76.7 over three occurrences and
        // are listed, while two occurrences at 40 are not.
        if (entry.second >= kWeakPhonemeOccurrences && average < kWeakPhonemeBelow)
            out.weak_items.push_back({phoneme, entry.second, average});
    }
    // Weak phonemes alone keep the axis alive; it then has 0 attempts and no score.
    if (values.empty() && out.weak_items.empty()) return std::nullopt;
    std::sort(out.weak_items.begin(), out.weak_items.end(), [](const auto& a, const auto& b) {
        if (*a.score < *b.score) return true;
        if (*b.score < *a.score) return false;
        return a.label < b.label;
    });
    if (out.weak_items.size() > kWeakItemsKept) out.weak_items.resize(kWeakItemsKept);
    return out;
}

// Takes the first five categories that qualify in the order given and sorts nothing, so the
// caller's order decides which are kept. The axis has weak items only; score and trend stay empty.
std::optional<AxisScore> production_axis(std::span<const memory::WeakpointCategory> categories) {
    AxisScore out;
    for (const auto& c : categories) {
        if (out.weak_items.size() == kWeakItemsKept) break;
        // Tested before the cast below, so a negative total cannot turn into a huge unsigned
        // count.
        if (c.total < kWeakCategoryTotal || c.category == "other") continue;
        out.weak_items.push_back({c.category, static_cast<std::uint64_t>(c.total), {}});
    }
    if (out.weak_items.empty()) return std::nullopt;
    return out;
}

LearnerAxes compute_learner_axes(std::span<const study::DictationAttempt> recent_dictation,
                                 std::span<const study::PronunciationAttempt> recent_pronunciation,
                                 std::span<const memory::WeakpointCategory> categories,
                                 std::span<const study::DictationAttempt> early_dictation,
                                 std::span<const study::PronunciationAttempt> early_pronunciation) {
    LearnerAxes axes;
    axes.listening = listening_axis(recent_dictation);
    if (axes.listening) {
        axes.listening->trajectory =
            axis_trajectory(dictation_items(recent_dictation), dictation_items(early_dictation),
                            axes.listening->score);
    }
    axes.pronunciation = pronunciation_axis(recent_pronunciation);
    if (axes.pronunciation) {
        axes.pronunciation->trajectory =
            axis_trajectory(pronunciation_items(recent_pronunciation, pronunciation_score),
                            pronunciation_items(early_pronunciation, pronunciation_score),
                            axes.pronunciation->score);
    }
    // Uses the same attempts as pronunciation but scores them by their dimensions, so either axis
    // can exist without the other.
    axes.prosody = prosody_axis(recent_pronunciation);
    if (axes.prosody) {
        axes.prosody->trajectory = axis_trajectory(
            pronunciation_items(recent_pronunciation, prosody_score),
            pronunciation_items(early_pronunciation, prosody_score), axes.prosody->score);
    }
    axes.production = production_axis(categories);
    return axes;
}

Result<LearnerAxes> learner_axes_report(const db::DbPool& pool) {
    auto recent_dictation = TRY(study::dictation_attempts_recent(pool, kAttemptsPerList));
    auto recent_pronunciation = TRY(study::pronunciation_attempts_recent(pool, kAttemptsPerList));
    auto categories = TRY(memory::weak_points_global(pool));
    // The early lists serve only the trajectories, so a failed query counts as an empty list:
    // initial score and growth are missing, while retry gains remain. A failure in one of the
    // three queries above ends the report with its error.
    auto early_dictation = study::dictation_attempts_oldest(pool, kAttemptsPerList)
                               .value_or(std::vector<study::DictationAttempt>{});
    auto early_pronunciation = study::pronunciation_attempts_oldest(pool, kAttemptsPerList)
                                   .value_or(std::vector<study::PronunciationAttempt>{});
    return compute_learner_axes(recent_dictation, recent_pronunciation, categories, early_dictation,
                                early_pronunciation);
}

// The four keys are written in any case, with null for an axis that has no data.
OrderedJson learner_axes_json(const LearnerAxes& axes) {
    OrderedJson j = OrderedJson::object();
    j["listening"] = axis_score_json(axes.listening);
    j["pronunciation"] = axis_score_json(axes.pronunciation);
    j["prosody"] = axis_score_json(axes.prosody);
    j["production"] = axis_score_json(axes.production);
    return j;
}

}  // namespace vellumora::prosody

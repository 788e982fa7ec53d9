#include "prosody/learner_axes.hpp"

#include <algorithm>
#include <array>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "cloud/word_tally.hpp"

namespace vellumora::prosody {
namespace {

constexpr std::array<std::string_view, 4> kDimensions{"melody", "emphasis", "stress", "rhythm"};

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

float mean_of(std::span<const float> values) {
    float sum = 0.0f;
    for (float v : values) sum += v;
    return sum / static_cast<float>(values.size());
}

OrderedJson opt_f32(const std::optional<float>& v) {
    return v ? OrderedJson(json_f32(*v)) : OrderedJson(nullptr);
}

}  // namespace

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
        if (scores.empty()) continue;
        float sum = 0.0f;
        for (const auto& [name, score] : scores) {
            auto& entry = table[name];
            entry.first += static_cast<float>(score);
            entry.second += 1;
            sum += static_cast<float>(score);
        }
        values.push_back(sum / static_cast<float>(scores.size()));
    }
    if (values.empty()) return std::nullopt;
    auto out = axis_from_values(values);
    for (const auto& [name, entry] : table) {
        out.weak_items.push_back(
            {name, entry.second, entry.first / static_cast<float>(entry.second)});
    }
    std::sort(out.weak_items.begin(), out.weak_items.end(), [](const auto& a, const auto& b) {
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
        cloud::add_dictation_attempt(tally, a.word_diff_json);
    }
    auto out = axis_from_values(values);
    for (const auto& [word, counts] : tally) {
        const auto misses = counts.missing + counts.wrong;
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

}  // namespace vellumora::prosody

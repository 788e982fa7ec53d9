#include "language_metrics/metrics.hpp"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "core/unicode.hpp"
#include "language_metrics/metrics_mattr.hpp"

namespace vellumora::language_metrics {
namespace {

// The share of the last, unfinished segment divides by this constant (1 - 0.72, written out).
constexpr double kMtldRemainder = 0.28;

// One pass of MTLD over `ids` in the given direction. `seen` holds, per type, the number of the
// segment that last met it, so a new segment starts empty without clearing anything.
double mtld_pass(const std::vector<std::uint32_t>& ids, std::size_t types, bool backward) {
    const std::size_t n = ids.size();
    std::vector<std::uint32_t> seen(types, 0);
    std::uint32_t segment = 1;
    std::size_t length = 0, distinct = 0;
    double factors = 0.0;
    double ratio = 1.0;
    for (std::size_t k = 0; k < n; ++k) {
        const std::uint32_t id = ids[backward ? n - 1 - k : k];
        ++length;
        if (seen[id] != segment) {
            seen[id] = segment;
            ++distinct;
        }
        ratio = static_cast<double>(distinct) / static_cast<double>(length);
        if (ratio <= kMtldThreshold) {
            factors += 1.0;
            ++segment;
            length = 0;
            distinct = 0;
        }
    }
    if (length > 0) {
        factors += std::clamp((1.0 - ratio) / kMtldRemainder, 0.0, 1.0);
    }
    if (factors == 0.0) return static_cast<double>(n);
    return static_cast<double>(n) / factors;
}

std::mt19937_64& thread_random() {
    thread_local std::mt19937_64 random = [] {
        std::random_device device;
        std::seed_seq seed{device(), device(), device(), device()};
        return std::mt19937_64(seed);
    }();
    return random;
}

}  // namespace

std::optional<double> mtld(const TokenIds& tokens) {
    if (tokens.ids.size() < kReliableTokens) return std::nullopt;
    return (mtld_pass(tokens.ids, tokens.types, false) +
            mtld_pass(tokens.ids, tokens.types, true)) *
           0.5;
}

std::optional<double> vocd_d(const TokenIds& tokens, std::mt19937_64& random) {
    const std::size_t n = tokens.ids.size();
    if (n < kReliableTokens) return std::nullopt;
    std::uint64_t distinct_sum = 0;
    // A partial Fisher-Yates shuffle of the positions 0..n-1 that records only the places it
    // changed (at most two per draw), so a trial costs the same for any length of text.
    std::array<std::pair<std::size_t, std::size_t>, 2 * kVocdSampleSize> moved{};
    // The trial that last drew each type: a sample's distinct types are counted as they are
    // drawn, with nothing to clear between trials.
    std::vector<std::uint32_t> drawn_in(tokens.types, 0);
    for (std::size_t trial = 0; trial < kVocdTrials; ++trial) {
        const auto stamp = static_cast<std::uint32_t>(trial + 1);
        std::size_t moved_count = 0;
        const auto at = [&](std::size_t i) {
            for (std::size_t k = 0; k < moved_count; ++k) {
                if (moved[k].first == i) return moved[k].second;
            }
            return i;
        };
        const auto put = [&](std::size_t i, std::size_t value) {
            for (std::size_t k = 0; k < moved_count; ++k) {
                if (moved[k].first == i) {
                    moved[k].second = value;
                    return;
                }
            }
            moved[moved_count++] = {i, value};
        };
        for (std::size_t j = 0; j < kVocdSampleSize; ++j) {
            const std::size_t r = std::uniform_int_distribution<std::size_t>(j, n - 1)(random);
            const std::size_t picked = at(r);
            put(r, at(j));
            put(j, picked);
            std::uint32_t& last = drawn_in[tokens.ids[picked]];
            if (last != stamp) {
                last = stamp;
                ++distinct_sum;
            }
        }
    }
    return static_cast<double>(distinct_sum) / static_cast<double>(kVocdSampleSize * kVocdTrials);
}

std::optional<double> avg_sentence_length(std::string_view text, std::uint64_t token_count) {
    if (token_count == 0) return std::nullopt;
    std::uint64_t sentences = 0;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t cut = text.find_first_of(".!?", start);
        const std::size_t end = cut == std::string_view::npos ? text.size() : cut;
        if (has_alphabetic(text.substr(start, end - start))) ++sentences;
        if (cut == std::string_view::npos) break;
        start = cut + 1;
    }
    if (sentences == 0) return std::nullopt;
    return static_cast<double>(token_count) / static_cast<double>(sentences);
}

LexicalMetrics compute_metrics(std::string_view text) {
    return compute_metrics(text, thread_random());
}

LexicalMetrics compute_metrics(std::string_view text, std::mt19937_64& random) {
    LexicalMetrics m;
    const auto words = tokenize(text);
    const auto ids = intern_tokens(words);
    m.tokens = words.size();
    m.types = ids.types;
    if (m.tokens == 0) return m;
    m.ttr = static_cast<double>(m.types) / static_cast<double>(m.tokens);
    m.mattr = mattr(ids);
    m.mtld = mtld(ids);
    m.vocd_d = vocd_d(ids, random);
    std::uint64_t characters = 0;
    for (const auto& w : words) characters += count_code_points(w);
    m.avg_word_length = static_cast<double>(characters) / static_cast<double>(m.tokens);
    m.avg_sentence_length = avg_sentence_length(text, m.tokens);
    m.is_reliable = m.tokens >= kReliableTokens;
    return m;
}

}  // namespace vellumora::language_metrics

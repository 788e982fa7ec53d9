#pragma once
// The lexical measures of one text: token and type counts, the type-token ratio, the moving
// average ratio (metrics_mattr), MTLD, a random-sample type-token ratio stored as `vocd_d`, the
// mean word and sentence lengths and whether the text is long enough to trust. Pure functions of
// their inputs (the sample ratio also of its generator), safe from any thread; the only state is
// the compiled bracket pattern of the tokenizer and one generator per thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <random>
#include <string_view>

#include "language_metrics/metrics_tokenize.hpp"

namespace vellumora::language_metrics {

inline constexpr std::size_t kReliableTokens = 100;
inline constexpr double kMtldThreshold = 0.72;
inline constexpr std::size_t kVocdSampleSize = 42;
inline constexpr std::size_t kVocdTrials = 100;

struct LexicalMetrics {
    std::uint64_t tokens = 0;
    std::uint64_t types = 0;
    double ttr = 0.0;                           // types / tokens; 0 without tokens
    std::optional<double> mattr;                // from 50 tokens
    std::optional<double> mtld;                 // from 100 tokens
    std::optional<double> vocd_d;               // from 100 tokens
    std::optional<double> avg_word_length;      // characters per token
    std::optional<double> avg_sentence_length;  // tokens per sentence
    bool is_reliable = false;                   // tokens >= 100
};

// Never fails: an empty or wordless text gives 0 counts, a ratio of 0 and no optional measure.
// The sample ratio draws from this thread's generator, seeded from the system's entropy source.
[[nodiscard]] LexicalMetrics compute_metrics(std::string_view text);
// The same with the sample ratio drawn from `random` (tests give a seeded one).
[[nodiscard]] LexicalMetrics compute_metrics(std::string_view text, std::mt19937_64& random);

// MTLD with the threshold 0.72: the mean of a forward and a backward pass, each the token count
// over the number of segments whose ratio fell to the threshold (plus the remainder's share).
// None below 100 tokens.
[[nodiscard]] std::optional<double> mtld(const TokenIds& tokens);
// The mean type-token ratio of 100 samples of 42 distinct positions each. None below 100
// tokens. The work does not grow with the text.
[[nodiscard]] std::optional<double> vocd_d(const TokenIds& tokens, std::mt19937_64& random);
// `token_count` over the number of sentences of `text`: the pieces between ".", "!" and "?" (the
// last piece included) that hold a letter. None without tokens or without a sentence.
[[nodiscard]] std::optional<double> avg_sentence_length(std::string_view text,
                                                        std::uint64_t token_count);

}  // namespace vellumora::language_metrics

// The tokenizer's ASCII path and the sample ratio's counting give exactly what the first
// implementation gave: it is kept here (the bracket pattern, ICU's word boundaries over the whole
// text, a sort per sample) and both are run over a varied corpus: mixed scripts, combining marks
// after spaces, punctuation of every kind, CR LF, tabs, brackets, and random ASCII.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <string>
#include <vector>

#include "core/text.hpp"
#include "core/unicode.hpp"
#include "language_metrics/metrics.hpp"
#include "language_metrics/metrics_mattr.hpp"
#include "language_metrics/metrics_tokenize.hpp"

// Holds slow reference versions of the tokenizer and the sample ratio in namespace first, and
// requires the current ones to match them exactly. Random texts from corpus_text and ascii_text go
// through both tokenizers; the tokens are then interned and both ratios are computed from equally
// seeded generators. A change to the number or order of random draws therefore fails the
// comparison even if the statistics stay sound. The macro must come before the PCRE2 header, which
// uses it to select the 8-bit functions.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

namespace vellumora::language_metrics {
namespace {

namespace first {

// Replaces each bracketed run of word characters and spaces with one space, so "a[b c]d" becomes
// "a d" and the neighbours do not fuse into one word. A run with other characters, such as
// "[laughs!]", is kept.
std::string blank_brackets(std::string_view text) {
    static constexpr std::string_view kPattern = "\\[[\\w\\s]+\\]|\\([\\w\\s]+\\)";
    int error = 0;
    PCRE2_SIZE offset = 0;
    // With PCRE2_UCP, \w and \s follow Unicode properties; without it, accented or non-Latin text
    // in brackets would not be blanked.
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(kPattern.data()), kPattern.size(),
                                     PCRE2_UTF | PCRE2_UCP, &error, &offset, nullptr);
    pcre2_match_data* md = pcre2_match_data_create_from_pattern(code, nullptr);
    std::string out;
    PCRE2_SIZE copied = 0;
    while (copied < text.size()) {
        // The UTF check is skipped, so the text must already be valid UTF-8; tokenize() repairs it
        // first. A match spans at least three characters, so the offset moves forward each time
        // and the loop ends.
        const int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(),
                                   copied, PCRE2_NO_UTF_CHECK, md, nullptr);
        if (rc < 0) break;
        const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
        out.append(text.substr(copied, ov[0] - copied));
        out += ' ';
        copied = ov[1];
    }
    out.append(text.substr(copied));
    pcre2_match_data_free(md);
    pcre2_code_free(code);
    return out;
}

std::vector<std::string> tokenize(std::string_view text) {
    const std::string repaired = to_valid_utf8(text);
    const std::string cleared = blank_brackets(repaired);
    std::vector<std::string> out;
    WordBreaks pieces(cleared);
    while (auto piece = pieces.next()) {
        // Two filters are needed: this one drops spaces and punctuation before the lower-casing,
        // and the later one drops pieces without a letter. "2024" passes here and is removed
        // there.
        if (!has_alphabetic_or_numeric(*piece)) continue;
        std::string word = to_lower_unicode(*piece);
        if (has_alphabetic(word)) out.push_back(std::move(word));
    }
    return out;
}

// Gives the mean share of distinct tokens over random samples drawn without replacement. Each
// trial is a partial Fisher-Yates shuffle that records only the displaced positions, so the token
// list is neither copied nor changed. Texts below kReliableTokens return early and draw nothing
// from the generator.
std::optional<double> vocd_d(const TokenIds& tokens, std::mt19937_64& random) {
    const std::size_t n = tokens.ids.size();
    if (n < kReliableTokens) return std::nullopt;
    std::uint64_t distinct_sum = 0;
    // Each draw stores at most two positions, so twice the sample size is enough.
    std::array<std::pair<std::size_t, std::size_t>, 2 * kVocdSampleSize> moved{};
    std::array<std::uint32_t, kVocdSampleSize> sample{};
    for (std::size_t trial = 0; trial < kVocdTrials; ++trial) {
        std::size_t moved_count = 0;
        const auto at = [&](std::size_t i) {
            for (std::size_t k = 0; k < moved_count; ++k) {
                if (moved[k].first == i) return moved[k].second;
            }
            return i;
        };
        // An existing entry is overwritten, which leaves one entry per position and lets at() stop
        // at its first hit.
        const auto put = [&](std::size_t i, std::size_t value) {
            for (std::size_t k = 0; k < moved_count; ++k) {
                if (moved[k].first == i) {
                    moved[k].second = value;
                    return;
                }
            }
            moved[moved_count++] = {i, value};
        };
        // Step j swaps position j with a random one from j to n - 1. If j = 0 draws r = 7, it
        // picks 7 and leaves 0 at position 7; if j = 1 draws 7 again, it picks 0, so no token
        // position is taken twice.
        for (std::size_t j = 0; j < kVocdSampleSize; ++j) {
            const std::size_t r = std::uniform_int_distribution<std::size_t>(j, n - 1)(random);
            const std::size_t picked = at(r);
            put(r, at(j));
            put(j, picked);
            sample[j] = tokens.ids[picked];
        }
        // std::unique removes only neighbouring duplicates, so the sample has to be sorted first.
        std::sort(sample.begin(), sample.end());
        distinct_sum +=
            static_cast<std::uint64_t>(std::unique(sample.begin(), sample.end()) - sample.begin());
    }
    return static_cast<double>(distinct_sum) / static_cast<double>(kVocdSampleSize * kVocdTrials);
}

}  // namespace first

// Words and marks of many kinds, glued by separators that include none at all, so that pieces
// meet in every order (a letter before a digit, a mark after a space, a quote inside a word).
std::string corpus_text(std::mt19937& rng) {
    // Some literals are split because a hex escape takes in every hex digit after it: "\xAD"
    // followed directly by "ab" would be read as one oversized escape.
    static const std::vector<std::string> pieces = {
        "Hello",
        "world",
        "The",
        "don't",
        "it's",
        "e.g.",
        "U.S.A",
        "3.14",
        "1,000",
        "2024",
        "a_b",
        "_x",
        "x:y",
        "a@b.com",
        "http://x.org/a?b=c&d",
        "well-known",
        "rock'n'roll",
        "O'Neil",
        "5'9",
        "1;2",
        "a.5",
        "5.a",
        "..",
        "''",
        "--",
        "[Music]",
        "(laughs)",
        "[laughs!]",
        "(",
        "]",
        "[a b]",
        "caf\xC3\xA9",
        "e\xCC\x81t\xC3\xA9",  // é, e + U+0301
        "\xCC\x81x",
        "\xE0\xA4\xBE"
        "ab",  // marks alone
        "don\xE2\x80\x99t",
        "\xE2\x80\x9Cquoted\xE2\x80\x9D",
        "\xE2\x80\xA6",                                      // ’ “ ” …
        "\xCE\xA3\xCE\x9F\xCE\xA6\xCE\x9F\xCE\xA3",          // ΣΟΦΟΣ
        "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82",  // Привет
        "\xE4\xBD\xA0\xE5\xA5\xBD\xE4\xB8\x96\xE7\x95\x8C",  // 你好世界
        "\xE0\xB8\xAA\xE0\xB8\xA7\xE0\xB8\xB1\xE0\xB8\xAA\xE0\xB8\x94\xE0\xB8\xB5",  // สวัสดี
        "\xD7\xA6\xD7\x94\"\xD7\x9C",
        "\xD7\xA9'",                                                                 // Hebrew
        "\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7",                                  // Arabic
        "\xE0\xA4\xB9\xE0\xA4\xBF\xE0\xA4\xA8\xE0\xA5\x8D\xE0\xA4\xA6\xE0\xA5\x80",  // हिन्दी
        "\xE3\x82\xAB\xE3\x82\xBF\xE3\x82\xAB\xE3\x83\x8A",                          // カタカナ
        "\xEF\xBC\x91\xEF\xBC\x92",                                                  // １２
        "\xF0\x9F\x98\x80",
        "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9",  // 😀 👨‍👩
        "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7",              // 🇫🇷
        "co\xC2\xAD"
        "op",
        "\xC2\xAD"
        "ab",
        "a\xE2\x80\x8B"
        "b",
        "\xC2\xA0",
        "\xE3\x80\x80",
        "\xC3\x9F",
        "\xC4\xB0stanbul",
        "\xEF\xAC\x81"
        "le",  // ß İ ﬁ
        "\xFF",
        "\xC3",  // bad bytes
    };
    // The plain space is listed three times to make it likelier, 3 picks in 15.
    static const std::vector<std::string> separators = {
        " ", " ", " ", "  ", "", "\t", "\r\n", "\n", "\r", ", ", ". ", "? ", "-", "'", ":"};
    std::uniform_int_distribution<std::size_t> piece(0, pieces.size() - 1),
        separator(0, separators.size() - 1), length(0, 30);
    std::string text;
    for (std::size_t k = length(rng); k > 0; --k) {
        text += pieces[piece(rng)];
        text += separators[separator(rng)];
    }
    return text;
}

// Any ASCII character, control characters included, with spaces common enough to cut it.
std::string ascii_text(std::mt19937& rng) {
    // Zero is left out, so no text contains a NUL. A quarter of the picks are spaces, a quarter
    // lower-case letters, and the other half any character from 1 to 127.
    std::uniform_int_distribution<int> byte(1, 127), length(0, 40), kind(0, 3);
    std::string text;
    for (int k = length(rng); k > 0; --k) {
        switch (kind(rng)) {
            case 0:
                text += ' ';
                break;
            case 1:
                text += static_cast<char>('a' + byte(rng) % 26);
                break;
            default:
                text += static_cast<char>(byte(rng));
        }
    }
    return text;
}

TEST(TokenizeSameResults, AsTheFirstTokenizerOnAVariedCorpus) {
    std::mt19937 rng(2024);
    for (int n = 0; n < 6000; ++n) {
        const std::string text = n % 3 == 0 ? ascii_text(rng) : corpus_text(rng);
        ASSERT_EQ(tokenize(text), first::tokenize(text)) << text;
    }
    // Every ASCII character between two letters and between two digits, and each alone.
    for (int c = 1; c < 128; ++c) {
        const char ch = static_cast<char>(c);
        // A letter before a digit and a doubled character are tried too. The failure message
        // prints the code c, as the character itself may be unprintable.
        for (const std::string& text :
             {std::string("ab") + ch + "cd", std::string("12") + ch + "34",
              std::string("a") + ch + "1", std::string(1, ch) + "x y",
              std::string("x ") + ch + ch + " y"}) {
            ASSERT_EQ(tokenize(text), first::tokenize(text)) << c;
        }
    }
}

TEST(MetricsSameResults, SampleRatioAndMeasuresAsBefore) {
    std::mt19937 rng(7);
    for (int n = 0; n < 200; ++n) {
        std::string text;
        for (int k = 0; k < 12; ++k) text += corpus_text(rng) + " ";
        const auto ids = intern_tokens(first::tokenize(text));
        // Drawing advances a generator, so each side gets its own, started from the same seed.
        std::mt19937_64 a(n), b(n);
        const auto now = vocd_d(ids, a);
        const auto before = first::vocd_d(ids, b);
        ASSERT_EQ(now.has_value(), before.has_value()) << text;
        if (now) {
            EXPECT_EQ(*now, *before) << text;
        }

        // The whole record, field for field, against the first tokenizer's tokens.
        std::mt19937_64 c(n), d(n);
        const LexicalMetrics m = compute_metrics(text, c);
        const auto words = first::tokenize(text);
        EXPECT_EQ(m.tokens, words.size());
        EXPECT_EQ(m.types, ids.types);
        EXPECT_EQ(m.mattr, mattr(ids));
        EXPECT_EQ(m.mtld, mtld(ids));
        EXPECT_EQ(m.vocd_d, first::vocd_d(ids, d));
        EXPECT_EQ(m.avg_sentence_length, avg_sentence_length(text, words.size()));
    }
}

}  // namespace
}  // namespace vellumora::language_metrics

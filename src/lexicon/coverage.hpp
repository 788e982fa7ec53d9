#pragma once
// Coverage of a media item's vocabulary at the learner's level: every distinct lemma of its
// tokens is known, unknown or excluded by the learner's marks, the dictionary and the level
// setting "vocab_level", and the token counts are summed by level band. Tokens are made by the
// local pipeline on first use. Safe from any thread.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "lexicon/dictionary.hpp"
#include "lexicon/overrides.hpp"
#include "vocabulary/command_records.hpp"

namespace vellumora::db {
class DbPool;
}

namespace vellumora::lexicon {

inline constexpr std::string_view kLevelSetting = "vocab_level";

// The level lower-cased when it is a1 ... c2, else none.
[[nodiscard]] std::optional<std::string> normalize_level(std::string_view text);

// Builds the item's tokens with the local pipeline, under nlp_gate(), when it has none; an item
// without tokens must be English ("vocab-language-unsupported: {lang}").
[[nodiscard]] Result<void> ensure_lemma_tokens(Dictionary& dictionary, const db::DbPool& pool,
                                               std::int64_t video_id);

enum class LemmaKind { Informal, Filler, Level, Unlisted };
struct LemmaClass {
    LemmaKind kind = LemmaKind::Unlisted;
    std::string level;  // for Level
};
[[nodiscard]] LemmaClass classify_lemma(const Lexicon& lex, const std::string& lemma,
                                        bool is_phrase, std::int64_t capitalized,
                                        std::int64_t count);
[[nodiscard]] std::optional<std::string> easiest_level(const std::vector<DictEntry>& entries);
[[nodiscard]] std::optional<std::string> phrase_level(const Lexicon& lex, std::string_view phrase);

enum class WordStatus : std::uint8_t { Known = 0, Unknown = 1, Excluded = 2 };
struct WordRecord {
    std::string lemma;
    std::string pos;
    std::optional<std::string> level;
    std::int64_t count = 0;
    WordStatus status = WordStatus::Unknown;
};
// The mark of (lemma, pos), else of (lemma, "").
[[nodiscard]] std::optional<vocabulary::WordState> word_mark_for(
    const std::map<WordKey, vocabulary::WordState>& marks, const std::string& lemma,
    const std::string& pos);
[[nodiscard]] std::pair<WordStatus, std::optional<std::string>> word_status(
    const LemmaClass& cls, std::optional<vocabulary::WordState> mark, int learner_rank);
[[nodiscard]] vocabulary::CoverageReport build_coverage_report(
    const std::vector<WordRecord>& words, const std::optional<std::string>& level);

// The whole report of `vocab_coverage`.
[[nodiscard]] Result<vocabulary::CoverageReport> video_coverage(Dictionary& dictionary,
                                                                const db::DbPool& pool,
                                                                std::int64_t video_id);

}  // namespace vellumora::lexicon

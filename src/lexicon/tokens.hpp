#pragma once
// The word tokens of a media item (`lemma_tokens`): replacing them as a whole, their count and
// source, the per-lemma counts of the coverage report, the vocabulary list of an item and the
// words that already have cards. Each operation checks one pooled connection out for its run.
// Errors are the database's texts (or the checkout's). Safe from any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "vocabulary/command_records.hpp"

namespace vellumora::db {
class Connection;
class DbPool;
}  // namespace vellumora::db

namespace vellumora::lexicon {

struct LemmaToken {
    std::optional<std::int64_t> subtitle_id;
    std::string lemma;
    std::optional<std::string> pos;
    std::string surface;
    std::int64_t start_ms = 0;
    bool is_phrase = false;
    std::optional<std::string> kind;
    std::string source;
};

struct LemmaCount {
    std::string lemma;  // lower-cased (ASCII letters only)
    std::string pos;    // "" for NULL
    std::int64_t count = 0;
    bool is_phrase = false;
    std::int64_t capitalized = 0;  // tokens whose surface begins with A-Z
};

// All or nothing: the item's old tokens stay when any statement fails.
[[nodiscard]] Result<void> replace_lemma_tokens(const db::DbPool& pool, std::int64_t video_id,
                                                const std::vector<LemmaToken>& tokens);
// Deletes the item's tokens on the caller's connection, inside its transaction if any: they are
// derived from the cues, and the next analysis rebuilds them from the changed ones.
[[nodiscard]] Result<void> drop_lemma_tokens(db::Connection& conn, std::int64_t video_id);
[[nodiscard]] Result<std::int64_t> lemma_token_count(const db::DbPool& pool, std::int64_t video_id);
// The source of one token; none without tokens or with a NULL source.
[[nodiscard]] Result<std::optional<std::string>> lemma_token_source(const db::DbPool& pool,
                                                                    std::int64_t video_id);
// One row per (ASCII-lower-cased lemma, pos or ""), in no defined order.
[[nodiscard]] Result<std::vector<LemmaCount>> lemma_counts_for_video(const db::DbPool& pool,
                                                                     std::int64_t video_id);
// The item's words: from its tokens grouped by (lemma, pos) when it has any, else from its word
// timings, else from its cue texts, grouped by the word's letters lower-cased; by count, most
// first.
[[nodiscard]] Result<std::vector<vocabulary::VocabularyWord>> video_vocabulary_rows(
    const db::DbPool& pool, std::int64_t video_id);
// The item's own target words lower-cased, then the lemmas of analysed cards of any item in the
// item's study language; each once.
[[nodiscard]] Result<std::vector<std::string>> carded_words(const db::DbPool& pool,
                                                            std::int64_t media_id);

}  // namespace vellumora::lexicon

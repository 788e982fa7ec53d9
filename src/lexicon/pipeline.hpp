#pragma once
// The local lexical pipeline: a media item's cues become word tokens (source "local") by the
// English lemmatiser and the Lexicon's phrases, without any outside service. Every local run in
// the process is serialised by one lock, `nlp_gate()`. Also the text splitters the pipeline
// shares with other callers.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/result.hpp"
#include "lexicon/dictionary.hpp"

namespace vellumora::db {
class DbPool;
}

namespace vellumora::lexicon {

inline constexpr std::string_view kNlpGatePoisoned = "nlp gate poisoned";

// A mutex with a poisoned flag: a holder that leaves by an exception poisons it, and every
// later run answers "nlp gate poisoned" without running. An error result does not poison it.
class NlpGate {
  public:
    [[nodiscard]] Result<void> run(const std::function<Result<void>()>& body);
    [[nodiscard]] bool poisoned() const;

  private:
    mutable std::mutex lock;
    bool broken = false;  // guarded by lock
};
// The one gate of the process.
[[nodiscard]] NlpGate& nlp_gate();

// Pieces of the cue at white space, each cut at both ends to letters, "'" and "-"; pieces
// without a letter are dropped. Case kept.
[[nodiscard]] std::vector<std::string> split_cue_words(std::string_view text);

// A word of split_cue_words, and whether only white space parts it from the word before it
// (nothing cut from either side, no piece without a letter between); false for the first word.
struct CueWord {
    std::string text;
    bool follows_directly = false;
};
[[nodiscard]] std::vector<CueWord> cue_words(std::string_view text);
// The lemmatiser's (lemma, part of speech) of each word of one cue, each read with the words
// that directly precede and follow it (lemmatize_english_after).
[[nodiscard]] std::vector<std::pair<std::string, std::string>> lemmatize_cue(
    const std::vector<CueWord>& words, const KnownWords& known);

struct PhraseMatch {
    std::string text;
    std::string pos;
    std::string cefr;
    std::size_t first = 0;
    std::size_t count = 0;
};
// Non-overlapping matches, left to right; `phrases` sorted by token count, most first, so the
// longest phrase wins at each position. "sb", "sth", "swh", "sb/sth", "sth/sb" match any lemma
// that holds a letter.
[[nodiscard]] std::vector<PhraseMatch> match_phrases(const std::vector<LexiconPhrase>& phrases,
                                                     const std::vector<std::string>& lemmas);

// The phrases of one run by their first token, so that each position is tried only against the
// phrases that can start there (the dictionary holds tens of thousands of them); which phrase
// wins is still decided by the order of `phrases`. Refers to `phrases`, which must outlive it
// unchanged.
struct PhraseIndex {
    const std::vector<LexiconPhrase>* phrases = nullptr;
    std::unordered_map<std::string, std::vector<std::uint32_t>> by_first;  // positions, rising
    std::vector<std::uint32_t> placeholder_first;  // phrases starting with "sb", "sth", ...
};
[[nodiscard]] PhraseIndex index_phrases(const std::vector<LexiconPhrase>& phrases);
// match_phrases over the indexed phrases, with the same result.
[[nodiscard]] std::vector<PhraseMatch> match_phrases(const PhraseIndex& index,
                                                     const std::vector<std::string>& lemmas);

// A cue's start in milliseconds: truncated toward zero, NaN 0, clamped to 64 bits.
[[nodiscard]] std::int64_t seconds_to_ms(double seconds);

// Runs the pipeline over the item's cues and replaces its tokens; the number stored. The caller
// holds nlp_gate().
[[nodiscard]] Result<std::int64_t> local_lemma_tokens(Dictionary& dictionary,
                                                      const db::DbPool& pool,
                                                      std::int64_t video_id);
// The same under nlp_gate().
[[nodiscard]] Result<std::int64_t> local_lemma_tokens_locked(Dictionary& dictionary,
                                                             const db::DbPool& pool,
                                                             std::int64_t video_id);

// A sentence's lower-case words: split at everything but letters and "'", apostrophes cut at
// both ends, empty pieces dropped.
[[nodiscard]] std::vector<std::string> sentence_word_tokens(std::string_view sentence);
// One piece of a selected text cleaned to a word ("“Don’t!”" gives "Don't"); none when empty.
[[nodiscard]] std::optional<std::string> clean_selection_word(std::string_view piece);

}  // namespace vellumora::lexicon

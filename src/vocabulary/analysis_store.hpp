#pragma once
// The life of a card's analysis in the analysis columns of vocab_cards: the worker's queue and
// its guarded result, retry and reject, the look-ups of an entry's analysed cards, and the
// confirmation that stores an analysis or folds the card into the entry it repeats.
//
// A card's language is its `lang` when that is a content-language code, else the study language
// of its media item. Every operation checks its own pooled connections out and never holds one
// while it calls another that does. Safe from any thread.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/result.hpp"
#include "vocabulary/analysis_records.hpp"
#include "vocabulary/cards.hpp"
#include "vocabulary/vocab_card.hpp"

namespace vellumora::db {
class DbPool;
}

namespace vellumora::vocabulary {

inline constexpr const char* kNoSuchEntry = "no-such-entry";
inline constexpr const char* kNotFoldable = "not-foldable";
inline constexpr const char* kEntryExists = "entry-exists: ";

// The card's texts when its analysis was asked for.
struct AnalysisSnapshot {
    std::string target_word;
    std::string surface_form;
    std::string sentence;
};

enum class AnalysisStoreOutcome { Stored, Stale, CardGone };

struct AnalysedHomograph {
    std::string card_id;
    std::int64_t homograph = 0;
    std::optional<std::string> lexical_features;
};

struct WordCardMatch {
    std::string card_id;
    std::string target_word;
};

struct DecideNew {};
struct DecideSeparate {};
struct DecideAttach {
    std::string target;
};
using AnalysisDecision = std::variant<DecideNew, DecideSeparate, DecideAttach>;

struct FoldResult {
    std::string card_id;
    bool folded = false;
};
void write_json(JsonWriter& w, const FoldResult& r);

// The oldest pending card that reads (created_at, then card id); a card that does not read is
// marked failed with "unreadable card: ..." and passed over.
[[nodiscard]] Result<std::optional<VocabCard>> next_pending_analysis(const db::DbPool& pool);

// Writes the proposal (an Analysis) or the failure text only while the card is pending and holds
// the snapshot's texts.
[[nodiscard]] Result<AnalysisStoreOutcome> store_analysis_result(
    const db::DbPool& pool, std::string_view card_id, const AnalysisSnapshot& snapshot,
    const std::variant<Analysis, std::string>& outcome);

// Retry: every card not pending goes back to pending. Reject: proposed and failed cards go back
// to confirmed (analysed before) or none. One transaction; the number of cards changed.
[[nodiscard]] Result<std::uint64_t> reset_card_analyses(const db::DbPool& pool,
                                                        const std::vector<std::string>& card_ids,
                                                        bool reject);

// Why the pending cards wait: every pending card gets `reason` as its error text and stays
// pending (no reason clears it). One transaction; the ids of the cards whose text changed.
[[nodiscard]] Result<std::vector<std::string>> mark_pending_analyses(
    const db::DbPool& pool, const std::optional<std::string>& reason);

// The failed cards whose stored error text `matches` go back to pending as a retry does. One
// transaction; their ids, oldest first.
[[nodiscard]] Result<std::vector<std::string>> requeue_failed_analyses(
    const db::DbPool& pool, const std::function<bool(std::string_view)>& matches);

// The analysed cards of the lemma and part of speech in `lang`, other than `excluded`.
[[nodiscard]] Result<std::vector<AnalysedHomograph>> analysed_homographs(const db::DbPool& pool,
                                                                         std::string_view lang,
                                                                         std::string_view lemma,
                                                                         std::string_view upos,
                                                                         std::string_view excluded);

// The oldest card in `lang` whose target word, or lower-cased lemma, equals one of the words
// (trimmed and lower-cased; blank words are dropped); earlier words win.
[[nodiscard]] Result<std::optional<WordCardMatch>> cards_matching_word(
    const db::DbPool& pool, std::string_view lang, const std::vector<std::string>& words);

// Stores a confirmed analysis (New, Separate) or folds the card into the entry (Attach). Whether
// the card is untouched is checked again inside the folding transaction, so a card rated
// meanwhile is never deleted.
[[nodiscard]] Result<FoldResult> confirm_card_analysis(
    const db::DbPool& pool, std::string_view card_id, const Analysis& analysis,
    std::string_view lang, const AnalysisDecision& decision, std::string_view source);

// The compact, byte-sorted JSON array of the ids (repeats kept): the key of a merge dismissal.
[[nodiscard]] std::string card_ids_json(std::vector<std::string> ids);

}  // namespace vellumora::vocabulary

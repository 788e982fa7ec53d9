#pragma once
// Duplicate cards of one dictionary entry (same language, lemma and part of speech among the
// analysed cards): the groups offered for merging, the dismissals that hide a group, and the
// merge that folds a group into one surviving card in one transaction.
//
// Every operation checks its own pooled connections out. Safe from any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"

namespace vellumora {
class JsonWriter;
}
namespace vellumora::db {
class DbPool;
}

namespace vellumora::vocabulary {

inline constexpr const char* kNotTheSameEntry = "not-the-same-entry";

struct MergeGroupCard {
    std::string card_id;
    std::string target_word;
    std::string surface_form;
    std::string sentence;
    std::int64_t reviews = 0;
    std::optional<std::int64_t> last_review_ms;
    std::int64_t created_at = 0;
    std::optional<std::string> deck_id;
    std::optional<std::string> deck_name;
    std::vector<std::string> tags;
    std::optional<std::string> user_note;
    std::optional<std::string> card_type_id;
    bool suspended = false;
    bool has_media = false;
    bool has_audio = false;
    std::optional<std::string> ipa_us;
    std::optional<std::string> ipa_uk;
    std::int64_t forms = 0;
    std::optional<std::string> media_file;
    std::optional<std::string> grammar;
};
void write_json(JsonWriter& w, const MergeGroupCard& c);

struct MergeGroup {
    std::string lang;
    std::string lemma;
    std::string upos;
    std::string citation;
    std::vector<MergeGroupCard> cards;
    std::string suggested_survivor;
};
void write_json(JsonWriter& w, const MergeGroup& g);

// Which card each property of the survivor comes from; none (or a card outside the merge) keeps
// the survivor's own.
struct MergeChoices {
    std::optional<std::string> deck_from;
    std::optional<std::string> card_type_from;
    std::optional<std::string> suspended_from;
    std::optional<std::string> ipa_from;
    std::optional<std::string> media_from;
    std::optional<std::string> grammar_from;
};
// An object (unknown keys skipped) or an array of exactly six strings or nulls.
[[nodiscard]] Result<MergeChoices> read_merge_choices(const Json& value);

struct MergeResult {
    std::string survivor;
    std::uint64_t merged = 0;
};
void write_json(JsonWriter& w, const MergeResult& r);

// The groups of at least two analysed cards not dismissed as they stand, by language, lemma and
// part of speech, each with the card the merge view proposes to keep.
[[nodiscard]] Result<std::vector<MergeGroup>> merge_candidates(const db::DbPool& pool);

// Records that the learner keeps this set of cards apart.
[[nodiscard]] Result<void> dismiss_merge(const db::DbPool& pool, std::string_view lang,
                                         std::string_view lemma, std::string_view upos,
                                         const std::vector<std::string>& card_ids);

[[nodiscard]] Result<std::optional<MergeGroupCard>> get_merge_group_card(const db::DbPool& pool,
                                                                         std::string_view card_id);

// Folds `others` into `survivor`. The survivor and repeats among the others are left out first,
// so the survivor is never merged into itself or deleted; `merged` counts the distinct others.
[[nodiscard]] Result<MergeResult> merge_vocab_cards(const db::DbPool& pool,
                                                    std::string_view survivor,
                                                    const std::vector<std::string>& others,
                                                    const MergeChoices& choices);

}  // namespace vellumora::vocabulary

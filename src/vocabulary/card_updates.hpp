#pragma once
// Every change to cards that already exist: the text of a card, its schedule after a rating, its
// cached answer, grammar, IPA, audio, generated sentence, media, deck and tags, the batch changes
// of many cards, the three tag operations across cards, and deletion.
//
// Unless said otherwise an operation addressed to a card id that does not exist changes nothing
// and succeeds. Each operation checks one pooled connection out for its whole run; errors are
// SQLite's texts (or the checkout's). Transactions take the write lock at their start ("BEGIN
// IMMEDIATE"), so a read inside one is never overtaken by another writer. Safe from any thread.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace vellumora::db {
class Connection;
class DbPool;
}  // namespace vellumora::db

namespace vellumora::vocabulary {

class AnalysisWake;

struct VocabCard;

inline constexpr const char* kDuplicateCardWord = "A card for this word already exists.";

// The pronunciation accents: exactly "us" or "uk". Anything else fails with "unknown accent: {}".
enum class Accent { Us, Uk };
[[nodiscard]] Result<Accent> parse_accent(std::string_view text);
[[nodiscard]] std::string_view accent_name(Accent a);

// The state a rating writes.
struct CardSchedule {
    std::optional<float> stability;
    std::optional<float> difficulty;
    std::uint32_t interval_days = 0;
    std::optional<std::int64_t> last_review_ms;
    std::string learning_state;
    std::uint32_t current_step_index = 0;
    std::int64_t due_at_ms = 0;
};

[[nodiscard]] Result<void> update_card_schedule(const db::DbPool& pool, std::string_view card_id,
                                                const CardSchedule& s);
// What a rating writes, worked out from the card as it stands when the rating's transaction
// holds the write lock.
struct RatedCard {
    CardSchedule schedule;
    std::int64_t rated_at = 0;
};
using RateCard = std::function<Result<RatedCard>(const VocabCard& card)>;
// A rating as one unit, in one IMMEDIATE transaction: the card read (kNoRows when it is missing),
// `rate` asked for what it becomes, that schedule written, the review row (the state before the
// rating, its day the local date of `rated_at`) and the lucky-bonus draw. Ratings of one card
// from several connections or processes therefore apply one after the other, none lost. Any
// failure, `rate`'s included, writes nothing. Returns what was written.
[[nodiscard]] Result<RatedCard> record_rating(const db::DbPool& pool, std::string_view card_id,
                                              std::string_view rating, const RateCard& rate);

// A card's new word, surface form, span, sentence and note (none: NULL). Fails with
// "Query returned no rows" for a missing card and with kDuplicateCardWord when another card of
// the same media item and cue has the word (nothing changes then). Always clears the cached
// answer, the generated sentence and target and the sentence audio; when the word or the
// sentence changed it reopens the analysis (pending, proposal and error cleared). Then re-syncs
// the primary occurrence (its error is returned; the card stays changed) and gives `wake`, the
// analysis worker's signal.
[[nodiscard]] Result<void> update_card_text(
    const db::DbPool& pool, std::string_view card_id, const std::string& target_word,
    const std::string& surface_form, const std::string& sentence, std::int64_t target_start,
    std::int64_t target_end, const std::optional<std::string>& user_note, AnalysisWake& wake);

[[nodiscard]] Result<void> set_cached_answer(const db::DbPool& pool, std::string_view card_id,
                                             std::string_view answer);
[[nodiscard]] Result<void> set_card_grammar(const db::DbPool& pool, std::string_view card_id,
                                            const std::optional<std::string>& grammar);
[[nodiscard]] Result<void> set_card_audio_path(const db::DbPool& pool, std::string_view card_id,
                                               std::string_view audio_path,
                                               std::int64_t generated_at);
// Deck and tags (a JSON array of strings prepared by the caller, stored as given) in one statement.
[[nodiscard]] Result<void> set_card_organization(const db::DbPool& pool, std::string_view card_id,
                                                 const std::optional<std::string>& deck_id,
                                                 std::string_view tags);
// A new generated sentence: its target, audio and time written, the cached answer cleared.
[[nodiscard]] Result<void> store_generated_sentence(const db::DbPool& pool,
                                                    std::string_view card_id,
                                                    std::string_view sentence,
                                                    const std::optional<std::string>& target,
                                                    const std::optional<std::string>& audio_path,
                                                    std::int64_t audio_generated_at);
// The card and, through their cascades, its occurrences, queue entry, translation and image row;
// its review logs stay.
[[nodiscard]] Result<void> delete_vocab_card(const db::DbPool& pool, std::string_view card_id);

// Per accent: the IPA, the audio file name, and the stored audio file name (none for a missing
// card or a NULL column). The accent is checked before a connection is taken.
[[nodiscard]] Result<void> set_card_ipa(const db::DbPool& pool, std::string_view card_id,
                                        std::string_view accent,
                                        const std::optional<std::string>& ipa);
[[nodiscard]] Result<void> set_card_accent_audio(const db::DbPool& pool, std::string_view card_id,
                                                 std::string_view accent,
                                                 const std::optional<std::string>& file);
[[nodiscard]] Result<std::optional<std::string>> get_card_accent_audio(const db::DbPool& pool,
                                                                       std::string_view card_id,
                                                                       std::string_view accent);

// In one transaction: the card's picture or clip (both none: cleared), and the card's generated-
// image rows whose file is not the new one are deleted.
[[nodiscard]] Result<void> set_card_media(const db::DbPool& pool, std::string_view card_id,
                                          const std::optional<std::string>& media_file,
                                          const std::optional<std::string>& media_kind);

// Batch changes, each in one transaction over the ids in order (an empty list writes nothing).
[[nodiscard]] Result<void> set_cards_deck(const db::DbPool& pool,
                                          const std::vector<std::string>& card_ids,
                                          const std::optional<std::string>& deck_id);
// Suspending gives every card the same time; resuming clears it.
[[nodiscard]] Result<void> set_cards_suspended(const db::DbPool& pool,
                                               const std::vector<std::string>& card_ids,
                                               bool suspended);
// A type id must be one of the card types ("unknown card type: {}" before anything is written);
// "classic" and none store NULL.
[[nodiscard]] Result<void> set_cards_type(const db::DbPool& pool,
                                          const std::vector<std::string>& card_ids,
                                          const std::optional<std::string>& card_type_id);
// A language must be a content-language code ("unknown-language: {}"); none stores no language.
// A card changes unless the learner already set this language on it; a card whose language
// changes loses its cached answer, proposal and analysis error and a proposed, failed or
// confirmed analysis becomes pending. lang_source becomes "user". Gives `wake` after the commit.
// The number of cards changed.
[[nodiscard]] Result<std::uint64_t> set_cards_lang(const db::DbPool& pool,
                                                   const std::vector<std::string>& card_ids,
                                                   const std::optional<std::string>& lang,
                                                   AnalysisWake& wake);

// Tags: each changed card is read and written in a transaction of its own, so a change another
// writer made to that card meanwhile is never lost; the count is of cards written. Tags compare
// byte for byte; a stored value that is not a JSON array of strings counts as no tags.
//
// Removes every entry equal to `tag` (not trimmed) from every card that has it.
[[nodiscard]] Result<std::uint64_t> delete_tag_everywhere(const db::DbPool& pool,
                                                          std::string_view tag);
// Puts `new_tag` in place of `old_tag` on every card that has it, keeping the first of equal
// entries (so b, a, c, c renamed a to b gives b, c). Neither is trimmed.
[[nodiscard]] Result<std::uint64_t> rename_tag_everywhere(const db::DbPool& pool,
                                                          std::string_view old_tag,
                                                          std::string_view new_tag);
// Adds the trimmed tag at the end (cards that have it stay alone) or removes every copy of it.
// No ids or a blank tag: 0 without a connection. An id given twice is handled twice.
[[nodiscard]] Result<std::uint64_t> set_cards_tag(const db::DbPool& pool,
                                                  const std::vector<std::string>& card_ids,
                                                  std::string_view tag, bool add);

// Stores a generated example sentence (its marked target and its audio, clearing the cached
// answer) only while the card still has the word, the sentence and the generated sentence the
// generation started from: one statement, so an edit can never slip in between check and write.
// A card that changed meanwhile is left as it is.
[[nodiscard]] Result<void> store_generated_sentence_if_unchanged(
    const db::DbPool& pool, std::string_view card_id, std::string_view word,
    std::string_view sentence, const std::optional<std::string>& prior_generated,
    std::string_view generated, const std::optional<std::string>& target,
    const std::optional<std::string>& audio_path);

// Moves every card of library item `video_id` to `detached_video_id`, on the caller's connection
// and inside its transaction (a deleted item's cards outlive it).
[[nodiscard]] Result<void> detach_item_cards(db::Connection& conn, std::int64_t video_id,
                                             std::int64_t detached_video_id);

// Gives a card a new target word on the caller's connection and inside its transaction: the
// cached answer, the IPA and the grammar are cleared, and a proposed or failed analysis is
// reopened (pending, proposal and error cleared).
[[nodiscard]] Result<void> rename_card_word(db::Connection& conn, std::string_view card_id,
                                            std::string_view word);

}  // namespace vellumora::vocabulary

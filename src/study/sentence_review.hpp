#pragma once
// Sentence-card review: making a card from one subtitle line, the cards due now within the
// daily limits, rating a card and previewing the four ratings. Every new card, mined ones too,
// is built by new_sentence_card.
//
// Each operation checks its own connections out of the pool; safe from any thread.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "srs/scheduler.hpp"
#include "study/records.hpp"
#include "study/sentence_srs.hpp"

namespace vellumora::db {
class DbPool;
}

namespace vellumora::study {

// "sc_" followed by 16 hexadecimal digits of the time in nanoseconds since 1970 and 4 of a
// process-wide counter (its low 16 bits), all lower case. Safe from any thread.
[[nodiscard]] std::string new_card_id();

// Seconds to milliseconds, truncated toward zero; NaN gives 0, values beyond 64 bits saturate.
[[nodiscard]] std::int64_t secs_to_ms(double seconds);

// A new card, not yet stored: learning state New, no memory model, created now.
[[nodiscard]] SentenceCardRow new_sentence_card(
    std::optional<std::int64_t> video_id, std::int64_t subtitle_id, std::string text,
    std::int64_t start_ms, std::int64_t end_ms, std::string source, std::optional<float> last_score,
    std::string status, std::optional<std::string> segments_json, std::string card_kind);

// The answer of adding a card for a subtitle that already has one.
inline constexpr const char* kCardExists = "exists";

// Makes the subtitle's card (source "manual", kind "shadowing", its trimmed text and span) and
// answers its id, or kCardExists when the subtitle already has a ready card that is not a drill
// card. The check and the insert run in one immediate transaction, so two calls for one line
// make one card. A blank line fails with "subtitle is empty"; a missing one with the store's
// text.
[[nodiscard]] Result<std::string> add_sentence_card(const db::DbPool& pool,
                                                    std::int64_t subtitle_id);

// The due cards to study now, in queue order: every due learning card (those whose learning step
// is still running left out), then the reviews and new cards today's limits allow, placed by the
// limits' new-card order.
[[nodiscard]] Result<std::vector<SentenceCardRow>> due_cards_within_limits(
    const db::DbPool& pool, const std::optional<std::string>& deck_id, bool default_only);

// The memory state of a stored card.
[[nodiscard]] srs::SrsCardState srs_state_of(const SentenceCardRow& row);

// Rates the card at study_now_ms(): reads it, schedules it, writes the new state and a review
// log (with the state from before the rating and the local day) and draws the lucky bonus, all
// in one "BEGIN IMMEDIATE" transaction. Any failure (a missing card, "Unknown rating: {text}", a
// refused write) answers its error and writes nothing.
[[nodiscard]] Result<srs::SrsState> rate_sentence_card(const db::DbPool& pool,
                                                       std::string_view card_id,
                                                       std::string_view rating);

// The four due offsets of the card's ratings, Again to Easy.
[[nodiscard]] Result<std::array<std::int64_t, 4>> preview_card_intervals(const db::DbPool& pool,
                                                                         std::string_view card_id);

}  // namespace vellumora::study

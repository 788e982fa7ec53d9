/*
 * Makes cards from subtitle lines, picks the cards to study now and applies ratings to them. The
 * SQL lives in the sentence_cards functions and the memory arithmetic in srs; the code here
 * carries a row from one to the other and back. Operations that write open a transaction before
 * the read they decide on, hand the same connection to each helper and commit last, so an early
 * return through TRY leaves nothing committed.
 */
#include "study/sentence_review.hpp"

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "core/text.hpp"
#include "db/pool.hpp"
#include "db/sqlite.hpp"
#include "media/records.hpp"
#include "srs/clock.hpp"
#include "srs/daily_allowance.hpp"
#include "srs/queue_counts.hpp"
#include "srs/study_limits.hpp"
#include "subtitles/subtitles.hpp"

namespace vellumora::study {
namespace {

std::atomic<std::uint32_t> card_counter{0};

// Holds larger counts at 4294967295; a plain cast would turn 4294967296 into 0.
std::uint32_t clamp_u32(std::size_t n) {
    return n > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                         : static_cast<std::uint32_t>(n);
}

}  // namespace

std::string new_card_id() {
    using namespace std::chrono;
    const auto ns = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
    const std::uint64_t stamp = ns < 0 ? 0 : static_cast<std::uint64_t>(ns);
    // The counter tells apart ids made at the same clock reading. The mask keeps it to four
    // hexadecimal digits, so 65535 is followed by 0. Relaxed order is enough, since no other data
    // is published through the counter.
    const std::uint32_t n = card_counter.fetch_add(1, std::memory_order_relaxed) & 0xFFFF;
    return fmt::format("sc_{:016x}{:04x}", stamp, n);
}

std::int64_t secs_to_ms(double seconds) {
    const double ms = seconds * 1000.0;
    // NaN fails both range tests below, so it must be caught first. Casting it, or a value out of
    // range, to an integer is undefined.
    if (std::isnan(ms)) return 0;
    // As a double this bound is 2^63, one more than the largest 64-bit integer, hence >= and not
    // >. In range the cast drops the fraction: 1.2345 seconds give 1234.
    if (ms >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
    if (ms <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(ms);
}

// Fields not set here, such as the stability and the due time, keep the defaults of
// SentenceCardRow.
SentenceCardRow new_sentence_card(std::optional<std::int64_t> video_id, std::int64_t subtitle_id,
                                  std::string text, std::int64_t start_ms, std::int64_t end_ms,
                                  std::string source, std::optional<float> last_score,
                                  std::string status, std::optional<std::string> segments_json,
                                  std::string card_kind) {
    SentenceCardRow r;
    r.card_id = new_card_id();
    r.video_id = video_id;
    r.subtitle_id = subtitle_id;
    r.text = std::move(text);
    r.start_ms = start_ms;
    r.end_ms = end_ms;
    r.source = std::move(source);
    r.last_score = last_score;
    r.learning_state = "New";
    r.created_at = srs::study_now_ms();
    r.status = std::move(status);
    r.segments_json = std::move(segments_json);
    r.card_kind = std::move(card_kind);
    return r;
}

Result<std::string> add_sentence_card(const db::DbPool& pool, std::int64_t subtitle_id) {
    // The line is read first, on its own connection, so that no connection is held while the
    // pool is asked for another; whether it exists is judged only after the card check.
    auto cue = subtitles::get_cue(pool, subtitle_id);
    auto conn = TRY(db::db_conn(pool));
    auto tx = TRY(db::Transaction::begin(*conn));
    if (TRY(count_cards_for_subtitle(*conn, subtitle_id))) return std::string(kCardExists);
    // A card can outlast its subtitle: the answer is then still kCardExists, not the read error.
    if (!cue) return std::unexpected(std::move(cue).error());
    std::string text = trim_unicode(cue->text);
    if (text.empty()) return fail("subtitle is empty");
    auto card = new_sentence_card(cue->video_id, subtitle_id, std::move(text),
                                  secs_to_ms(cue->start_time), secs_to_ms(cue->end_time), "manual",
                                  std::nullopt, "ready", std::nullopt, "shadowing");
    TRY(insert_sentence_card(*conn, card));
    TRY(tx.commit());
    return card.card_id;
}

Result<std::vector<SentenceCardRow>> due_cards_within_limits(
    const db::DbPool& pool, const std::optional<std::string>& deck_id, bool default_only) {
    auto rows = TRY(sentence_cards_due_in_deck(pool, deck_id, default_only));
    const std::int64_t now = srs::study_now_ms();
    std::vector<SentenceCardRow> learning, fresh, reviews;
    for (auto& row : rows) {
        const bool in_steps =
            row.learning_state == "Learning" || row.learning_state == "Relearning";
        if (in_steps) {
            // A step that ends exactly now counts as over, and a learning card without a due time
            // is kept.
            if (row.due_at_ms && *row.due_at_ms > now) continue;
            learning.push_back(std::move(row));
        } else if (row.learning_state == "New") {
            fresh.push_back(std::move(row));
        } else {
            // Any state name other than the three tested above lands among the reviews.
            reviews.push_back(std::move(row));
        }
    }
    const auto today =
        TRY(srs::count_reviews_today(pool, srs::DeckScope::from_args(deck_id, default_only)));
    const srs::StudyLimits limits = srs::load_study_limits(pool);
    // The allowance weighs what was already studied today against what is waiting, with the counts
    // taken from the same deck scope as the rows.
    const srs::Allowance a = srs::daily_allowance(
        limits, today.new_cards, today.review, clamp_u32(fresh.size()), clamp_u32(reviews.size()));
    std::vector<SentenceCardRow> out = std::move(learning);
    for (const auto& slot : srs::place_new_cards(limits.new_order, a.reviews, a.new_cards)) {
        // A slot's index points into either the new cards or the reviews, so it must lie within
        // that list. The move empties the source row, so no index may come up twice for one list.
        out.push_back(std::move(slot.is_new ? fresh[slot.index] : reviews[slot.index]));
    }
    return out;
}

// Rating and preview both start from this conversion, so the offsets shown and the schedule
// applied rest on the same fields.
srs::SrsCardState srs_state_of(const SentenceCardRow& row) {
    srs::SrsCardState s;
    s.learning_state = srs::learning_state_from_name(row.learning_state);
    s.current_step_index = row.current_step_index;
    s.stability = row.stability;
    s.difficulty = row.difficulty;
    s.interval_days = row.interval_days;
    s.last_review_ms = row.last_review_ms;
    s.due_at_ms = row.due_at_ms;
    return s;
}

Result<srs::SrsState> rate_sentence_card(const db::DbPool& pool, std::string_view card_id,
                                         std::string_view rating) {
    auto conn = TRY(db::db_conn(pool));
    auto tx = TRY(db::Transaction::begin(*conn));
    // Read on the transaction's own connection, so the state scheduled from is the state
    // overwritten. Of two ratings made at once, the second starts from the result of the first.
    const SentenceCardRow row = TRY(sentence_card_get(*conn, card_id));
    const std::int64_t now = srs::study_now_ms();
    const srs::SrsCardState next = TRY(srs::schedule_review_at(srs_state_of(row), rating, now));
    SentenceCardSrsUpdate update;
    update.stability = next.stability;
    update.difficulty = next.difficulty;
    update.interval_days = next.interval_days;
    update.last_review_ms = next.last_review_ms;
    update.learning_state = std::string(srs::learning_state_name(next.learning_state));
    update.current_step_index = next.current_step_index;
    // A schedule without a due time makes the card due at once, and the caller is told the same
    // time that is stored.
    update.due_at_ms = next.due_at_ms.value_or(now);
    TRY(update_sentence_card_srs(*conn, card_id, update));
    TRY(insert_sentence_review_log(*conn, card_id, rating, row.learning_state, now));
    TRY(tx.commit());
    return srs::SrsState{update.learning_state, update.current_step_index, update.due_at_ms};
}

Result<std::array<std::int64_t, 4>> preview_card_intervals(const db::DbPool& pool,
                                                           std::string_view card_id) {
    const SentenceCardRow row = TRY(sentence_card_get(pool, card_id));
    return srs::preview_intervals_at(srs_state_of(row), srs::study_now_ms());
}

}  // namespace vellumora::study

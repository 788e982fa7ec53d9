/*
 * Loads vocabulary cards from the database and makes ids for new ones. The shared select text and
 * the row reader form a pair tied together by column position: the select fixes the order, and the
 * reader fetches each column by its index. The single-card lookup appends its own condition to
 * that select, steps once and hands the row to the reader; the pool overload merely borrows a
 * connection for it. Id generation touches no table.
 */
#include "vocabulary/vocab_card.hpp"

#include <algorithm>
#include <chrono>

#include <fmt/format.h>

#include "db/pool.hpp"
#include "db/sqlite.hpp"

namespace vellumora::vocabulary {

// The order here is a contract with `read_vocab_card_row`, which reads by index: a column added or
// moved in the middle shifts every later index there. The LEFT JOIN keeps cards whose video row is
// gone. NULLIF turns an empty title into NULL so that COALESCE moves on: title '' with
// source_title 'Trip' gives 'Trip', and with both missing the result is ''.
const std::string_view kVocabCardSelect =
    "SELECT vc.card_id, vc.media_id, COALESCE(NULLIF(v.title, ''), vc.source_title, ''), "
    "vc.subtitle_id, vc.sentence, vc.target_word, vc.surface_form, vc.target_start, "
    "vc.target_end, vc.start_ms, vc.end_ms, vc.stability, vc.difficulty, vc.interval_days, "
    "vc.last_review_ms, vc.learning_state, vc.current_step_index, vc.due_at_ms, "
    "vc.cached_answer, vc.user_note, vc.created_at, vc.generated_sentence, vc.audio_path, "
    "vc.audio_generated_at, vc.source_title, vc.media_file, vc.media_kind, vc.ipa_us, "
    "vc.ipa_uk, vc.audio_us_file, vc.audio_uk_file, vc.grammar, vc.card_type_id, vc.lang, "
    "vc.lang_source, vc.analysis_state, vc.lemma, vc.upos, vc.lexical_features, "
    "vc.proposed_analysis, vc.analysis_error, vc.generated_target FROM vocab_cards vc LEFT JOIN "
    "videos v ON v.id = vc.media_id";

// Expects a statement already stepped onto a row; it does not step by itself, so a caller can use
// it in a loop over many rows.
Result<VocabCard> read_vocab_card_row(const db::Statement& st) {
    VocabCard c;
    c.card_id = TRY(st.get_checked_utf8<std::string>(0));
    c.media_id = TRY(st.get_checked<std::int64_t>(1));
    // Read as plain text, not optional, because the COALESCE in the select ends in '' and cannot
    // yield NULL.
    c.media_title = TRY(st.get_checked_utf8<std::string>(2));
    c.subtitle_id = TRY(st.get_checked<std::int64_t>(3));
    c.sentence = TRY(st.get_checked_utf8<std::string>(4));
    c.target_word = TRY(st.get_checked_utf8<std::string>(5));
    c.surface_form = TRY(st.get_checked_utf8<std::string>(6));
    c.target_start = TRY(st.get_checked<std::int64_t>(7));
    c.target_end = TRY(st.get_checked<std::int64_t>(8));
    c.start_ms = TRY(st.get_checked<std::int64_t>(9));
    c.end_ms = TRY(st.get_checked<std::int64_t>(10));
    c.stability = TRY(st.get_checked<std::optional<float>>(11));
    c.difficulty = TRY(st.get_checked<std::optional<float>>(12));
    c.interval_days = static_cast<std::uint32_t>(TRY(st.get_checked<std::int64_t>(13)));
    c.last_review_ms = TRY(st.get_checked<std::optional<std::int64_t>>(14));
    // Only NULL becomes the default; an empty string in the column is kept as it is.
    c.learning_state =
        TRY(st.get_checked_utf8<std::optional<std::string>>(15)).value_or(kDefaultLearningState);
    c.current_step_index = static_cast<std::uint32_t>(TRY(st.get_checked<std::int64_t>(16)));
    c.due_at_ms = TRY(st.get_checked<std::optional<std::int64_t>>(17));
    c.cached_answer = TRY(st.get_checked_utf8<std::optional<std::string>>(18));
    c.user_note = TRY(st.get_checked_utf8<std::optional<std::string>>(19));
    c.created_at = TRY(st.get_checked<std::int64_t>(20));
    c.generated_sentence = TRY(st.get_checked_utf8<std::optional<std::string>>(21));
    c.audio_path = TRY(st.get_checked_utf8<std::optional<std::string>>(22));
    c.audio_generated_at = TRY(st.get_checked<std::optional<std::int64_t>>(23));
    c.source_title = TRY(st.get_checked_utf8<std::optional<std::string>>(24));
    c.media_file = TRY(st.get_checked_utf8<std::optional<std::string>>(25));
    c.media_kind = TRY(st.get_checked_utf8<std::optional<std::string>>(26));
    c.ipa_us = TRY(st.get_checked_utf8<std::optional<std::string>>(27));
    c.ipa_uk = TRY(st.get_checked_utf8<std::optional<std::string>>(28));
    c.audio_us_file = TRY(st.get_checked_utf8<std::optional<std::string>>(29));
    c.audio_uk_file = TRY(st.get_checked_utf8<std::optional<std::string>>(30));
    c.grammar = TRY(st.get_checked_utf8<std::optional<std::string>>(31));
    c.card_type_id = TRY(st.get_checked_utf8<std::optional<std::string>>(32));
    c.lang = TRY(st.get_checked_utf8<std::optional<std::string>>(33));
    c.lang_source = TRY(st.get_checked_utf8<std::optional<std::string>>(34));
    c.analysis_state = TRY(st.get_checked_utf8<std::string>(35));
    c.lemma = TRY(st.get_checked_utf8<std::optional<std::string>>(36));
    c.upos = TRY(st.get_checked_utf8<std::optional<std::string>>(37));
    c.lexical_features = TRY(st.get_checked_utf8<std::optional<std::string>>(38));
    c.proposed_analysis = TRY(st.get_checked_utf8<std::optional<std::string>>(39));
    c.analysis_error = TRY(st.get_checked_utf8<std::optional<std::string>>(40));
    c.generated_target = TRY(st.get_checked_utf8<std::optional<std::string>>(41));
    return c;
}

Result<VocabCard> get_vocab_card(const db::DbPool& pool, std::string_view card_id) {
    auto conn = TRY(db_conn(pool));
    return get_vocab_card(*conn, card_id);
}

Result<VocabCard> get_vocab_card(db::Connection& conn, std::string_view card_id) {
    // The id is a parameter, so the SQL text is the same for every card and the cached statement
    // can be used again.
    auto st = TRY(conn.prepare_cached(std::string(kVocabCardSelect) + " WHERE vc.card_id = ?1"));
    TRY(st->bind_all(card_id));
    // A missing card is an error here, not an empty value, so a caller for whom absence is normal
    // has to handle the failure.
    if (!TRY(st->step())) return fail(kNoRows);
    return read_vocab_card_row(*st);
}

std::string new_card_id() {
    // Tells apart ids made by one thread while the clock reads the same, which happens when the
    // clock ticks more coarsely than a nanosecond.
    thread_local std::uint32_t sequence = 0;
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    // A clock set before 1970 gives a negative count; it is raised to 0, since the cast to
    // unsigned below would turn it into a huge number.
    const auto ns = std::max<std::int64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(since).count(), 0);
    // A time of 255 ns with sequence 2 gives "vc_00000000000000ff0002". The widths are minimums:
    // sequence 65536 prints as five digits, "10000".
    return fmt::format("vc_{:016x}{:04x}", static_cast<std::uint64_t>(ns), sequence++);
}

}  // namespace vellumora::vocabulary

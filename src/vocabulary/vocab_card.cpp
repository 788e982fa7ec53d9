#include "vocabulary/vocab_card.hpp"

#include <algorithm>
#include <chrono>

#include <fmt/format.h>

#include "core/text.hpp"
#include "db/pool.hpp"
#include "db/sqlite.hpp"
#include "study/columns.hpp"

namespace vellumora::vocabulary {

namespace col = study::columns;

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

Result<std::string> card_text(const db::Statement& st, int c) {
    std::string s = TRY(col::text(st, c));
    if (!is_valid_utf8(s)) {
        return fail(fmt::format("Conversion error from type Text at index: {}, name: {}", c,
                                st.column_name(c)));
    }
    return s;
}

Result<std::optional<std::string>> card_opt_text(const db::Statement& st, int c) {
    if (st.is_null(c)) return std::optional<std::string>{};
    return std::optional<std::string>{TRY(card_text(st, c))};
}

Result<VocabCard> read_vocab_card_row(const db::Statement& st) {
    VocabCard c;
    c.card_id = TRY(card_text(st, 0));
    c.media_id = TRY(col::i64(st, 1));
    c.media_title = TRY(card_text(st, 2));
    c.subtitle_id = TRY(col::i64(st, 3));
    c.sentence = TRY(card_text(st, 4));
    c.target_word = TRY(card_text(st, 5));
    c.surface_form = TRY(card_text(st, 6));
    c.target_start = TRY(col::i64(st, 7));
    c.target_end = TRY(col::i64(st, 8));
    c.start_ms = TRY(col::i64(st, 9));
    c.end_ms = TRY(col::i64(st, 10));
    c.stability = TRY(col::opt_f32(st, 11));
    c.difficulty = TRY(col::opt_f32(st, 12));
    c.interval_days = TRY(col::u32_cut(st, 13));
    c.last_review_ms = TRY(col::opt_i64(st, 14));
    c.learning_state = TRY(card_opt_text(st, 15)).value_or(kDefaultLearningState);
    c.current_step_index = TRY(col::u32_cut(st, 16));
    c.due_at_ms = TRY(col::opt_i64(st, 17));
    c.cached_answer = TRY(card_opt_text(st, 18));
    c.user_note = TRY(card_opt_text(st, 19));
    c.created_at = TRY(col::i64(st, 20));
    c.generated_sentence = TRY(card_opt_text(st, 21));
    c.audio_path = TRY(card_opt_text(st, 22));
    c.audio_generated_at = TRY(col::opt_i64(st, 23));
    c.source_title = TRY(card_opt_text(st, 24));
    c.media_file = TRY(card_opt_text(st, 25));
    c.media_kind = TRY(card_opt_text(st, 26));
    c.ipa_us = TRY(card_opt_text(st, 27));
    c.ipa_uk = TRY(card_opt_text(st, 28));
    c.audio_us_file = TRY(card_opt_text(st, 29));
    c.audio_uk_file = TRY(card_opt_text(st, 30));
    c.grammar = TRY(card_opt_text(st, 31));
    c.card_type_id = TRY(card_opt_text(st, 32));
    c.lang = TRY(card_opt_text(st, 33));
    c.lang_source = TRY(card_opt_text(st, 34));
    c.analysis_state = TRY(card_text(st, 35));
    c.lemma = TRY(card_opt_text(st, 36));
    c.upos = TRY(card_opt_text(st, 37));
    c.lexical_features = TRY(card_opt_text(st, 38));
    c.proposed_analysis = TRY(card_opt_text(st, 39));
    c.analysis_error = TRY(card_opt_text(st, 40));
    c.generated_target = TRY(card_opt_text(st, 41));
    return c;
}

Result<VocabCard> get_vocab_card(const db::DbPool& pool, std::string_view card_id) {
    auto conn = TRY(db_conn(pool));
    return get_vocab_card(*conn, card_id);
}

Result<VocabCard> get_vocab_card(db::Connection& conn, std::string_view card_id) {
    auto st = TRY(conn.prepare_cached(std::string(kVocabCardSelect) + " WHERE vc.card_id = ?1"));
    TRY(st->bind_all(card_id));
    if (!TRY(st->step())) return fail(kNoRows);
    return read_vocab_card_row(*st);
}

std::string new_card_id() {
    thread_local std::uint32_t sequence = 0;
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto ns = std::max<std::int64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(since).count(), 0);
    return fmt::format("vc_{:016x}{:04x}", static_cast<std::uint64_t>(ns), sequence++);
}

}  // namespace vellumora::vocabulary

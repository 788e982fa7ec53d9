/*
 * Writes new cards and finds existing ones by media item, target word and cue. A hand-typed word
 * passes through find_card_id, insert_vocab_card and, when a deck is given, set_card_deck, each on
 * its own pooled connection, so another creation can slip in between the steps. The insert settles
 * such a race by reporting that no row went in, and the caller then looks the winner up.
 * insert_vocab_card itself fills in a missing language and settles the analysis state before it
 * opens its transaction, and signals the worker only after the commit.
 */
#include "vocabulary/card_creation.hpp"

#include <algorithm>

#include "core/text.hpp"
#include "core/time.hpp"
#include "core/unicode.hpp"
#include "db/pool.hpp"
#include "db/sqlite.hpp"
#include "media/videos.hpp"
#include "vocabulary/analysis_wake.hpp"
#include "vocabulary/occurrences.hpp"
#include "vocabulary/vocab.hpp"

namespace vellumora::vocabulary {

namespace {

// The parameter numbers, not their places in the list, decide which value a column gets. A new
// column needs a number of its own here and a matching bind in insert_vocab_card. The deck is not
// among the columns, so a deck set on the card object is not stored by this statement.
constexpr std::string_view kInsertCard =
    "INSERT OR IGNORE INTO vocab_cards (card_id, media_id, subtitle_id, sentence, target_word, "
    "surface_form, target_start, target_end, start_ms, end_ms, stability, difficulty, "
    "interval_days, last_review_ms, learning_state, current_step_index, due_at_ms, cached_answer, "
    "user_note, created_at, generated_sentence, audio_path, audio_generated_at, source_title, "
    "media_file, media_kind, ipa_us, ipa_uk, audio_us_file, audio_uk_file, grammar, card_type_id, "
    "lang, lang_source, analysis_state, generated_target, proposed_analysis) VALUES "
    "(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14,?15,?16,?17,?18,?19,?20,?21,?22,?23,?24,"
    "?25,?26,?27,?28,?29,?30,?31,?32,?33,?34,?36,?35,?37)";

// Absent, empty and white-space-only text all count as nothing; the trimmed copy serves only this
// test.
bool holds_text(const std::optional<std::string>& s) { return s && !trim_unicode(*s).empty(); }

}  // namespace

Result<bool> insert_vocab_card(const db::DbPool& pool, const VocabCard& card, AnalysisWake& wake) {
    auto conn = TRY(db_conn(pool));
    std::optional<std::string> lang = card.lang;
    std::optional<std::string> lang_source = card.lang_source;
    // The language is looked up before the transaction begins, so the write lock is not held
    // during that work.
    if (!lang) {
        auto resolved = TRY(resolve_card_lang(*conn, card.media_id, card.sentence));
        if (resolved.lang) {
            lang = std::move(resolved.lang);
            lang_source = std::move(resolved.source);
        } else {
            // A source describes where a language came from, so one passed without a language is
            // dropped and both columns stay NULL.
            lang_source.reset();
        }
    }
    // Both halves are needed: a card marked "proposed" without a proposal is stored as "pending",
    // and a proposal on a card in another state is not stored.
    const bool proposed = card.analysis_state == "proposed" && card.proposed_analysis.has_value();
    const std::string state = proposed ? "proposed" : "pending";
    const std::optional<std::string> proposal =
        proposed ? card.proposed_analysis : std::optional<std::string>{};

    // The card and its primary occurrence stand or fall together: a card left without one would
    // keep the word from being added again while it has no form to show.
    auto tx = TRY(db::Transaction::begin(*conn));
    auto st = TRY(conn->prepare_cached(kInsertCard));
    // Fills ?1 to ?34 in argument order, so an argument added in the middle shifts each one after
    // it; the last three parameters are bound by number.
    TRY(st->bind_all(card.card_id, card.media_id, card.subtitle_id, card.sentence, card.target_word,
                     card.surface_form, card.target_start, card.target_end, card.start_ms,
                     card.end_ms, card.stability, card.difficulty,
                     static_cast<std::int64_t>(card.interval_days), card.last_review_ms,
                     card.learning_state, static_cast<std::int64_t>(card.current_step_index),
                     card.due_at_ms, card.cached_answer, card.user_note, card.created_at,
                     card.generated_sentence, card.audio_path, card.audio_generated_at,
                     card.source_title, card.media_file, card.media_kind, card.ipa_us, card.ipa_uk,
                     card.audio_us_file, card.audio_uk_file, card.grammar, card.card_type_id, lang,
                     lang_source));
    // ?35 is the generated target and ?36 the state: the value list pairs them crosswise.
    TRY(st->bind(35, card.generated_target));
    TRY(st->bind(36, state));
    TRY(st->bind(37, proposal));
    TRY(st->run());
    // A conflict skipped by IGNORE shows up only as zero changed rows. This must be read before
    // the occurrence is written, because later statements on the connection change the count.
    // Returning here leaves the transaction uncommitted.
    if (conn->changes() != 1) return false;
    TRY(sync_primary_occurrence(*conn, card.card_id));
    TRY(tx.commit());
    // Signalled after the commit, so a worker on another connection can already see the row. A
    // card that brought its own proposal gives no signal.
    if (!proposed) wake.notify();
    return true;
}

Result<CardCreation> insert_manual_card(const db::DbPool& pool, const TargetSpan& span,
                                        const std::string& sentence,
                                        const std::optional<std::string>& user_note,
                                        const std::optional<std::string>& deck_id,
                                        const std::optional<std::string>& card_type_id,
                                        AnalysisWake& wake) {
    std::optional<std::string> type = card_type_id;
    if (type && *type == "classic") type.reset();
    std::int64_t notebook = 0;
    {
        // The inner scope gives this connection back before find_card_id and insert_vocab_card
        // check out their own, so this call does not hold one connection while waiting for
        // another.
        auto conn = TRY(db_conn(pool));
        notebook = TRY(media::notebook_sentinel_video(*conn));
    }
    // The key is the notebook, the exact target word and cue 0, so a word that is already there
    // returns before a card id is made or anything is written.
    if (auto existing = TRY(find_card_id(pool, notebook, span.target_word, 0))) {
        return CardCreation{std::move(*existing), false};
    }
    VocabCard card;
    card.card_id = new_card_id();
    card.media_id = notebook;
    card.media_title = "My Words";
    card.source_title = "My Words";
    card.sentence = sentence;
    card.target_word = span.target_word;
    card.surface_form = span.surface_form;
    card.target_start = span.start;
    card.target_end = span.end;
    card.learning_state = "New";
    if (holds_text(user_note)) card.user_note = user_note;
    // A clock set before 1970 would give a negative time; such a card gets 0.
    card.created_at = std::max<std::int64_t>(now_ms(), 0);
    card.card_type_id = type;
    card.analysis_state = "pending";
    if (!TRY(insert_vocab_card(pool, card, wake))) {
        // Another creation took the word between the check and the insert: answer its card.
        if (auto taken = TRY(find_card_id(pool, notebook, span.target_word, 0))) {
            return CardCreation{std::move(*taken), false};
        }
        // Nothing went in and no card holds the word: the ignored conflict was of another kind,
        // such as a taken card id, or the other card is gone again.
        return fail("the card could not be stored");
    }
    // The insert has no deck column, so the deck follows as an update once the row exists.
    if (deck_id) TRY(set_card_deck(pool, card.card_id, deck_id));
    return CardCreation{std::move(card.card_id), true};
}

Result<std::optional<std::string>> find_card_id(const db::DbPool& pool, std::int64_t media_id,
                                                std::string_view target_word,
                                                std::int64_t subtitle_id) {
    auto conn = TRY(db_conn(pool));
    auto st = TRY(conn->prepare_cached(
        "SELECT card_id FROM vocab_cards WHERE media_id = ?1 AND target_word = ?2 AND "
        "subtitle_id = ?3 LIMIT 1"));
    TRY(st->bind_all(media_id, target_word, subtitle_id));
    // No row is the ordinary answer for a free word and comes back as an empty optional; database
    // errors take the error path of TRY instead.
    if (!TRY(st->step())) return std::optional<std::string>{};
    return std::optional<std::string>{TRY(st->get_checked_utf8<std::string>(0))};
}

Result<bool> card_word_exists(db::Connection& conn, std::int64_t media_id, std::int64_t subtitle_id,
                              std::string_view target_word, std::string_view card_id) {
    // Leaving out `card_id` keeps a card from clashing with itself when its own word is checked.
    // EXISTS yields 0 or 1 whatever the number of matches.
    auto found = TRY(conn.query_scalar<std::int64_t>(
        "SELECT EXISTS(SELECT 1 FROM vocab_cards WHERE media_id = ?1 AND subtitle_id = ?2 AND "
        "target_word = ?3 AND card_id != ?4)",
        media_id, subtitle_id, target_word, card_id));
    return found.value_or(0) != 0;
}

Result<std::int64_t> set_card_origin_job(const db::DbPool& pool, std::string_view card_id,
                                         std::string_view job_id) {
    auto conn = TRY(db_conn(pool));
    return conn->execute("UPDATE vocab_cards SET origin_job_id = ?2 WHERE card_id = ?1", card_id,
                         job_id);
}

Result<void> set_card_deck(const db::DbPool& pool, std::string_view card_id,
                           const std::optional<std::string>& deck_id) {
    auto conn = TRY(db_conn(pool));
    TRY(conn->execute("UPDATE vocab_cards SET deck_id = ?1 WHERE card_id = ?2", deck_id, card_id));
    return {};
}

Result<std::vector<LemmaTokenCue>> lemma_token_cues(const db::DbPool& pool, std::int64_t video_id,
                                                    const std::vector<std::string>& words) {
    if (words.empty()) return std::vector<LemmaTokenCue>{};
    std::string sql =
        "SELECT lower(lt.lemma), s.id, s.text, lt.start_ms, lt.surface, s.start_time, s.end_time "
        "FROM lemma_tokens lt JOIN subtitles s ON s.id = lt.subtitle_id WHERE lt.video_id = ?1 "
        "AND lower(lt.lemma) IN (";
    // ?1 is the video, so the words start at ?2: two words give "IN (?2,?3)". Only placeholders
    // enter the SQL text, and the words themselves are bound, so quotes in a word cannot change
    // the statement.
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i > 0) sql += ',';
        sql += '?';
        sql += std::to_string(i + 2);
    }
    sql += ")";
    auto conn = TRY(db_conn(pool));
    // Prepared without the cache, since the text differs with each number of words.
    auto st = TRY(conn->prepare(sql));
    TRY(st.bind(1, video_id));
    for (std::size_t i = 0; i < words.size(); ++i) {
        TRY(st.bind(static_cast<int>(i + 2), to_lower_unicode(words[i])));
    }
    std::vector<LemmaTokenCue> out;
    // One entry per matching token, not per word: a lemma found in three cues gives three entries,
    // and a word without a token gives none.
    while (TRY(st.step())) {
        LemmaTokenCue c;
        c.lemma = TRY(st.get_checked_utf8<std::string>(0));
        c.subtitle_id = TRY(st.get_checked<std::int64_t>(1));
        c.text = TRY(st.get_checked_utf8<std::string>(2));
        c.start_ms = TRY(st.get_checked<std::int64_t>(3));
        c.surface = TRY(st.get_checked_utf8<std::string>(4));
        c.start_time = TRY(st.get_checked<double>(5));
        c.end_time = TRY(st.get_checked<double>(6));
        out.push_back(std::move(c));
    }
    return out;
}

}  // namespace vellumora::vocabulary

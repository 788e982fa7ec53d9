/*
 * Moves a card through its analysis states: pending, then proposed or failed, then confirmed, or
 * back again. The worker takes a card with next_pending_analysis and hands the result to
 * store_analysis_result, which drops it if the card has changed meanwhile. confirm_card_analysis
 * uses analysed_homographs to find the entry numbered 0, then folds the card into it or stores the
 * analysis on the card itself. Helpers that are given the pool are called while no connection is
 * held here.
 */
#include "vocabulary/analysis_store.hpp"

#include <algorithm>
#include <set>

#include "core/json_writer.hpp"
#include "core/text.hpp"
#include "core/time.hpp"
#include "core/unicode.hpp"
#include "db/pool.hpp"
#include "db/sqlite.hpp"
#include "language/content_lang.hpp"
#include "vocabulary/cards.hpp"
#include "vocabulary/decks.hpp"

namespace vellumora::vocabulary {
namespace {

// An existing card gives one row and a missing one gives none, which is how untouched_on tells a
// touched card from one that is gone.
constexpr std::string_view kUntouched =
    "SELECT NOT EXISTS (SELECT 1 FROM review_logs WHERE card_id = ?1) AND "
    "learning_state = 'New' AND user_note IS NULL AND media_file IS NULL AND "
    "audio_us_file IS NULL AND audio_uk_file IS NULL FROM vocab_cards WHERE card_id = ?1";

Result<bool> untouched_on(db::Connection& conn, std::string_view card_id) {
    auto v = TRY(conn.query_scalar<bool>(kUntouched, card_id));
    if (!v) return fail(kNoRows);
    return *v;
}

}  // namespace

void write_json(JsonWriter& w, const FoldResult& r) {
    w.begin_object();
    w.member("cardId", r.card_id);
    w.member("folded", r.folded);
    w.end_object();
}

// Sorting makes the text independent of the order of the ids: {"b", "a"} and {"a", "b"} both give
// ["a","b"]. A writer that cannot finish yields the empty array.
std::string card_ids_json(std::vector<std::string> ids) {
    std::stable_sort(ids.begin(), ids.end());
    JsonWriter w;
    w.begin_array();
    for (const auto& id : ids) w.string(id);
    w.end_array();
    auto text = std::move(w).finish();
    return text ? *text : std::string("[]");
}

// Each round either returns or marks one card failed, so it is not selected again; a failing query
// or update leaves through TRY instead of going round once more.
Result<std::optional<VocabCard>> next_pending_analysis(const db::DbPool& pool) {
    for (;;) {
        std::optional<std::string> id;
        {
            // The inner scope gives the connection back before get_vocab_card is called with the
            // pool.
            auto conn = TRY(db_conn(pool));
            id = TRY(conn->query_scalar<std::string>(
                "SELECT card_id FROM vocab_cards WHERE analysis_state = 'pending' "
                "ORDER BY created_at, card_id LIMIT 1"));
        }
        if (!id) return std::optional<VocabCard>{};
        auto card = get_vocab_card(pool, *id);
        if (card) return std::optional<VocabCard>{std::move(*card)};
        auto conn = TRY(db_conn(pool));
        TRY(
            conn->execute("UPDATE vocab_cards SET analysis_state = 'failed', analysis_error = ?1 "
                          "WHERE card_id = ?2",
                          "unreadable card: " + card.error().text(), *id));
    }
}

Result<AnalysisStoreOutcome> store_analysis_result(
    const db::DbPool& pool, std::string_view card_id, const AnalysisSnapshot& snapshot,
    const std::variant<Analysis, std::string>& outcome) {
    auto conn = TRY(db_conn(pool));
    // Asked separately because an update that changes no row cannot tell a deleted card from an
    // edited one. A card deleted after this check is reported as Stale.
    const bool exists = TRY(conn->query_scalar<bool>(
                                "SELECT count(*) > 0 FROM vocab_cards WHERE card_id = ?1", card_id))
                            .value_or(false);
    if (!exists) return AnalysisStoreOutcome::CardGone;
    std::string state;
    std::optional<std::string> proposal, error;
    if (const auto* a = std::get_if<Analysis>(&outcome)) {
        state = "proposed";
        proposal = TRY(serialize_analysis(*a));
    } else {
        state = "failed";
        error = std::get<std::string>(outcome);
    }
    // The conditions and the write are one statement, so no edit can slip in between. If the
    // snapshot says "ran" and the card now says "run", no row matches and the result is Stale; the
    // same happens when the card was confirmed meanwhile.
    const auto changed = TRY(conn->execute(
        "UPDATE vocab_cards SET analysis_state = ?1, proposed_analysis = ?2, analysis_error = ?3 "
        "WHERE card_id = ?4 AND analysis_state = 'pending' AND target_word = ?5 AND "
        "surface_form = ?6 AND sentence = ?7",
        state, proposal, error, card_id, snapshot.target_word, snapshot.surface_form,
        snapshot.sentence));
    return changed == 1 ? AnalysisStoreOutcome::Stored : AnalysisStoreOutcome::Stale;
}

Result<std::uint64_t> reset_card_analyses(const db::DbPool& pool,
                                          const std::vector<std::string>& card_ids, bool reject) {
    auto conn = TRY(db_conn(pool));
    auto tx = TRY(db::Transaction::begin(*conn));
    // Retry leaves analyzed_at and the stored lemma alone, so a confirmed card that is retried,
    // proposed again and then rejected returns to confirmed, while one never analysed returns to
    // none.
    const std::string_view sql =
        reject ? "UPDATE vocab_cards SET analysis_state = CASE WHEN analyzed_at IS NOT NULL THEN "
                 "'confirmed' ELSE 'none' END, proposed_analysis = NULL, analysis_error = NULL "
                 "WHERE card_id = ?1 AND analysis_state IN ('proposed', 'failed')"
               : "UPDATE vocab_cards SET analysis_state = 'pending', proposed_analysis = NULL, "
                 "analysis_error = NULL WHERE card_id = ?1 AND analysis_state IN ('failed', "
                 "'proposed', 'none', 'confirmed')";
    std::uint64_t total = 0;
    // An id listed twice counts once: the first update moves the card to a state that the WHERE
    // clause no longer accepts. Unknown ids add 0.
    for (const auto& id : card_ids)
        total += static_cast<std::uint64_t>(TRY(conn->execute(sql, id)));
    TRY(tx.commit());
    return total;
}

Result<std::vector<std::string>> mark_pending_analyses(const db::DbPool& pool,
                                                       const std::optional<std::string>& reason) {
    auto conn = TRY(db_conn(pool));
    auto tx = TRY(db::Transaction::begin(*conn));
    // The ids have to be read before the update, since afterwards no pending card differs from the
    // reason. IS NOT also works with nulls, unlike <>: for reason "x", cards holding null, "x" and
    // "y" give the first and the third.
    auto ids = TRY(conn->query_rows(
        "SELECT card_id FROM vocab_cards WHERE analysis_state = 'pending' AND analysis_error IS "
        "NOT ?1 ORDER BY created_at, card_id",
        [](const db::Statement& s) { return s.get<std::string>(0); }, reason));
    TRY(conn->execute(
        "UPDATE vocab_cards SET analysis_error = ?1 WHERE analysis_state = 'pending' AND "
        "analysis_error IS NOT ?1",
        reason));
    TRY(tx.commit());
    return ids;
}

Result<std::vector<std::string>> requeue_failed_analyses(
    const db::DbPool& pool, const std::function<bool(std::string_view)>& matches) {
    auto conn = TRY(db_conn(pool));
    auto tx = TRY(db::Transaction::begin(*conn));
    struct Failed {
        std::string id;
        std::optional<std::string> error;
    };
    auto failed = TRY(conn->query_rows(
        "SELECT card_id, analysis_error FROM vocab_cards WHERE analysis_state = 'failed' ORDER BY "
        "created_at, card_id",
        [](const db::Statement& s) {
            return Failed{s.get<std::string>(0), s.get<std::optional<std::string>>(1)};
        }));
    std::vector<std::string> out;
    for (const auto& f : failed) {
        // A failed card without an error text is not offered to `matches` and stays failed.
        if (!f.error || !matches(*f.error)) continue;
        TRY(conn->execute(
            "UPDATE vocab_cards SET analysis_state = 'pending', proposed_analysis = NULL, "
            "analysis_error = NULL WHERE card_id = ?1 AND analysis_state = 'failed'",
            f.id));
        out.push_back(f.id);
    }
    TRY(tx.commit());
    return out;
}

Result<std::vector<AnalysedHomograph>> analysed_homographs(const db::DbPool& pool,
                                                           std::string_view lang,
                                                           std::string_view lemma,
                                                           std::string_view upos,
                                                           std::string_view excluded) {
    struct Row {
        AnalysedHomograph h;
        std::optional<std::string> lang;
        std::int64_t media_id = 0;
    };
    std::vector<Row> rows;
    {
        auto conn = TRY(db_conn(pool));
        // Language is not a condition here, because a card's own lang may be null or no language
        // code, and its media item then decides. The rows come in no set order.
        auto st = TRY(conn->prepare_cached(
            "SELECT card_id, homograph, lexical_features, lang, media_id FROM vocab_cards "
            "WHERE analyzed_at IS NOT NULL AND lemma = ?1 AND upos = ?2 AND card_id <> ?3"));
        TRY(st->bind_all(lemma, upos, excluded));
        while (TRY(st->step())) {
            Row r;
            r.h.card_id = TRY(st->get_checked_utf8<std::string>(0));
            r.h.homograph = st->get_i64(1);
            r.h.lexical_features = TRY(st->get_checked_utf8<std::optional<std::string>>(2));
            r.lang = TRY(st->get_checked_utf8<std::optional<std::string>>(3));
            r.media_id = st->get_i64(4);
            rows.push_back(std::move(r));
        }
    }
    std::vector<AnalysedHomograph> out;
    for (auto& r : rows) {
        if (card_language(pool, r.lang, r.media_id) == lang) out.push_back(std::move(r.h));
    }
    return out;
}

Result<std::optional<WordCardMatch>> cards_matching_word(const db::DbPool& pool,
                                                         std::string_view lang,
                                                         const std::vector<std::string>& words) {
    std::vector<std::string> wanted;
    for (const auto& w : words) {
        auto t = to_lower_unicode(trim_unicode(w));
        if (!t.empty()) wanted.push_back(std::move(t));
    }
    // One query per word rather than one for all, so a newer card for the first word beats an
    // older card for the second.
    for (const auto& word : wanted) {
        struct Row {
            WordCardMatch m;
            std::optional<std::string> lang;
            std::int64_t media_id = 0;
        };
        std::vector<Row> rows;
        {
            auto conn = TRY(db_conn(pool));
            auto st =
                TRY(conn->prepare_cached("SELECT card_id, target_word, lang, media_id FROM "
                                         "vocab_cards WHERE target_word = ?1 "
                                         "OR lower(lemma) = ?1 ORDER BY created_at, card_id"));
            TRY(st->bind_all(word));
            while (TRY(st->step())) {
                Row r;
                r.m.card_id = TRY(st->get_checked_utf8<std::string>(0));
                r.m.target_word = TRY(st->get_checked_utf8<std::string>(1));
                r.lang = TRY(st->get_checked_utf8<std::optional<std::string>>(2));
                r.media_id = st->get_i64(3);
                rows.push_back(std::move(r));
            }
        }
        for (auto& r : rows) {
            if (card_language(pool, r.lang, r.media_id) == lang)
                return std::optional<WordCardMatch>{std::move(r.m)};
        }
    }
    return std::optional<WordCardMatch>{};
}

Result<FoldResult> confirm_card_analysis(const db::DbPool& pool, std::string_view card_id,
                                         const Analysis& analysis, std::string_view lang,
                                         const AnalysisDecision& decision,
                                         std::string_view source) {
    // The card itself is excluded, so confirming it a second time does not make it collide with
    // its own entry.
    const auto homographs =
        TRY(analysed_homographs(pool, lang, analysis.lemma, analysis.upos, card_id));
    const AnalysedHomograph* entry = nullptr;
    // Homograph 0 marks the entry that a card can be folded into; cards kept separate from it
    // carry higher numbers.
    for (const auto& h : homographs) {
        if (h.homograph == 0) {
            entry = &h;
            break;
        }
    }
    const auto occ_features = TRY(feature_map_text(analysis.occurrence_features));

    if (const auto* attach = std::get_if<DecideAttach>(&decision)) {
        if (!entry || entry->card_id != attach->target) return fail(kNoSuchEntry);
        // This check is given the pool, so it comes before conn is checked out.
        if (!TRY(card_is_untouched(pool, card_id))) return fail(kNotFoldable);
        auto conn = TRY(db_conn(pool));
        auto tx = TRY(db::Transaction::begin(*conn));
        // The learner may have rated or annotated the card since the check above.
        if (!TRY(untouched_on(*conn, card_id))) return fail(kNotFoldable);
        // SET expressions see the row as it was, so the CASE tests the old is_primary although the
        // same statement clears it. Only the former primary row takes the confirmed features, and
        // the target keeps its own primary row and lexical features.
        TRY(
            conn->execute("UPDATE vocab_occurrences SET features = CASE WHEN is_primary = 1 THEN "
                          "?1 ELSE features "
                          "END, card_id = ?2, is_primary = 0 WHERE card_id = ?3",
                          occ_features, attach->target, card_id));
        TRY(conn->execute("DELETE FROM vocab_cards WHERE card_id = ?1", card_id));
        TRY(tx.commit());
        return FoldResult{attach->target, true};
    }

    std::optional<std::string> partner;
    std::int64_t homograph = 0;
    if (std::holds_alternative<DecideNew>(decision)) {
        if (entry) return fail(std::string(kEntryExists) + entry->card_id);
    } else {
        // A partner is noted only if folding was possible, meaning that an entry exists and the
        // card is untouched; the pair is recorded as a dismissed merge below.
        if (entry && TRY(card_is_untouched(pool, card_id))) partner = entry->card_id;
        // Existing homographs 0 and 2 give 3, so gaps are not refilled. With no other analysed
        // card the number stays 0 and this card becomes the entry.
        if (!homographs.empty()) {
            std::int64_t top = homographs.front().homograph;
            for (const auto& h : homographs) top = std::max(top, h.homograph);
            homograph = top + 1;
        }
    }
    const auto lex_features = TRY(feature_map_text(analysis.lexical_features));

    auto conn = TRY(db_conn(pool));
    auto tx = TRY(db::Transaction::begin(*conn));
    std::int64_t media_id = 0, subtitle_id = 0;
    std::string target_word;
    {
        auto st = TRY(conn->prepare_cached(
            "SELECT media_id, subtitle_id, target_word FROM vocab_cards WHERE card_id = ?1"));
        TRY(st->bind_all(card_id));
        if (!TRY(st->step())) return fail(kNoRows);
        media_id = st->get_i64(0);
        subtitle_id = st->get_i64(1);
        target_word = TRY(st->get_checked_utf8<std::string>(2));
    }
    // The target word follows the lemma unless another card at the same subtitle already has it. A
    // card "ran" with lemma "run" is renamed, or stays "ran" beside an existing "run"; its lemma
    // column becomes "run" either way.
    const bool taken =
        TRY(conn->query_scalar<bool>("SELECT count(*) > 0 FROM vocab_cards WHERE media_id = ?1 AND "
                                     "target_word = ?2 AND subtitle_id = ?3 AND card_id <> ?4",
                                     media_id, analysis.lemma, subtitle_id, card_id))
            .value_or(false);
    if (!taken && target_word != analysis.lemma) {
        // The cached answer, pronunciations and grammar were held for the former word, so they are
        // dropped with it; a card whose word does not change keeps them.
        TRY(
            conn->execute("UPDATE vocab_cards SET target_word = ?1, cached_answer = NULL, ipa_us = "
                          "NULL, ipa_uk = NULL, grammar = NULL WHERE card_id = ?2",
                          analysis.lemma, card_id));
    }
    // Setting analyzed_at makes the card visible to analysed_homographs and lets a later reject
    // return it to confirmed. As the card is no longer pending, a worker result still on its way
    // ends as Stale.
    TRY(conn->execute(
        "UPDATE vocab_cards SET lemma = ?1, upos = ?2, entry_kind = ?3, lexical_features = ?4, "
        "homograph = ?5, analysis_state = 'confirmed', analysis_source = ?6, analyzed_at = ?7, "
        "proposed_analysis = NULL, analysis_error = NULL WHERE card_id = ?8",
        analysis.lemma, analysis.upos, analysis.entry_kind, lex_features, homograph, source,
        now_ms(), card_id));
    TRY(conn->execute(
        "UPDATE vocab_occurrences SET features = ?1 WHERE card_id = ?2 AND is_primary = 1",
        occ_features, card_id));
    // Written in the same transaction, so the dismissal is stored only together with the
    // confirmation.
    if (partner) {
        TRY(
            conn->execute("INSERT INTO vocab_merge_dismissals (lang, lemma, upos, card_ids, "
                          "dismissed_at) VALUES (?1, ?2, ?3, ?4, ?5)",
                          lang, analysis.lemma, analysis.upos,
                          card_ids_json({std::string(card_id), *partner}), now_ms()));
    }
    TRY(tx.commit());
    return FoldResult{std::string(card_id), false};
}

}  // namespace vellumora::vocabulary

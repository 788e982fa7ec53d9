/*
 * Changes stored vocabulary cards: schedule, text, speech, media, deck, type, language and tags.
 * Functions that take the pool fetch a connection of their own, while those that take a connection
 * work on the caller's and leave any transaction to it. Bulk writes of one value go through a
 * shared batch in a single transaction, whereas tag edits read, change and write back one card per
 * transaction. Edits that make stored analysis outdated also reset its columns, and two of them
 * then wake the analysis. The single-row updates do not look at the number of rows hit, so an
 * unknown card id counts as success.
 */
#include "vocabulary/card_updates.hpp"

#include <algorithm>
#include <functional>

#include <fmt/format.h>

#include "core/text.hpp"
#include "core/time.hpp"
#include "db/pool.hpp"
#include "db/sqlite.hpp"
#include "language/content_lang.hpp"
#include "vocabulary/analysis_wake.hpp"
#include "vocabulary/card_lists.hpp"
#include "vocabulary/decks.hpp"
#include "vocabulary/occurrences.hpp"
#include "vocabulary/vocab_card.hpp"

namespace vellumora::vocabulary {

using db::Transaction;

namespace {

// Works on the caller's connection, so that record_rating can put it in the same transaction as
// the review log. The optional times are stored as NULL when they are none.
Result<void> run_schedule_update(db::Connection& conn, std::string_view card_id,
                                 const CardSchedule& s) {
    TRY(conn.execute(
        "UPDATE vocab_cards SET stability = ?1, difficulty = ?2, interval_days = ?3, "
        "last_review_ms = ?4, learning_state = ?5, current_step_index = ?6, due_at_ms = ?7 WHERE "
        "card_id = ?8",
        s.stability, s.difficulty, static_cast<std::int64_t>(s.interval_days), s.last_review_ms,
        s.learning_state, static_cast<std::int64_t>(s.current_step_index), s.due_at_ms, card_id));
    return {};
}

// The tag list stored for one card: a row was found, and its list (malformed counts as empty).
struct StoredTags {
    bool found = false;
    bool well_formed = false;
    std::vector<std::string> tags;
};

Result<StoredTags> read_tags(db::Connection& conn, std::string_view card_id) {
    auto st = TRY(conn.prepare_cached("SELECT card_id, tags FROM vocab_cards WHERE card_id = ?1"));
    TRY(st->bind_all(card_id));
    StoredTags out;
    // No row leaves `found` false, which change_tags tells apart from a card whose list is empty.
    if (!TRY(st->step())) return out;
    out.found = true;
    // A NULL tags value reads as the empty text, which is malformed.
    const std::string text =
        st->is_null(1) ? std::string() : TRY(st->get_checked_utf8<std::string>(1));
    if (auto tags = parse_tags(text)) {
        out.well_formed = true;
        out.tags = std::move(*tags);
    }
    return out;
}

Result<void> write_tags(db::Connection& conn, std::string_view card_id,
                        const std::vector<std::string>& tags) {
    TRY(conn.execute("UPDATE vocab_cards SET tags = ?1 WHERE card_id = ?2", tags_json(tags),
                     card_id));
    return {};
}

// Tags are compared exactly, so "Verb" and "verb" are two different tags.
bool contains(const std::vector<std::string>& list, std::string_view tag) {
    return std::find(list.begin(), list.end(), tag) != list.end();
}

// The new list of a card, or none when the card is left alone.
using TagChange = std::function<std::optional<std::vector<std::string>>(const StoredTags&)>;

// Reads and writes one card's tags in a transaction of its own; true when the card was written.
Result<bool> change_tags(db::Connection& conn, std::string_view card_id, const TagChange& change) {
    // The list is written back whole, so reading and writing share one transaction. Apart, a tag
    // stored by another connection between the two steps would be overwritten.
    auto tx = TRY(Transaction::begin(conn));
    const auto stored = TRY(read_tags(conn, card_id));
    // A missing card and a change that declines both end here or just below without a commit, and
    // count as not written.
    if (!stored.found) return false;
    auto next = change(stored);
    if (!next) return false;
    TRY(write_tags(conn, card_id, *next));
    TRY(tx.commit());
    return true;
}

// Every card whose stored list contains `tag`, from one pass over the table.
Result<std::vector<std::string>> cards_with_tag(db::Connection& conn, std::string_view tag) {
    // The ids are gathered completely before the callers change a card, so the table is not
    // rewritten while this statement is still stepping through it.
    auto st = TRY(conn.prepare_cached("SELECT card_id, tags FROM vocab_cards"));
    std::vector<std::string> out;
    while (TRY(st->step())) {
        const std::string text =
            st->is_null(1) ? std::string() : TRY(st->get_checked_utf8<std::string>(1));
        // A shortcut past the parser for cards without tags; the result would be the same without
        // it.
        if (text == "[]") continue;
        auto tags = parse_tags(text);
        // A list that does not parse is passed over, so deleting or renaming a tag everywhere
        // leaves such a card as it is.
        if (tags && contains(*tags, tag)) out.push_back(TRY(st->get_checked_utf8<std::string>(0)));
    }
    return out;
}

// The statement must take the new value as ?1 and the card id as ?2: `bind_value` fills the first
// and the loop the second. Any failure returns before the commit, so the ids succeed or fail
// together. An id listed twice just gets the same value again.
template <class F>
Result<void> batch(const db::DbPool& pool, const std::vector<std::string>& card_ids,
                   std::string_view sql, F bind_value) {
    if (card_ids.empty()) return {};
    auto conn = TRY(db_conn(pool));
    auto tx = TRY(Transaction::begin(*conn));
    auto st = TRY(conn->prepare_cached(sql));
    for (const auto& id : card_ids) {
        // SQLite refuses to bind to a statement that has been stepped and not reset, so this comes
        // before both binds.
        st->reset();
        TRY(bind_value(*st));
        TRY(st->bind(2, id));
        TRY(st->run());
    }
    return tx.commit();
}

// Column names cannot be bound as SQL parameters, so callers format the chosen one into the
// statement. The choice is between two literals, and the accent text itself does not enter the
// SQL.
std::string_view accent_column(Accent a, std::string_view us, std::string_view uk) {
    return a == Accent::Us ? us : uk;
}

}  // namespace

// Matches the exact lower-case names, so "US" fails. accent_name gives back the same two texts.
Result<Accent> parse_accent(std::string_view text) {
    if (text == "us") return Accent::Us;
    if (text == "uk") return Accent::Uk;
    return fail(fmt::format("unknown accent: {}", text));
}

std::string_view accent_name(Accent a) { return a == Accent::Us ? "us" : "uk"; }

// Stores a schedule without logging a review; a rating goes through record_rating instead.
Result<void> update_card_schedule(const db::DbPool& pool, std::string_view card_id,
                                  const CardSchedule& s) {
    auto conn = TRY(db_conn(pool));
    return run_schedule_update(*conn, card_id, s);
}

// Reads the card, lets `rate` work out the new schedule from it, stores that and logs the review,
// all in one transaction. A schedule is therefore not kept without its log entry, nor the reverse.
Result<RatedCard> record_rating(const db::DbPool& pool, std::string_view card_id,
                                std::string_view rating, const RateCard& rate) {
    auto conn = TRY(db_conn(pool));
    auto tx = TRY(Transaction::begin(*conn));
    const VocabCard card = TRY(get_vocab_card(*conn, card_id));
    // `rate` runs while the transaction is open, so the schedule is worked out from the row it is
    // about to replace. If it fails, nothing has been written yet. It should stay short, since it
    // holds up the connection and the transaction.
    RatedCard rated = TRY(rate(card));
    TRY(run_schedule_update(*conn, card_id, rated.schedule));
    // `card` was read before the update, so the log receives the learning state from before the
    // rating. For a card that goes from "New" to "Learning", that is "New".
    TRY(log_review_in(*conn, card_id, rating, card.learning_state, rated.rated_at));
    TRY(tx.commit());
    return rated;
}

// Replaces the learner's text of a card and drops what was derived from the old one. A missing
// card gives kNoRows, and a word already taken by another card of the same subtitle gives
// kDuplicateCardWord; both return before any write.
Result<void> update_card_text(const db::DbPool& pool, std::string_view card_id,
                              const std::string& target_word, const std::string& surface_form,
                              const std::string& sentence, std::int64_t target_start,
                              std::int64_t target_end, const std::optional<std::string>& user_note,
                              AnalysisWake& wake) {
    auto conn = TRY(db_conn(pool));
    std::int64_t media_id = 0;
    std::int64_t subtitle_id = 0;
    {
        auto st = TRY(conn->prepare_cached(
            "SELECT media_id, subtitle_id FROM vocab_cards WHERE card_id = ?1"));
        TRY(st->bind_all(card_id));
        if (!TRY(st->step())) return fail(kNoRows);
        media_id = TRY(st->get_checked<std::int64_t>(0));
        subtitle_id = TRY(st->get_checked<std::int64_t>(1));
    }
    // The card itself is excluded, so saving it with its word unchanged is not reported as a
    // duplicate.
    auto duplicate = TRY(conn->query_scalar<std::string>(
        "SELECT card_id FROM vocab_cards WHERE media_id = ?1 AND target_word = ?2 AND "
        "subtitle_id = ?3 AND card_id != ?4 LIMIT 1",
        media_id, target_word, subtitle_id, card_id));
    if (duplicate) return fail(kDuplicateCardWord);
    // SQLite evaluates the right-hand sides against the row as it was, so the CASE tests compare
    // the old word and sentence with the new ones although the same statement assigns them.
    // Changing "run" to "runs" sets the analysis to 'pending' and clears its proposal and error.
    // Changing only the note keeps all three, yet the cached answer, generated sentence and audio
    // are cleared either way.
    TRY(conn->execute(
        "UPDATE vocab_cards SET analysis_state = CASE WHEN target_word IS NOT ?1 OR sentence IS "
        "NOT ?3 THEN 'pending' ELSE analysis_state END, proposed_analysis = CASE WHEN target_word "
        "IS NOT ?1 OR sentence IS NOT ?3 THEN NULL ELSE proposed_analysis END, analysis_error = "
        "CASE WHEN target_word IS NOT ?1 OR sentence IS NOT ?3 THEN NULL ELSE analysis_error END, "
        "target_word = ?1, surface_form = ?2, sentence = ?3, target_start = ?4, target_end = ?5, "
        "user_note = ?6, cached_answer = NULL, generated_sentence = NULL, generated_target = NULL, "
        "audio_path = NULL, audio_generated_at = NULL WHERE card_id = ?7",
        target_word, surface_form, sentence, target_start, target_end, user_note, card_id));
    // Gets only the card id, so it has to follow the update to find the new text in the row.
    TRY(sync_primary_occurrence(*conn, card_id));
    // Comes last, so that the woken analysis finds the new state. It is also called when neither
    // word nor sentence changed.
    wake.notify();
    return {};
}

Result<void> set_cached_answer(const db::DbPool& pool, std::string_view card_id,
                               std::string_view answer) {
    auto conn = TRY(db_conn(pool));
    TRY(conn->execute("UPDATE vocab_cards SET cached_answer = ?1 WHERE card_id = ?2", answer,
                      card_id));
    return {};
}

Result<void> set_card_grammar(const db::DbPool& pool, std::string_view card_id,
                              const std::optional<std::string>& grammar) {
    auto conn = TRY(db_conn(pool));
    TRY(conn->execute("UPDATE vocab_cards SET grammar = ?1 WHERE card_id = ?2", grammar, card_id));
    return {};
}

Result<void> set_card_audio_path(const db::DbPool& pool, std::string_view card_id,
                                 std::string_view audio_path, std::int64_t generated_at) {
    auto conn = TRY(db_conn(pool));
    TRY(conn->execute(
        "UPDATE vocab_cards SET audio_path = ?1, audio_generated_at = ?2 WHERE card_id = ?3",
        audio_path, generated_at, card_id));
    return {};
}

// `tags` is stored as given, without parsing or trimming. It must be the JSON text that parse_tags
// reads, or the tag functions here will take the card's list as empty.
Result<void> set_card_organization(const db::DbPool& pool, std::string_view card_id,
                                   const std::optional<std::string>& deck_id,
                                   std::string_view tags) {
    auto conn = TRY(db_conn(pool));
    TRY(conn->execute("UPDATE vocab_cards SET deck_id = ?1, tags = ?2 WHERE card_id = ?3", deck_id,
                      tags, card_id));
    return {};
}

// Overwrites whatever sentence is stored, without comparing it first;
// store_generated_sentence_if_unchanged is the variant for results that may arrive late. The
// cached answer is cleared so that it does not outlive the sentence it was stored beside.
Result<void> store_generated_sentence(const db::DbPool& pool, std::string_view card_id,
                                      std::string_view sentence,
                                      const std::optional<std::string>& target,
                                      const std::optional<std::string>& audio_path,
                                      std::int64_t audio_generated_at) {
    auto conn = TRY(db_conn(pool));
    TRY(conn->execute(
        "UPDATE vocab_cards SET generated_sentence = ?1, generated_target = ?2, audio_path = ?3, "
        "audio_generated_at = ?4, cached_answer = NULL WHERE card_id = ?5",
        sentence, target, audio_path, audio_generated_at, card_id));
    return {};
}

Result<void> delete_vocab_card(const db::DbPool& pool, std::string_view card_id) {
    auto conn = TRY(db_conn(pool));
    TRY(conn->execute("DELETE FROM vocab_cards WHERE card_id = ?1", card_id));
    return {};
}

Result<void> set_card_ipa(const db::DbPool& pool, std::string_view card_id, std::string_view accent,
                          const std::optional<std::string>& ipa) {
    // Parsed before a connection is taken, so an unknown accent fails without touching the
    // database.
    const Accent a = TRY(parse_accent(accent));
    auto conn = TRY(db_conn(pool));
    TRY(conn->execute(fmt::format("UPDATE vocab_cards SET {} = ?1 WHERE card_id = ?2",
                                  accent_column(a, "ipa_us", "ipa_uk")),
                      ipa, card_id));
    return {};
}

Result<void> set_card_accent_audio(const db::DbPool& pool, std::string_view card_id,
                                   std::string_view accent,
                                   const std::optional<std::string>& file) {
    const Accent a = TRY(parse_accent(accent));
    auto conn = TRY(db_conn(pool));
    TRY(conn->execute(fmt::format("UPDATE vocab_cards SET {} = ?1 WHERE card_id = ?2",
                                  accent_column(a, "audio_us_file", "audio_uk_file")),
                      file, card_id));
    return {};
}

// None means either that the card does not exist or that it has no file for this accent; the
// caller cannot tell which.
Result<std::optional<std::string>> get_card_accent_audio(const db::DbPool& pool,
                                                         std::string_view card_id,
                                                         std::string_view accent) {
    const Accent a = TRY(parse_accent(accent));
    auto conn = TRY(db_conn(pool));
    auto st =
        TRY(conn->prepare_cached(fmt::format("SELECT {} FROM vocab_cards WHERE card_id = ?1",
                                             accent_column(a, "audio_us_file", "audio_uk_file"))));
    TRY(st->bind_all(card_id));
    if (!TRY(st->step())) return std::optional<std::string>{};
    return st->get_checked_utf8<std::optional<std::string>>(0);
}

Result<void> set_card_media(const db::DbPool& pool, std::string_view card_id,
                            const std::optional<std::string>& media_file,
                            const std::optional<std::string>& media_kind) {
    auto conn = TRY(db_conn(pool));
    auto tx = TRY(Transaction::begin(*conn));
    TRY(conn->execute("UPDATE vocab_cards SET media_file = ?1, media_kind = ?2 WHERE card_id = ?3",
                      media_file, media_kind, card_id));
    // Keeps only the image row of the file now in use. IS NOT also works with NULL: for "a.png"
    // every other row of the card goes, and for no file every row that names a file goes. With !=
    // a NULL would match nothing and the rows would stay.
    TRY(conn->execute("DELETE FROM vocab_card_images WHERE card_id = ?1 AND file IS NOT ?2",
                      card_id, media_file));
    return tx.commit();
}

// A `deck_id` of none stores NULL, which takes the cards out of their deck.
Result<void> set_cards_deck(const db::DbPool& pool, const std::vector<std::string>& card_ids,
                            const std::optional<std::string>& deck_id) {
    return batch(pool, card_ids, "UPDATE vocab_cards SET deck_id = ?1 WHERE card_id = ?2",
                 [&](db::Statement& st) { return st.bind(1, deck_id); });
}

Result<void> set_cards_suspended(const db::DbPool& pool, const std::vector<std::string>& card_ids,
                                 bool suspended) {
    if (card_ids.empty()) return {};
    // The time is taken once, so all cards of the call share it. None resumes the cards by storing
    // NULL, and a clock set before 1970 is raised to 0.
    std::optional<std::int64_t> at;
    if (suspended) at = std::max<std::int64_t>(now_ms(), 0);
    return batch(pool, card_ids, "UPDATE vocab_cards SET suspended_at = ?1 WHERE card_id = ?2",
                 [&](db::Statement& st) { return st.bind(1, at); });
}

Result<void> set_cards_type(const db::DbPool& pool, const std::vector<std::string>& card_ids,
                            const std::optional<std::string>& card_type_id) {
    // Returns before the type is looked up, so an unknown type with no cards is not an error.
    if (card_ids.empty()) return {};
    std::optional<std::string> stored;
    if (card_type_id) {
        const auto types = TRY(list_card_types(pool));
        const bool known = std::any_of(types.begin(), types.end(),
                                       [&](const CardType& t) { return t.id == *card_type_id; });
        if (!known) return fail(fmt::format("unknown card type: {}", *card_type_id));
        // "classic" is stored as NULL, the same as no type at all. It must still be in the list of
        // types to get this far.
        if (*card_type_id != "classic") stored = card_type_id;
    }
    return batch(pool, card_ids, "UPDATE vocab_cards SET card_type_id = ?1 WHERE card_id = ?2",
                 [&](db::Statement& st) { return st.bind(1, stored); });
}

// Sets the language as the learner's own choice and returns how many cards changed. None is a
// choice too: it stores a NULL language with lang_source 'user'. The cards share one transaction,
// so a failure keeps none of the changes.
Result<std::uint64_t> set_cards_lang(const db::DbPool& pool,
                                     const std::vector<std::string>& card_ids,
                                     const std::optional<std::string>& lang, AnalysisWake& wake) {
    if (lang && !language::content_lang_by_code(*lang)) {
        return fail(fmt::format("unknown-language: {}", *lang));
    }
    auto conn = TRY(db_conn(pool));
    auto tx = TRY(Transaction::begin(*conn));
    // IS NOT treats NULL as an ordinary value, so cards without a language compare properly. A
    // card that is already "en" but not by the learner's choice only gets lang_source 'user' and
    // keeps its answer and analysis. One going from "de" to "en" loses both, and its state returns
    // to 'pending' if it was proposed, failed or confirmed; other states stay.
    auto st = TRY(conn->prepare_cached(
        "UPDATE vocab_cards SET cached_answer = CASE WHEN lang IS NOT ?1 THEN NULL ELSE "
        "cached_answer END, analysis_state = CASE WHEN lang IS NOT ?1 AND analysis_state IN "
        "('proposed', 'failed', 'confirmed') THEN 'pending' ELSE analysis_state END, "
        "proposed_analysis = CASE WHEN lang IS NOT ?1 THEN NULL ELSE proposed_analysis END, "
        "analysis_error = CASE WHEN lang IS NOT ?1 THEN NULL ELSE analysis_error END, lang = ?1, "
        "lang_source = 'user' WHERE card_id = ?2 AND (lang IS NOT ?1 OR lang_source IS NOT "
        "'user')"));
    std::uint64_t changed = 0;
    for (const auto& id : card_ids) {
        st->reset();
        TRY(st->bind(1, lang));
        TRY(st->bind(2, id));
        TRY(st->run());
        // Must be read right after the run, since it reports the latest statement. The WHERE
        // clause skips cards already set this way, so a repeated id adds 1 the first time and 0
        // the second.
        changed += static_cast<std::uint64_t>(conn->changes());
    }
    TRY(tx.commit());
    // Only after the commit, because other connections cannot see the 'pending' rows before it.
    wake.notify();
    return changed;
}

// Finds the cards first, then edits each in its own transaction. A failure partway returns the
// error while the cards already done stay changed; running it again picks up the rest.
Result<std::uint64_t> delete_tag_everywhere(const db::DbPool& pool, std::string_view tag) {
    auto conn = TRY(db_conn(pool));
    const std::string t(tag);
    const TagChange change = [&t](const StoredTags& s) -> std::optional<std::vector<std::string>> {
        // Tested again although the scan found the tag, because the card may have changed since.
        // Such a card is neither written nor counted.
        if (!contains(s.tags, t)) return std::nullopt;
        std::vector<std::string> next;
        for (const auto& e : s.tags) {
            if (e != t) next.push_back(e);
        }
        return next;
    };
    std::uint64_t written = 0;
    for (const auto& id : TRY(cards_with_tag(*conn, t))) {
        if (TRY(change_tags(*conn, id, change))) ++written;
    }
    return written;
}

// Works card by card like delete_tag_everywhere, with the same effect when it fails partway. The
// tags are taken as given, without trimming.
Result<std::uint64_t> rename_tag_everywhere(const db::DbPool& pool, std::string_view old_tag,
                                            std::string_view new_tag) {
    auto conn = TRY(db_conn(pool));
    const std::string from(old_tag);
    const std::string to(new_tag);
    const TagChange change = [&](const StoredTags& s) -> std::optional<std::vector<std::string>> {
        if (!contains(s.tags, from)) return std::nullopt;
        std::vector<std::string> next;
        for (const auto& e : s.tags) {
            // The new tag takes the place of the old one, and a later duplicate is dropped.
            // Renaming "a" to "c" in ["a","b","c"] gives "c", then "b", then skips the second "c",
            // so ["c","b"] is stored.
            const std::string& mapped = e == from ? to : e;
            if (!contains(next, mapped)) next.push_back(mapped);
        }
        return next;
    };
    std::uint64_t written = 0;
    for (const auto& id : TRY(cards_with_tag(*conn, from))) {
        if (TRY(change_tags(*conn, id, change))) ++written;
    }
    return written;
}

Result<std::uint64_t> set_cards_tag(const db::DbPool& pool,
                                    const std::vector<std::string>& card_ids, std::string_view tag,
                                    bool add) {
    // The tag is trimmed before it is compared or stored, so " verb " and "verb" are one tag here.
    // A blank one changes nothing and returns 0.
    const std::string t = trim_unicode(tag);
    if (card_ids.empty() || t.empty()) return std::uint64_t{0};
    const TagChange change = [&](const StoredTags& s) -> std::optional<std::vector<std::string>> {
        const bool has = contains(s.tags, t);
        if (add) {
            // A card that already has the tag is left unwritten, which also means an id listed
            // twice counts once. A new tag goes to the end of the list.
            if (has) return std::nullopt;
            auto next = s.tags;
            next.push_back(t);
            return next;
        }
        if (!has) return std::nullopt;
        std::vector<std::string> next;
        for (const auto& e : s.tags) {
            if (e != t) next.push_back(e);
        }
        return next;
    };
    auto conn = TRY(db_conn(pool));
    std::uint64_t written = 0;
    for (const auto& id : card_ids) {
        if (TRY(change_tags(*conn, id, change))) ++written;
    }
    return written;
}

// Stores a generated sentence only if the card still has the word, sentence and earlier generated
// sentence the caller started from. If the learner edits the sentence meanwhile, no row matches
// and the result is dropped. The call still succeeds then, so success does not prove that anything
// was stored.
Result<void> store_generated_sentence_if_unchanged(
    const db::DbPool& pool, std::string_view card_id, std::string_view word,
    std::string_view sentence, const std::optional<std::string>& prior_generated,
    std::string_view generated, const std::optional<std::string>& target,
    const std::optional<std::string>& audio_path) {
    auto conn = TRY(db::db_conn(pool));
    // The earlier sentence is compared with IS because it may be none: IS matches NULL with NULL,
    // where = would not and a first sentence could not be stored.
    TRY(conn->execute(
        "UPDATE vocab_cards SET generated_sentence = ?1, generated_target = ?2, audio_path = ?3, "
        "audio_generated_at = ?4, cached_answer = NULL WHERE card_id = ?5 AND target_word = ?6 "
        "AND sentence = ?7 AND generated_sentence IS ?8",
        generated, target, audio_path, now_ms(), card_id, word, sentence, prior_generated));
    return {};
}

// Moves all cards of one media item to another id on the caller's connection. The new id is bound
// first and the old one second, the reverse of the parameters.
Result<void> detach_item_cards(db::Connection& conn, std::int64_t video_id,
                               std::int64_t detached_video_id) {
    TRY(conn.execute("UPDATE vocab_cards SET media_id = ?1 WHERE media_id = ?2", detached_video_id,
                     video_id));
    return {};
}

// Changes only the word and clears what belonged to the old one: answer, both pronunciations,
// grammar and any proposal. A 'proposed' or 'failed' analysis returns to 'pending', while a
// 'confirmed' one keeps its state, unlike in update_card_text. Sentence and surface form stay. It
// neither looks for duplicates nor wakes the analysis, so both are up to the caller.
Result<void> rename_card_word(db::Connection& conn, std::string_view card_id,
                              std::string_view word) {
    TRY(conn.execute(
        "UPDATE vocab_cards SET target_word = ?1, cached_answer = NULL, ipa_us = NULL, ipa_uk "
        "= NULL, grammar = NULL, analysis_state = CASE WHEN analysis_state IN ('proposed', "
        "'failed') THEN 'pending' ELSE analysis_state END, proposed_analysis = NULL, "
        "analysis_error = NULL WHERE card_id = ?2",
        word, card_id));
    return {};
}

}  // namespace vellumora::vocabulary

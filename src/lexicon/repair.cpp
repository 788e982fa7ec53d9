/*
 * Corrects stored lemmas and card words whose surface form ends in "ing" or "ed". The public
 * function wraps run_repair, which checks the flag, opens a transaction, collects the candidate
 * rows, loads the dictionary words they need, rewrites the rows and sets the flag before the
 * commit. A missing dictionary comes back through a separate out-parameter, so that the caller can
 * tell it from a failure.
 */
#include "lexicon/repair.hpp"

#include <fmt/format.h>

#include "core/logging.hpp"
#include "core/text.hpp"
#include "db/pool.hpp"
#include "db/settings.hpp"
#include "db/sqlite.hpp"
#include "lexicon/dictionary.hpp"
#include "lexicon/lemmatizer.hpp"
#include "vocabulary/card_creation.hpp"
#include "vocabulary/card_updates.hpp"

namespace vellumora::lexicon {
namespace {

constexpr const char* kLogTarget = "vellumora_lib::lexicon";

// The words the two silent-e rules may ask about for a (lemma, surface) pair: the lemma, and the
// lemma with a final "e" taken off or put on.
void add_asked_words(std::string_view lemma, WordSet& words) {
    const std::string l = ascii_lower(trim_ascii(lemma));
    // An empty lemma has to stop here, since back() on an empty string is undefined.
    if (l.empty()) return;
    // For "hop" this asks about "hope" and "hop"; for "walke" about "walkee", "walk" and "walke".
    words.insert(l + "e");
    if (l.back() == 'e') words.insert(l.substr(0, l.size() - 1));
    words.insert(l);
}

// Without a dictionary the repair waits for a start that has one: `no_dictionary` is set and
// nothing changes.
Result<SilentERepair> run_repair(Dictionary& dictionary, const db::DbPool& pool,
                                 std::optional<Error>& no_dictionary) {
    SilentERepair out;
    auto conn = TRY(db::db_conn(pool));
    // Looked at before the transaction begins, so a start after the repair takes no write lock.
    if (TRY(db::app_setting_get(*conn, kSilentERepairFlag))) return out;
    auto tx = TRY(db::Transaction::begin(*conn));
    // Another process may have run it between the look and the write lock.
    if (TRY(db::app_setting_get(*conn, kSilentERepairFlag))) return out;
    struct Token {
        std::int64_t id;
        std::string lemma, surface;
        std::optional<std::string> source;
    };
    const auto tokens = TRY(conn->query_rows(
        "SELECT id, lemma, surface, source FROM lemma_tokens WHERE is_phrase = 0 AND "
        "(lower(surface) LIKE '%ing' OR lower(surface) LIKE '%ed')",
        [](const db::Statement& s) {
            return Token{s.get_i64(0), s.get_text(1), s.get_text(2),
                         s.get<std::optional<std::string>>(3)};
        }));
    struct Card {
        std::string id;
        std::int64_t media_id, subtitle_id;
        std::string target, surface;
    };
    const auto cards = TRY(conn->query_rows(
        "SELECT card_id, media_id, subtitle_id, target_word, surface_form FROM vocab_cards WHERE "
        "lower(surface_form) LIKE '%ing' OR lower(surface_form) LIKE '%ed'",
        [](const db::Statement& s) {
            return Card{s.get_text(0), s.get_i64(1), s.get_i64(2), s.get_text(3), s.get_text(4)};
        }));
    // Only the words the rules ask about are read from the dictionary, not the whole of it.
    WordSet asked;
    for (const auto& t : tokens) add_asked_words(t.lemma, asked);
    for (const auto& c : cards) add_asked_words(c.target, asked);
    auto known = load_known_words(dictionary.ready_file(), asked);
    if (!known) {
        no_dictionary = known.error();
        // Nothing has been written yet and the flag is still unset, so leaving without a commit
        // changes nothing.
        return out;
    }
    const WordSet& words = *known;
    out.ran = true;
    for (const auto& t : tokens) {
        // Taking off a spurious "e" is tried first, for tokens of any source; putting one back is
        // tried only for "spacy" tokens, when the first rule had no answer.
        std::optional<std::string> lemma = revert_silent_e(t.lemma, t.surface, words);
        if (lemma) {
            ++out.reverted;
        } else if (t.source && *t.source == "spacy") {
            auto restored = restore_silent_e(t.lemma, t.surface, &words);
            if (restored != t.lemma) {
                lemma = std::move(restored);
                ++out.restored;
            }
        }
        if (lemma) {
            TRY(conn->execute("UPDATE lemma_tokens SET lemma = ?1 WHERE id = ?2", *lemma, t.id));
        }
    }
    for (const auto& c : cards) {
        auto word = revert_silent_e(c.target, c.surface, words)
                        .value_or(restore_silent_e(c.target, c.surface, &words));
        // Letter case alone is no reason to rename: a card "Hope" for which the rules give "hope"
        // keeps its spelling.
        if (word == c.target || word == ascii_lower(c.target)) continue;
        // Asked on the transaction's own connection, so renames made earlier in this loop count
        // too; a card whose new word is taken keeps its old one.
        if (TRY(vocabulary::card_word_exists(*conn, c.media_id, c.subtitle_id, word, c.id)))
            continue;
        TRY(vocabulary::rename_card_word(*conn, c.id, word));
        ++out.cards;
    }
    // Written in the same transaction as the changes, even when no row needed one, so flag and
    // rows cannot disagree.
    TRY(db::app_setting_set(*conn, kSilentERepairFlag, "1"));
    TRY(tx.commit());
    return out;
}

}  // namespace

Result<SilentERepair> repair_silent_e_lemmas(Dictionary& dictionary, const db::DbPool& pool) {
    std::optional<Error> no_dictionary;
    auto r = run_repair(dictionary, pool, no_dictionary);
    // Tested before the result, because run_repair returns a plain success with ran false in this
    // case.
    if (no_dictionary) {
        logging::warn(kLogTarget,
                      "[vocab] silent-e repair skipped, no dictionary: " + no_dictionary->text());
        return SilentERepair{};
    }
    if (!r) {
        logging::error(kLogTarget, "[vocab] silent-e repair failed (will retry next launch): " +
                                       r.error().text());
        return r;
    }
    if (r->ran) {
        logging::info(kLogTarget, fmt::format("[vocab] silent-e repair: {} tokens reverted, {} "
                                              "restored, {} cards renamed",
                                              r->reverted, r->restored, r->cards));
    }
    return r;
}

}  // namespace vellumora::lexicon

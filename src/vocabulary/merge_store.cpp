/*
 * Finds groups of cards that share a dictionary entry and folds a chosen group into one card. The
 * listing path reads the analysed rows, groups them by language, lemma and part of speech, drops
 * dismissed groups and loads display data for the rest. The merge path works on one connection and
 * one transaction: it reads the cards, checks them, moves their occurrences and review logs to the
 * survivor, writes the combined row and deletes the others. Deletion comes last because the
 * earlier steps still need the rows that hang on those cards. Dismissals connect the two paths'
 * callers, since a stored card set is compared when groups are listed.
 */
#include "vocabulary/merge_store.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <tuple>

#include "core/json_writer.hpp"
#include "core/record_reader.hpp"
#include "core/text.hpp"
#include "core/time.hpp"
#include "db/pool.hpp"
#include "db/sqlite.hpp"
#include "vocabulary/analysis_records.hpp"
#include "vocabulary/analysis_store.hpp"
#include "vocabulary/card_lists.hpp"
#include "vocabulary/language_profiles.hpp"
#include "vocabulary/vocab_card.hpp"

namespace vellumora::vocabulary {
namespace {

// A null column and text that parse_tags rejects both give an empty list, so a bad tags value does
// not stop a card from being read.
std::vector<std::string> tags_of(const std::optional<std::string>& text) {
    if (!text) return {};
    return parse_tags(*text).value_or(std::vector<std::string>{});
}

// Null, empty and white-space-only notes count as the same thing here, which keeps them out of the
// joined note.
bool blank(const std::optional<std::string>& s) { return !s || trim_unicode(*s).empty(); }

// Holds what the merge compares or combines. The same type serves for the cards as read and for
// the row being built, so a new column must be added here, in the SELECT, in the merge rules and
// in the final UPDATE.
struct MergeCardRow {
    std::string card_id;
    std::optional<std::string> lemma, upos;
    bool analyzed = false;
    std::optional<std::string> user_note;
    std::vector<std::string> tags;
    std::optional<std::string> media_file, media_kind, audio_us_file, audio_uk_file, deck_id,
        card_type_id;
    std::optional<std::int64_t> suspended_at;
    std::optional<std::string> ipa_us, ipa_uk;
    std::int64_t homograph = 0;
    std::optional<std::string> grammar;
};

// Takes the caller's connection instead of the pool so that it reads inside the merge's
// transaction. An unknown id is an error here, unlike in get_merge_group_card, because a merge
// cannot go on without one of its cards.
Result<MergeCardRow> read_merge_row(db::Connection& conn, const std::string& id) {
    auto st = TRY(conn.prepare_cached(
        "SELECT card_id, lemma, upos, analyzed_at IS NOT NULL, user_note, tags, media_file, "
        "media_kind, audio_us_file, audio_uk_file, deck_id, card_type_id, suspended_at, ipa_us, "
        "ipa_uk, homograph, grammar FROM vocab_cards WHERE card_id = ?1"));
    TRY(st->bind_all(id));
    if (!TRY(st->step())) return fail(kNoRows);
    MergeCardRow r;
    // Columns are read by position, so these indexes must follow the order of the SELECT list.
    r.card_id = TRY(st->get_checked_utf8<std::string>(0));
    r.lemma = TRY(st->get_checked_utf8<std::optional<std::string>>(1));
    r.upos = TRY(st->get_checked_utf8<std::optional<std::string>>(2));
    r.analyzed = st->get_i64(3) != 0;
    r.user_note = TRY(st->get_checked_utf8<std::optional<std::string>>(4));
    r.tags = tags_of(TRY(st->get_checked_utf8<std::optional<std::string>>(5)));
    r.media_file = TRY(st->get_checked_utf8<std::optional<std::string>>(6));
    r.media_kind = TRY(st->get_checked_utf8<std::optional<std::string>>(7));
    r.audio_us_file = TRY(st->get_checked_utf8<std::optional<std::string>>(8));
    r.audio_uk_file = TRY(st->get_checked_utf8<std::optional<std::string>>(9));
    r.deck_id = TRY(st->get_checked_utf8<std::optional<std::string>>(10));
    r.card_type_id = TRY(st->get_checked_utf8<std::optional<std::string>>(11));
    r.suspended_at = st->get<std::optional<std::int64_t>>(12);
    r.ipa_us = TRY(st->get_checked_utf8<std::optional<std::string>>(13));
    r.ipa_uk = TRY(st->get_checked_utf8<std::optional<std::string>>(14));
    r.homograph = st->get_i64(15);
    r.grammar = TRY(st->get_checked_utf8<std::optional<std::string>>(16));
    return r;
}

// The survivor ranks above `b`: later last review (any beats none), then more reviews, then
// earlier creation.
bool better(const MergeGroupCard& a, const MergeGroupCard& b) {
    // Two empty dates compare equal and fall through to the review count. Past this test at most
    // one side is empty, so both dereferences below have a value. For example, 200 beats 100, and
    // 100 beats none however many reviews the other card has.
    if (a.last_review_ms != b.last_review_ms) {
        if (!a.last_review_ms) return false;
        if (!b.last_review_ms) return true;
        return *a.last_review_ms > *b.last_review_ms;
    }
    if (a.reviews != b.reviews) return a.reviews > b.reviews;
    // Equal creation times give false in both directions, so a full tie is left for the caller to
    // settle.
    return a.created_at < b.created_at;
}

}  // namespace

void write_json(JsonWriter& w, const MergeGroupCard& c) {
    w.begin_object();
    w.member("cardId", c.card_id);
    w.member("targetWord", c.target_word);
    w.member("surfaceForm", c.surface_form);
    w.member("sentence", c.sentence);
    w.member("reviews", c.reviews);
    w.member("lastReviewMs", c.last_review_ms);
    w.member("createdAt", c.created_at);
    w.member("deckId", c.deck_id);
    w.member("deckName", c.deck_name);
    w.member("tags", c.tags);
    w.member("userNote", c.user_note);
    w.member("cardTypeId", c.card_type_id);
    w.member("suspended", c.suspended);
    w.member("hasMedia", c.has_media);
    w.member("hasAudio", c.has_audio);
    w.member("ipaUs", c.ipa_us);
    w.member("ipaUk", c.ipa_uk);
    w.member("forms", c.forms);
    w.member("mediaFile", c.media_file);
    w.member("grammar", c.grammar);
    w.end_object();
}

void write_json(JsonWriter& w, const MergeGroup& g) {
    w.begin_object();
    w.member("lang", g.lang);
    w.member("lemma", g.lemma);
    w.member("upos", g.upos);
    w.member("citation", g.citation);
    w.member("cards", g.cards);
    w.member("suggestedSurvivor", g.suggested_survivor);
    w.end_object();
}

void write_json(JsonWriter& w, const MergeResult& r) {
    w.begin_object();
    w.member("survivor", r.survivor);
    w.member("merged", static_cast<std::int64_t>(r.merged));
    w.end_object();
}

Result<MergeChoices> read_merge_choices(const Json& value) {
    MergeChoices c;
    // Each entry ties a key to a member of c, which read_record_value fills in place. The order
    // matters too: the value may come as a plain array of six entries, so moving a line would
    // change which choice a position means.
    const std::array fields{
        optional_text_field("deckFrom", c.deck_from),
        optional_text_field("cardTypeFrom", c.card_type_from),
        optional_text_field("suspendedFrom", c.suspended_from),
        optional_text_field("ipaFrom", c.ipa_from),
        optional_text_field("mediaFrom", c.media_from),
        optional_text_field("grammarFrom", c.grammar_from),
    };
    TRY(read_record_value(value, "MergeChoices", fields));
    return c;
}

Result<std::optional<MergeGroupCard>> get_merge_group_card(const db::DbPool& pool,
                                                           std::string_view card_id) {
    auto conn = TRY(db_conn(pool));
    // Reviews and occurrences are counted in subqueries rather than joined, so the card stays one
    // row and neither count multiplies the other. The LEFT JOIN keeps a card whose deck is absent,
    // with a null deck name.
    auto st = TRY(conn->prepare_cached(
        "SELECT vc.card_id, vc.target_word, vc.surface_form, vc.sentence, (SELECT count(*) FROM "
        "review_logs r WHERE r.card_id = vc.card_id), vc.last_review_ms, vc.created_at, "
        "vc.deck_id, d.name, vc.tags, vc.user_note, vc.card_type_id, vc.suspended_at IS NOT NULL, "
        "vc.media_file IS NOT NULL, vc.audio_us_file IS NOT NULL OR vc.audio_uk_file IS NOT NULL, "
        "vc.ipa_us, vc.ipa_uk, (SELECT count(*) FROM vocab_occurrences o WHERE o.card_id = "
        "vc.card_id), vc.media_file, vc.grammar FROM vocab_cards vc LEFT JOIN vocab_decks d ON "
        "d.id = vc.deck_id WHERE vc.card_id = ?1"));
    TRY(st->bind_all(card_id));
    // An unknown id is a normal outcome and gives an empty optional, which lets merge_candidates
    // pass over a card deleted since it listed the rows.
    if (!TRY(st->step())) return std::optional<MergeGroupCard>{};
    MergeGroupCard c;
    c.card_id = TRY(st->get_checked_utf8<std::string>(0));
    c.target_word = TRY(st->get_checked_utf8<std::string>(1));
    c.surface_form = TRY(st->get_checked_utf8<std::string>(2));
    c.sentence = TRY(st->get_checked_utf8<std::string>(3));
    c.reviews = st->get_i64(4);
    c.last_review_ms = st->get<std::optional<std::int64_t>>(5);
    c.created_at = st->get_i64(6);
    c.deck_id = TRY(st->get_checked_utf8<std::optional<std::string>>(7));
    c.deck_name = TRY(st->get_checked_utf8<std::optional<std::string>>(8));
    c.tags = tags_of(TRY(st->get_checked_utf8<std::optional<std::string>>(9)));
    c.user_note = TRY(st->get_checked_utf8<std::optional<std::string>>(10));
    c.card_type_id = TRY(st->get_checked_utf8<std::optional<std::string>>(11));
    c.suspended = st->get_i64(12) != 0;
    c.has_media = st->get_i64(13) != 0;
    c.has_audio = st->get_i64(14) != 0;
    c.ipa_us = TRY(st->get_checked_utf8<std::optional<std::string>>(15));
    c.ipa_uk = TRY(st->get_checked_utf8<std::optional<std::string>>(16));
    // The number of occurrences stored for the card, the primary one included.
    c.forms = st->get_i64(17);
    c.media_file = TRY(st->get_checked_utf8<std::optional<std::string>>(18));
    c.grammar = TRY(st->get_checked_utf8<std::optional<std::string>>(19));
    return std::optional<MergeGroupCard>{std::move(c)};
}

Result<std::vector<MergeGroup>> merge_candidates(const db::DbPool& pool) {
    struct Row {
        std::string card_id, lemma, upos;
        std::optional<std::string> lang;
        std::int64_t media_id = 0;
        std::optional<std::string> features;
    };
    std::vector<Row> rows;
    {
        auto conn = TRY(db_conn(pool));
        // The filter on lemma and upos is what allows both to be read as plain strings below; the
        // language may still be null and is settled later.
        auto st = TRY(conn->prepare_cached(
            "SELECT card_id, lemma, upos, lang, media_id, lexical_features FROM vocab_cards WHERE "
            "analyzed_at IS NOT NULL AND lemma IS NOT NULL AND upos IS NOT NULL"));
        while (TRY(st->step())) {
            Row r;
            r.card_id = TRY(st->get_checked_utf8<std::string>(0));
            r.lemma = TRY(st->get_checked_utf8<std::string>(1));
            r.upos = TRY(st->get_checked_utf8<std::string>(2));
            r.lang = TRY(st->get_checked_utf8<std::optional<std::string>>(3));
            r.media_id = st->get_i64(4);
            r.features = TRY(st->get_checked_utf8<std::optional<std::string>>(5));
            rows.push_back(std::move(r));
        }
    }
    using Key = std::tuple<std::string, std::string, std::string>;
    // The groups point into rows, so rows must not grow or be reordered from here on. The map's
    // ordering also gives the result its order by language, lemma and part of speech.
    std::map<Key, std::vector<const Row*>> groups;
    for (const auto& r : rows) {
        // The language in the key comes from card_language, not straight from the column, because
        // the stored value may be null; the media id is handed over along with it.
        groups[Key{card_language(pool, r.lang, r.media_id), r.lemma, r.upos}].push_back(&r);
    }
    std::vector<MergeGroup> out;
    for (const auto& [key, members] : groups) {
        if (members.size() < 2) continue;
        const auto& [lang, lemma, upos] = key;
        std::vector<std::string> ids;
        for (const auto* m : members) ids.push_back(m->card_id);
        {
            auto conn = TRY(db_conn(pool));
            // The whole id list is part of the match. If cards A and B were dismissed and C later
            // joins them, the list differs, no row matches and the group is offered again.
            const bool dismissed =
                TRY(conn->query_scalar<bool>(
                        "SELECT count(*) > 0 FROM vocab_merge_dismissals WHERE lang = ?1 AND "
                        "lemma = ?2 AND upos = ?3 AND card_ids = ?4",
                        lang, lemma, upos, card_ids_json(ids)))
                    .value_or(false);
            if (dismissed) continue;
        }
        MergeGroup g{lang, lemma, upos, {}, {}, {}};
        for (const auto& id : ids) {
            if (auto c = TRY(get_merge_group_card(pool, id))) g.cards.push_back(std::move(*c));
        }
        // The citation takes its features from the first member alone; features that do not parse
        // count as an empty map.
        g.citation = format_lexical_features(
            lang, lemma, upos, parse_feature_map(members.front()->features).value_or(FeatureMap{}));
        const MergeGroupCard* best = nullptr;
        for (const auto& c : g.cards) {
            // A card replaces the current best unless the best is strictly better, so on a full
            // tie the later card in the list wins. The pointer stays valid because g.cards no
            // longer changes, and the id is copied out before g is moved.
            if (!best || !better(*best, c)) best = &c;
        }
        if (best) g.suggested_survivor = best->card_id;
        out.push_back(std::move(g));
    }
    return out;
}

Result<void> dismiss_merge(const db::DbPool& pool, std::string_view lang, std::string_view lemma,
                           std::string_view upos, const std::vector<std::string>& card_ids) {
    auto conn = TRY(db_conn(pool));
    // The ids go through the same card_ids_json call that merge_candidates uses for its lookup;
    // the two must stay alike or stored dismissals would stop matching. The time is held at zero
    // or above.
    TRY(conn->execute(
        "INSERT INTO vocab_merge_dismissals (lang, lemma, upos, card_ids, "
        "dismissed_at) VALUES (?1, ?2, ?3, ?4, ?5)",
        lang, lemma, upos, card_ids_json(card_ids), std::max<std::int64_t>(now_ms(), 0)));
    return {};
}

Result<MergeResult> merge_vocab_cards(const db::DbPool& pool, std::string_view survivor,
                                      const std::vector<std::string>& others,
                                      const MergeChoices& choices) {
    // The survivor takes index 0, and the loops that move and delete cards start at 1 because of
    // it. With survivor A and others B, A, B, C the list becomes A, B, C, and the result reports 2
    // merged.
    std::vector<std::string> list{std::string(survivor)};
    for (const auto& id : others) {
        if (std::find(list.begin(), list.end(), id) == list.end()) list.push_back(id);
    }
    // Declared before the transaction so that it is destroyed after it. A failure returned
    // anywhere before the commit leaves the merge uncommitted.
    auto conn = TRY(db_conn(pool));
    auto tx = TRY(db::Transaction::begin(*conn));
    std::vector<MergeCardRow> cards;
    // One unknown id ends the merge here, before anything has been written.
    for (const auto& id : list) cards.push_back(TRY(read_merge_row(*conn, id)));
    // Stays as read while merged changes, so the steps below can still tell the survivor's own
    // values from combined ones. It refers into cards, which must not be resized after this.
    const auto& first = cards.front();
    for (const auto& c : cards) {
        // The loop includes the survivor, so an unanalysed survivor or one without a lemma is
        // refused as well. Two null parts of speech compare equal.
        if (!c.analyzed || !c.lemma || c.lemma != first.lemma || c.upos != first.upos)
            return fail(kNotTheSameEntry);
    }
    MergeCardRow merged = first;
    std::vector<std::string> notes;
    if (!blank(first.user_note)) notes.push_back(*first.user_note);

    // Set only when the choice names another card of the merge that has a media file. Otherwise it
    // stays null and the usual rule applies: the survivor's media, or else the first found among
    // the others.
    const MergeCardRow* media_pick = nullptr;
    if (choices.media_from && *choices.media_from != first.card_id) {
        for (const auto& c : cards) {
            if (c.card_id == *choices.media_from && c.media_file) media_pick = &c;
        }
    }
    if (media_pick) {
        if (first.media_file) {
            // The chosen media takes the survivor's place, so the survivor's own file is first
            // kept on its primary occurrence. Zero changed rows means there is nowhere to keep it,
            // and the merge stops instead of losing the reference.
            const auto changed = TRY(conn->execute(
                "UPDATE vocab_occurrences SET media_file = ?1, media_kind = ?2 WHERE card_id = ?3 "
                "AND is_primary = 1",
                first.media_file, first.media_kind, first.card_id));
            if (changed == 0)
                return fail("no occurrence to keep the media of " + first.card_id + " on");
        }
        merged.media_file = media_pick->media_file;
        merged.media_kind = media_pick->media_kind;
    }

    for (std::size_t i = 1; i < cards.size(); ++i) {
        const auto& c = cards[i];
        // Must be looked up before the UPDATE below, which changes the card id and clears the flag
        // this query searches by. The row id itself survives the move.
        std::optional<std::int64_t> primary;
        if (auto p = conn->query_scalar<std::int64_t>(
                "SELECT id FROM vocab_occurrences WHERE card_id = ?1 AND is_primary = 1",
                c.card_id);
            p && *p) {
            primary = **p;
        }
        // The moved rows lose their primary flag so that they do not compete with the survivor's
        // own primary occurrence.
        TRY(conn->execute(
            "UPDATE vocab_occurrences SET card_id = ?1, is_primary = 0 WHERE card_id = ?2",
            first.card_id, c.card_id));
        TRY(conn->execute("UPDATE review_logs SET card_id = ?1 WHERE card_id = ?2", first.card_id,
                          c.card_id));
        // Notes are compared as exact text, so a note shared by several cards appears once, while
        // versions differing by a space are both kept.
        if (!blank(c.user_note) &&
            std::find(notes.begin(), notes.end(), *c.user_note) == notes.end()) {
            notes.push_back(*c.user_note);
        }
        // New tags go after the survivor's: a, b joined with b, c gives a, b, c.
        for (const auto& t : c.tags) {
            if (std::find(merged.tags.begin(), merged.tags.end(), t) == merged.tags.end())
                merged.tags.push_back(t);
        }
        // Files that find their slot already taken. If the survivor has no US audio, B has b.mp3
        // and C has c.mp3, then b.mp3 fills the slot and c.mp3 is set aside on C's former primary
        // occurrence.
        std::optional<std::string> aside_media, aside_kind, aside_us, aside_uk;
        // The picked card is skipped by address because its media already sits in merged; without
        // this test it would be set aside as well.
        if (&c != media_pick && c.media_file) {
            if (!merged.media_file) {
                merged.media_file = c.media_file;
                merged.media_kind = c.media_kind;
            } else {
                aside_media = c.media_file;
                aside_kind = c.media_kind;
            }
        }
        if (c.audio_us_file) {
            if (!merged.audio_us_file)
                merged.audio_us_file = c.audio_us_file;
            else
                aside_us = c.audio_us_file;
        }
        if (c.audio_uk_file) {
            if (!merged.audio_uk_file)
                merged.audio_uk_file = c.audio_uk_file;
            else
                aside_uk = c.audio_uk_file;
        }
        if (aside_media || aside_kind || aside_us || aside_uk) {
            if (!primary) return fail("no occurrence to keep the media of " + c.card_id + " on");
            // COALESCE leaves a column as it is when nothing was set aside for it. US audio goes
            // to the column named audio_file.
            TRY(conn->execute(
                "UPDATE vocab_occurrences SET media_file = COALESCE(?1, media_file), media_kind = "
                "COALESCE(?2, media_kind), audio_file = COALESCE(?3, audio_file), audio_uk_file = "
                "COALESCE(?4, audio_uk_file) WHERE id = ?5",
                aside_media, aside_kind, aside_us, aside_uk, *primary));
        }
        // The lowest homograph number in the group wins: 2, 0 and 1 give 0.
        merged.homograph = std::min(merged.homograph, c.homograph);
    }

    // Looks the pick up among the cards of this merge and falls back to the survivor when there is
    // no pick or no match.
    auto source = [&](const std::optional<std::string>& pick) -> const MergeCardRow& {
        if (pick) {
            for (const auto& c : cards) {
                if (c.card_id == *pick) return c;
            }
        }
        return first;
    };
    // These values are taken whole from the chosen card, even when empty: picking a card without a
    // deck clears the survivor's deck. Both pronunciations follow one choice, so they come from
    // the same card.
    merged.deck_id = source(choices.deck_from).deck_id;
    merged.card_type_id = source(choices.card_type_from).card_type_id;
    merged.suspended_at = source(choices.suspended_from).suspended_at;
    merged.ipa_us = source(choices.ipa_from).ipa_us;
    merged.ipa_uk = source(choices.ipa_from).ipa_uk;
    merged.grammar = source(choices.grammar_from).grammar;

    // Stays null when no card had a usable note. The first note only creates the string, so the
    // blank line appears between notes and not in front: a and b become a, an empty line, b.
    std::optional<std::string> note;
    for (const auto& n : notes) {
        if (note)
            *note += "\n\n";
        else
            note.emplace();
        *note += n;
    }
    JsonWriter tw;
    tw.value(merged.tags);
    const auto tags = TRY(std::move(tw).finish());

    // Parameters are bound by number, not by where they appear in the SQL: the card id is the
    // thirteenth argument and grammar the fourteenth. A new column should take the next number at
    // the end.
    TRY(conn->execute(
        "UPDATE vocab_cards SET user_note = ?1, tags = ?2, media_file = ?3, media_kind = ?4, "
        "audio_us_file = ?5, audio_uk_file = ?6, deck_id = ?7, card_type_id = ?8, suspended_at = "
        "?9, ipa_us = ?10, ipa_uk = ?11, homograph = ?12, grammar = ?14 WHERE card_id = ?13",
        note, tags, merged.media_file, merged.media_kind, merged.audio_us_file,
        merged.audio_uk_file, merged.deck_id, merged.card_type_id, merged.suspended_at,
        merged.ipa_us, merged.ipa_uk, merged.homograph, first.card_id, merged.grammar));
    // By now the occurrences and review logs of these cards carry the survivor's id, so the
    // deleted rows are no longer the ones they name.
    for (std::size_t i = 1; i < cards.size(); ++i) {
        TRY(conn->execute("DELETE FROM vocab_cards WHERE card_id = ?1", cards[i].card_id));
    }
    TRY(tx.commit());
    return MergeResult{first.card_id, cards.size() - 1};
}

}  // namespace vellumora::vocabulary

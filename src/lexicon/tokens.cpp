/*
 * Writes and reads the token rows of a media item and derives word lists from them and from the
 * cards. The two grouping functions work alike: a hash map leads from a key to a position in a
 * vector, so each row costs one lookup and groups stay in order of first appearance. The
 * vocabulary list falls back from tokens to word timings to cue texts. The list of carded words
 * joins the item's own cards with analysed cards of other items, matched by study language.
 */
#include "lexicon/tokens.hpp"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "core/text.hpp"
#include "core/unicode.hpp"
#include "db/pool.hpp"
#include "db/sqlite.hpp"
#include "language/content_lang.hpp"
#include "lexicon/dictionary.hpp"

namespace vellumora::lexicon {
namespace {

// The word's key: trimmed, letters kept from the first to the last letter, lower-cased in full.
std::string word_key(std::string_view text) {
    // Works on code points, so that cutting at the ends cannot split a multi-byte character. Only
    // the ends are cut: "(Well-known," gives "well-known", while "42" has no letter and gives an
    // empty key, which the caller skips.
    const auto chars = utf8_to_u32(trim_unicode(text));
    std::size_t b = 0, e = chars.size();
    while (b < e && !is_letter(chars[b])) ++b;
    while (e > b && !is_letter(chars[e - 1])) --e;
    if (b == e) return {};
    return to_lower_unicode(u32_to_utf8(std::u32string_view(chars).substr(b, e - b)));
}

// Collects one entry of the vocabulary list. The number of starts is the entry's count;
// confidence_sum is filled only when the words come from timings or cues.
struct Group {
    std::string text;
    std::string pos;
    std::int64_t first = 0;
    bool is_phrase = false;
    std::optional<std::string> kind;
    double confidence_sum = 0;
    std::vector<std::int64_t> starts;
};

}  // namespace

Result<void> replace_lemma_tokens(const db::DbPool& pool, std::int64_t video_id,
                                  const std::vector<LemmaToken>& tokens) {
    auto conn = TRY(db::db_conn(pool));
    auto tx = TRY(db::Transaction::begin(*conn));
    // Deletion and inserts share one transaction, so an early return by TRY leaves the old rows in
    // place. An empty token list simply clears the item.
    TRY(conn->execute("DELETE FROM lemma_tokens WHERE video_id = ?1", video_id));
    for (const auto& t : tokens) {
        TRY(conn->execute(
            "INSERT INTO lemma_tokens (video_id, subtitle_id, lemma, pos, surface, start_ms, "
            "is_phrase, kind, source) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
            video_id, t.subtitle_id, t.lemma, t.pos, t.surface, t.start_ms, t.is_phrase, t.kind,
            t.source));
    }
    return tx.commit();
}

Result<void> drop_lemma_tokens(db::Connection& conn, std::int64_t video_id) {
    TRY(conn.execute("DELETE FROM lemma_tokens WHERE video_id = ?1", video_id));
    return {};
}

Result<std::int64_t> lemma_token_count(const db::DbPool& pool, std::int64_t video_id) {
    auto conn = TRY(db::db_conn(pool));
    auto n = TRY(conn->query_scalar<std::int64_t>(
        "SELECT COUNT(*) FROM lemma_tokens WHERE video_id = ?1", video_id));
    return n.value_or(0);
}

Result<std::optional<std::string>> lemma_token_source(const db::DbPool& pool,
                                                      std::int64_t video_id) {
    auto conn = TRY(db::db_conn(pool));
    // The outer optional is empty when there is no row, the inner one when the source is NULL;
    // both become none below. Without an ORDER BY, an item with mixed sources may answer with any
    // of them.
    auto v = TRY(conn->query_scalar<std::optional<std::string>>(
        "SELECT source FROM lemma_tokens WHERE video_id = ?1 LIMIT 1", video_id));
    if (!v) return std::optional<std::string>{};
    return *v;
}

Result<std::vector<LemmaCount>> lemma_counts_for_video(const db::DbPool& pool,
                                                       std::int64_t video_id) {
    // One pass over the item's rows with one hash lookup each, grouped as the statement
    // "GROUP BY lower(lemma), COALESCE(pos,'')" would: ASCII-only lower-casing, NULL pos as "".
    auto conn = TRY(db::db_conn(pool));
    auto st = TRY(conn->prepare_cached(
        "SELECT lemma, pos, is_phrase, surface FROM lemma_tokens WHERE video_id = ?1"));
    TRY(st->bind_all(video_id));
    std::vector<LemmaCount> out;
    std::unordered_map<std::string, std::size_t> index;
    std::string key;
    while (TRY(st->step())) {
        std::string lemma = ascii_lower(st->get_text(0));
        std::string pos = st->get_text(1);
        key.assign(lemma);
        // The zero byte keeps the two parts apart: without it ("ab", "c") and ("a", "bc") would
        // share a key.
        key.push_back('\0');
        key.append(pos);
        // The size before the push is the position the new row will get, so the map entry has to
        // be made first. Positions stay valid when the vector grows, which pointers would not.
        auto [it, fresh] = index.try_emplace(key, out.size());
        if (fresh) out.push_back({std::move(lemma), std::move(pos), 0, false, 0});
        auto& row = out[it->second];
        ++row.count;
        // One phrase token is enough to mark the whole row, whatever order the rows come in.
        if (st->get_i64(2) != 0) row.is_phrase = true;
        const std::string surface = st->get_text(3);
        // Tests a single byte, so a surface starting with a non-ASCII capital such as "É" is not
        // counted.
        if (!surface.empty() && surface[0] >= 'A' && surface[0] <= 'Z') ++row.capitalized;
    }
    return out;
}

Result<std::vector<vocabulary::VocabularyWord>> video_vocabulary_rows(const db::DbPool& pool,
                                                                      std::int64_t video_id) {
    auto conn = TRY(db::db_conn(pool));
    const auto count = TRY(conn->query_scalar<std::int64_t>(
                               "SELECT COUNT(*) FROM lemma_tokens WHERE video_id = ?1", video_id))
                           .value_or(0);
    std::vector<Group> groups;
    std::unordered_map<std::string, std::size_t> index;
    std::vector<vocabulary::VocabularyWord> out;
    if (count > 0) {
        struct Row {
            std::string lemma, pos;
            std::int64_t start;
            bool phrase;
            std::optional<std::string> kind;
        };
        // Reading by start time puts the groups in order of first appearance, which the sort at
        // the end relies on for ties.
        auto rows = TRY(conn->query_rows(
            "SELECT lemma, COALESCE(pos,''), start_ms, is_phrase, kind FROM lemma_tokens WHERE "
            "video_id = ?1 ORDER BY start_ms",
            [](const db::Statement& s) {
                return Row{s.get_text(0), s.get_text(1), s.get_i64(2), s.get_i64(3) != 0,
                           s.get<std::optional<std::string>>(4)};
            },
            video_id));
        for (auto& r : rows) {
            // The lemma's case is kept here, unlike in lemma_counts_for_video: "March" and "march"
            // with the same part of speech make two entries.
            std::string key = r.lemma + '\0' + r.pos;
            auto [it, fresh] = index.try_emplace(key, groups.size());
            if (fresh) groups.push_back({r.lemma, r.pos, r.start, r.phrase, r.kind, 0, {}});
            auto& g = groups[it->second];
            g.first = std::min(g.first, r.start);
            g.starts.push_back(r.start);
            // The phrase mark comes from the group's first row, but the kind from the first row
            // that has one.
            if (!g.kind) g.kind = r.kind;
        }
        for (auto& g : groups) {
            std::sort(g.starts.begin(), g.starts.end());
            vocabulary::VocabularyWord w;
            w.text = g.text;
            w.count = static_cast<std::int64_t>(g.starts.size());
            w.first_start_time = g.first;
            w.avg_confidence = 1.0f;
            w.occurrences = std::move(g.starts);
            if (!g.pos.empty()) w.pos = g.pos;
            w.is_phrase = g.is_phrase;
            w.kind = g.kind;
            out.push_back(std::move(w));
        }
    } else {
        struct Word {
            std::string text;
            std::int64_t start;
            float confidence;
        };
        auto words = TRY(conn->query_rows(
            "SELECT text, CAST(start_time AS INTEGER), confidence FROM words WHERE video_id = ?1 "
            "ORDER BY start_time",
            [](const db::Statement& s) {
                return Word{s.get_text(0), s.get_i64(1), static_cast<float>(s.get_f64(2))};
            },
            video_id));
        if (words.empty()) {
            // Cue starts are stored in seconds and the list wants milliseconds; the cast drops the
            // fraction, so 0.0625 becomes 62.
            auto cues = TRY(conn->query_rows(
                "SELECT text, CAST(start_time * 1000.0 AS INTEGER) FROM subtitles WHERE video_id "
                "= ?1 ORDER BY start_time",
                [](const db::Statement& s) {
                    return std::pair{s.get_text(0), s.get_i64(1)};
                },
                video_id));
            for (auto& [text, start] : cues) {
                // A cue has no timing per word, so each piece takes the start of its cue and full
                // confidence.
                for (auto& piece : split_white(text)) words.push_back({piece, start, 1.0f});
            }
        }
        for (auto& w : words) {
            auto key = word_key(w.text);
            if (key.empty()) continue;
            auto [it, fresh] = index.try_emplace(key, groups.size());
            if (fresh) groups.push_back({key, "", w.start, false, std::nullopt, 0, {}});
            auto& g = groups[it->second];
            g.first = std::min(g.first, w.start);
            g.confidence_sum += static_cast<double>(w.confidence);
            g.starts.push_back(w.start);
        }
        for (auto& g : groups) {
            std::sort(g.starts.begin(), g.starts.end());
            vocabulary::VocabularyWord w;
            w.text = g.text;
            w.count = static_cast<std::int64_t>(g.starts.size());
            w.first_start_time = g.first;
            // The mean over all occurrences: confidences 0.5 and 1.0 give 0.75.
            w.avg_confidence =
                g.starts.empty()
                    ? 0.0f
                    : static_cast<float>(g.confidence_sum / static_cast<double>(g.starts.size()));
            w.occurrences = std::move(g.starts);
            out.push_back(std::move(w));
        }
    }
    // Stable, so words with equal counts stay in order of first appearance.
    std::stable_sort(out.begin(), out.end(),
                     [](const auto& a, const auto& b) { return a.count > b.count; });
    return out;
}

Result<std::vector<std::string>> carded_words(const db::DbPool& pool, std::int64_t media_id) {
    std::vector<std::string> out;
    struct Analysed {
        std::string lemma;
        std::optional<std::string> lang;
        std::int64_t media_id;
    };
    std::vector<Analysed> analysed;
    {
        auto conn = TRY(db::db_conn(pool));
        out = TRY(conn->query_rows(
            "SELECT DISTINCT lower(target_word) FROM vocab_cards WHERE media_id = ?1",
            [](const db::Statement& s) { return s.get_text(0); }, media_id));
        analysed = TRY(conn->query_rows(
            "SELECT lower(lemma), lang, media_id FROM vocab_cards WHERE analyzed_at IS NOT NULL "
            "AND lemma IS NOT NULL",
            [](const db::Statement& s) {
                return Analysed{s.get_text(0), s.get<std::optional<std::string>>(1), s.get_i64(2)};
            }));
    }  // the language lookups below check connections out of their own
    const std::string media_lang = language::study_lang_for_media(pool, media_id);
    // Starts with the item's own words, so a lemma equal to one of them is not added again.
    std::unordered_set<std::string> seen(out.begin(), out.end());
    // Remembers the study language per item, so that many cards of one item cost one lookup.
    std::unordered_map<std::int64_t, std::string> lang_of_media;
    for (auto& a : analysed) {
        if (seen.contains(a.lemma)) continue;
        std::string lang;
        // The card's own language counts only if it is a known code; otherwise the language of the
        // card's item decides.
        if (a.lang && language::content_lang_by_code(*a.lang)) {
            lang = *a.lang;
        } else {
            auto it = lang_of_media.find(a.media_id);
            if (it == lang_of_media.end()) {
                it = lang_of_media
                         .emplace(a.media_id, language::study_lang_for_media(pool, a.media_id))
                         .first;
            }
            lang = it->second;
        }
        if (lang == media_lang) {
            // Marked as seen only on a language match, so a lemma skipped for one language can
            // still be added by a later card in the right one. The insert copies the lemma and has
            // to come before the move.
            seen.insert(a.lemma);
            out.push_back(std::move(a.lemma));
        }
    }
    return out;
}

}  // namespace vellumora::lexicon

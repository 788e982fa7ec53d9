/*
 * Keeps extraction results in two SQLite tables, one row per candidate and one per analysed cue,
 * each scoped by media item and explanation language. A candidate is stored as JSON text, so
 * merging a new run means reading the row, joining the occurrences in memory and writing it back
 * within one transaction. Edited subtitles do not touch these tables; instead both reading
 * functions compare the stored cue text with the subtitles table and leave out what no longer
 * agrees. mark_candidate_added only updates, so the candidate has to be saved before it.
 */
#include "card_content/extraction_store.hpp"

#include <set>

#include "core/time.hpp"
#include "db/pool.hpp"
#include "db/sqlite.hpp"
#include "vocabulary/vocab_card.hpp"

namespace vellumora::card_content {

Result<std::vector<ExtractLoadItem>> load_extraction_candidates(const db::DbPool& pool,
                                                                std::int64_t video_id,
                                                                std::string_view explain_lang) {
    // The rows are copied out and the block closed before the next query, so the load holds one
    // pooled connection at a time.
    std::vector<std::pair<std::string, std::optional<std::string>>> rows;
    {
        auto conn = TRY(db_conn(pool));
        auto st = TRY(conn->prepare_cached(
            "SELECT candidate, added_card_id FROM vocab_extraction_candidates WHERE video_id = ?1 "
            "AND explain_lang = ?2 ORDER BY id"));
        TRY(st->bind_all(video_id, explain_lang));
        while (TRY(st->step()))
            rows.emplace_back(TRY(st->get_checked_utf8<std::string>(0)),
                              TRY(st->get_checked_utf8<std::optional<std::string>>(1)));
    }
    std::set<std::pair<std::int64_t, std::string>> cues;
    {
        auto conn = TRY(db_conn(pool));
        auto st = TRY(conn->prepare_cached("SELECT id, text FROM subtitles WHERE video_id = ?1"));
        TRY(st->bind_all(video_id));
        while (TRY(st->step())) cues.emplace(st->get_i64(0), st->get_text(1));
    }
    std::vector<ExtractLoadItem> out;
    for (auto& [text, added] : rows) {
        auto c = parse_candidate(text);
        // A row that does not parse is passed over, while a database error above ends the whole
        // load.
        if (!c) continue;
        // The filtering changes only the returned copy. The row keeps all its occurrences, so one
        // comes back if its cue gets the old text again.
        std::vector<vocabulary::Occurrence> kept;
        for (auto& o : c->occurrences) {
            if (cues.contains({o.subtitle_id, o.cue_text})) kept.push_back(std::move(o));
        }
        if (kept.empty()) continue;
        c->occurrences = std::move(kept);
        out.push_back(ExtractLoadItem{std::move(*c), std::move(added)});
    }
    return out;
}

Result<void> save_extraction_candidates(const db::DbPool& pool, std::int64_t video_id,
                                        std::string_view lang, std::string_view explain_lang,
                                        const std::vector<Candidate>& candidates) {
    auto conn = TRY(db_conn(pool));
    auto tx = TRY(db::Transaction::begin(*conn));
    // Each candidate is looked up after the previous one was written on the same connection, so
    // two entries with the same key in one call merge with each other as well.
    for (const auto& fresh : candidates) {
        const auto stored_text = TRY(conn->query_scalar<std::string>(
            "SELECT candidate FROM vocab_extraction_candidates WHERE video_id = ?1 AND cand_key = "
            "?2 AND explain_lang = ?3",
            video_id, fresh.key, explain_lang));
        // Stays empty both when there is no row and when its text does not parse; in either case
        // the fresh candidate is written whole.
        std::optional<Candidate> stored;
        if (stored_text) {
            if (auto parsed = parse_candidate(*stored_text)) stored = std::move(*parsed);
        }
        Candidate result = fresh;
        if (stored) {
            result = std::move(*stored);
            // With (cue 5, start 3) stored, a fresh (5, 3) is skipped and a fresh (5, 12)
            // appended. The check runs over the growing list, so a repeat within the fresh
            // occurrences is added only once.
            for (const auto& o : fresh.occurrences) {
                bool seen = false;
                for (const auto& have : result.occurrences) {
                    if (have.subtitle_id == o.subtitle_id && have.start == o.start) seen = true;
                }
                if (!seen) result.occurrences.push_back(o);
            }
            // Taken over even when empty, so an earlier match disappears once the newest run finds
            // none.
            result.deck = fresh.deck;
        }
        const auto json = TRY(serialize_candidate(result));
        // The upsert leaves the columns it does not name alone. Replacing the row instead would
        // lose added_card_id and, with a new id, the candidate's place in the load order. The time
        // passed here counts only for a new row.
        TRY(conn->execute(
            "INSERT INTO vocab_extraction_candidates (video_id, cand_key, lang, explain_lang, "
            "candidate, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6) ON CONFLICT(video_id, "
            "cand_key, "
            "explain_lang) DO UPDATE SET candidate = excluded.candidate, lang = excluded.lang",
            video_id, fresh.key, lang, explain_lang, json, now_ms()));
    }
    TRY(tx.commit());
    return {};
}

Result<void> save_extraction_cues(const db::DbPool& pool, std::int64_t video_id,
                                  std::string_view explain_lang,
                                  const std::vector<ExtractCue>& cues) {
    auto conn = TRY(db_conn(pool));
    auto tx = TRY(db::Transaction::begin(*conn));
    for (const auto& c : cues) {
        // Saving a cue again overwrites its text, which makes an edited cue count as analysed once
        // more.
        TRY(conn->execute(
            "INSERT INTO vocab_extraction_cues (video_id, subtitle_id, explain_lang, cue_text) "
            "VALUES (?1, ?2, ?3, ?4) ON CONFLICT(video_id, subtitle_id, explain_lang) DO UPDATE "
            "SET "
            "cue_text = excluded.cue_text",
            video_id, c.subtitle_id, explain_lang, c.text));
    }
    TRY(tx.commit());
    return {};
}

Result<void> mark_candidate_added(const db::DbPool& pool, std::int64_t video_id,
                                  std::string_view cand_key, std::string_view explain_lang,
                                  std::string_view card_id) {
    auto conn = TRY(db_conn(pool));
    // The parameters are bound by number, not by where they appear: the card id is ?4, the last
    // argument, although the SQL uses it first.
    TRY(
        conn->execute("UPDATE vocab_extraction_candidates SET added_card_id = ?4 WHERE video_id = "
                      "?1 AND cand_key = ?2 AND explain_lang = ?3",
                      video_id, cand_key, explain_lang, card_id));
    return {};
}

Result<std::vector<std::int64_t>> analyzed_cue_ids(const db::DbPool& pool, std::int64_t video_id,
                                                   std::string_view explain_lang) {
    auto conn = TRY(db_conn(pool));
    // The inner join drops a cue whose subtitle is gone as well as one whose text differs. The
    // query sets no order, so callers cannot rely on one.
    return conn->query_rows(
        "SELECT c.subtitle_id FROM vocab_extraction_cues c JOIN subtitles s ON s.id = "
        "c.subtitle_id AND s.text = c.cue_text WHERE c.video_id = ?1 AND c.explain_lang = ?2",
        [](const db::Statement& st) { return st.get_i64(0); }, video_id, explain_lang);
}

}  // namespace vellumora::card_content

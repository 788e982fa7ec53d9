/*
 * Reads and changes the cue rows of the subtitles table: listing, bulk replacement by plain,
 * imported or generated cues, and edits such as split, merge and duplicate. A function that is
 * given the pool takes its own connection, and the bulk replacements, split, merge and batch
 * changes wrap their statements in a Transaction committed last, so a TRY that returns early
 * leaves them uncommitted. The is_edited flag ties the parts together: changes to text or times
 * set it, and replace_generated_cues keeps the rows that carry it. Optional hooks run on the same
 * connection after the rows are written, and their failure becomes the function's failure.
 */
#include "subtitles/subtitles.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include <fmt/format.h>

#include "core/text.hpp"
#include "db/pool.hpp"
#include "db/sqlite.hpp"
#include "media/text.hpp"
#include "media/videos.hpp"

namespace vellumora::subtitles {

using db::Connection;
using db::DbPool;
using db::Null;
using db::Statement;
using db::Transaction;

namespace {

constexpr const char* kNoRows = "Query returned no rows";

// Reads by column position, so the column lists in list_cues and get_cue must both keep exactly
// this order; a column added to one belongs in the other and here.
media::Subtitle read_cue(const Statement& st) {
    media::Subtitle s;
    s.id = st.get<std::int64_t>(0);
    s.video_id = st.get<std::int64_t>(1);
    s.start_time = st.get<double>(2);
    s.end_time = st.get<double>(3);
    s.text = st.get<std::string>(4);
    s.speaker = st.get<std::optional<std::string>>(5);
    s.is_edited = st.get<bool>(6);
    s.note = st.get<std::string>(7);
    s.marker_color = st.get<std::string>(8);
    s.entity_id = st.get<std::optional<std::string>>(9);
    s.text_secondary = st.get<std::optional<std::string>>(10);
    s.highlights = st.get<std::string>(11);
    return s;
}

// A null hook counts as success, so callers need no check of their own. The hook gets the caller's
// connection and therefore sees rows that are not committed yet.
Result<void> tell_cues_changed(CueHooks* cues, Connection& conn, std::int64_t video_id) {
    if (!cues) return {};
    return cues->cues_changed(conn, video_id);
}

// The code points of valid UTF-8 text with the byte offset where each begins.
struct CodePoints {
    std::vector<char32_t> cps;
    std::vector<std::size_t> offsets;  // one more than cps: the end of the text last
};

// The lead byte gives the length of the sequence and the following bytes add six bits each: C3 A9
// is 3 << 6 | 0x29 = U+00E9. For "a" followed by that character the offsets are 0, 1 and 3.
// Nothing is validated here, so the text must be made valid UTF-8 first, as plan_split does.
CodePoints decode_utf8(std::string_view s) {
    CodePoints out;
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        // Keeps the reads below inside the text if its last sequence is cut short.
        len = std::min(len, s.size() - i);
        char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
        for (std::size_t k = 1; k < len; ++k) {
            cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        }
        out.cps.push_back(cp);
        out.offsets.push_back(i);
        i += len;
    }
    // The closing entry makes an index equal to the number of code points usable too: plan_split
    // may cut at the very end of the text.
    out.offsets.push_back(s.size());
    return out;
}

// Blank parts vanish without leaving a double space: " a ", "" and "b" give "a b". The result is
// empty when all parts are blank.
std::string join_trimmed(const std::vector<std::string>& parts) {
    std::string out;
    for (const auto& p : parts) {
        const std::string t = trim_unicode(p);
        if (t.empty()) continue;
        if (!out.empty()) out.push_back(' ');
        out += t;
    }
    return out;
}

// An entity that does not exist and one that belongs to another video fail alike, with the same
// message.
Result<void> check_entity_of_video(Connection& conn, const std::string& entity_id,
                                   std::int64_t video_id) {
    auto n = TRY(conn.query_scalar<std::int64_t>(
        "SELECT COUNT(*) FROM media_entities WHERE id = ?1 AND video_id = ?2", entity_id,
        video_id));
    if (n.value_or(0) == 0) {
        return fail(fmt::format("entity_id '{}' does not belong to video {}", entity_id, video_id));
    }
    return {};
}

}  // namespace

// Cues with the same start_time come in no defined order, since nothing else is sorted on.
Result<std::vector<media::Subtitle>> list_cues(const DbPool& pool, std::int64_t video_id) {
    auto conn = TRY(db_conn(pool));
    return conn->query_rows(
        "SELECT id, video_id, start_time, end_time, text, speaker, is_edited, note, marker_color, "
        "entity_id, text_secondary, highlights FROM subtitles WHERE video_id = ?1 ORDER BY "
        "start_time",
        read_cue, video_id);
}

Result<media::Subtitle> get_cue(const DbPool& pool, std::int64_t cue_id) {
    auto conn = TRY(db_conn(pool));
    auto st = TRY(conn->prepare_cached(
        "SELECT id, video_id, start_time, end_time, text, speaker, is_edited, note, marker_color, "
        "entity_id, text_secondary, highlights FROM subtitles WHERE id = ?1"));
    TRY(st->bind_all(cue_id));
    if (!TRY(st->step())) return fail(kNoRows);
    return read_cue(*st);
}

// Joins the cue's text with up to n neighbours on each side, by start time. The comparisons are
// strict, so other cues starting at the same moment as this one are left out. With cues at 1, 2,
// 3, 4 and 5 seconds, the one at 3 and n = 1 give the texts at 2, 3 and 4.
Result<std::string> cue_context(const DbPool& pool, std::int64_t video_id, std::int64_t cue_id,
                                std::int64_t n) {
    auto conn = TRY(db_conn(pool));
    auto start = TRY(conn->query_scalar<double>(
        "SELECT start_time FROM subtitles WHERE id = ?1 AND video_id = ?2", cue_id, video_id));
    // An unknown cue, or one of another video, gives an empty context and no error.
    if (!start) return std::string();
    auto text_of = [](const Statement& s) { return s.get<std::string>(0); };
    // Sorted backwards so that LIMIT keeps the nearest earlier cues and not the first ones of the
    // video; the reverse iterators below restore the time order.
    auto before = TRY(conn->query_rows(
        "SELECT text FROM subtitles WHERE video_id = ?1 AND start_time < ?2 ORDER BY start_time "
        "DESC LIMIT ?3",
        text_of, video_id, *start, n));
    auto after = TRY(conn->query_rows(
        "SELECT text FROM subtitles WHERE video_id = ?1 AND start_time > ?2 ORDER BY start_time "
        "ASC LIMIT ?3",
        text_of, video_id, *start, n));
    auto own =
        TRY(conn->query_scalar<std::string>("SELECT text FROM subtitles WHERE id = ?1", cue_id));
    std::vector<std::string> parts(before.rbegin(), before.rend());
    parts.push_back(own.value_or(""));
    parts.insert(parts.end(), after.begin(), after.end());
    return join_trimmed(parts);
}

Result<std::string> video_note_body(const DbPool& pool, std::int64_t video_id) {
    auto conn = TRY(db_conn(pool));
    // The LEFT JOIN keeps the row of a video without a note and COALESCE turns its body into an
    // empty string, so no row at all can only mean that the video is missing.
    auto r = TRY(conn->query_scalar<std::string>(
        "SELECT COALESCE(n.body, '') FROM videos v LEFT JOIN notes n ON n.video_id = v.id WHERE "
        "v.id = ?1",
        video_id));
    if (!r) return fail(kNoRows);
    return *r;
}

// Works on the caller's connection, so inside the replace functions the track info becomes part of
// their transaction. The hook is called after the write and sees the new info.
Result<void> set_main_track_info(Connection& conn, std::int64_t video_id,
                                 const std::optional<std::string>& source,
                                 media::ItemLanguageHooks* language) {
    TRY(media::write_main_track(conn, video_id, std::nullopt, std::nullopt, source));
    if (!language) return {};
    return language->item_language_changed(conn, video_id);
}

// Deletes all cues of the video, edited ones included, before inserting. The columns not named in
// the INSERT get their defaults from the table.
Result<void> replace_cues_plain(const DbPool& pool, std::int64_t video_id,
                                const std::vector<PlainCue>& cues,
                                media::ItemLanguageHooks* language) {
    auto conn = TRY(db_conn(pool));
    auto tx = TRY(Transaction::begin(*conn));
    TRY(conn->execute("DELETE FROM subtitles WHERE video_id = ?1", video_id));
    TRY(set_main_track_info(*conn, video_id, std::nullopt, language));
    auto st = TRY(conn->prepare_cached(
        "INSERT INTO subtitles (video_id, start_time, end_time, text) VALUES (?1, ?2, ?3, ?4)"));
    for (const auto& c : cues) {
        // SQLite refuses to bind values to a statement that has been stepped and not reset, so the
        // shared statement is reset before each row.
        st->reset();
        TRY(st->bind_all(video_id, c.start_time, c.end_time, c.text));
        TRY(st->run());
    }
    return tx.commit();
}

// Like replace_cues_plain this drops edited cues too, but it marks the track as "imported" and
// carries over the extra columns. A doubtful entity or a blank second text costs only that field:
// the cue itself is still imported.
Result<void> replace_cues_imported(const DbPool& pool, std::int64_t video_id,
                                   const std::vector<ImportedCueRow>& rows,
                                   media::ItemLanguageHooks* language) {
    auto conn = TRY(db_conn(pool));
    auto tx = TRY(Transaction::begin(*conn));
    TRY(conn->execute("DELETE FROM subtitles WHERE video_id = ?1", video_id));
    TRY(set_main_track_info(*conn, video_id, std::string("imported"), language));
    for (const auto& r : rows) {
        std::optional<std::string> entity;
        if (r.entity_id) {
            auto n = TRY(conn->query_scalar<std::int64_t>(
                "SELECT COUNT(*) FROM media_entities WHERE id = ?1 AND video_id = ?2", *r.entity_id,
                video_id));
            // An entity id unknown to this video is dropped without an error, so an import made
            // for another item does not link to foreign entities.
            if (n && *n >= 1) entity = r.entity_id;
        }
        std::optional<std::string> secondary;
        // A second text of nothing but white space is stored as NULL. Any other is stored as it
        // came, untrimmed.
        if (r.text_secondary && !trim_ascii(trim_unicode(*r.text_secondary)).empty()) {
            secondary = r.text_secondary;
        }
        // ?8 is bound once and fills both entity_id and speaker, so a dropped entity leaves the
        // speaker NULL as well.
        TRY(conn->execute(
            "INSERT INTO subtitles (video_id, start_time, end_time, text, note, marker_color, "
            "text_secondary, entity_id, speaker, highlights) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, "
            "?8, ?8, ?9)",
            video_id, r.start_time, r.end_time, r.text, r.note.value_or(""),
            r.marker_color.value_or("none"), secondary, entity, r.highlights.value_or("[]")));
    }
    return tx.commit();
}

// Replaces only the unedited cues and fits the new ones around the edited ones, which keep their
// rows and ids. A generated cue that overlaps an edited span is shortened to one side of it, never
// split in two.
Result<void> replace_generated_cues(const DbPool& pool, std::int64_t video_id,
                                    const std::vector<GeneratedCue>& cues,
                                    media::ItemLanguageHooks* language, CueHooks* cue_hooks) {
    auto conn = TRY(db_conn(pool));
    auto tx = TRY(Transaction::begin(*conn));
    struct Span {
        double u, v;
    };
    auto spans = TRY(conn->query_rows(
        "SELECT start_time, end_time FROM subtitles WHERE video_id = ?1 AND is_edited = 1",
        [](const Statement& s) {
            return Span{s.get<double>(0), s.get<double>(1)};
        },
        video_id));
    TRY(conn->execute("DELETE FROM subtitles WHERE video_id = ?1 AND is_edited = 0", video_id));
    TRY(set_main_track_info(*conn, video_id, std::nullopt, language));
    for (const auto& c : cues) {
        double s = c.start_time, e = c.end_time;
        for (const auto& sp : spans) {
            // Spans that merely touch do not count as overlapping: a cue ending at 10 stays whole
            // beside an edited one starting at 10.
            if (sp.u < e && s < sp.v) {
                // Keeps the longer free side, the earlier one on a tie. Around an edited cue at 10
                // to 12, a new cue at 9 to 11 has 1 second before and -1 after and becomes 9 to
                // 10; one at 9 to 15 has 1 before and 3 after and becomes 12 to 15. Since s only
                // grows and e only shrinks, a span cleared once stays cleared through the later
                // ones.
                if (sp.u - s >= e - sp.v) {
                    e = sp.u;
                } else {
                    s = sp.v;
                }
            }
        }
        // Drops remainders shorter than 0.3 seconds, and with them cues lying wholly inside an
        // edited one: 10.5 to 11.5 within 10 to 12 becomes 10.5 to 10, a negative length. The
        // limit also applies to cues that no edited span touched.
        if (e - s >= 0.3) {
            TRY(conn->execute(
                "INSERT INTO subtitles (video_id, start_time, end_time, text, speaker, is_edited) "
                "VALUES (?1, ?2, ?3, ?4, ?5, 0)",
                video_id, s, e, c.text, c.speaker));
        }
    }
    // Called after the last insert and before the commit, so the hook sees the final set of cues
    // and its failure keeps the replacement from being committed.
    TRY(tell_cues_changed(cue_hooks, *conn, video_id));
    return tx.commit();
}

// Removes edited cues as well. Unlike the replace functions it leaves the main track info alone
// and calls no hook.
Result<void> delete_cues_of_video(const DbPool& pool, std::int64_t video_id) {
    auto conn = TRY(db_conn(pool));
    auto tx = TRY(Transaction::begin(*conn));
    TRY(conn->execute("DELETE FROM subtitles WHERE video_id = ?1", video_id));
    return tx.commit();
}

// ---- Editing cues

Result<void> set_cue_note(const DbPool& pool, std::int64_t cue_id, const std::string& note) {
    auto conn = TRY(db_conn(pool));
    // An id without a row changes nothing and is no error. is_edited is left as it is, here and in
    // the marker and highlight setters, so these changes alone do not make replace_generated_cues
    // keep a cue.
    TRY(conn->execute("UPDATE subtitles SET note = ?1 WHERE id = ?2", note, cue_id));
    return {};
}

Result<void> set_cue_marker(const DbPool& pool, std::int64_t cue_id, const std::string& color) {
    auto conn = TRY(db_conn(pool));
    TRY(conn->execute("UPDATE subtitles SET marker_color = ?1 WHERE id = ?2", color, cue_id));
    return {};
}

Result<void> set_cue_highlights(const DbPool& pool, std::int64_t cue_id,
                                const std::string& highlights) {
    auto conn = TRY(db_conn(pool));
    TRY(conn->execute("UPDATE subtitles SET highlights = ?1 WHERE id = ?2", highlights, cue_id));
    return {};
}

// With replace_all the entries become the complete set: cues not named in them end up with no
// second text. Without it only the named cues change and the others keep what they have.
Result<void> set_secondary_texts(const DbPool& pool, std::int64_t video_id,
                                 const std::vector<SecondaryEntry>& entries, bool replace_all) {
    auto conn = TRY(db_conn(pool));
    auto tx = TRY(Transaction::begin(*conn));
    if (replace_all) {
        TRY(conn->execute("UPDATE subtitles SET text_secondary = NULL WHERE video_id = ?1",
                          video_id));
    }
    for (const auto& e : entries) {
        // The video_id condition makes an entry naming another video's cue a no-op, so a stray id
        // cannot alter a different item.
        TRY(conn->execute(
            "UPDATE subtitles SET text_secondary = ?1 WHERE id = ?2 AND video_id = ?3",
            e.text_secondary, e.id, video_id));
    }
    return tx.commit();
}

Result<void> clear_secondary_texts(const DbPool& pool, std::int64_t video_id) {
    auto conn = TRY(db_conn(pool));
    TRY(conn->execute("UPDATE subtitles SET text_secondary = NULL WHERE video_id = ?1", video_id));
    return {};
}

// Sets is_edited, which keeps the cue through a later replace_generated_cues. A null speaker also
// clears the entity link, while a speaker that is no entity of the item leaves an existing link in
// place.
Result<void> update_subtitle_row(const DbPool& pool, std::int64_t cue_id, const std::string& text,
                                 double start_time, double end_time,
                                 const std::optional<std::string>& speaker, CueHooks* cues) {
    auto conn = TRY(db_conn(pool));
    // Only an entity of the cue's own item is linked; another item's id stays a plain label.
    TRY(conn->execute(
        "UPDATE subtitles SET text = ?1, start_time = ?2, end_time = ?3, speaker = ?4, entity_id "
        "= CASE WHEN ?4 IS NULL THEN NULL WHEN EXISTS (SELECT 1 FROM media_entities WHERE id = ?4 "
        "AND video_id = subtitles.video_id) THEN ?4 ELSE entity_id END, is_edited = 1 WHERE id = "
        "?5",
        text, start_time, end_time, speaker, cue_id));
    if (!cues) return {};
    // The caller gives only the cue, but the hook needs its video, so that is looked up here. A
    // missing cue made the UPDATE a no-op, and the function then succeeds without calling the
    // hook.
    const auto video_id = TRY(
        conn->query_scalar<std::int64_t>("SELECT video_id FROM subtitles WHERE id = ?1", cue_id));
    if (!video_id) return {};
    return cues->cues_changed(*conn, *video_id);
}

SplitPlan plan_split(double start, double end, std::string_view text, double split_time,
                     const std::optional<std::string>& left_text,
                     const std::optional<std::string>& right_text) {
    SplitPlan plan;
    // Leaves each half at least 0.05 seconds when the cue is 0.1 seconds or longer: for 10 to 12,
    // a split at 9 becomes 10.05 and one at 13 becomes 11.95.
    plan.cut = std::min(end - 0.05, std::max(split_time, start + 0.05));
    // The given texts count only as a pair. If just one is present it is ignored and the cue's own
    // text is divided.
    if (left_text && right_text) {
        plan.left = trim_unicode(*left_text);
        plan.right = trim_unicode(*right_text);
        return plan;
    }
    // decode_utf8 relies on valid input, and its offsets index this very string, so the cuts below
    // must use own and not text.
    const std::string own = to_valid_utf8(trim_unicode(text));
    // A cue without text is still split in time: both halves stay empty and the cut is set.
    if (own.empty()) return plan;
    const auto cp = decode_utf8(own);
    const auto n = static_cast<double>(cp.cps.size());
    // The lower bound on the length avoids a division by zero for a cue whose start and end are
    // equal, and the clamp keeps the target index within the text.
    const double r = std::clamp((plan.cut - start) / std::max(end - start, 0.001), 0.0, 1.0);
    const auto t = static_cast<std::size_t>(std::round(n * r));
    std::optional<std::size_t> k;
    for (std::size_t i = 0; i < cp.cps.size(); ++i) {
        if (!is_unicode_space(cp.cps[i])) continue;
        const auto dist = [t](std::size_t x) { return x > t ? x - t : t - x; };
        // The strict comparison lets the earlier of two equally near spaces win.
        if (!k || dist(i) < dist(*k)) k = i;
    }
    // Text without any space is cut at the target index itself, even inside a word: "abcd" at
    // ratio 0.5 gives "ab" and "cd". The cut falls on a code point's edge, so no UTF-8 sequence is
    // torn.
    const std::size_t cut = std::min(k.value_or(t), cp.cps.size());
    // The space found is the first character of the right half, where the trim removes it.
    plan.left = trim_unicode(std::string_view(own).substr(0, cp.offsets[cut]));
    plan.right = trim_unicode(std::string_view(own).substr(cp.offsets[cut]));
    return plan;
}

// The existing row keeps its id and becomes the left half; a new row takes the right half. The
// pair returned is the left id, then the right one.
Result<std::pair<std::int64_t, std::int64_t>> split_cue_statement(
    const DbPool& pool, std::int64_t cue_id, double split_time,
    const std::optional<std::string>& left_text, const std::optional<std::string>& right_text,
    CueHooks* cues) {
    struct Row {
        std::int64_t video_id;
        double start, end;
        std::string text;
        std::optional<std::string> speaker, entity_id;
        std::string note, marker_color;
    };
    auto conn = TRY(db_conn(pool));
    auto tx = TRY(Transaction::begin(*conn));
    auto rows = TRY(conn->query_rows(
        "SELECT video_id, start_time, end_time, text, speaker, entity_id, note, marker_color FROM "
        "subtitles WHERE id = ?1",
        [](const Statement& s) {
            return Row{s.get<std::int64_t>(0),
                       s.get<double>(1),
                       s.get<double>(2),
                       s.get<std::string>(3),
                       s.get<std::optional<std::string>>(4),
                       s.get<std::optional<std::string>>(5),
                       s.get<std::string>(6),
                       s.get<std::string>(7)};
        },
        cue_id));
    if (rows.empty()) return fail(kNoRows);
    const Row& row = rows.front();
    const auto plan = plan_split(row.start, row.end, row.text, split_time, left_text, right_text);
    TRY(conn->execute("UPDATE subtitles SET text = ?1, end_time = ?2, is_edited = 1 WHERE id = ?3",
                      plan.left, plan.cut, cue_id));
    // The new row repeats the entity, speaker, note and marker. The second text and the highlights
    // are not copied and remain on the left row only.
    TRY(conn->execute(
        "INSERT INTO subtitles (video_id, start_time, end_time, text, entity_id, speaker, note, "
        "marker_color, is_edited) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, 1)",
        row.video_id, plan.cut, row.end, plan.right, row.entity_id, row.speaker, row.note,
        row.marker_color));
    // Read before the hook runs: the value belongs to the connection, so an insert made by the
    // hook would replace it.
    const std::int64_t new_id = conn->last_insert_rowid();
    TRY(tell_cues_changed(cues, *conn, row.video_id));
    TRY(tx.commit());
    return std::pair{cue_id, new_id};
}

Result<media::Subtitle> insert_cue(const DbPool& pool, std::int64_t video_id, double start_time,
                                   double end_time, const std::string& text,
                                   const std::optional<std::string>& entity_id, CueHooks* cues) {
    // An empty id means no entity and is stored as NULL; it is not checked against the video.
    const std::optional<std::string> entity =
        entity_id && !entity_id->empty() ? entity_id : std::nullopt;
    std::int64_t id = 0;
    {
        // This block ends the connection's scope before get_cue asks the pool for another, so the
        // function does not hold two at once.
        auto conn = TRY(db_conn(pool));
        if (entity) TRY(check_entity_of_video(*conn, *entity, video_id));
        // ?5 fills both entity_id and speaker, so a cue inserted with an entity starts with that
        // id as its speaker.
        TRY(conn->execute(
            "INSERT INTO subtitles (video_id, start_time, end_time, text, entity_id, speaker, "
            "is_edited) VALUES (?1, ?2, ?3, ?4, ?5, ?5, 1)",
            video_id, start_time, end_time, text, entity));
        id = conn->last_insert_rowid();
        TRY(tell_cues_changed(cues, *conn, video_id));
    }
    return get_cue(pool, id);
}

// Merges into the cue that starts first, whichever id was given first, and returns its id. An
// unknown id or cues of different videos fail the whole merge before any row is changed.
Result<std::int64_t> merge_cues(const DbPool& pool, const std::vector<std::int64_t>& cue_ids,
                                CueHooks* cues) {
    std::vector<std::int64_t> ids;
    std::unordered_set<std::int64_t> seen;
    // Repeated ids are dropped before counting, so 5, 5 is a single cue and is refused. Without
    // this a cue's text would be joined to itself.
    for (auto id : cue_ids)
        if (seen.insert(id).second) ids.push_back(id);
    if (ids.size() < 2) return fail("merge requires at least 2 subtitles");
    struct Row {
        std::int64_t id, video_id;
        double start, end;
        std::string text;
        std::optional<std::string> secondary;
    };
    auto conn = TRY(db_conn(pool));
    auto tx = TRY(Transaction::begin(*conn));
    std::vector<Row> rows;
    rows.reserve(ids.size());
    for (auto id : ids) {
        auto found = TRY(conn->query_rows(
            "SELECT id, video_id, start_time, end_time, text, text_secondary FROM subtitles WHERE "
            "id = ?1",
            [](const Statement& s) {
                return Row{s.get<std::int64_t>(0), s.get<std::int64_t>(1),
                           s.get<double>(2),       s.get<double>(3),
                           s.get<std::string>(4),  s.get<std::optional<std::string>>(5)};
            },
            id));
        if (found.empty()) return fail(kNoRows);
        rows.push_back(std::move(found.front()));
    }
    for (const auto& r : rows) {
        if (r.video_id != rows.front().video_id) {
            return fail("merge requires subtitles of one video");
        }
    }
    // Brings the texts into playing order. The sort is stable, so cues with equal starts keep the
    // order in which their ids were given.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const Row& a, const Row& b) { return a.start < b.start; });
    std::vector<std::string> texts, secondaries;
    for (const auto& r : rows) {
        texts.push_back(r.text);
        if (r.secondary) secondaries.push_back(*r.secondary);
    }
    // If no cue has a second text, or only blank ones, the column becomes NULL and not an empty
    // string.
    std::optional<std::string> secondary = join_trimmed(secondaries);
    if (secondary->empty()) secondary.reset();
    const Row& survivor = rows.front();
    TRY(conn->execute(
        "UPDATE subtitles SET start_time = ?1, end_time = ?2, text = ?3, text_secondary = ?4, "
        "is_edited = 1 WHERE id = ?5",
        survivor.start, rows.back().end, join_trimmed(texts), secondary, survivor.id));
    // Starts at 1 because row 0 is the survivor. Only the texts and second texts of the others
    // were carried over; their notes, markers and speakers go with their rows.
    for (std::size_t i = 1; i < rows.size(); ++i) {
        TRY(conn->execute("DELETE FROM subtitles WHERE id = ?1", rows[i].id));
    }
    TRY(tell_cues_changed(cues, *conn, survivor.video_id));
    TRY(tx.commit());
    return survivor.id;
}

// Places the copy gap_ms after the original's end and keeps its length: 10 to 12 with a gap of 500
// gives 12.5 to 14.5. Text, speaker and entity are copied; the note, marker, highlights and second
// text are not.
Result<media::Subtitle> duplicate_cue(const DbPool& pool, std::int64_t cue_id, std::int64_t gap_ms,
                                      CueHooks* cues) {
    std::int64_t id = 0;
    {
        struct Row {
            std::int64_t video_id;
            double start, end;
            std::string text;
            std::optional<std::string> speaker, entity_id;
        };
        // As in insert_cue, the connection goes out of scope before get_cue takes its own to read
        // the new row back.
        auto conn = TRY(db_conn(pool));
        auto rows = TRY(conn->query_rows(
            "SELECT video_id, start_time, end_time, text, speaker, entity_id FROM subtitles WHERE "
            "id = ?1",
            [](const Statement& s) {
                return Row{s.get<std::int64_t>(0),
                           s.get<double>(1),
                           s.get<double>(2),
                           s.get<std::string>(3),
                           s.get<std::optional<std::string>>(4),
                           s.get<std::optional<std::string>>(5)};
            },
            cue_id));
        if (rows.empty()) return fail(kNoRows);
        const Row& r = rows.front();
        const double start = r.end + static_cast<double>(gap_ms) / 1000.0;
        TRY(conn->execute(
            "INSERT INTO subtitles (video_id, start_time, end_time, text, entity_id, speaker, "
            "is_edited) VALUES (?1, ?2, ?3, ?4, ?5, ?6, 1)",
            r.video_id, start, start + (r.end - r.start), r.text, r.entity_id, r.speaker));
        id = conn->last_insert_rowid();
        TRY(tell_cues_changed(cues, *conn, r.video_id));
    }
    return get_cue(pool, id);
}

// Deleting a cue that does not exist is no error. No hook is called, here or in delete_cues.
Result<void> delete_cue(const DbPool& pool, std::int64_t cue_id) {
    auto conn = TRY(db_conn(pool));
    TRY(conn->execute("DELETE FROM subtitles WHERE id = ?1", cue_id));
    return {};
}

Result<void> delete_cues(const DbPool& pool, const std::vector<std::int64_t>& cue_ids) {
    // Nothing to delete succeeds without taking a connection or opening a transaction.
    if (cue_ids.empty()) return {};
    auto conn = TRY(db_conn(pool));
    auto tx = TRY(Transaction::begin(*conn));
    // Unknown and repeated ids match no row and are passed over, while a failing statement returns
    // before the commit, so the deletions are committed together or not at all.
    for (auto id : cue_ids) TRY(conn->execute("DELETE FROM subtitles WHERE id = ?1", id));
    return tx.commit();
}

}  // namespace vellumora::subtitles

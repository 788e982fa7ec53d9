#include "subtitles/subtitles.hpp"

#include "db/pool.hpp"
#include "db/sqlite.hpp"
#include "media/text.hpp"
#include "vocabulary/vocab.hpp"

namespace vellumora::subtitles {

using db::Connection;
using db::DbPool;
using db::Null;
using db::Statement;
using db::Transaction;

namespace {

constexpr const char* kNoRows = "Query returned no rows";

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

std::string_view trim_ascii_ws(std::string_view s) {
    auto sp = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (!s.empty() && sp(s.front())) s.remove_prefix(1);
    while (!s.empty() && sp(s.back())) s.remove_suffix(1);
    return s;
}

// The lemma tokens are derived from cue texts; they are rebuilt by the vocabulary analysis.
Result<void> delete_lemma_tokens(Connection& conn, std::int64_t video_id) {
    TRY(conn.execute("DELETE FROM lemma_tokens WHERE video_id = ?1", video_id));
    return {};
}

}  // namespace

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

Result<std::string> cue_context(const DbPool& pool, std::int64_t video_id, std::int64_t cue_id,
                                std::int64_t n) {
    auto conn = TRY(db_conn(pool));
    auto start = TRY(conn->query_scalar<double>(
        "SELECT start_time FROM subtitles WHERE id = ?1 AND video_id = ?2", cue_id, video_id));
    if (!start) return std::string();
    auto text_of = [](const Statement& s) { return s.get<std::string>(0); };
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
    std::string out;
    for (const auto& p : parts) {
        const std::string t = trim_unicode(p);
        if (t.empty()) continue;
        if (!out.empty()) out.push_back(' ');
        out += t;
    }
    return out;
}

Result<std::string> video_note_body(const DbPool& pool, std::int64_t video_id) {
    auto conn = TRY(db_conn(pool));
    auto r = TRY(conn->query_scalar<std::string>(
        "SELECT COALESCE(n.body, '') FROM videos v LEFT JOIN notes n ON n.video_id = v.id WHERE "
        "v.id = ?1",
        video_id));
    if (!r) return fail(kNoRows);
    return *r;
}

Result<void> set_main_track_info(Connection& conn, std::int64_t video_id,
                                 const std::optional<std::string>& source) {
    TRY(conn.execute(
        "UPDATE videos SET main_track_name = ?1, main_track_lang = ?2, main_track_source = ?3 "
        "WHERE id = ?4",
        Null{}, Null{}, source, video_id));
    return vocabulary::reset_video_card_langs(conn, video_id);
}

Result<void> replace_cues_plain(const DbPool& pool, std::int64_t video_id,
                                const std::vector<PlainCue>& cues) {
    auto conn = TRY(db_conn(pool));
    auto tx = TRY(Transaction::begin(*conn));
    TRY(conn->execute("DELETE FROM subtitles WHERE video_id = ?1", video_id));
    TRY(set_main_track_info(*conn, video_id, std::nullopt));
    auto st = TRY(conn->prepare_cached(
        "INSERT INTO subtitles (video_id, start_time, end_time, text) VALUES (?1, ?2, ?3, ?4)"));
    for (const auto& c : cues) {
        st->reset();
        TRY(st->bind_all(video_id, c.start_time, c.end_time, c.text));
        TRY(st->run());
    }
    return tx.commit();
}

Result<void> replace_cues_imported(const DbPool& pool, std::int64_t video_id,
                                   const std::vector<ImportedCueRow>& rows) {
    auto conn = TRY(db_conn(pool));
    auto tx = TRY(Transaction::begin(*conn));
    TRY(conn->execute("DELETE FROM subtitles WHERE video_id = ?1", video_id));
    TRY(set_main_track_info(*conn, video_id, std::string("imported")));
    for (const auto& r : rows) {
        std::optional<std::string> entity;
        if (r.entity_id) {
            auto n = TRY(conn->query_scalar<std::int64_t>(
                "SELECT COUNT(*) FROM media_entities WHERE id = ?1 AND video_id = ?2", *r.entity_id,
                video_id));
            if (n && *n >= 1) entity = r.entity_id;
        }
        std::optional<std::string> secondary;
        if (r.text_secondary && !trim_ascii_ws(trim_unicode(*r.text_secondary)).empty()) {
            secondary = r.text_secondary;
        }
        TRY(conn->execute(
            "INSERT INTO subtitles (video_id, start_time, end_time, text, note, marker_color, "
            "text_secondary, entity_id, speaker, highlights) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, "
            "?8, ?8, ?9)",
            video_id, r.start_time, r.end_time, r.text, r.note.value_or(""),
            r.marker_color.value_or("none"), secondary, entity, r.highlights.value_or("[]")));
    }
    return tx.commit();
}

Result<void> replace_generated_cues(const DbPool& pool, std::int64_t video_id,
                                    const std::vector<GeneratedCue>& cues) {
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
    TRY(set_main_track_info(*conn, video_id, std::nullopt));
    for (const auto& c : cues) {
        double s = c.start_time, e = c.end_time;
        for (const auto& sp : spans) {
            if (sp.u < e && s < sp.v) {
                if (sp.u - s >= e - sp.v) {
                    e = sp.u;
                } else {
                    s = sp.v;
                }
            }
        }
        if (e - s >= 0.3) {
            TRY(conn->execute(
                "INSERT INTO subtitles (video_id, start_time, end_time, text, speaker, is_edited) "
                "VALUES (?1, ?2, ?3, ?4, ?5, 0)",
                video_id, s, e, c.text, c.speaker));
        }
    }
    TRY(delete_lemma_tokens(*conn, video_id));
    return tx.commit();
}

Result<void> delete_cues_of_video(const DbPool& pool, std::int64_t video_id) {
    auto conn = TRY(db_conn(pool));
    TRY(conn->execute("DELETE FROM subtitles WHERE video_id = ?1", video_id));
    return {};
}

}  // namespace vellumora::subtitles

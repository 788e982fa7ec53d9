/*
 * Stores an item's additional subtitle tracks as rows that each hold their cues as one JSON text,
 * and swaps such a track with the item's main cues, which live as rows in the subtitles table.
 * Tracks of an item are ordered by position: inserts append at the end, a delete closes its gap
 * and a move swaps two neighbours, so changes spanning several statements share one transaction.
 * Promotion is where the two forms meet: it serialises the main cues into a new track, unpacks the
 * chosen track into cue rows, removes that track and records its name, language and source on the
 * item. Operations that answer with stored data read it back after their commit.
 */
#include "subtitles/tracks.hpp"

#include <cmath>
#include <ctime>

#include <fmt/format.h>

#include "core/json.hpp"
#include "core/json_writer.hpp"
#include "core/text.hpp"
#include "core/time.hpp"
#include "db/pool.hpp"
#include "db/sqlite.hpp"
#include "media/text.hpp"
#include "media/videos.hpp"
#include "subtitles/payloads.hpp"
#include "subtitles/speakers.hpp"
#include "subtitles/subtitles.hpp"

namespace vellumora::subtitles {

using db::Connection;
using db::Null;
using db::Statement;
using db::Transaction;

namespace {

// Shared by the lookups below, and the same text subtitles.hpp promises for a missing cue, so
// callers see one message for a missing row.
constexpr const char* kNoRows = "Query returned no rows";
// The column order is fixed by read_track, which reads by index; change both together. The text
// ends in a newline so that callers can append their WHERE clause directly. The IS NOT NULL test
// makes is_second 0 for an item without a second track, where the comparison alone would give
// NULL.
constexpr const char* kTrackColumns =
    "SELECT t.id, t.video_id, t.name, t.source, t.lang, t.cues_json, t.position, t.created_at,\n"
    "(v.second_track_id IS NOT NULL AND v.second_track_id = t.id) AS is_second\n"
    "FROM subtitle_tracks t JOIN videos v ON v.id = t.video_id\n";
// Used by both add_track and promote_track, so the order of the bound values must match in both
// places.
constexpr const char* kInsertTrack =
    "INSERT INTO subtitle_tracks (video_id, name, source, lang, cues_json, position, "
    "created_at)\nVALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)";

SubtitleTrack read_track(const Statement& s) {
    SubtitleTrack t;
    t.id = s.get<std::int64_t>(0);
    t.video_id = s.get<std::int64_t>(1);
    t.name = s.get<std::string>(2);
    t.source = s.get<std::string>(3);
    t.lang = s.get<std::optional<std::string>>(4);
    t.cues_json = s.get<std::string>(5);
    t.position = s.get<std::int64_t>(6);
    t.created_at = s.get<std::int64_t>(7);
    t.is_second = s.get<bool>(8);
    return t;
}

// A system clock set before the epoch gives 0 instead of a negative creation time.
std::int64_t now_or_zero() { return std::max<std::int64_t>(now_ms(), 0); }

// Appends after the highest position: tracks at 1, 2 and 3 give 4, and an item without tracks
// gives 1 because COALESCE turns the NULL maximum into 0. The caller must insert in the same
// transaction, otherwise two writers could be given the same number.
Result<std::int64_t> next_position(Connection& conn, std::int64_t video_id) {
    auto p = TRY(conn.query_scalar<std::int64_t>(
        "SELECT COALESCE(MAX(position), 0) + 1 FROM subtitle_tracks WHERE video_id = ?1",
        video_id));
    return p.value_or(1);
}

// The default name of a track of the item, made unique among its tracks.
Result<std::string> default_name_for(Connection& conn, std::int64_t video_id,
                                     const std::optional<std::string>& lang,
                                     const std::string& source) {
    // The name is built from the item's file name, so a missing item fails here before any track
    // is written.
    auto path =
        TRY(conn.query_scalar<std::string>("SELECT path FROM videos WHERE id = ?1", video_id));
    if (!path) return fail(kNoRows);
    const auto stem = media::file_stem_of(*path);
    // A file name need not be valid UTF-8, so it is repaired before it becomes part of a name; a
    // path that yields no stem is labelled "media".
    const std::string label = stem ? to_valid_utf8(*stem) : std::string("media");
    return unique_track_name(conn, video_id,
                             default_track_name(label, lang, source, local_date_today()));
}

struct Position {
    std::int64_t video_id;
    std::int64_t position;
};

// Also serves as the existence check for move_track and delete_track, since a missing track fails
// here before either has changed anything.
Result<Position> track_position(Connection& conn, std::int64_t track_id) {
    auto rows = TRY(conn.query_rows(
        "SELECT video_id, position FROM subtitle_tracks WHERE id = ?1",
        [](const Statement& s) {
            return Position{s.get<std::int64_t>(0), s.get<std::int64_t>(1)};
        },
        track_id));
    if (rows.empty()) return fail(kNoRows);
    return rows.front();
}

// Expects p to be the track's current position, read on this connection within the same
// transaction; a stale one would shift the wrong rows. Deleting position 2 of 1, 2, 3, 4 moves 3
// to 2 and 4 to 3. The row goes first, so its number is free when the followers move down.
Result<void> remove_and_close_gap(Connection& conn, std::int64_t track_id, const Position& p) {
    TRY(conn.execute("DELETE FROM subtitle_tracks WHERE id = ?1", track_id));
    TRY(conn.execute(
        "UPDATE subtitle_tracks SET position = position - 1\nWHERE video_id = ?1 AND position > ?2",
        p.video_id, p.position));
    return {};
}

// Writes the comma itself, so it can't start an object; write_saved_track writes its first key by
// hand for that reason. The key is not escaped and must be plain text.
void append_key(std::string& out, std::string_view key) {
    out += ",\"";
    out += key;
    out += "\":";
}

}  // namespace

// With stem "ep1", language "en" and source "main" the result is "ep1.en (original, DATE)"; with
// any other source it is "ep1.en (DATE)", and without a language the ".en" is left out.
std::string default_track_name(std::string_view stem, const std::optional<std::string>& lang,
                               std::string_view source, std::string_view date) {
    const std::string label = lang ? fmt::format("{}.{}", stem, *lang) : std::string(stem);
    if (source == "main") return fmt::format("{} (original, {})", label, date);
    return fmt::format("{} ({})", label, date);
}

// Uses the local time zone, so the day matches the user's calendar and not UTC. localtime_r fills
// the caller's own struct, which keeps concurrent calls from sharing a buffer.
std::string local_date_today() {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[32];
    const auto n = std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
    return std::string(buf, n);
}

// Tries the base name, then "base (2)", "base (3)" and so on until no track of the item has it.
// The name is only checked, not reserved, so the insert has to follow in the same transaction.
Result<std::string> unique_track_name(Connection& conn, std::int64_t video_id,
                                      const std::string& base) {
    std::string candidate = base;
    for (std::int64_t counter = 1;;) {
        auto n = TRY(conn.query_scalar<std::int64_t>(
            "SELECT COUNT(*) FROM subtitle_tracks WHERE video_id = ?1 AND name = ?2", video_id,
            candidate));
        if (n.value_or(0) == 0) return candidate;
        ++counter;
        candidate = fmt::format("{} ({})", base, counter);
    }
}

// Position, name, insert and the optional second-track link commit together or not at all. A given
// name is made unique as it stands; without one the default name is built from the item's path.
// The JSON is stored without being parsed.
Result<SubtitleTrack> add_track(const db::DbPool& pool, std::int64_t video_id,
                                const std::optional<std::string>& name, const std::string& source,
                                const std::optional<std::string>& lang,
                                const std::string& cues_json, bool as_second) {
    const std::int64_t created = now_or_zero();
    std::int64_t id = 0;
    {
        auto conn = TRY(db_conn(pool));
        auto tx = TRY(Transaction::begin(*conn));
        const auto position = TRY(next_position(*conn, video_id));
        const std::string unique = name ? TRY(unique_track_name(*conn, video_id, *name))
                                        : TRY(default_name_for(*conn, video_id, lang, source));
        TRY(conn->execute(kInsertTrack, video_id, unique, source, lang, cues_json, position,
                          created));
        id = conn->last_insert_rowid();
        if (as_second) {
            TRY(media::write_second_track(*conn, video_id, id));
        }
        TRY(tx.commit());
    }
    // The inner block has ended by now, so its connection is released before get_track checks out
    // another; holding both would take two from the pool for one call.
    return get_track(pool, id);
}

Result<SubtitleTrack> get_track(const db::DbPool& pool, std::int64_t track_id) {
    auto conn = TRY(db_conn(pool));
    auto rows =
        TRY(conn->query_rows(std::string(kTrackColumns) + "WHERE t.id = ?1", read_track, track_id));
    if (rows.empty()) return fail(kNoRows);
    return std::move(rows.front());
}

Result<std::vector<SubtitleTrack>> list_tracks(const db::DbPool& pool, std::int64_t video_id) {
    auto conn = TRY(db_conn(pool));
    return conn->query_rows(
        std::string(kTrackColumns) + "WHERE t.video_id = ?1 ORDER BY t.position", read_track,
        video_id);
}

// Swaps positions with the neighbour. A track already at the end it is moved towards finds none
// (the first track moved up looks for position 0), and the call succeeds without a change.
Result<void> move_track(const db::DbPool& pool, std::int64_t track_id, bool up) {
    auto conn = TRY(db_conn(pool));
    auto tx = TRY(Transaction::begin(*conn));
    const auto p = TRY(track_position(*conn, track_id));
    const std::int64_t neighbour_pos = up ? p.position - 1 : p.position + 1;
    const auto neighbour = TRY(conn->query_scalar<std::int64_t>(
        "SELECT id FROM subtitle_tracks WHERE video_id = ?1 AND position = ?2", p.video_id,
        neighbour_pos));
    if (neighbour) {
        // Between these two updates both tracks hold the same position, which is why the swap
        // needs the transaction.
        TRY(conn->execute("UPDATE subtitle_tracks SET position = ?1 WHERE id = ?2", neighbour_pos,
                          track_id));
        TRY(conn->execute("UPDATE subtitle_tracks SET position = ?1 WHERE id = ?2", p.position,
                          *neighbour));
    }
    return tx.commit();
}

Result<void> delete_track(const db::DbPool& pool, std::int64_t track_id) {
    auto conn = TRY(db_conn(pool));
    auto tx = TRY(Transaction::begin(*conn));
    const auto p = TRY(track_position(*conn, track_id));
    TRY(remove_and_close_gap(*conn, track_id, p));
    return tx.commit();
}

// The blank check works on the trimmed name and comes before a connection is taken. SQLite counts
// matched rows even when the value stays the same, so a count of 0 means the track is missing, not
// that the name was already set.
Result<void> rename_track(const db::DbPool& pool, std::int64_t track_id, const std::string& name) {
    const std::string trimmed = trim_unicode(name);
    if (trimmed.empty()) return fail("a track name cannot be blank");
    auto conn = TRY(db_conn(pool));
    const auto changed =
        TRY(conn->execute("UPDATE subtitle_tracks SET name = ?1 WHERE id = ?2", trimmed, track_id));
    if (changed == 0) return fail(fmt::format("subtitle track {} no longer exists", track_id));
    return {};
}

// Replaces the whole cue list with the text as given. It is not parsed here; promote_track is
// where unreadable JSON is refused.
Result<void> set_track_cues(const db::DbPool& pool, std::int64_t track_id,
                            const std::string& cues_json) {
    auto conn = TRY(db_conn(pool));
    const auto changed = TRY(conn->execute(
        "UPDATE subtitle_tracks SET cues_json = ?1 WHERE id = ?2", cues_json, track_id));
    if (changed == 0) return fail(fmt::format("subtitle track {} no longer exists", track_id));
    return {};
}

// The item is taken from the track's own row, so a track can't be linked as the second track of a
// different item.
Result<void> set_second_track(const db::DbPool& pool, std::int64_t track_id) {
    auto conn = TRY(db_conn(pool));
    const auto video = TRY(conn->query_scalar<std::int64_t>(
        "SELECT video_id FROM subtitle_tracks WHERE id = ?1", track_id));
    if (!video) return fail(kNoRows);
    TRY(media::write_second_track(*conn, *video, track_id));
    return {};
}

Result<void> clear_second_track(const db::DbPool& pool, std::int64_t video_id) {
    auto conn = TRY(db_conn(pool));
    TRY(media::write_second_track(*conn, video_id, std::nullopt));
    return {};
}

// A missing item and an item whose name is NULL both answer with an empty optional. The row is
// read as an optional so that the NULL is a value and not an error.
Result<std::optional<std::string>> main_track_name(const db::DbPool& pool, std::int64_t video_id) {
    auto conn = TRY(db_conn(pool));
    auto rows = TRY(conn->query_rows(
        "SELECT main_track_name FROM videos WHERE id = ?1",
        [](const Statement& s) { return s.get<std::optional<std::string>>(0); }, video_id));
    if (rows.empty()) return std::optional<std::string>{};
    return rows.front();
}

// Writes the JSON that promote_track stores for the old main cues. Keys come in alphabetical
// order, and values equal to the defaults are left out: "none" as marker, an empty note, empty
// highlights. promote_track fills the same defaults in when it unpacks a track, so leaving them
// out loses nothing.
Result<std::string> write_saved_track(const std::vector<MainCue>& cues) {
    std::string out;
    // An estimate of 80 bytes per cue plus the two brackets; it only saves reallocations, and
    // longer cues still fit.
    out.reserve(cues.size() * 80 + 2);
    std::string error;
    auto text = [&](std::string_view key, std::string_view v) -> Result<void> {
        append_key(out, key);
        if (!json_text::append_string(out, v, error)) return fail(error);
        return {};
    };
    out += '[';
    for (std::size_t i = 0; i < cues.size(); ++i) {
        const auto& c = cues[i];
        // JSON has no form for NaN or infinity, so one such time fails the whole save.
        if (!std::isfinite(c.start) || !std::isfinite(c.end)) {
            return fail("a cue time is not a finite number");
        }
        if (i) out += ',';
        out += "{\"end\":";
        json_text::append_real(out, c.end);
        // Highlights that are not a non-empty JSON array are not worth keeping.
        if (auto parsed = parse_strict_ordered(c.highlights);
            parsed && parsed->is_array() && !parsed->empty()) {
            append_key(out, "highlights");
            out += TRY(dump_compact(*parsed));
        }
        if (c.marker_color != "none") TRY(text("marker_color", c.marker_color));
        if (!c.note.empty()) TRY(text("note", c.note));
        // The speaker keys are written as a group or not at all, depending on the entity's name.
        // Hue 200 and role "Speaker" are the same fallbacks promote_track uses when it reads the
        // keys back.
        if (c.entity_name) {
            append_key(out, "speaker_hue");
            json_text::append_integer(out, c.entity_hue.value_or(200));
            TRY(text("speaker_name", *c.entity_name));
            TRY(text("speaker_role", c.entity_role.value_or("Speaker")));
        }
        append_key(out, "start");
        json_text::append_real(out, c.start);
        TRY(text("text", c.text));
        out += '}';
    }
    out += ']';
    return out;
}

// Everything up to the commit is one transaction, so a failure at any step leaves both the main
// cues and the tracks as they were. The old main cues must be read and saved before they are
// deleted, and the hook runs last so that it sees the finished state.
Result<PromoteResult> promote_track(const db::DbPool& pool, std::int64_t track_id,
                                    media::ItemLanguageHooks* language) {
    std::int64_t video_id = 0;
    {
        auto conn = TRY(db_conn(pool));
        auto tx = TRY(Transaction::begin(*conn));
        auto& c = *conn;
        struct TrackRow {
            std::int64_t video_id;
            std::string cues_json, name;
            std::optional<std::string> lang;
            std::string source;
        };
        auto tracks = TRY(c.query_rows(
            "SELECT video_id, cues_json, name, lang, source FROM subtitle_tracks WHERE id = ?1",
            [](const Statement& s) {
                return TrackRow{s.get<std::int64_t>(0), s.get<std::string>(1),
                                s.get<std::string>(2), s.get<std::optional<std::string>>(3),
                                s.get<std::string>(4)};
            },
            track_id));
        if (tracks.empty()) return fail(kNoRows);
        const TrackRow& track = tracks.front();
        video_id = track.video_id;

        // Parsed before the first write. An empty track is refused because promoting it would
        // delete the main cues and put nothing in their place.
        auto cues = read_stored_track_cues(track.cues_json);
        if (!cues) {
            return fail(fmt::format("track {}: bad cues_json: {}", track_id, cues.error().text()));
        }
        if (cues->empty()) {
            return fail(fmt::format("track {} has no cues; nothing to promote", track_id));
        }

        // The LEFT JOIN keeps cues without an entity; their name is NULL, and write_saved_track
        // then omits the speaker keys.
        const auto main = TRY(c.query_rows(
            "SELECT s.start_time, s.end_time, s.text, s.note, s.marker_color,\n"
            "me.name, me.hue, me.role, s.highlights\n"
            "FROM subtitles s\n"
            "LEFT JOIN media_entities me ON me.id = s.entity_id\n"
            "WHERE s.video_id = ?1 ORDER BY s.start_time",
            [](const Statement& s) {
                MainCue m;
                m.start = s.get<double>(0);
                m.end = s.get<double>(1);
                m.text = s.get<std::string>(2);
                m.note = s.get<std::string>(3);
                m.marker_color = s.get<std::string>(4);
                m.entity_name = s.get<std::optional<std::string>>(5);
                m.entity_hue = s.get<std::optional<std::int64_t>>(6);
                m.entity_role = s.get<std::optional<std::string>>(7);
                m.highlights = s.get<std::string>(8);
                return m;
            },
            video_id));
        // Remembered before the track's row is deleted, because the role passes to the saved track
        // further down.
        const auto was_second = TRY(c.query_scalar<bool>(
            "SELECT second_track_id IS NOT NULL AND second_track_id = ?1\nFROM videos WHERE id = "
            "?2",
            track_id, video_id));
        struct MainTrack {
            std::optional<std::string> name, lang, source;
        };
        auto records = TRY(c.query_rows(
            "SELECT main_track_name, main_track_lang, main_track_source\nFROM videos WHERE id = ?1",
            [](const Statement& s) {
                return MainTrack{s.get<std::optional<std::string>>(0),
                                 s.get<std::optional<std::string>>(1),
                                 s.get<std::optional<std::string>>(2)};
            },
            video_id));
        const MainTrack record = records.empty() ? MainTrack{} : records.front();

        std::optional<std::int64_t> saved_id;
        // An item without main cues gets no saved track; saved_id then stays empty and the
        // second-track role is not passed on.
        if (!main.empty()) {
            auto text = write_saved_track(main);
            if (!text) return fail("archive serialize: " + text.error().text());
            // When no source is recorded, "main" is used, which also makes default_track_name add
            // "original" to the name.
            const std::string source = record.source.value_or("main");
            const std::string name = record.name
                                         ? *record.name
                                         : TRY(default_name_for(c, video_id, record.lang, source));
            const std::int64_t created = now_or_zero();
            const auto position = TRY(next_position(c, video_id));
            TRY(c.execute(kInsertTrack, video_id, name, source, record.lang, *text, position,
                          created));
            saved_id = c.last_insert_rowid();
        }

        TRY(c.execute("DELETE FROM subtitles WHERE video_id = ?1", video_id));
        for (const auto& cue : *cues) {
            std::optional<std::string> entity;
            if (cue.speaker_name) {
                // Entities are looked up by name through the promotion's own connection, so
                // whatever this writes belongs to the same transaction as the cues.
                entity = TRY(ensure_entity_by_name(c, video_id, *cue.speaker_name,
                                                   cue.speaker_hue.value_or(200),
                                                   cue.speaker_role.value_or("Speaker")));
            }
            // The entity is bound once as ?7 and fills both entity_id and speaker; a cue without a
            // speaker name gets NULL in both.
            TRY(c.execute(
                "INSERT INTO subtitles\n"
                "(video_id, start_time, end_time, text, note, marker_color, entity_id, speaker, "
                "highlights)\nVALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?7, ?8)",
                video_id, cue.start, cue.end, cue.text, cue.note.value_or(""),
                cue.marker_color.value_or("none"), entity, cue.highlights.value_or("[]")));
        }

        // The saved track is already in the list and moves down with the rest. Promoting position
        // 2 of 1, 2, 3 saves the main cues at 4; after the removal 3 becomes 2 and 4 becomes 3.
        const auto promoted = TRY(track_position(c, track_id));
        TRY(remove_and_close_gap(c, track_id, promoted));
        if (was_second.value_or(false) && saved_id) {
            TRY(media::write_second_track(c, video_id, *saved_id));
        }
        // The values come from the copy read at the start, as the track's row no longer exists.
        TRY(media::write_main_track(c, video_id, track.name, track.lang, track.source));
        // Told before the commit, so a failing hook undoes the promotion. Null tells nobody.
        if (language) TRY(language->item_language_changed(c, video_id));
        TRY(tx.commit());
    }
    PromoteResult result;
    // Read after the commit, so an error from here on does not undo the promotion. Each call
    // checks out its own connection, the earlier one having been released with the block.
    result.subtitles = TRY(list_cues(pool, video_id));
    result.tracks = TRY(list_tracks(pool, video_id));
    auto conn = TRY(db_conn(pool));
    // The outer optional stands for a missing item and the inner one for a NULL column; both end
    // up as no second track.
    result.second_track_id = TRY(conn->query_scalar<std::optional<std::int64_t>>(
                                     "SELECT second_track_id FROM videos WHERE id = ?1", video_id))
                                 .value_or(std::nullopt);
    return result;
}

}  // namespace vellumora::subtitles

/*
 * Runs the SQL behind speakers, their entities and the cues assigned to them. A speaker is one
 * library row; an entity is its casting in one item, with its own copy of name, role, hue,
 * description and tags, and cues refer to the entity through both `entity_id` and `speaker`. The
 * speaker row also holds a stored `media_count`, recomputed from the entities, and an
 * `auto_generated` flag that keeps it out of the library list. Functions given a pool check out
 * their own connection, while those given a Connection work inside whatever transaction the caller
 * has open.
 */
#include "subtitles/speakers.hpp"

#include <fmt/format.h>

#include "core/ids.hpp"
#include "core/text.hpp"
#include "core/time.hpp"
#include "db/pool.hpp"
#include "db/sqlite.hpp"

namespace vellumora::subtitles {

using db::Connection;
using db::Null;
using db::Statement;
using db::Transaction;

namespace {

// The answer of attach_speaker when the speaker id is unknown.
constexpr const char* kNoRows = "Query returned no rows";
constexpr const char* kSameSpeaker = "source and target are the same speaker";

// A clock set before 1970 would give a negative time; it is stored as 0.
std::int64_t now_or_zero() { return std::max<std::int64_t>(now_ms(), 0); }

// Reads by position, so library_speakers must select exactly these eleven columns in this order.
// The picture and the pin time are read as optionals because NULL is a normal value for them.
Speaker read_speaker(const Statement& s) {
    Speaker r;
    r.id = s.get<std::string>(0);
    r.name = s.get<std::string>(1);
    r.role = s.get<std::string>(2);
    r.hue = s.get<std::int64_t>(3);
    r.image = s.get<std::optional<std::string>>(4);
    r.description = s.get<std::string>(5);
    r.tags = s.get<std::string>(6);
    r.media_count = s.get<std::int64_t>(7);
    r.created_at = s.get<std::int64_t>(8);
    r.updated_at = s.get<std::int64_t>(9);
    r.pinned_at = s.get<std::optional<std::int64_t>>(10);
    return r;
}

// Shared by the two queries that select entities. Both put the speaker's picture, not the entity's
// own column, at position 6.
MediaEntity read_entity(const Statement& s) {
    MediaEntity e;
    e.id = s.get<std::string>(0);
    e.speaker_id = s.get<std::string>(1);
    e.video_id = s.get<std::int64_t>(2);
    e.name = s.get<std::string>(3);
    e.role = s.get<std::string>(4);
    e.hue = s.get<std::int64_t>(5);
    e.image = s.get<std::optional<std::string>>(6);
    e.description = s.get<std::string>(7);
    e.tags = s.get<std::string>(8);
    return e;
}

// Counts afresh instead of adding or subtracting one, so running it twice does no harm and a
// speaker without entities gets 0. Giving `updated_at` also moves the speaker to the front of
// library_speakers; nullopt leaves its place alone.
Result<void> recount_media(Connection& conn, const std::string& speaker_id,
                           std::optional<std::int64_t> updated_at) {
    if (updated_at) {
        TRY(
            conn.execute("UPDATE speakers SET media_count = (SELECT COUNT(DISTINCT video_id) FROM "
                         "media_entities WHERE speaker_id = ?1), updated_at = ?2 WHERE id = ?1",
                         speaker_id, *updated_at));
    } else {
        TRY(
            conn.execute("UPDATE speakers SET media_count = (SELECT COUNT(DISTINCT video_id) FROM "
                         "media_entities WHERE speaker_id = ?1) WHERE id = ?1",
                         speaker_id));
    }
    return {};
}

Result<void> delete_if_orphaned_auto(Connection& conn, const std::string& speaker_id) {
    TRY(conn.execute(
        "DELETE FROM speakers WHERE id = ?1 AND auto_generated = 1 AND NOT EXISTS (SELECT 1 "
        "FROM media_entities me WHERE me.speaker_id = ?1)",
        speaker_id));
    return {};
}

// The name is compared as given, so callers trim it first.
Result<std::optional<std::string>> entity_named(Connection& conn, std::int64_t video_id,
                                                const std::string& name) {
    return conn.query_scalar<std::string>(
        "SELECT id FROM media_entities WHERE video_id = ?1 AND name = ?2", video_id, name);
}

// Both entities must belong to the item, the source checked first.
Result<void> check_members(Connection& conn, std::int64_t video_id, const std::string& source,
                           const std::string& target) {
    for (const auto* e : {&source, &target}) {
        // Asking for the id and the item together makes an entity of another item count as 0, the
        // same as an unknown id.
        auto n = TRY(conn.query_scalar<std::int64_t>(
            "SELECT COUNT(*) FROM media_entities WHERE id = ?1 AND video_id = ?2", *e, video_id));
        if (n.value_or(0) == 0) return fail(fmt::format("entity {} not in video {}", *e, video_id));
    }
    return {};
}

}  // namespace

// ---- The library

Result<std::vector<Speaker>> library_speakers(const db::DbPool& pool) {
    auto conn = TRY(db_conn(pool));
    return conn->query_rows(
        "SELECT id, name, role, hue, image, description, tags, media_count, created_at, "
        "updated_at, pinned_at FROM speakers WHERE auto_generated = 0 ORDER BY updated_at DESC",
        read_speaker);
}

Result<Speaker> insert_speaker(const db::DbPool& pool, const std::string& id,
                               const std::string& name, const std::string& role, std::int64_t hue,
                               const std::optional<std::string>& image,
                               const std::string& description, const std::string& tags,
                               std::int64_t now) {
    auto conn = TRY(db_conn(pool));
    // `auto_generated` is not listed, so the column's default applies; ensure_auto_entity sets the
    // flag afterwards when it needs it.
    TRY(conn->execute(
        "INSERT INTO speakers (id, name, role, hue, image, description, tags, media_count, "
        "created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, 0, ?8, ?8)",
        id, name, role, hue, image, description, tags, now));
    // Built from the arguments instead of being read back, so it has to mirror the INSERT: count
    // 0, both times equal to `now`, no pin.
    Speaker s;
    s.id = id;
    s.name = name;
    s.role = role;
    s.hue = hue;
    s.image = image;
    s.description = description;
    s.tags = tags;
    s.media_count = 0;
    s.created_at = now;
    s.updated_at = now;
    return s;
}

Result<void> update_speaker_rows(const db::DbPool& pool, const std::string& id,
                                 const std::string& name, const std::string& role, std::int64_t hue,
                                 const std::optional<std::string>& image,
                                 const std::string& description, const std::string& tags,
                                 std::int64_t now) {
    auto conn = TRY(db_conn(pool));
    auto tx = TRY(Transaction::begin(*conn));
    // Overwrites the speaker's copy in every item, including changes made to a single entity. The
    // picture is not copied, since entity queries take it from the speaker row. Both updates share
    // a transaction so that the copies and the speaker cannot drift apart if one fails.
    TRY(conn->execute(
        "UPDATE media_entities SET name=?1, role=?2, hue=?3, description=?4, tags=?5 WHERE "
        "speaker_id=?6",
        name, role, hue, description, tags, id));
    TRY(conn->execute(
        "UPDATE speakers SET name=?1, role=?2, hue=?3, image=?4, description=?5, tags=?6, "
        "updated_at=?7 WHERE id=?8",
        name, role, hue, image, description, tags, now, id));
    return tx.commit();
}

Result<std::optional<std::int64_t>> update_speaker_pinned(const db::DbPool& pool,
                                                          const std::string& id, bool pinned,
                                                          std::int64_t now) {
    // Unpinning stores NULL. The value is returned as computed, also when no row has this id, and
    // `updated_at` is left alone so that pinning does not reorder the library.
    const std::optional<std::int64_t> value = pinned ? std::optional(now) : std::nullopt;
    auto conn = TRY(db_conn(pool));
    TRY(conn->execute("UPDATE speakers SET pinned_at = ?1 WHERE id = ?2", value, id));
    return value;
}

Result<void> delete_speaker_row(const db::DbPool& pool, const std::string& id) {
    auto conn = TRY(db_conn(pool));
    auto tx = TRY(Transaction::begin(*conn));
    // Must come before the delete: the subquery finds the cues through the entities that the
    // speaker still owns.
    TRY(conn->execute(
        "UPDATE subtitles SET speaker = NULL WHERE speaker IN ( SELECT id FROM media_entities "
        "WHERE speaker_id = ?1 )",
        id));
    TRY(conn->execute("DELETE FROM speakers WHERE id = ?1", id));
    return tx.commit();
}

Result<std::optional<std::string>> speaker_image(const db::DbPool& pool, const std::string& id) {
    auto conn = TRY(db_conn(pool));
    auto rows = TRY(conn->query_rows(
        "SELECT image FROM speakers WHERE id = ?1",
        [](const Statement& s) { return s.get<std::optional<std::string>>(0); }, id));
    // An unknown speaker and a speaker without a picture give the same answer, none.
    if (rows.empty()) return std::optional<std::string>{};
    return rows.front();
}

// A nullopt clears the picture. The new `updated_at` also brings the speaker to the front of the
// library order.
Result<void> store_speaker_image_ref(const db::DbPool& pool, const std::string& id,
                                     const std::optional<std::string>& image) {
    const std::int64_t now = now_or_zero();
    auto conn = TRY(db_conn(pool));
    TRY(conn->execute("UPDATE speakers SET image = ?1, updated_at = ?2 WHERE id = ?3", image, now,
                      id));
    return {};
}

Result<std::vector<std::pair<std::string, std::string>>> speakers_with_data_images(
    const db::DbPool& pool) {
    auto conn = TRY(db_conn(pool));
    // NULL never matches LIKE, so reading the picture as a plain string is sound here.
    return conn->query_rows("SELECT id, image FROM speakers WHERE image LIKE 'data:%'",
                            [](const Statement& s) {
                                return std::pair{s.get<std::string>(0), s.get<std::string>(1)};
                            });
}

Result<void> clear_entity_images(const db::DbPool& pool) {
    auto conn = TRY(db_conn(pool));
    // There is no WHERE, so this clears the column for all items. The entity queries below read
    // the speaker's picture, so what they return does not change.
    TRY(conn->execute("UPDATE media_entities SET image = NULL"));
    return {};
}

// ---- The cast of an item

Result<std::vector<MediaEntity>> entities_of_video(const db::DbPool& pool, std::int64_t video_id) {
    auto conn = TRY(db_conn(pool));
    // The join supplies the current picture of the speaker, and a row whose speaker is gone drops
    // out. Ordering by rowid gives the cast a stable order that edits do not disturb.
    return conn->query_rows(
        "SELECT e.id, e.speaker_id, e.video_id, e.name, e.role, e.hue, s.image, e.description, "
        "e.tags FROM media_entities e JOIN speakers s ON s.id = e.speaker_id WHERE e.video_id = "
        "?1 ORDER BY e.rowid",
        read_entity, video_id);
}

// Casts a speaker in an item by copying its present fields into a new entity. If the pair already
// exists, that entity is returned with its own id, so a caller must use the returned id and not
// assume `entity_id`.
Result<MediaEntity> attach_speaker(const db::DbPool& pool, const std::string& entity_id,
                                   const std::string& speaker_id, std::int64_t video_id) {
    auto conn = TRY(db_conn(pool));
    auto rows = TRY(conn->query_rows(
        "SELECT name, role, hue, image, description, tags FROM speakers WHERE id = ?1",
        [&](const Statement& s) {
            MediaEntity e;
            e.id = entity_id;
            e.speaker_id = speaker_id;
            e.video_id = video_id;
            e.name = s.get<std::string>(0);
            e.role = s.get<std::string>(1);
            e.hue = s.get<std::int64_t>(2);
            // Goes only into the returned record; the row itself is inserted with a NULL picture.
            e.image = s.get<std::optional<std::string>>(3);
            e.description = s.get<std::string>(4);
            e.tags = s.get<std::string>(5);
            return e;
        },
        speaker_id));
    if (rows.empty()) return fail(kNoRows);
    MediaEntity entity = std::move(rows.front());
    // OR IGNORE turns a uniqueness conflict into 0 inserted rows instead of an error, which the
    // branch below then tells apart.
    const auto inserted = TRY(conn->execute(
        "INSERT OR IGNORE INTO media_entities (id, speaker_id, video_id, name, role, hue, image, "
        "description, tags) VALUES (?1, ?2, ?3, ?4, ?5, ?6, NULL, ?7, ?8)",
        entity_id, speaker_id, video_id, entity.name, entity.role, entity.hue, entity.description,
        entity.tags));
    // Runs for an ignored insert too: the count comes out the same, but the speaker still moves up
    // in the library order.
    TRY(recount_media(*conn, speaker_id, now_or_zero()));
    if (inserted == 0) {
        // The speaker is already cast in the item: the entity that exists is the answer.
        auto existing = TRY(conn->query_rows(
            "SELECT e.id, e.speaker_id, e.video_id, e.name, e.role, e.hue, s.image, "
            "e.description, e.tags FROM media_entities e JOIN speakers s ON s.id = e.speaker_id "
            "WHERE e.speaker_id = ?1 AND e.video_id = ?2",
            read_entity, speaker_id, video_id));
        // The pair has no entity, so the insert is taken to have been ignored because another
        // entity holds this id.
        if (existing.empty()) return fail(fmt::format("entity id {} is already taken", entity_id));
        return std::move(existing.front());
    }
    return entity;
}

Result<void> update_entity_row(const db::DbPool& pool, const std::string& entity_id,
                               const std::string& name, const std::string& role, std::int64_t hue,
                               const std::string& description, const std::string& tags) {
    auto conn = TRY(db_conn(pool));
    // Changes the copy in this one item; the speaker's entities in other items keep their fields.
    TRY(conn->execute(
        "UPDATE media_entities SET name=?1, role=?2, hue=?3, description=?4, tags=?5 WHERE id=?6",
        name, role, hue, description, tags, entity_id));
    TRY(conn->execute(
        "UPDATE speakers SET name = ?1, role = ?2, hue = ?3, auto_generated = 0, updated_at = ?4 "
        "WHERE auto_generated = 1 AND name <> ?1 AND id = (SELECT speaker_id FROM media_entities "
        "WHERE id = ?5)",
        trim_unicode(name), role, hue, now_or_zero(), entity_id));
    return {};
}

Result<void> remove_entity_from_video(const db::DbPool& pool, const std::string& entity_id,
                                      std::int64_t video_id) {
    auto conn = TRY(db_conn(pool));
    TRY(conn->execute("UPDATE subtitles SET speaker = NULL WHERE video_id = ?1 AND speaker = ?2",
                      video_id, entity_id));
    std::optional<std::string> speaker;
    // The entity row is the only link to its speaker, so this is read before the row is deleted. A
    // failed read is tolerated and merely skips the tidying below.
    if (auto r = conn->query_scalar<std::string>(
            "SELECT speaker_id FROM media_entities WHERE id = ?1", entity_id)) {
        speaker = *r;
    }
    TRY(conn->execute("DELETE FROM media_entities WHERE id = ?1", entity_id));
    // The removal itself is done by now, so errors in the recount or in dropping an orphaned
    // speaker are ignored and do not turn it into a failure.
    if (speaker) {
        (void)recount_media(*conn, *speaker, std::nullopt);
        (void)delete_if_orphaned_auto(*conn, *speaker);
    }
    return {};
}

Result<std::vector<SpeakerMediaItem>> speaker_media(const db::DbPool& pool,
                                                    const std::string& speaker_id) {
    auto conn = TRY(db_conn(pool));
    // The LEFT JOIN keeps items where the entity has no cues. There COUNT(s.id) gives 0, the CASE
    // makes the total 0 and the first text is NULL. An entity with two cues lasting 2 and 3 gives
    // count 2 and total 5. Items with the most cues come first, equal counts by title.
    return conn->query_rows(
        "SELECT v.id, v.title, v.path, v.activated_path, e.id, COUNT(s.id), COALESCE(SUM(CASE "
        "WHEN s.id IS NULL THEN 0 ELSE s.end_time - s.start_time END), 0), (SELECT s2.text FROM "
        "subtitles s2 WHERE s2.entity_id = e.id ORDER BY s2.start_time LIMIT 1) FROM "
        "media_entities e JOIN videos v ON v.id = e.video_id LEFT JOIN subtitles s ON s.entity_id "
        "= e.id WHERE e.speaker_id = ?1 GROUP BY v.id, v.title, v.path, v.activated_path, e.id "
        "ORDER BY COUNT(s.id) DESC, v.title ASC",
        [](const Statement& s) {
            SpeakerMediaItem m;
            m.video_id = s.get<std::int64_t>(0);
            m.video_title = s.get<std::string>(1);
            m.video_path = s.get<std::string>(2);
            m.video_activated_path = s.get<std::optional<std::string>>(3);
            m.entity_id = s.get<std::string>(4);
            m.subtitle_count = s.get<std::int64_t>(5);
            m.total_duration_secs = s.get<double>(6);
            m.first_subtitle = s.get<std::optional<std::string>>(7);
            return m;
        },
        speaker_id);
}

// ---- Entities for speaker labels

bool is_diarization_label(std::string_view t) {
    constexpr std::string_view kPrefix = "Speaker ";
    // Using <= demands at least one character after the prefix: "Speaker 12" passes, while
    // "Speaker ", "Speaker A" and "speaker 1" do not.
    if (t.size() <= kPrefix.size() || !t.starts_with(kPrefix)) return false;
    for (char c : t.substr(kPrefix.size()))
        if (c < '0' || c > '9') return false;
    return true;
}

Result<std::optional<std::string>> ensure_auto_entity(const db::DbPool& pool, std::int64_t video_id,
                                                      std::string_view label, std::int64_t hue,
                                                      const std::string& role,
                                                      bool auto_generated) {
    // Lookup and insert both use the trimmed name, so " Anna " finds an existing "Anna". A blank
    // label gives none and creates nothing.
    const std::string name = trim_unicode(label);
    if (name.empty()) return std::optional<std::string>{};
    {
        // The block gives up this connection before insert_speaker checks out its own; holding it
        // would make one call occupy two.
        auto conn = TRY(db_conn(pool));
        if (auto found = TRY(entity_named(*conn, video_id, name))) return found;
    }
    const std::int64_t now = now_or_zero();
    const std::string speaker_id = random_uuid_v4();
    TRY(insert_speaker(pool, speaker_id, name, role, hue, std::nullopt, "", "[]", now));
    // insert_speaker cannot set the flag, so it is added here, before the speaker is cast.
    if (auto_generated) {
        auto conn = TRY(db_conn(pool));
        TRY(conn->execute("UPDATE speakers SET auto_generated = 1 WHERE id = ?1", speaker_id));
    }
    const std::string entity_id = random_uuid_v4();
    // Also brings the new speaker's count from 0 to 1. The speaker id is fresh, so no earlier
    // entity can exist for the pair, and `entity_id` is the id that was stored.
    TRY(attach_speaker(pool, entity_id, speaker_id, video_id));
    return std::optional<std::string>{entity_id};
}

Result<std::optional<std::string>> ensure_entity_for_label(const db::DbPool& pool,
                                                           std::int64_t video_id,
                                                           std::string_view label, std::int64_t hue,
                                                           const std::string& role) {
    if (is_diarization_label(trim_unicode(label))) {
        return ensure_auto_entity(pool, video_id, label, hue, "Speaker", true);
    }
    return ensure_auto_entity(pool, video_id, label, hue, role, false);
}

// Does the work of ensure_entity_for_label on the caller's connection, so its rows commit or
// vanish with the caller's transaction. Unlike that function, it keeps the passed role even for a
// numbered label.
Result<std::optional<std::string>> ensure_entity_by_name(Connection& conn, std::int64_t video_id,
                                                         std::string_view raw, std::int64_t hue,
                                                         const std::string& role) {
    const std::string name = trim_unicode(raw);
    if (name.empty()) return std::optional<std::string>{};
    if (auto found = TRY(entity_named(conn, video_id, name))) return found;
    const std::int64_t now = now_or_zero();
    const std::string speaker_id = random_uuid_v4();
    // The count is written as 1 at once because exactly one entity follows below, which saves a
    // recount. The flag comes from the name: 1 for "Speaker 3", 0 for "Anna".
    TRY(conn.execute(
        "INSERT INTO speakers (id, name, role, hue, image, description, tags, media_count, "
        "auto_generated, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, NULL, '', '[]', 1, ?5, "
        "?6, ?6)",
        speaker_id, name, role, hue, is_diarization_label(name) ? 1 : 0, now));
    const std::string entity_id = random_uuid_v4();
    TRY(conn.execute(
        "INSERT INTO media_entities (id, speaker_id, video_id, name, role, hue, image, "
        "description, tags) VALUES (?1, ?2, ?3, ?4, ?5, ?6, NULL, '', '[]')",
        entity_id, speaker_id, video_id, name, role, hue));
    return std::optional<std::string>{entity_id};
}

// ---- Merging and assigning

Result<void> merge_speakers_tx(const db::DbPool& pool, const std::string& source,
                               const std::string& target, SpeakerMetricsMerge& metrics) {
    // Has to come first: with equal ids the steps below would delete the speaker's entities and
    // then the speaker itself.
    if (source == target) return {};
    auto conn = TRY(db_conn(pool));
    auto tx = TRY(Transaction::begin(*conn));
    auto& c = *conn;
    // ?1 = target, ?2 = source unless a statement says otherwise.
    for (const char* column : {"entity_id", "speaker"}) {
        TRY(c.execute(
            fmt::format("UPDATE subtitles SET {0} = ( SELECT te.id FROM media_entities te WHERE "
                        "te.speaker_id = ?1 AND te.video_id = subtitles.video_id ) WHERE {0} IN "
                        "( SELECT se.id FROM media_entities se WHERE se.speaker_id = ?2 AND "
                        "EXISTS ( SELECT 1 FROM media_entities te WHERE te.speaker_id = ?1 AND "
                        "te.video_id = se.video_id ) )",
                        column),
            target, source));
    }
    // The bindings are swapped here: ?1 is the source. It deletes s1 of the example, whose cues
    // have already moved.
    TRY(c.execute(
        "DELETE FROM media_entities WHERE speaker_id = ?1 AND video_id IN (SELECT video_id FROM "
        "media_entities WHERE speaker_id = ?2)",
        source, target));
    // What remains of the source, s2 in the example, changes owner and keeps its id, so its cues
    // need no update. Running this before the delete above would give the target two entities in
    // item 1.
    TRY(c.execute("UPDATE media_entities SET speaker_id = ?1 WHERE speaker_id = ?2", target,
                  source));
    // Uses the same connection, so the metrics join this transaction, and a failure here undoes
    // the whole merge.
    TRY(metrics.merge_speaker_metrics(c, source, target));
    // Left until the entities and metrics have been moved off the source.
    TRY(c.execute("DELETE FROM speakers WHERE id = ?1", source));
    // Counts the entities just taken over, so it must follow the change of owner.
    TRY(recount_media(c, target, now_or_zero()));
    return tx.commit();
}

// Folds one entity of an item into another and removes the source, answering how many cues moved.
// Other items are not affected, even if both speakers are cast there too.
Result<std::int64_t> merge_entity_rows(const db::DbPool& pool, std::int64_t video_id,
                                       const std::string& source, const std::string& target) {
    if (source == target) return fail(kSameSpeaker);
    auto conn = TRY(db_conn(pool));
    auto tx = TRY(Transaction::begin(*conn));
    TRY(check_members(*conn, video_id, source, target));
    const auto moved = TRY(conn->execute(
        "UPDATE subtitles SET entity_id = ?1, speaker = ?1 WHERE video_id = ?2 AND entity_id = ?3",
        target, video_id, source));
    // Read before the delete below, which removes the only link from the entity to its speaker.
    const auto speaker = TRY(conn->query_scalar<std::string>(
        "SELECT speaker_id FROM media_entities WHERE id = ?1", source));
    TRY(conn->execute("DELETE FROM media_entities WHERE id = ?1", source));
    if (speaker) {
        // Inside the transaction, unlike in remove_entity_from_video, so an error here undoes the
        // merge.
        TRY(recount_media(*conn, *speaker, std::nullopt));
        TRY(delete_if_orphaned_auto(*conn, *speaker));
    }
    TRY(tx.commit());
    return moved;
}

// Moves the cues but keeps the source entity, now without them, so no recount is needed. Cues that
// name the source in either column are taken and marked as edited, which merge_entity_rows does
// not do.
Result<std::int64_t> move_entity_cues(const db::DbPool& pool, std::int64_t video_id,
                                      const std::string& source, const std::string& target) {
    if (source == target) return fail(kSameSpeaker);
    auto conn = TRY(db_conn(pool));
    auto tx = TRY(Transaction::begin(*conn));
    TRY(check_members(*conn, video_id, source, target));
    const auto moved = TRY(conn->execute(
        "UPDATE subtitles SET entity_id = ?1, speaker = ?1, is_edited = 1 WHERE video_id = ?2 AND "
        "(entity_id = ?3 OR speaker = ?3)",
        target, video_id, source));
    TRY(tx.commit());
    return moved;
}

Result<void> set_cue_entity(const db::DbPool& pool, std::int64_t cue_id,
                            const std::optional<std::string>& entity_id) {
    auto conn = TRY(db_conn(pool));
    auto tx = TRY(Transaction::begin(*conn));
    // Only an assignment needs the membership test; clearing a cue with nullopt goes straight to
    // the update.
    if (entity_id) {
        const auto video = TRY(conn->query_scalar<std::int64_t>(
            "SELECT video_id FROM subtitles WHERE id = ?1", cue_id));
        // Leaves without a commit, which loses nothing because only reads have run.
        if (!video) return {};  // no such cue: nothing to change
        const auto n = TRY(conn->query_scalar<std::int64_t>(
            "SELECT COUNT(*) FROM media_entities WHERE id = ?1 AND video_id = ?2", *entity_id,
            *video));
        if (n.value_or(0) == 0) {
            return fail(
                fmt::format("entity_id '{}' does not belong to video {}", *entity_id, *video));
        }
    }
    // One parameter fills both columns, so they cannot disagree afterwards; an absent entity is
    // stored as NULL in both.
    TRY(conn->execute(
        "UPDATE subtitles SET speaker = ?1, entity_id = ?1, is_edited = 1 WHERE id = ?2", entity_id,
        cue_id));
    return tx.commit();
}

// Assigns many cues in one transaction, all or none. Pairs are applied in order, so the last one
// wins if a cue appears twice, and an id without a cue changes nothing. `is_edited` keeps its
// value, unlike in set_cue_entity.
Result<void> set_cue_entities(const db::DbPool& pool,
                              const std::vector<std::pair<std::int64_t, std::string>>& pairs) {
    auto conn = TRY(db_conn(pool));
    auto tx = TRY(Transaction::begin(*conn));
    for (const auto& [cue, entity] : pairs) {
        TRY(conn->execute("UPDATE subtitles SET entity_id = ?1, speaker = ?1 WHERE id = ?2", entity,
                          cue));
    }
    return tx.commit();
}

Result<std::int64_t> clear_auto_speakers(const db::DbPool& pool, std::int64_t video_id) {
    auto conn = TRY(db_conn(pool));
    auto tx = TRY(Transaction::begin(*conn));
    // Picks the item's entities that are still as generated: the speaker is flagged and the entity
    // has neither a description nor tags. One that was given a description or a tag stays. The
    // rows are read in full before the loop starts deleting from the same table.
    const auto pairs = TRY(conn->query_rows(
        "SELECT me.id, me.speaker_id FROM media_entities me JOIN speakers s ON s.id = "
        "me.speaker_id WHERE me.video_id = ?1 AND s.auto_generated = 1 AND me.description = '' "
        "AND me.tags IN ('[]', '')",
        [](const Statement& s) {
            return std::pair{s.get<std::string>(0), s.get<std::string>(1)};
        },
        video_id));
    for (const auto& [entity, speaker] : pairs) {
        // The two columns are cleared separately, since a cue may name the entity in one and
        // something else in the other, which must survive.
        TRY(conn->execute(
            "UPDATE subtitles SET entity_id = NULL WHERE video_id = ?1 AND entity_id = ?2",
            video_id, entity));
        TRY(conn->execute(
            "UPDATE subtitles SET speaker = NULL WHERE video_id = ?1 AND speaker = ?2", video_id,
            entity));
        TRY(conn->execute("DELETE FROM media_entities WHERE id = ?1", entity));
        // Follows the entity's delete, as the test for remaining entities requires. A speaker
        // still cast in another item is kept.
        TRY(delete_if_orphaned_auto(*conn, speaker));
    }
    TRY(tx.commit());
    // The number of entities removed, not of speakers deleted or cues changed.
    return static_cast<std::int64_t>(pairs.size());
}

// Expects the deleted item's entities to be gone already, as any still present would be counted.
// The ids must be collected before that, while the entities still link item and speaker. A
// repeated id is harmless because the count is taken afresh, and a speaker left with no entities
// stays with 0.
Result<void> recount_deleted_item_speakers(Connection& conn,
                                           const std::vector<std::string>& speaker_ids,
                                           std::int64_t now) {
    for (const auto& speaker : speaker_ids) {
        TRY(conn.execute(
            "UPDATE speakers SET media_count = (SELECT COUNT(*) FROM media_entities WHERE "
            "speaker_id = ?1), updated_at = ?2 WHERE id = ?1",
            speaker, now));
    }
    return {};
}

}  // namespace vellumora::subtitles

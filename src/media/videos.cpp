/*
 * Stores and queries library items, their folders and labels in SQLite, and combines the rows with
 * checks of the files on disk. Most operations borrow a connection from the pool and run one
 * statement; those taking a Connection work on the caller's, so they can join its transaction.
 * Batch updates, relinking and deletion use a transaction that commits after the last step. Two
 * special rows of the videos table, told apart by their kind, hold things without a media file;
 * the listing filters them out and deletion refuses them.
 */
#include "media/videos.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "core/files.hpp"
#include "core/time.hpp"
#include "db/pool.hpp"
#include "db/sqlite.hpp"
#include "language/content_lang.hpp"
#include "media/cue_counts.hpp"
#include "media/text.hpp"

namespace vellumora::media {

using db::Connection;
using db::DbPool;
using db::Statement;
using db::Transaction;

namespace {

// Shared by the look-ups that treat a missing row as an error; others here answer with an empty
// optional instead.
constexpr const char* kNoRows = "Query returned no rows";

// read_video takes columns by position, so this list, the one in kListSql and read_video must keep
// the same order. COUNT(s.id) skips the NULL that the left join yields for an item without
// subtitles, giving 0.
constexpr std::string_view kVideoColumns =
    "SELECT v.id, v.path, v.title, COALESCE(v.created_at, '') as created_at,\n"
    "COUNT(s.id) as subtitle_count, v.activated_path, v.is_enhanced,\n"
    "v.duration_secs, v.whisper_model, v.deleted_at, v.folder_id,\n"
    "v.quillmere_import_title, v.quillmere_import_at,\n"
    "v.quillmere_import_cue_count, v.last_opened_at\n"
    "FROM videos v\n"
    "LEFT JOIN subtitles s ON s.video_id = v.id\n";

// The listing reads the cue counts kept beside the cues (cue_counts) and joins them in memory:
// a look-up per item costs more than the rest of the query together, and counting the cues on
// each call costs more than the whole listing.
const std::string kListSql =
    "SELECT v.id, v.path, v.title, COALESCE(v.created_at, '') as created_at,\n"
    "0 as subtitle_count,\n"
    "v.activated_path, v.is_enhanced,\n"
    "v.duration_secs, v.whisper_model, v.deleted_at, v.folder_id,\n"
    "v.quillmere_import_title, v.quillmere_import_at,\n"
    "v.quillmere_import_cue_count, v.last_opened_at\n"
    "FROM videos v\n"
    "WHERE v.kind = 'media'\n"
    "ORDER BY v.created_at DESC";
// The GROUP BY matters for an unknown id: an aggregate without it returns one row even when
// nothing matches, whereas this returns none and get_video can report the absence.
const std::string kGetSql = std::string(kVideoColumns) +
                            "WHERE v.id = ?1 AND v.kind = 'media'\n"
                            "GROUP BY v.id";

// Serves both kListSql and kGetSql. From the listing, subtitle_count arrives as the constant 0 and
// is filled in afterwards; labels and media_missing are set by the callers in either case.
media::Video read_video(const Statement& st) {
    media::Video v;
    v.id = st.get<std::int64_t>(0);
    v.path = st.get<std::string>(1);
    v.title = st.get<std::string>(2);
    v.created_at = st.get<std::string>(3);
    v.subtitle_count = st.get<std::int64_t>(4);
    v.activated_path = st.get<std::optional<std::string>>(5);
    v.is_enhanced = st.get<bool>(6);
    v.duration_secs = st.get<std::optional<double>>(7);
    v.whisper_model = st.get<std::optional<std::string>>(8);
    v.deleted_at = st.get<std::optional<std::int64_t>>(9);
    v.folder_id = st.get<std::optional<std::int64_t>>(10);
    v.quillmere_import_title = st.get<std::optional<std::string>>(11);
    v.quillmere_import_at = st.get<std::optional<std::int64_t>>(12);
    v.quillmere_import_cue_count = st.get<std::optional<std::int64_t>>(13);
    v.last_opened_at = st.get<std::optional<std::int64_t>>(14);
    return v;
}

// Accepts whatever stat can reach that is not a directory, following links; a path that cannot be
// examined gives false.
bool is_regular_file(const std::string& path) {
    struct stat sb;
    return ::stat(path.c_str(), &sb) == 0 && !S_ISDIR(sb.st_mode);
}

// Runs `one(statement, id)` for each id inside one deferred transaction.
template <class F>
Result<void> run_batch(const DbPool& pool, const std::vector<std::int64_t>& ids,
                       std::string_view sql, F&& one) {
    // With nothing to do, no connection is borrowed and no transaction opened.
    if (ids.empty()) return {};
    auto conn = TRY(db_conn(pool));
    auto tx = TRY(Transaction::begin(*conn));
    auto st = TRY(conn->prepare_cached(sql));
    for (std::size_t i = 0; i < ids.size(); ++i) {
        // SQLite does not accept new bindings on a statement that has been stepped and not reset,
        // so each round starts with a reset.
        st->reset();
        // The position is handed over beside the id because reorder_labels stores it. An error
        // here or in run() returns before the commit below.
        TRY(one(*st, i, ids[i]));
        TRY(st->run());
    }
    return tx.commit();
}

// Finds a special row or creates it on first use. It works on the caller's connection, so within a
// transaction the new row is committed or dropped with the rest.
Result<std::int64_t> sentinel(Connection& conn, std::string_view select, std::string_view insert) {
    auto found = conn.query_scalar<std::int64_t>(select);
    if (found && *found) return **found;
    TRY(conn.execute(insert));
    // Belongs to the last insert on this very connection, so no other insert may come between.
    return conn.last_insert_rowid();
}

}  // namespace

// ---- Library items

Result<UpsertedVideo> upsert_video_by_path(const DbPool& pool, const std::string& path,
                                           const std::string& title) {
    auto conn = TRY(db_conn(pool));
    // For a path already present the insert is ignored and the stored title stays. The select
    // below then reads the new or the earlier row alike, which is why the id is not taken from the
    // insert.
    TRY(conn->execute("INSERT OR IGNORE INTO videos (path, title) VALUES (?1, ?2)", path, title));
    auto st = TRY(conn->prepare_cached(
        "SELECT id, activated_path, is_enhanced, duration_secs FROM videos WHERE path = ?1"));
    TRY(st->bind_all(path));
    if (!TRY(st->step())) return fail(kNoRows);
    return UpsertedVideo{st->get<std::int64_t>(0), st->get<std::optional<std::string>>(1),
                         st->get<bool>(2), st->get<std::optional<double>>(3)};
}

bool compute_media_missing(const media::Video& v) {
    // An item whose media was deleted on purpose is not reported as missing.
    if (v.deleted_at) return false;
    // The activated path takes the place of the original and there is no fallback: if it is set
    // but unreadable, the item is missing even when the original exists. video_playable_path and
    // relink_candidates use the same preference.
    return !metadata_readable(v.activated_path ? *v.activated_path : v.path);
}

// Sets media_missing on every item. Each check is a file-system call; a large library spreads
// them over a few threads, since they wait on the kernel rather than compete for a core.
void mark_missing_media(std::vector<media::Video>& videos) {
    constexpr std::size_t kPerThread = 1024;
    constexpr std::size_t kMaxThreads = 8;
    // Division rounds down, so up to 2047 items are checked on the calling thread, 2048 use two
    // shares and 10000 are capped at eight.
    const std::size_t threads = std::min(kMaxThreads, videos.size() / kPerThread);
    if (threads <= 1) {
        for (auto& v : videos) v.media_missing = compute_media_missing(v);
        return;
    }
    // Rounded up so that the shares cover the whole list. With 3073 items and 3 threads the chunk
    // is 1025: shares start at 0, 1025 and 2050, and the last is cut to end at 3073.
    const std::size_t chunk = (videos.size() + threads - 1) / threads;
    std::vector<std::thread> workers;
    workers.reserve(threads - 1);
    // The shares do not overlap and the vector is not resized meanwhile, so each thread writes its
    // own elements and no lock is needed.
    auto run = [&videos](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            videos[i].media_missing = compute_media_missing(videos[i]);
        }
    };
    // Starts at 1 because share 0 is done by the calling thread below, which is also why one
    // worker fewer is reserved.
    for (std::size_t t = 1; t < threads; ++t) {
        const std::size_t begin = t * chunk;
        const std::size_t end = std::min(videos.size(), begin + chunk);
        try {
            workers.emplace_back(run, begin, end);
        } catch (const std::system_error&) {
            run(begin, end);  // no thread to spare: check this share here
        }
    }
    run(0, std::min(videos.size(), chunk));
    // Joining is required before returning: the workers refer to the caller's vector, and
    // destroying a std::thread that is still joinable ends the program.
    for (auto& w : workers) w.join();
}

Result<std::vector<media::Video>> list_videos(const DbPool& pool) {
    std::vector<media::Video> videos;
    std::vector<std::pair<std::int64_t, std::int64_t>> pairs;       // (video id, label id)
    std::vector<media::VideoLabel> labels;                          // in label-name order
    std::vector<std::pair<std::int64_t, std::int64_t>> cue_counts;  // (video id, cues)
    {
        // The connection lives just for this block, so it is not held during the in-memory joins
        // and the slower file checks.
        auto conn = TRY(db_conn(pool));
        videos = TRY(conn->query_rows(kListSql, read_video));
        cue_counts = TRY(read_cue_counts(*conn));
        // The pairs are joined to the (few) labels in memory: sorting every pair by name in SQL
        // costs more than the rest of the listing together.
        labels = TRY(conn->query_rows(
            "SELECT id, name, color FROM labels ORDER BY name COLLATE NOCASE",
            [](const Statement& s) {
                return media::VideoLabel{s.get<std::int64_t>(0), s.get<std::string>(1),
                                         s.get<std::optional<std::string>>(2)};
            }));
        pairs = TRY(
            conn->query_rows("SELECT video_id, label_id FROM video_labels", [](const Statement& s) {
                return std::pair{s.get<std::int64_t>(0), s.get<std::int64_t>(1)};
            }));
    }
    std::unordered_map<std::int64_t, std::size_t> index;  // video id -> position in `videos`
    index.reserve(videos.size());
    for (std::size_t i = 0; i < videos.size(); ++i) index.emplace(videos[i].id, i);
    for (const auto& [video_id, count] : cue_counts) {
        // Counts for rows outside the listing, such as the special ones, find no position and are
        // dropped. Items without a count keep the 0 from the query.
        if (auto v = index.find(video_id); v != index.end())
            videos[v->second].subtitle_count = count;
    }
    std::unordered_map<std::int64_t, std::size_t> rank;  // label id -> position in `labels`
    for (std::size_t i = 0; i < labels.size(); ++i) rank.emplace(labels[i].id, i);
    // One bucket per label position, so walking the buckets in order appends labels in name order
    // without sorting. If Art is 0 and Music is 1, an item paired first with Music and then with
    // Art still receives Art, Music.
    std::vector<std::vector<std::pair<std::size_t, std::size_t>>> per_label(labels.size());
    for (const auto& [video_id, label_id] : pairs) {
        auto v = index.find(video_id);
        auto l = rank.find(label_id);
        if (v == index.end() || l == rank.end()) continue;  // labels of sentinel rows
        per_label[l->second].emplace_back(v->second, l->second);
    }
    for (const auto& bucket : per_label) {
        // Buckets hold positions rather than ids, so both vectors must keep their order from the
        // building of the maps to this point.
        for (const auto& [vi, li] : bucket) videos[vi].labels.push_back(labels[li]);
    }
    mark_missing_media(videos);
    return videos;
}

Result<std::optional<media::Video>> get_video(const DbPool& pool, std::int64_t id) {
    media::Video v;
    {
        auto conn = TRY(db_conn(pool));
        auto st = TRY(conn->prepare_cached(kGetSql));
        TRY(st->bind_all(id));
        // An unknown id, or one of a special row, is a successful empty answer; a database failure
        // is an error.
        if (!TRY(st->step())) return std::optional<media::Video>{};
        v = read_video(*st);
        v.labels = TRY(conn->query_rows(
            "SELECT l.id, l.name, l.color\n"
            "FROM video_labels vl\n"
            "JOIN labels l ON l.id = vl.label_id\n"
            "WHERE vl.video_id = ?1\n"
            "ORDER BY l.name COLLATE NOCASE",
            [](const Statement& s) {
                return media::VideoLabel{s.get<std::int64_t>(0), s.get<std::string>(1),
                                         s.get<std::optional<std::string>>(2)};
            },
            id));
    }
    // Done after the block above so that the connection is not held during the file-system call.
    v.media_missing = compute_media_missing(v);
    return std::optional<media::Video>{std::move(v)};
}

std::optional<std::string> video_title(const DbPool& pool, std::int64_t id) {
    auto conn = db_conn(pool);
    // Failure to connect, a failed query and an unknown id all become an empty result here;
    // video_title_for_index keeps them apart as errors.
    if (!conn) return std::nullopt;
    auto r = (*conn)->query_scalar<std::string>("SELECT title FROM videos WHERE id = ?1", id);
    if (!r) return std::nullopt;
    return *r;
}

Result<std::string> video_title_for_index(const DbPool& pool, std::int64_t id) {
    auto conn = TRY(db_conn(pool));
    auto r = TRY(conn->query_scalar<std::string>("SELECT title FROM videos WHERE id = ?1", id));
    // The outer Result has already dealt with database errors, so an empty optional at this point
    // means that no row has the id.
    if (!r) return fail(kNoRows);
    return *r;
}

std::optional<std::string> video_playable_path(const DbPool& pool, std::int64_t id) {
    auto conn = db_conn(pool);
    if (!conn) return std::nullopt;
    // Three layers come back: the Result for the query, an optional for the row and an optional
    // for the column's NULL. The check strips the first two and the return passes on the third.
    auto r = (*conn)->query_scalar<std::optional<std::string>>(
        "SELECT COALESCE(activated_path, path) FROM videos WHERE id = ?1", id);
    if (!r || !*r) return std::nullopt;
    return **r;
}

Result<VideoDerivedPaths> video_derived_paths(const DbPool& pool, std::int64_t id) {
    auto conn = TRY(db_conn(pool));
    auto st = TRY(
        conn->prepare_cached("SELECT activated_path, enhanced_path, converted_path, waveform_path\n"
                             "FROM videos WHERE id = ?1"));
    TRY(st->bind_all(id));
    if (!TRY(st->step())) return fail(kNoRows);
    return VideoDerivedPaths{
        st->get<std::optional<std::string>>(0), st->get<std::optional<std::string>>(1),
        st->get<std::optional<std::string>>(2), st->get<std::optional<std::string>>(3)};
}

Result<void> set_duration_if_missing(const DbPool& pool, const std::string& path, double seconds) {
    auto conn = TRY(db_conn(pool));
    // The NULL test is part of the update itself, so a duration already stored is kept without a
    // separate read that another writer could slip behind. An unknown path changes nothing and
    // still succeeds.
    TRY(conn->execute(
        "UPDATE videos SET duration_secs = ?1 WHERE path = ?2 AND duration_secs IS NULL", seconds,
        path));
    return {};
}

Result<void> set_file_size_if_missing(const DbPool& pool, std::int64_t id, std::int64_t size) {
    auto conn = TRY(db_conn(pool));
    // The first recorded size stays. relink_candidates compares it with the size of the file a
    // user offers, and treats NULL as unknown.
    TRY(conn->execute(
        "UPDATE videos SET file_size_bytes = ?1\nWHERE id = ?2 AND file_size_bytes IS NULL", size,
        id));
    return {};
}

Result<void> set_last_opened(const DbPool& pool, std::int64_t id, std::int64_t ms) {
    auto conn = TRY(db_conn(pool));
    // An UPDATE that matches no row is not an error in SQLite, so an unknown id succeeds silently
    // here and in the similar setters below.
    TRY(conn->execute("UPDATE videos SET last_opened_at = ?1 WHERE id = ?2", ms, id));
    return {};
}

Result<void> set_whisper_model(const DbPool& pool, std::int64_t id, const std::string& model) {
    auto conn = TRY(db_conn(pool));
    TRY(conn->execute("UPDATE videos SET whisper_model = ?1 WHERE id = ?2", model, id));
    return {};
}

Result<void> set_activated_path(const DbPool& pool, const std::string& path,
                                const std::string& activated, bool enhanced) {
    auto conn = TRY(db_conn(pool));
    // The flag is written just when enhanced is true; otherwise the stored value of is_enhanced is
    // left as it is.
    if (enhanced) {
        TRY(conn->execute("UPDATE videos SET activated_path = ?1, is_enhanced = 1 WHERE path = ?2",
                          activated, path));
    } else {
        TRY(conn->execute("UPDATE videos SET activated_path = ?1 WHERE path = ?2", activated,
                          path));
    }
    return {};
}

Result<void> update_video_title(const DbPool& pool, std::int64_t id, const std::string& title) {
    auto conn = TRY(db_conn(pool));
    TRY(conn->execute("UPDATE videos SET title = ?1 WHERE id = ?2", title, id));
    return {};
}

Result<void> write_study_lang(Connection& conn, std::int64_t id,
                              std::optional<std::string_view> code) {
    // An empty code clears the column. Running on the caller's connection, this and the three
    // writers after it can be grouped in one transaction.
    TRY(conn.execute("UPDATE videos SET study_lang = ?1 WHERE id = ?2", code, id));
    return {};
}

Result<void> write_subtitle_appearance(Connection& conn, std::int64_t id,
                                       const std::optional<std::string>& text) {
    TRY(conn.execute("UPDATE videos SET subtitle_appearance = ?1 WHERE id = ?2", text, id));
    return {};
}

Result<void> write_second_track(Connection& conn, std::int64_t id,
                                std::optional<std::int64_t> track_id) {
    TRY(conn.execute("UPDATE videos SET second_track_id = ?1 WHERE id = ?2", track_id, id));
    return {};
}

Result<void> write_main_track(Connection& conn, std::int64_t id,
                              const std::optional<std::string>& name,
                              const std::optional<std::string>& lang,
                              const std::optional<std::string>& source) {
    // The three columns describe one track and change in one statement, so a reader cannot see the
    // name of one with the language of another.
    TRY(conn.execute(
        "UPDATE videos SET main_track_name = ?1, main_track_lang = ?2, main_track_source = ?3 "
        "WHERE id = ?4",
        name, lang, source, id));
    return {};
}

Result<void> set_study_lang(const DbPool& pool, std::int64_t id,
                            const std::optional<std::string>& lang, ItemLanguageHooks* language) {
    // No language means no change, not clearing; write_study_lang is the way to clear. An unknown
    // code is likewise skipped and reported as success.
    if (!lang) return {};
    const language::ContentLang* found = language::content_lang_by_code(*lang);
    if (!found) return {};
    auto conn = TRY(db_conn(pool));
    // Stores the code from the table entry rather than the caller's spelling of it.
    TRY(conn->execute("UPDATE videos SET study_lang = ?1 WHERE id = ?2", found->code, id));
    if (!language) return {};
    // The hook comes after the update and on the same connection, so it reads the new language.
    // Its result becomes this function's result.
    return language->item_language_changed(*conn, id);
}

Result<void> set_audio_duration_ms(const DbPool& pool, std::int64_t id, std::int64_t ms) {
    auto conn = TRY(db_conn(pool));
    TRY(conn->execute("UPDATE videos SET audio_duration_ms = ?1 WHERE id = ?2", ms, id));
    return {};
}

Result<std::optional<std::string>> prosody_norm_bounds(const DbPool& pool, std::int64_t id) {
    auto conn = TRY(db_conn(pool));
    auto r = TRY(conn->query_scalar<std::optional<std::string>>(
        "SELECT prosody_norm_bounds FROM videos WHERE id = ?1", id));
    // An unknown id and a row whose column is NULL both give an empty value;
    // waveform_view_mode_get reports the unknown id as an error instead.
    if (!r) return std::optional<std::string>{};
    return *r;
}

Result<void> set_prosody_norm_bounds(const DbPool& pool, std::int64_t id,
                                     const std::string& bounds) {
    auto conn = TRY(db_conn(pool));
    TRY(conn->execute("UPDATE videos SET prosody_norm_bounds = ?1 WHERE id = ?2", bounds, id));
    return {};
}

Result<void> update_waveform_view_mode(const DbPool& pool, std::int64_t id,
                                       const std::string& mode) {
    auto conn = TRY(db_conn(pool));
    TRY(conn->execute("UPDATE videos SET waveform_view_mode = ?1 WHERE id = ?2", mode, id));
    return {};
}

Result<std::optional<std::string>> waveform_view_mode_get(const DbPool& pool,
                                                          std::int64_t video_id) {
    auto conn = TRY(db_conn(pool));
    auto st = TRY(conn->prepare_cached("SELECT waveform_view_mode FROM videos WHERE id = ?1"));
    TRY(st->bind_all(video_id));
    if (!TRY(st->step())) return fail("Query returned no rows");
    return st->get<std::optional<std::string>>(0);
}

Result<void> record_subtitle_import(const DbPool& pool, std::int64_t id,
                                    const std::string& source_title, std::int64_t cue_count) {
    const std::int64_t now = now_ms();
    auto conn = TRY(db_conn(pool));
    // The id is ?1 here, unlike in most updates of this kind, so the arguments follow the numbers
    // and not the order of the SET list.
    TRY(
        conn->execute("UPDATE videos\nSET quillmere_import_title = ?2,\nquillmere_import_at = ?3,\n"
                      "quillmere_import_cue_count = ?4\nWHERE id = ?1",
                      id, source_title, now, cue_count));
    return {};
}

Result<void> clear_derived_paths(const DbPool& pool, std::int64_t id, std::int64_t removed_at_ms) {
    auto conn = TRY(db_conn(pool));
    // Comes before the update so that a special row cannot be marked as deleted.
    TRY(ensure_not_sentinel(*conn, id));
    // The row, its original path and its title stay; what goes is the derived files' paths and the
    // cached waveform. One statement sets them together with deleted_at, which makes
    // compute_media_missing answer false from then on.
    TRY(conn->execute(
        "UPDATE videos\nSET activated_path = NULL,\nenhanced_path  = NULL,\nconverted_path = "
        "NULL,\n"
        "waveform_path  = NULL,\nwaveform_data  = NULL,\ndeleted_at     = ?1\nWHERE id = ?2",
        removed_at_ms, id));
    return {};
}

Result<void> undelete_video(const DbPool& pool, std::int64_t id) {
    auto conn = TRY(db_conn(pool));
    // Removes the mark alone. The paths cleared by clear_derived_paths are not restored, so the
    // item is then judged by its original path.
    TRY(conn->execute("UPDATE videos SET deleted_at = NULL WHERE id = ?1", id));
    return {};
}

Result<std::int64_t> detached_sentinel_video(Connection& conn) {
    // delete_video_rows hands this row's id to the card hook as the new home of the cards of a
    // deleted item. The path is a fixed marker and not a file.
    return sentinel(
        conn, "SELECT id FROM videos WHERE kind = 'detached' LIMIT 1",
        "INSERT INTO videos (path, title, kind) VALUES ('detached://vocab', '', 'detached')");
}

Result<std::int64_t> notebook_sentinel_video(Connection& conn) {
    // Found by kind and not by title or path, so changing the title does not lead to a second row.
    return sentinel(
        conn, "SELECT id FROM videos WHERE kind = 'notebook' LIMIT 1",
        "INSERT INTO videos (path, title, kind) VALUES ('manual://vocab', 'My Words', 'notebook')");
}

Result<std::vector<VideoRef>> videos_without_subtitles(const DbPool& pool, std::int64_t limit) {
    auto conn = TRY(db_conn(pool));
    // Ascending ids make the batch predictable: as long as an item stays without subtitles, it is
    // returned again at the same place. A negative limit means no limit in SQLite.
    return conn->query_rows(
        "SELECT v.id, v.title, v.path FROM videos v\n"
        "WHERE NOT EXISTS (SELECT 1 FROM subtitles s WHERE s.video_id = v.id)\n"
        "ORDER BY v.id ASC LIMIT ?1",
        [](const Statement& s) {
            return VideoRef{s.get<std::int64_t>(0), s.get<std::string>(1), s.get<std::string>(2)};
        },
        limit);
}

// ---- Relinking

Result<std::vector<media::RelinkCandidate>> relink_candidates(
    const DbPool& pool, const std::string& file_name, std::optional<std::int64_t> expected_size) {
    std::vector<media::RelinkCandidate> out;
    auto conn = TRY(db_conn(pool));
    auto st = TRY(conn->prepare_cached(
        "SELECT id, title, path, activated_path, deleted_at, file_size_bytes\nFROM videos\n"
        "WHERE kind = 'media'"));
    while (TRY(st->step())) {
        // Column 4 is deleted_at: an item whose media was removed on purpose is not looking for
        // its file.
        if (!st->is_null(4)) continue;
        const auto path = st->get<std::string>(2);
        const auto activated = st->get<std::optional<std::string>>(3);
        // An item that can still be opened needs no new path, so just broken ones go on to the
        // name comparison.
        if (metadata_readable(activated ? *activated : path)) continue;
        const auto name = media::file_name_of(path);
        // The name comes from the original path even if an activated one exists, and must match
        // exactly, including case.
        if (!name || !is_valid_utf8(*name) || *name != file_name) continue;
        const auto stored_size = st->get<std::optional<std::int64_t>>(5);
        // Sizes rule an item out only when both are known: with 700 expected, a stored 701 is
        // skipped, while a stored NULL remains a candidate.
        if (expected_size && stored_size && *expected_size != *stored_size) continue;
        out.push_back(
            media::RelinkCandidate{st->get<std::int64_t>(0), st->get<std::string>(1), path});
    }
    return out;
}

Result<void> relink_video_path(const DbPool& pool, std::int64_t id, const std::string& new_path) {
    auto conn = TRY(db_conn(pool));
    auto owner =
        TRY(conn->query_scalar<std::int64_t>("SELECT id FROM videos WHERE path = ?1", new_path));
    // Finding the item itself as the owner is fine, so relinking to the path it already has goes
    // through and can still repair the activated path.
    if (owner && *owner != id) return fail(kPathInLibrary);
    auto old_activated = TRY(conn->query_scalar<std::optional<std::string>>(
        "SELECT activated_path FROM videos WHERE id = ?1", id));
    std::optional<std::string> old_act;
    // Folds an unknown id and a NULL column into one empty value; in both cases there is no
    // activated path to repair.
    if (old_activated) old_act = *old_activated;

    // The new path and the repaired activated path belong together, so both updates share one
    // transaction.
    auto tx = TRY(Transaction::begin(*conn));
    TRY(conn->execute("UPDATE videos SET path = ?1 WHERE id = ?2", new_path, id));
    // A derived file that can still be read is kept, even if it lies in another folder than the
    // new path.
    if (old_act && !metadata_readable(*old_act)) {
        std::optional<std::string> replacement;
        const auto stem = media::file_stem_of(new_path);
        const auto old_name = media::file_name_of(*old_act);
        const std::filesystem::path np(new_path);
        // Looks for the derived file beside the new medium. With new path "/b/talk.mp4" and old
        // activated path "/a/talk_x.mp4", the stem is "talk", the old name starts with "talk_",
        // and the candidate is "/b/talk_x.mp4". The underscore keeps "talk2.mp4" from matching.
        if (stem && old_name && is_valid_utf8(*stem) && is_valid_utf8(*old_name) &&
            old_name->starts_with(*stem + "_") && np.has_parent_path()) {
            const std::string candidate = (np.parent_path() / *old_name).string();
            if (is_regular_file(candidate) && is_valid_utf8(candidate)) replacement = candidate;
        }
        // is_enhanced is left alone here, since the replacement carries the same file name as the
        // file it stands for.
        if (replacement) {
            TRY(conn->execute("UPDATE videos SET activated_path = ?1 WHERE id = ?2", *replacement,
                              id));
        } else {
            // With no replacement the item falls back to its original path, so the flag describing
            // the activated file is reset along with it.
            TRY(conn->execute(
                "UPDATE videos SET activated_path = NULL, is_enhanced = 0 WHERE id = ?1", id));
        }
    }
    return tx.commit();
}

bool is_library_path(const DbPool& pool, const std::filesystem::path& canonical) {
    const std::string text = canonical.string();
    // The text is bound as a query parameter and compared with stored text, so a name that is not
    // valid UTF-8 is turned down first.
    if (!is_valid_utf8(text)) return false;
    auto conn = db_conn(pool);
    if (!conn) return false;
    // The cheap test: a stored path spelled exactly like the canonical one answers without
    // visiting the file system.
    auto hit = (*conn)->query_scalar<std::int64_t>(
        "SELECT 1 FROM videos\nWHERE path = ?1 OR activated_path = ?1\n"
        "OR enhanced_path = ?1 OR converted_path = ?1\nLIMIT 1",
        text);
    if (hit && *hit) return true;
    // Stored paths may run through links and so differ in spelling from the canonical one. Each is
    // resolved in turn, which costs a file-system call per path and is why this scan comes second.
    auto st = (*conn)->prepare_cached(
        "SELECT path, activated_path, enhanced_path, converted_path FROM videos");
    if (!st) return false;
    // Component-wise comparison: separators repeated or "." parts do not matter.
    const auto wanted = canonical.lexically_normal();
    while (true) {
        auto more = (*st)->step();
        // The end of the rows and a failed step both answer false, so a path is accepted only on a
        // positive match.
        if (!more || !*more) return false;
        for (int col = 0; col < 4; ++col) {
            if ((*st)->is_null(col)) continue;
            std::error_code ec;
            const auto c = std::filesystem::canonical((*st)->get_text(col), ec);
            // canonical() fails for files that no longer exist; such a path cannot be the one
            // asked for, so the scan moves on.
            if (ec) continue;
            if (c.lexically_normal() == wanted) return true;
        }
    }
}

bool is_sentence_clip_path(const DbPool& pool, const std::filesystem::path& canonical) {
    const std::string text = canonical.string();
    const std::string name = canonical.filename().string();
    // An empty name would give the suffix filter below nothing to compare.
    if (!is_valid_utf8(text) || name.empty()) return false;
    auto conn = db_conn(pool);
    if (!conn) return false;
    // As in is_library_path, an exact match is tried before any stored path is resolved.
    auto hit = (*conn)->query_scalar<std::int64_t>(
        "SELECT 1 FROM sentence_cards WHERE clip_audio_path = ?1 LIMIT 1", text);
    if (hit && *hit) return true;
    // Clips are named by their card, so only stored paths ending in the same name can match.
    auto st = (*conn)->prepare_cached(
        "SELECT clip_audio_path FROM sentence_cards\n"
        "WHERE clip_audio_path IS NOT NULL AND substr(clip_audio_path, -length(?1)) = ?1");
    if (!st) return false;
    if (!(*st)->bind_all(name)) return false;
    const auto wanted = canonical.lexically_normal();
    while (true) {
        auto more = (*st)->step();
        if (!more || !*more) return false;
        std::error_code ec;
        const auto c = std::filesystem::canonical((*st)->get_text(0), ec);
        if (!ec && c.lexically_normal() == wanted) return true;
    }
}

// ---- Folders and labels

Result<std::vector<media::Folder>> folders_with_counts(const DbPool& pool) {
    auto conn = TRY(db_conn(pool));
    return conn->query_rows(
        "SELECT f.id, f.name, f.color, f.sort_order, f.created_at,\n"
        "(SELECT COUNT(*) FROM videos v WHERE v.folder_id = f.id) AS video_count\n"
        "FROM folders f\nORDER BY f.sort_order, f.id",
        [](const Statement& s) {
            return media::Folder{s.get<std::int64_t>(0),
                                 s.get<std::string>(1),
                                 s.get<std::optional<std::string>>(2),
                                 s.get<std::int64_t>(3),
                                 s.get<std::int64_t>(4),
                                 s.get<std::int64_t>(5)};
        });
}

Result<std::int64_t> insert_folder(const DbPool& pool, const std::string& name,
                                   const std::optional<std::string>& color) {
    const std::int64_t now = now_ms();
    auto conn = TRY(db_conn(pool));
    std::int64_t place = 0;
    // MAX over an empty table is NULL, which becomes -1 + 1 = 0; with a highest value of 4 the new
    // folder gets 5 and sorts last. If the query fails, the place stays 0 and the folder is still
    // created.
    if (auto r = conn->query_scalar<std::int64_t>(
            "SELECT COALESCE(MAX(sort_order), -1) + 1 FROM folders");
        r && *r) {
        place = **r;
    }
    TRY(conn->execute(
        "INSERT INTO folders (name, color, sort_order, created_at) VALUES (?1, ?2, ?3, ?4)", name,
        color, place, now));
    return conn->last_insert_rowid();
}

Result<void> set_folder_name(const DbPool& pool, std::int64_t id, const std::string& name) {
    auto conn = TRY(db_conn(pool));
    TRY(conn->execute("UPDATE folders SET name = ?1 WHERE id = ?2", name, id));
    return {};
}

Result<void> delete_folder_row(const DbPool& pool, std::int64_t id) {
    auto conn = TRY(db_conn(pool));
    TRY(conn->execute("DELETE FROM folders WHERE id = ?1", id));
    return {};
}

Result<void> update_video_folder(const DbPool& pool, std::int64_t video_id,
                                 std::optional<std::int64_t> folder_id) {
    auto conn = TRY(db_conn(pool));
    // An empty folder_id writes NULL and so takes the item out of its folder.
    TRY(conn->execute("UPDATE videos SET folder_id = ?1 WHERE id = ?2", folder_id, video_id));
    return {};
}

Result<void> update_videos_folder(const DbPool& pool, const std::vector<std::int64_t>& video_ids,
                                  std::optional<std::int64_t> folder_id) {
    // All items move in one transaction, so the list does not end up split between two folders
    // when one update fails.
    return run_batch(
        pool, video_ids, "UPDATE videos SET folder_id = ?1 WHERE id = ?2",
        [&](Statement& st, std::size_t, std::int64_t id) { return st.bind_all(folder_id, id); });
}

Result<std::vector<media::Label>> labels_with_counts(const DbPool& pool) {
    auto conn = TRY(db_conn(pool));
    return conn->query_rows(
        "SELECT l.id, l.name, l.color, l.created_at,\n"
        "(SELECT COUNT(*) FROM video_labels vl\nJOIN videos v ON v.id = vl.video_id\n"
        "WHERE vl.label_id = l.id AND v.deleted_at IS NULL) AS video_count\n"
        "FROM labels l\nORDER BY l.sort_order, l.name COLLATE NOCASE",
        [](const Statement& s) {
            return media::Label{s.get<std::int64_t>(0), s.get<std::string>(1),
                                s.get<std::optional<std::string>>(2), s.get<std::int64_t>(3),
                                s.get<std::int64_t>(4)};
        });
}

Result<std::int64_t> insert_label(const DbPool& pool, const std::string& name,
                                  const std::optional<std::string>& color) {
    const std::int64_t now = now_ms();
    auto conn = TRY(db_conn(pool));
    auto place = TRY(
        conn->query_scalar<std::int64_t>("SELECT COALESCE(MAX(sort_order), -1) + 1 FROM labels"));
    // A label whose name already exists is left untouched, keeping its colour and place.
    TRY(
        conn->execute("INSERT OR IGNORE INTO labels (name, color, sort_order, created_at) VALUES "
                      "(?1, ?2, ?3, ?4)",
                      name, color, place.value_or(0), now));
    // The id is looked up by name because an ignored insert does not change last_insert_rowid,
    // which would then name some earlier row.
    auto id = TRY(conn->query_scalar<std::int64_t>("SELECT id FROM labels WHERE name = ?1", name));
    if (!id) return fail(kNoRows);
    return *id;
}

Result<void> set_label_name(const DbPool& pool, std::int64_t id, const std::string& name) {
    auto conn = TRY(db_conn(pool));
    TRY(conn->execute("UPDATE labels SET name = ?1 WHERE id = ?2", name, id));
    return {};
}

Result<void> update_label_color(const DbPool& pool, std::int64_t id,
                                const std::optional<std::string>& color) {
    auto conn = TRY(db_conn(pool));
    TRY(conn->execute("UPDATE labels SET color = ?1 WHERE id = ?2", color, id));
    return {};
}

Result<void> reorder_labels(const DbPool& pool, const std::vector<std::int64_t>& ids) {
    // The position in the list becomes the sort order: {7, 3} gives label 7 the value 0 and label
    // 3 the value 1. Labels not listed keep their old value, so callers wanting a full order pass
    // the complete list; for a repeated id the last position wins.
    return run_batch(pool, ids, "UPDATE labels SET sort_order = ?1 WHERE id = ?2",
                     [](Statement& st, std::size_t pos, std::int64_t id) {
                         return st.bind_all(static_cast<std::int64_t>(pos), id);
                     });
}

Result<void> delete_label_row(const DbPool& pool, std::int64_t id) {
    auto conn = TRY(db_conn(pool));
    TRY(conn->execute("DELETE FROM labels WHERE id = ?1", id));
    return {};
}

Result<void> add_video_label(const DbPool& pool, std::int64_t video_id, std::int64_t label_id) {
    auto conn = TRY(db_conn(pool));
    // Adding a label the item already has keeps the earlier row and its created_at, and succeeds.
    TRY(conn->execute(
        "INSERT OR IGNORE INTO video_labels (video_id, label_id, created_at) VALUES (?1, ?2, ?3)",
        video_id, label_id, now_ms()));
    return {};
}

Result<void> remove_video_label(const DbPool& pool, std::int64_t video_id, std::int64_t label_id) {
    auto conn = TRY(db_conn(pool));
    TRY(conn->execute("DELETE FROM video_labels WHERE video_id = ?1 AND label_id = ?2", video_id,
                      label_id));
    return {};
}

Result<void> label_videos(const DbPool& pool, const std::vector<std::int64_t>& video_ids,
                          std::int64_t label_id) {
    // Read once, so all rows added by this call carry the same time.
    const std::int64_t now = now_ms();
    return run_batch(
        pool, video_ids,
        "INSERT OR IGNORE INTO video_labels (video_id, label_id, created_at) VALUES (?1, ?2, ?3)",
        [&](Statement& st, std::size_t, std::int64_t id) {
            return st.bind_all(id, label_id, now);
        });
}

Result<void> unlabel_videos(const DbPool& pool, const std::vector<std::int64_t>& video_ids,
                            std::int64_t label_id) {
    return run_batch(
        pool, video_ids, "DELETE FROM video_labels WHERE video_id = ?1 AND label_id = ?2",
        [&](Statement& st, std::size_t, std::int64_t id) { return st.bind_all(id, label_id); });
}

// ---- Deleting an item

Result<void> ensure_not_sentinel(Connection& conn, std::int64_t id) {
    auto kind = TRY(conn.query_scalar<std::string>("SELECT kind FROM videos WHERE id = ?1", id));
    // An unknown id passes, since there is no kind to refuse. Callers deal with it themselves:
    // delete_video_rows fails on its own look-up, and clear_derived_paths updates nothing.
    if (kind && *kind != "media") return fail(kSentinelRefusal);
    return {};
}

Result<media::DeletionImpact> deletion_impact(const DbPool& pool, std::int64_t id) {
    media::DeletionImpact impact;
    std::optional<std::string> activated;
    {
        auto conn = TRY(db_conn(pool));
        auto st = TRY(
            conn->prepare_cached("SELECT activated_path, deleted_at FROM videos WHERE id = ?1"));
        TRY(st->bind_all(id));
        if (!TRY(st->step())) return fail(kNoRows);
        activated = st->get<std::optional<std::string>>(0);
        impact.is_already_media_deleted = !st->is_null(1);
        // Ends the read of the item's row before further queries run on the same connection; the
        // needed values have been copied out above.
        st->reset();
        // A failed count is shown as 0, so one failing query does not withhold the rest of the
        // figures.
        auto count = [&](std::string_view sql) -> std::int64_t {
            auto r = conn->query_scalar<std::int64_t>(sql, id);
            return r && *r ? **r : 0;
        };
        impact.subtitle_count = count("SELECT COUNT(*) FROM subtitles WHERE video_id = ?1");
        impact.vocab_card_count = count("SELECT COUNT(*) FROM vocab_cards WHERE media_id = ?1");
        impact.vocab_cards_with_audio = count(
            "SELECT COUNT(*) FROM vocab_cards WHERE media_id = ?1 AND audio_path IS NOT NULL");
        // Reviews refer to cards and not to items, so they are reached through the item's cards.
        impact.review_log_count = count(
            "SELECT COUNT(*) FROM review_logs WHERE card_id IN (SELECT card_id FROM vocab_cards "
            "WHERE media_id = ?1)");
        impact.note_embedding_count =
            count("SELECT COUNT(*) FROM note_embeddings WHERE video_id = ?1");
    }
    // Looks at the activated file alone: an item without an activated path gives false even if its
    // original file exists.
    impact.has_media_file = activated && metadata_readable(*activated);
    return impact;
}

Result<std::optional<std::int64_t>> delete_video_rows(const DbPool& pool, std::int64_t id,
                                                      const ItemDeletionHooks& hooks) {
    auto conn = TRY(db_conn(pool));
    TRY(ensure_not_sentinel(*conn, id));
    // Gathered while the item's rows still exist, because the recount at the end needs to know
    // which speakers to visit once they are gone.
    auto speakers = TRY(conn->query_rows(
        "SELECT DISTINCT speaker_id FROM media_entities WHERE video_id = ?1",
        [](const Statement& s) { return s.get<std::string>(0); }, id));
    // From here on, all steps share this connection and transaction. A failing hook returns before
    // the commit.
    auto tx = TRY(Transaction::begin(*conn));
    std::string title, path;
    {
        auto st = TRY(conn->prepare_cached("SELECT title, path FROM videos WHERE id = ?1"));
        TRY(st->bind_all(id));
        // This is where an unknown id is reported, as ensure_not_sentinel lets it through.
        if (!TRY(st->step())) return fail(kNoRows);
        title = st->get<std::string>(0);
        path = st->get<std::string>(1);
    }
    // The title and path are read before the delete because the kept note takes its display title
    // from them.
    const auto note = TRY(hooks.notes.keep_item_note(*conn, id, note_display_title(title, path)));
    const std::int64_t detached = TRY(detached_sentinel_video(*conn));
    // Cards move to the detached row before the item's row is deleted, so that they no longer
    // refer to it at that moment.
    TRY(hooks.cards.detach_item_cards(*conn, id, detached));
    TRY(conn->execute("DELETE FROM videos WHERE id = ?1", id));
    // A clock set before the epoch would give a negative time; the hook receives 0 in that case.
    const std::int64_t now = std::max<std::int64_t>(now_ms(), 0);
    // Runs after the delete so that the counts no longer include the item.
    TRY(hooks.speakers.recount_item_speakers(*conn, speakers, now));
    TRY(tx.commit());
    return note;
}

std::string note_display_title(const std::string& title, const std::string& path) {
    // A title of nothing but white space counts as none. For title "  " and path "/m/talk.mp4" the
    // result is "talk"; for a file named "   .mp4" the stem trims to nothing as well, and the
    // fixed text is used.
    std::string t = trim_unicode(title);
    if (!t.empty()) return t;
    if (auto stem = media::file_stem_of(path); stem && is_valid_utf8(*stem)) {
        std::string s = trim_unicode(*stem);
        if (!s.empty()) return s;
    }
    return "Untitled note";
}

}  // namespace vellumora::media

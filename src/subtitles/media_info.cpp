/*
 * Reads one row of videos by its id and copies it column by column into a MediaInfo, turning an
 * empty result into an error.
 */
#include "subtitles/media_info.hpp"

#include "db/pool.hpp"
#include "db/sqlite.hpp"

namespace vellumora::subtitles {

Result<MediaInfo> select_media_info(const db::DbPool& pool, std::int64_t video_id) {
    auto conn = TRY(db_conn(pool));
    // The reader below takes columns by number, so a column added or moved in this SELECT must be
    // renumbered there too, from title at 0 to kind at 8.
    auto rows = TRY(conn->query_rows(
        "SELECT title, path, duration_secs, file_size_bytes, created_at,\n"
        "       last_opened_at, whisper_model, main_track_lang, kind\n"
        "       FROM videos WHERE id = ?1",
        [](const db::Statement& s) {
            MediaInfo m;
            m.title = s.get<std::string>(0);
            m.path = s.get<std::string>(1);
            // Columns read as optional keep an SQL NULL apart from a real 0 or empty text.
            m.duration_secs = s.get<std::optional<double>>(2);
            m.file_size_bytes = s.get<std::optional<std::int64_t>>(3);
            m.created_at = s.get<std::optional<std::string>>(4);
            m.last_opened_at = s.get<std::optional<std::int64_t>>(5);
            m.whisper_model = s.get<std::optional<std::string>>(6);
            m.main_track_lang = s.get<std::optional<std::string>>(7);
            m.kind = s.get<std::string>(8);
            return m;
        },
        video_id));
    // This check must precede front(), which is undefined on an empty vector.
    if (rows.empty()) return fail("Query returned no rows");
    return std::move(rows.front());
}

}  // namespace vellumora::subtitles

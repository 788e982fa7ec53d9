/*
 * Checks, loads and stores the appearance of one item, kept as text in a column of its videos row.
 * A write is validated first, then serialized, and only then takes a connection, so a refused
 * appearance never reaches the database. A read does not repeat the range checks here: it returns
 * whatever read_stored_subtitle_appearance accepts.
 */
#include "subtitles/subtitle_appearance.hpp"

#include <charconv>
#include <cmath>

#include "core/text.hpp"
#include "db/pool.hpp"
#include "db/sqlite.hpp"
#include "media/videos.hpp"

namespace vellumora::subtitles {

namespace {

// Shortest round-trip digits in plain decimal notation: 9.5, 50, -3, 0.0000001.
std::string plain_number(double v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
    // The longest finite doubles need fewer than 330 characters in fixed notation (the largest has
    // 309 digits), so to_chars cannot run out of room and its error code is not looked at.
    char buf[400];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    return std::string(buf, r.ptr);
}

Result<void> check_range(double v, double lo, double hi, std::string_view what) {
    if (v >= lo && v <= hi) return {};  // false for NaN
    return fail("subtitle " + std::string(what) + " out of range: " + plain_number(v));
}

}  // namespace

Result<void> validate_subtitle_appearance(const SubtitleAppearance& a) {
    TRY(check_range(a.font_size, 10, 48, "font size"));
    TRY(check_range(a.bottom_pct, 0, 90, "vertical position"));
    TRY(check_range(a.bg_alpha, 0, 1, "background opacity"));
    const auto& f = a.font_family;
    if (f != "sans" && f != "mono" && f != "serif" && f != "system") {
        return fail("unknown subtitle font family: " + debug_quoted(f));
    }
    return {};
}

Result<std::optional<SubtitleAppearance>> get_subtitle_appearance(const db::DbPool& pool,
                                                                  std::int64_t video_id) {
    auto conn = TRY(db_conn(pool));
    auto rows = TRY(conn->query_rows(
        "SELECT subtitle_appearance FROM videos WHERE id = ?1",
        [](const db::Statement& s) { return s.get<std::optional<std::string>>(0); }, video_id));
    if (rows.empty()) return fail("Query returned no rows");
    // Two levels of absence: no row at all is a missing item and failed above, while a row whose
    // column is NULL is an item without an appearance of its own.
    if (!rows.front()) return std::optional<SubtitleAppearance>{};
    auto read = read_stored_subtitle_appearance(*rows.front());
    if (!read) return std::optional<SubtitleAppearance>{};
    return std::optional<SubtitleAppearance>{std::move(*read)};
}

Result<void> set_subtitle_appearance(const db::DbPool& pool, std::int64_t video_id,
                                     const std::optional<SubtitleAppearance>& a) {
    // Stays empty when no appearance is given and is handed on that way, which clears the stored
    // one.
    std::optional<std::string> text;
    if (a) {
        TRY(validate_subtitle_appearance(*a));
        text = TRY(write_subtitle_appearance(*a));
    }
    auto conn = TRY(db_conn(pool));
    TRY(media::write_subtitle_appearance(*conn, video_id, text));
    return {};
}

}  // namespace vellumora::subtitles

/*
 * Reads and replaces the sections of one item. A replacement does all its checking and sorting on
 * an in-memory copy first, so bad input is refused before a connection is taken. It then swaps the
 * rows in one transaction and answers through the same query that plain reading uses.
 */
#include "subtitles/sections.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "core/text.hpp"
#include "db/pool.hpp"
#include "db/sqlite.hpp"

namespace vellumora::subtitles {

using db::Statement;
using db::Transaction;

Result<std::vector<VideoSection>> list_sections(const db::DbPool& pool, std::int64_t video_id) {
    auto conn = TRY(db_conn(pool));
    return conn->query_rows(
        "SELECT id, video_id, start_ms, title FROM video_sections WHERE video_id = ?1 ORDER BY "
        "start_ms",
        [](const Statement& s) {
            // Columns are taken by position, so the SELECT list and the field order of
            // VideoSection must change together.
            return VideoSection{s.get<std::int64_t>(0), s.get<std::int64_t>(1),
                                s.get<std::int64_t>(2), s.get<std::string>(3)};
        },
        video_id);
}

Result<std::vector<VideoSection>> replace_sections(const db::DbPool& pool, std::int64_t video_id,
                                                   const std::vector<SectionInput>& inputs) {
    // Holds start and trimmed title, leaving the caller's list untouched.
    std::vector<std::pair<std::int64_t, std::string>> checked;
    checked.reserve(inputs.size());
    for (const auto& in : inputs) {
        if (in.start_ms < 0) {
            return fail(fmt::format("section start must not be negative: {}", in.start_ms));
        }
        // Trimming comes before the blank test, so a title of spaces alone is refused too.
        std::string title = trim_unicode(in.title);
        if (title.empty()) {
            return fail(fmt::format("section title must not be blank (start {}ms)", in.start_ms));
        }
        checked.emplace_back(in.start_ms, std::move(title));
    }
    std::stable_sort(checked.begin(), checked.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    // After sorting, equal starts are neighbours, so one pass finds them: 5000, 0, 5000 becomes 0,
    // 5000, 5000 and fails at i = 2. The loop starts at 1, so an empty list passes.
    for (std::size_t i = 1; i < checked.size(); ++i) {
        if (checked[i].first == checked[i - 1].first) {
            return fail("two sections may not share a start time");
        }
    }
    {
        // The enclosing block ends the transaction and gives up this connection before
        // list_sections takes its own.
        auto conn = TRY(db_conn(pool));
        auto tx = TRY(Transaction::begin(*conn));
        TRY(conn->execute("DELETE FROM video_sections WHERE video_id = ?1", video_id));
        for (const auto& [start, title] : checked) {
            TRY(conn->execute(
                "INSERT INTO video_sections (video_id, start_ms, title) VALUES (?1, ?2, ?3)",
                video_id, start, title));
        }
        TRY(tx.commit());
    }
    return list_sections(pool, video_id);
}

}  // namespace vellumora::subtitles

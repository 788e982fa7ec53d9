#pragma once
// The sections (chapters) of library items, table `video_sections`: reading an item's sections
// in time order and replacing all of them after checking the new list.
//
// Each operation checks one connection out with db_conn; the replacement writes in one deferred
// transaction, so a refused or failed replacement leaves the old sections as they were. Safe from
// any thread.

#include <cstdint>
#include <vector>

#include "core/result.hpp"
#include "subtitles/payloads.hpp"
#include "subtitles/records.hpp"

namespace vellumora::db {
class DbPool;
}

namespace vellumora::subtitles {

// The item's sections by ascending start; empty for a missing item.
[[nodiscard]] Result<std::vector<VideoSection>> list_sections(const db::DbPool& pool,
                                                              std::int64_t video_id);
// Checks every input in order before writing ("section start must not be negative: {start}",
// then "section title must not be blank (start {start}ms)"), sorts them by start and refuses
// equal starts ("two sections may not share a start time"); then replaces all the item's
// sections with the trimmed titles and answers the new list (read after the commit). An empty
// list removes every section.
[[nodiscard]] Result<std::vector<VideoSection>> replace_sections(
    const db::DbPool& pool, std::int64_t video_id, const std::vector<SectionInput>& inputs);

}  // namespace vellumora::subtitles

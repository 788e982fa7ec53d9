#pragma once
// The stored facts of one library item for the media-information panel. One pooled connection;
// safe from any thread.

#include <cstdint>

#include "core/result.hpp"
#include "subtitles/records.hpp"

namespace vellumora::db {
class DbPool;
}

namespace vellumora::subtitles {

// The item's row (sentinel rows included); a missing item is "Query returned no rows".
[[nodiscard]] Result<MediaInfo> select_media_info(const db::DbPool& pool, std::int64_t video_id);

}  // namespace vellumora::subtitles

#pragma once
// The per-item subtitle appearance, stored as JSON text in `videos.subtitle_appearance` (NULL:
// the page's default appearance). One pooled connection, one statement per call; safe from any
// thread.

#include <cstdint>
#include <optional>

#include "core/result.hpp"
#include "subtitles/payloads.hpp"

namespace vellumora::db {
class DbPool;
}

namespace vellumora::subtitles {

// The checks before storing, in order, the first failure winning:
//   fontSize 10..48   "subtitle font size out of range: {}"
//   bottomPct 0..90   "subtitle vertical position out of range: {}"
//   bgAlpha 0..1      "subtitle background opacity out of range: {}"
//   fontFamily one of "sans", "mono", "serif", "system" (exact)
//                     "unknown subtitle font family: {family in double quotes, escaped}"
// Bounds are included and NaN is out of range; numbers appear in their shortest decimal form
// without exponent or trailing ".0" (9.5, 50, -3).
[[nodiscard]] Result<void> validate_subtitle_appearance(const SubtitleAppearance& a);

// The stored appearance; none for NULL and for a stored text that does not read as a complete
// appearance. A missing item is "Query returned no rows".
[[nodiscard]] Result<std::optional<SubtitleAppearance>> get_subtitle_appearance(
    const db::DbPool& pool, std::int64_t video_id);
// Checks and stores the appearance, or clears it when none is given. A missing item changes
// nothing and is no error.
[[nodiscard]] Result<void> set_subtitle_appearance(const db::DbPool& pool, std::int64_t video_id,
                                                   const std::optional<SubtitleAppearance>& a);

}  // namespace vellumora::subtitles

#pragma once
// The check of a cue's highlight strokes before they are stored. The text is stored byte for byte
// when it passes (key order, spacing and extra keys survive); this module never rewrites it.
// Pure, safe from any thread.

#include <cstddef>
#include <string_view>

#include "core/result.hpp"

namespace vellumora::subtitles {

inline constexpr std::size_t kMaxHighlightStrokes = 20;
inline constexpr std::size_t kMaxHighlightExactChars = 500;  // code points

// Success, or the first problem found, each text beginning "highlights: ":
//   "not valid JSON: {reader's message}", "payload must be an array",
//   "{n} strokes exceeds the cap of 20" (checked before any stroke),
//   then per stroke in order: "each stroke must be an object", "`exact` must be a string",
//   "`exact` must be 1..=500 characters, got {n}", "`prefix` must be a string",
//   "`suffix` must be a string", for `color` then `textColor` when present:
//   "`{key}` must be a string" and "`{value}` is not a #rrggbb color",
//   and "a stroke needs `color`, `textColor`, or both".
// A stroke is an object with `exact` (1 to 500 code points), `prefix` and `suffix` (texts, may be
// empty) and at least one of `color`, `textColor` ("#" and six hex digits, either case); other
// keys are allowed. A key given twice in one object is refused as not valid JSON.
[[nodiscard]] Result<void> validate_highlights(std::string_view text);

}  // namespace vellumora::subtitles

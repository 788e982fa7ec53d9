#pragma once
// The subtitle generation's cancel key. Every generation run (local, scheduled or cloud) takes its
// cancel token under this one key, so cancel_generation reaches whichever runs are going, and
// each run clears the flag when it begins (a cancel sent while nothing runs has no lasting
// effect).

#include <string_view>

namespace vellumora::subtitles {

inline constexpr std::string_view kGenerationWork = "generation";
// The answer of a run that cancel_generation stopped.
inline constexpr std::string_view kGenerationCancelled = "GENERATION_CANCELLED";

}  // namespace vellumora::subtitles

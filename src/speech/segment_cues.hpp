#pragma once
// From recognised segments to the cues a generation stores: a segment that repeats the cue kept
// just before it (the same words, ignoring case, ASCII punctuation and spacing, with nearly the
// same start or largely overlapping times) is dropped. Pure; safe from any thread.

#include <string>
#include <string_view>
#include <vector>

#include "subtitles/subtitles.hpp"

namespace vellumora::speech {

// Lower case by the full Unicode mapping, the 32 ASCII punctuation characters removed, white
// space (Unicode) collapsed to single spaces and trimmed.
[[nodiscard]] std::string normalize_cue_text(std::string_view text);

// The kept cues, unchanged and in input order: a cue is dropped when its comparison form equals
// the last kept cue's and their starts are at most 49 ms apart, or their overlap (at least 1 ms)
// is more than half of the shorter one (times compared in whole milliseconds).
[[nodiscard]] std::vector<subtitles::GeneratedCue> segments_to_cues(
    std::vector<subtitles::GeneratedCue> segments);

}  // namespace vellumora::speech

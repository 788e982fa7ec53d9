#pragma once
// Subtitle lines rebuilt from stored word timings, without transcribing again: words grouped by
// speaker, sentence ends, pauses, span and count; single words re-attached; short neighbouring
// lines merged and small gaps closed; each line's length bounded. Pure; safe from any thread.

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "subtitles/records.hpp"
#include "subtitles/subtitles.hpp"

namespace vellumora::speech {

struct RegroupLimits {
    double max_pause = 0.4;  // seconds between two words of a line
    double max_span = 8.5;   // seconds from a line's first word's start to its last's end
    std::size_t max_words = 25;
};

// Every cue (start s, end s) overlaps some word (start ms, end ms), the cue's times taken to
// whole milliseconds; an empty cue list does.
[[nodiscard]] bool words_cover_subtitles(std::span<const std::pair<std::int64_t, std::int64_t>> words,
                                         std::span<const std::pair<double, double>> cues);

// The lines of the five passes (see the .cpp file). An empty word list gives no lines.
[[nodiscard]] std::vector<subtitles::GeneratedCue> regroup_words(
    std::span<const subtitles::WordTiming> words, const RegroupLimits& limits);

}  // namespace vellumora::speech

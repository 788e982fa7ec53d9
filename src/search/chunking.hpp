#pragma once
// Cutting texts into the chunks the memory index stores: overlapping windows of subtitle cues and
// consecutive pieces of a note's text. Pure functions; any thread.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vellumora::search {

// One cue, in cue order.
struct CueRef {
    std::string_view text;
    std::int64_t id = 0;
    double start_time = 0;
    double end_time = 0;
};

struct CueWindow {
    std::vector<std::int64_t> cue_ids;
    std::string text;  // the cues' texts joined by one space
    std::int64_t first_cue_id = 0;
    double start_time = 0;  // of the first cue
    double end_time = 0;    // of the last cue
};

// Windows of `window` cues starting every `step` cues, the last one ending at the last cue (a
// size or step of 0 counts as 1); no two windows are the same. 4 cues with window 3 and step 2
// give [0,3) and [1,4).
[[nodiscard]] std::vector<CueWindow> chunk_windows(const std::vector<CueRef>& cues,
                                                   std::size_t window, std::size_t step);

// Consecutive pieces of `size` characters (code points), the last one holding the rest; none
// for an empty text.
[[nodiscard]] std::vector<std::string> text_pieces(std::string_view text, std::size_t size);

}  // namespace vellumora::search

/*
 * Splits cue lists into overlapping windows, and plain text into pieces of a fixed number of code
 * points, copying the text into the results.
 */
#include "search/chunking.hpp"

#include <algorithm>

#include "core/text.hpp"

namespace vellumora::search {

std::vector<CueWindow> chunk_windows(const std::vector<CueRef>& cues, std::size_t window,
                                     std::size_t step) {
    std::vector<CueWindow> out;
    const std::size_t n = cues.size();
    if (n == 0) return out;
    window = std::max<std::size_t>(window, 1);
    step = std::max<std::size_t>(step, 1);
    std::vector<std::size_t> offsets;
    // Stops short of n - window, so the closing offset added below never repeats one: 7 cues with
    // window 3 and step 3 give 0 and 3 here, then 4.
    for (std::size_t offset = 0; offset + window < n; offset += step) offsets.push_back(offset);
    // 0 when the window is at least as long as the list, which gives a single window holding every
    // cue.
    const std::size_t last = n > window ? n - window : 0;
    if (offsets.empty() || offsets.back() < last) offsets.push_back(last);
    for (std::size_t offset : offsets) {
        CueWindow w;
        const std::size_t end = std::min(offset + window, n);
        for (std::size_t i = offset; i < end; ++i) {
            w.cue_ids.push_back(cues[i].id);
            if (i > offset) w.text += ' ';
            w.text += cues[i].text;
        }
        w.first_cue_id = cues[offset].id;
        w.start_time = cues[offset].start_time;
        w.end_time = cues[end - 1].end_time;
        out.push_back(std::move(w));
    }
    return out;
}

std::vector<std::string> text_pieces(std::string_view text, std::size_t size) {
    std::vector<std::string> out;
    if (size == 0) size = 1;
    std::size_t start = 0, i = 0, count = 0, maximal = 0;
    while (i < text.size()) {
        const std::size_t n = utf8_sequence_length(text, i, maximal);
        // An ill-formed sequence (length 0) is stepped over by "maximal" bytes and counts as one
        // character; its bytes stay in the piece.
        i += n == 0 ? maximal : n;
        if (++count == size) {
            out.emplace_back(text.substr(start, i - start));
            start = i;
            count = 0;
        }
    }
    if (start < text.size()) out.emplace_back(text.substr(start));
    return out;
}

}  // namespace vellumora::search

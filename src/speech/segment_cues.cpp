/*
 * Filters recognised cues in one forward pass, measuring each against the last cue kept. Text is
 * compared in a normalised form built with ICU, times in whole milliseconds. The normalised form
 * serves the comparison alone; kept cues retain their own text.
 */
#include "speech/segment_cues.hpp"

#include <algorithm>
#include <cstdint>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "core/text.hpp"
#include "subtitles/words.hpp"

namespace vellumora::speech {
namespace {

bool is_ascii_punct(unsigned char c) {
    return (c >= 33 && c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 96) ||
           (c >= 123 && c <= 126);
}

bool is_repeat(const subtitles::GeneratedCue& c, const std::string& c_form,
               const subtitles::GeneratedCue& k) {
    // Text decides first: cues with different words are both kept, however much their times
    // overlap.
    if (c_form != normalize_cue_text(k.text)) return false;
    const std::int64_t cs = subtitles::seconds_to_ms(c.start_time);
    const std::int64_t ce = subtitles::seconds_to_ms(c.end_time);
    const std::int64_t ks = subtitles::seconds_to_ms(k.start_time);
    const std::int64_t ke = subtitles::seconds_to_ms(k.end_time);
    // Differences of saturated values can still overflow; compare in doubles.
    if (std::abs(static_cast<double>(cs) - static_cast<double>(ks)) <= 49.0) return true;
    const double overlap =
        static_cast<double>(std::min(ce, ke)) - static_cast<double>(std::max(cs, ks));
    if (overlap < 1.0) return false;
    const double shorter = std::max(
        std::min(static_cast<double>(ce) - static_cast<double>(cs),
                 static_cast<double>(ke) - static_cast<double>(ks)),
        1.0);
    // Example: 1000–2000 ms against 1400–3000 ms overlaps by 600 ms, and the shorter lasts 1000
    // ms, so 0.6 makes it a repeat. An overlap of exactly half does not.
    return overlap / shorter > 0.5;
}

}  // namespace

std::string normalize_cue_text(std::string_view text) {
    std::string lower;
    icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())))
        .toLower(icu::Locale::getRoot())
        .toUTF8String(lower);
    std::string kept;
    kept.reserve(lower.size());
    for (unsigned char c : lower) {
        // Bytes of multi-byte characters are all above 127 and pass untouched. Punctuation leaves
        // no space behind, so "don't" becomes "dont".
        if (!is_ascii_punct(c)) kept += static_cast<char>(c);
    }
    // Split at Unicode white space and join with single spaces.
    std::string out;
    bool pending = false;
    const icu::UnicodeString u = icu::UnicodeString::fromUTF8(kept);
    std::string piece;
    for (std::int32_t at = 0; at < u.length();) {
        const UChar32 c = u.char32At(at);
        at += U16_LENGTH(c);
        if (is_unicode_space(static_cast<char32_t>(c))) {
            // A space is written only once another character follows, which trims both ends
            // without a separate step.
            pending = !out.empty();
            continue;
        }
        if (pending) out += ' ';
        pending = false;
        piece.clear();
        icu::UnicodeString(c).toUTF8String(piece);
        out += piece;
    }
    return out;
}

std::vector<subtitles::GeneratedCue> segments_to_cues(std::vector<subtitles::GeneratedCue> segments) {
    std::vector<subtitles::GeneratedCue> kept;
    kept.reserve(segments.size());
    for (auto& c : segments) {
        // A dropped cue never becomes the reference, so a run of repeats is measured against its
        // first member.
        if (!kept.empty() && is_repeat(c, normalize_cue_text(c.text), kept.back())) continue;
        kept.push_back(std::move(c));
    }
    return kept;
}

}  // namespace vellumora::speech

#pragma once
// The speaker's side of prosody practice: subtitle lines grouped into clips of the item's
// normalised WAV, the request that asks the service to align each clip's known text, and the
// service's words turned into the item's stored word timings. The pure steps are split from the
// request so tables of cases test them. Safe from any thread; analysis_request blocks.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.hpp"
#include "prosody/records.hpp"
#include "speech/prosody_api.hpp"
#include "subtitles/words.hpp"

namespace vellumora::prosody {

// One usable subtitle line: its text with white space collapsed, its times in seconds.
struct AnalysisItem {
    std::string text;
    double start = 0;
    double end = 0;
};

// Every run of white space as one blank, none at either end.
[[nodiscard]] std::string collapse_spaces(std::string_view text);

// [first, end) index ranges over items sorted by start: a new group starts when the gap to the
// previous line exceeds 30 s or the group would span more than 1500 s.
[[nodiscard]] std::vector<std::pair<std::size_t, std::size_t>> group_items(
    const std::vector<AnalysisItem>& items);

// The clip of a group in seconds of the item: 0.2 s of margin, within [0, duration], at least
// 0.1 s long.
struct ClipSpan {
    double start = 0;
    double length = 0;
};
[[nodiscard]] ClipSpan clip_of(const std::vector<AnalysisItem>& items, std::size_t first,
                               std::size_t end, double duration);

// The "segments" field: each line's span relative to the clip, clamped into it.
[[nodiscard]] std::string segments_field(const std::vector<AnalysisItem>& items, std::size_t first,
                                         std::size_t end, const ClipSpan& clip);

// White-space separated words of the group's texts.
[[nodiscard]] std::size_t submitted_words(const std::vector<AnalysisItem>& items, std::size_t first,
                                          std::size_t end);
[[nodiscard]] std::size_t returned_words(const AnalysisResult& result);

// {"prosody","stress_match","syllables","visual"} of the word, keys sorted, compact; none when the
// word has neither visual nor prosody.
[[nodiscard]] std::optional<std::string> word_prosody_json(const PWord& word);

// The stored bounds {"energy_p_high","energy_p_low","pitch_p_high","pitch_p_low"}.
[[nodiscard]] std::string norm_bounds_json(const Normalization& n);

// The words of a reply placed on the group's lines: a timed word goes to the first line whose
// span holds its midpoint (clip start added), none when it falls between lines; each line's words
// by start time.
[[nodiscard]] std::vector<std::vector<subtitles::WordInput>> distribute_words(
    const AnalysisResult& result, const std::vector<AnalysisItem>& items, std::size_t first,
    std::size_t end, double clip_start);

// The exchange's limits: the connection within 10 s, the whole exchange within 600 s, a reply of
// at most 64 MiB.
inline constexpr std::chrono::seconds kAnalysisConnectTimeout{10};
inline constexpr std::chrono::seconds kAnalysisTotalTimeout{600};
inline constexpr std::size_t kMaxAnalysisReply = 64u << 20;

// POST "{base}/v1/analyses" with the form. Errors: "prosody request: {why}", "prosody request:
// reply too large", "prosody API {status}: {excerpt}" (the body logged whole), "prosody parse:
// {why}".
[[nodiscard]] Result<AnalysisResult> analysis_request(const speech::CloudJobClient& client,
                                                      const speech::Form& form);

}  // namespace vellumora::prosody

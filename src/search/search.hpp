#pragma once
// The library's search box: one query answered from the main database with a short mixed list
// of hits of six kinds, in this order and at most 8 of each (library items by title, cues by
// their text or second-language text, notes on cues, study notes, vocabulary cards, speakers),
// cut to the caller's limit. Matching is the database's LIKE (ASCII case folding), each kind
// checked in code with full Unicode lower-casing where it picks a snippet. Plus the snippet
// builder and small text helpers the agent reuses.
//
// The statements over cue and note texts read only the candidates of the trigram indexes
// (search_index) when those are present, the query holds three characters between its wildcards
// and the candidates are few (with many, the hits are dense and the scan in order reaches its
// cap first). The narrowed statements keep the scan's own LIKE tests, order and limit, so they
// answer exactly what the scan answers (bench/search_bench.cpp measures both).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace vellumora {
class JsonWriter;
}

namespace vellumora::db {
class Connection;
}

namespace vellumora::search {

inline constexpr std::size_t kSearchPerKind = 8;
inline constexpr std::size_t kSearchDefaultLimit = 40;

struct SearchHit {
    std::string kind;  // "video", "subtitle", "note", "study_note", "vocab", "speaker"
    std::string primary;
    std::optional<std::string> secondary;
    std::optional<std::string> snippet;
    std::optional<std::int64_t> video_id;
    std::optional<std::int64_t> subtitle_id;
    std::optional<double> seek_secs;
    std::optional<std::string> speaker_id;
    std::optional<std::int64_t> note_id;
};
// Every key in this order, null for an absent value (and for a seek time that is not finite).
void write_json(JsonWriter& w, const SearchHit& hit);

// The six statements on one connection; `query` is already trimmed and at least 2 bytes.
[[nodiscard]] Result<std::vector<SearchHit>> run_global_search(db::Connection& conn,
                                                               std::string_view query,
                                                               std::size_t limit);

// About 30 characters either side of the first case-insensitive match, with "…" where the text
// was cut; the first 80 characters when the query is not found.
[[nodiscard]] std::string make_snippet(std::string_view text, std::string_view query);
[[nodiscard]] bool contains_ignoring_case(std::string_view text, std::string_view query);
[[nodiscard]] bool contains_lowered(std::string_view lowered_query, std::string_view text);
// The first `n` characters of `text`.
[[nodiscard]] std::string search_snippet(std::u32string_view text, std::size_t n);
// A cue's start for display: whole seconds (negative or not a number: 0) as MM:SS below an
// hour, else HH:MM:SS.
[[nodiscard]] std::string format_cue_time(double seconds);

// One line per hit for the agent's library tool: "[{label}] {title} @{MM}:{SS} — {text}" when
// 0 < start < 9999999, else "[{label}] {title} — {text}"; minutes are not folded into hours.
struct LibraryHit {
    std::string source_type;
    std::string title;
    double start_time = 0;
    std::string text;
};
[[nodiscard]] std::string format_library_hits(const std::vector<LibraryHit>& hits);

}  // namespace vellumora::search

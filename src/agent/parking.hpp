#pragma once
// The long tool results of one agent turn, kept aside: a successful result longer than 500
// characters is stored under an id (r1, r2, ...) and the conversation gets at most a preview of
// it with a notice naming the id; the model reads on with read_tool_result, by window or by the
// lines that contain a text. The store lives exactly as long as its turn.
//
// Characters are Unicode scalar values. A kept text is UTF-8 with a checkpoint of its byte
// position every kCheckpointChars characters, so a window anywhere in it is reached without a
// scan from the start, for a quarter of a byte per character.
//
// Owned and touched by the one task of its turn; no lock.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/result.hpp"

namespace vellumora::agent {

inline constexpr std::size_t kParkAboveChars = 500;
inline constexpr std::size_t kKeptChars = 200'000;
inline constexpr std::size_t kPreviewChars = 6'000;
inline constexpr std::size_t kCrawlPreviewChars = 24'000;
inline constexpr std::size_t kWindowChars = 6'000;
inline constexpr std::size_t kMatchLines = 60;
// A success text longer than this is cut here before it is parked, so a tool that answers
// hundreds of megabytes costs one bounded count and copy, not a scan of all of it.
inline constexpr std::size_t kMaxResultChars = 1'000'000;

// The preview limit of a tool's results: 24,000 for "web_crawl", else 6,000.
[[nodiscard]] std::size_t preview_limit_for(std::string_view tool);

// UTF-8 text with a character index.
class IndexedText {
  public:
    IndexedText() = default;
    // The first `max_chars` characters of `text` (ill-formed bytes count as one character each
    // and are kept as they are).
    IndexedText(std::string_view text, std::size_t max_chars);
    [[nodiscard]] std::size_t chars() const { return count; }
    [[nodiscard]] std::string_view bytes() const { return data; }
    // The characters [from, to), clamped to the text.
    [[nodiscard]] std::string_view slice(std::size_t from, std::size_t to) const;

    static constexpr std::size_t kCheckpointChars = 16;

  private:
    [[nodiscard]] std::size_t byte_of(std::size_t index) const;
    std::string data;
    std::vector<std::uint32_t> checkpoints;  // byte position of character k * kCheckpointChars
    std::size_t count = 0;
};

struct ParkedResult {
    std::string tool;
    IndexedText kept;        // the first min(total, 200,000) characters
    std::size_t shown = 0;   // characters the conversation already received
    std::size_t total = 0;   // characters of the result
    bool truncated = false;  // total > 200,000
};

class ParkedResults {
  public:
    // Parks one successful result and gives what the conversation receives (see the .cpp).
    [[nodiscard]] std::string park_tool_result(std::string_view tool, std::string_view call_id,
                                               std::string_view text, std::size_t preview_limit);
    // A window from `offset` (default: after the preview) or, with a non-empty `contains`, the
    // lines that hold it. Fails only for an id that is not stored.
    [[nodiscard]] Result<std::string> read_parked_result(
        std::string_view id, std::optional<std::uint64_t> offset,
        const std::optional<std::string>& contains) const;
    // The one-line notice compaction puts in place of the call's message; none when that call's
    // result was never parked.
    [[nodiscard]] std::optional<std::string> earlier_result_notice(std::string_view call_id) const;

    [[nodiscard]] std::size_t size() const { return results.size(); }
    // Drops every kept text (the turn has ended).
    void clear();

  private:
    std::map<std::string, ParkedResult, std::less<>> results;
    std::unordered_map<std::string, std::string> by_call;
    std::uint64_t counter = 0;
};

// The tool read_tool_result over the turn's store: "id" a non-empty string, "offset" a
// non-negative whole number, "contains" a string (empty counts as absent); anything else of a
// key counts as absent. Null arguments (text that did not parse) have no id.
[[nodiscard]] Result<std::string> read_tool_result(const ParkedResults& store,
                                                   const nlohmann::json& arguments);

// `text` cut to its first kMaxResultChars characters.
[[nodiscard]] std::string cap_result_text(std::string text);

}  // namespace vellumora::agent

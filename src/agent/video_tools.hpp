#pragma once
// The agent's reading tools over the library: list_videos, find_in_video and get_transcript,
// and the helpers every tool on one video shares (the video_id argument, the open video, the
// lookup and the clock text). They only read the store.
//
// Blocking on the database; safe from any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/tool_context.hpp"
#include "core/json.hpp"
#include "core/result.hpp"
#include "media/records.hpp"

namespace vellumora::db {
class DbPool;
}

namespace vellumora::agent {

inline constexpr std::size_t kFindInVideoListed = 20;

// Null: none; an integer in the signed 64-bit range: that id; anything else: "video_id must be
// an integer, not {compact JSON}. …".
[[nodiscard]] Result<std::optional<std::int64_t>> parse_video_id(const Json& value);
// The id given, else the open video's, else the no-open-video error.
[[nodiscard]] Result<std::int64_t> resolve_video_id(std::optional<std::int64_t> parsed,
                                                    const std::optional<OpenVideo>& open_video);
// "No video with id {id} is in the library." for a missing one; store errors as they are.
[[nodiscard]] Result<media::Video> load_video(const db::DbPool& pool, std::int64_t id);
// The three steps above on a call's video_id.
[[nodiscard]] Result<media::Video> video_of_call(const db::DbPool& pool, const Json& video_id,
                                                 const std::optional<OpenVideo>& open_video);

// Whole seconds, halves away from zero, negative and NaN as 0: "MM:SS" below an hour, else
// "H:MM:SS".
[[nodiscard]] std::string format_clock(double seconds);
// Runs of Unicode white space to one space, ends trimmed; normalise_for_match also lower-cases.
[[nodiscard]] std::string collapse_space(std::string_view text);
[[nodiscard]] std::string normalise_for_match(std::string_view text);

[[nodiscard]] Result<std::string> list_videos_tool(const db::DbPool& pool);
[[nodiscard]] Result<std::string> find_in_video_tool(const Json& arguments, const db::DbPool& pool,
                                                     const std::optional<OpenVideo>& open_video);
[[nodiscard]] Result<std::string> get_transcript_tool(const Json& arguments, const db::DbPool& pool,
                                                      const std::optional<OpenVideo>& open_video);

}  // namespace vellumora::agent
